// The screen's glyphs for text written without the console: the locale's codeset,
// chosen as the terminal's is, and the CP437 tables behind both.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <langinfo.h>
#include <strings.h>

#include "platform/dos.h"
#include "platform/terminal/term.h"

namespace {

// The locale's name as setlocale takes it from the environment.
const char* locale_name() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != 0) return v;
    }
    return "";
}

// A name that says its codeset (C.UTF-8, de_DE.utf8@euro) or is the C locale's.
const char* named_codeset(const char* name) {
    if (*name == 0 || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
        return "ANSI_X3.4-1968";
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) return nullptr;
    std::string set(dot + 1, std::strcspn(dot + 1, "@"));
    return strcasecmp(set.c_str(), "UTF-8") == 0 || strcasecmp(set.c_str(), "utf8") == 0 ? "UTF-8"
                                                                                         : nullptr;
}

} // namespace

void platform_text_charset() {
    // A command that runs for a few milliseconds need not load the locale to learn what
    // its name says; any other name is asked of the locale, as the terminal does.
    if (const char* known = named_codeset(locale_name())) {
        charset_select(known);
        return;
    }
    std::string codeset;
    if (setlocale(LC_CTYPE, "") != nullptr) codeset = nl_langinfo(CODESET);
    setlocale(LC_CTYPE, "C");
    charset_select(codeset.c_str());
}

const char* dos_glyph(uint8_t c) {
    return charset_glyph(c);
}

const char* dos_glyph_utf8(uint8_t c) {
    return cp437_utf8(c);
}

bool dos_charset_utf8() {
    return charset_utf8();
}

int dos_cp437_of(uint32_t cp) {
    return cp437_from_unicode(cp);
}
