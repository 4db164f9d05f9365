// The screen's glyphs for text written without the console: the locale's codeset,
// chosen as the terminal's is, and the CP437 tables behind both.
#include <clocale>
#include <string>

#include <langinfo.h>

#include "platform/dos.h"
#include "platform/terminal/term.h"

void platform_text_charset() {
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
