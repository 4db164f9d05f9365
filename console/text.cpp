// The number prompt, the wildcard matcher and the small text and path helpers.
#include "console/text.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/lineedit.h"
#include "platform/core.h"

namespace {

// Subjects are compared in capitals; bytes above 7Fh are left alone so that the
// result never depends on a locale.
constexpr char upcase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

constexpr const char* const number_required =
    "Must enter a number (or just hit return for default)";

// Limits inside pathparts::dir: component characters go at most to index 61 and
// separators to index 62, so dir[63] always terminates the text.
constexpr int DIR_LAST_CHAR = 61;
constexpr int DIR_LAST_SEPARATOR = 62;

} // namespace

int32_t getnumber(int32_t default_value) {
    for (;;) {
        puttext(": ", 1);
        int len = putlong(default_value, 0, 1);
        putspaces(-len, 1);

        char* answer = getname(10, 1);
        if (answer == nullptr)
            return default_value; // Enter on an empty line, or ESC (inputaborted tells)

        long value = 0;
        int converted = std::sscanf(answer, "%ld", &value);
        core_free(answer);
        if (converted == 1) return static_cast<int32_t>(value);
        // Bell, new row, no wait: the next ": " and default follow on the same row.
        showmsg(number_required, 4);
    }
}

int match_pattern(const char* pattern, const char* subject) {
    if (pattern == nullptr || subject == nullptr) return 0;
    if (pattern[0] == '*' && pattern[1] != 0) return contains_text(pattern + 1, subject);

    const char* p = pattern;
    const char* s = subject;
    for (;;) {
        if (*p == '*') return 1; // the rest of the pattern is ignored
        if (*p == '?') {
            // At the end of the subject '?' stands for nothing.
            if (*s != 0) ++s;
            ++p;
            continue;
        }
        if (*p != upcase(*s)) return 0;
        if (*p == 0) return 1; // both ended together
        ++p;
        ++s;
    }
}

int contains_text(const char* needle, const char* subject) {
    if (needle == nullptr || subject == nullptr) return 0;
    for (const char* start = subject; *start != 0; ++start) {
        const char* n = needle;
        const char* s = start;
        for (;;) {
            if (*n == 0) return 1;
            if (*s == 0) return 0; // no later start can fit the needle either
            if (*n != upcase(*s)) break;
            ++n;
            ++s;
        }
    }
    return 0;
}

void splitname(const char* text, char* name, char* ext) {
    int i = 0;
    while (*text != 0 && *text != '.' && i < 8)
        name[i++] = *text++;
    name[i] = 0;

    int j = 0;
    if (*text == '.') {
        ++text;
        while (*text != 0 && j < 3)
            ext[j++] = *text++;
    }
    ext[j] = 0;
}

void splitpath(const char* path, pathparts* parts) {
    std::memset(parts, 0, sizeof(pathparts));
    if (path == nullptr) return;

    const char* p = path;
    if (p[0] != 0 && p[1] == ':') {
        parts->drive[0] = p[0];
        parts->drive[1] = ':';
        p += 2;
    }

    int d = 0;
    for (;;) {
        const char* sep = std::strpbrk(p, "\\/");
        if (sep == nullptr) break;
        for (int k = 0; p < sep; ++p, ++k)
            if (k < 8 && d <= DIR_LAST_CHAR) parts->dir[d++] = *p;
        if (d <= DIR_LAST_SEPARATOR) parts->dir[d++] = *sep;
        p = sep + 1;
    }

    int n = 0;
    while (*p != 0 && *p != '.') {
        if (n < 8) parts->name[n++] = *p;
        ++p;
    }

    for (int e = 0; *p != 0 && e < 4; ++p)
        parts->ext[e++] = *p;
}

char* mergepath(const char* path, const char* default_path, char* out) {
    pathparts given;
    pathparts fallback;
    splitpath(path, &given);
    splitpath(default_path, &fallback);

    out[0] = 0;
    std::strcat(out, given.drive[0] ? given.drive : fallback.drive);
    std::strcat(out, given.dir[0] ? given.dir : fallback.dir);
    std::strcat(out, given.name[0] ? given.name : fallback.name);
    std::strcat(out, given.ext[0] ? given.ext : fallback.ext);
    return out;
}

char* readline(char* buf, int n, FILE* stream) {
    int i = 0;
    for (;;) {
        int c = std::getc(stream);
        if (c == EOF) {
            buf[i] = 0;
            return nullptr; // a last line without a newline is not a line
        }
        // Texts keep their CP437 bytes: clearing bit 7 would turn 8Ah (e grave) into a
        // line end and throw every later record of a database file out of step.
        if (c == '\n') {
            buf[i] = 0;
            return buf;
        }
        buf[i++] = static_cast<char>(c);
        if (i == n) {
            // The n-th character is dropped; the rest of the line comes next time.
            buf[n - 1] = 0;
            return buf;
        }
    }
}

int writeline(const char* text, FILE* stream) {
    size_t len = std::strlen(text);
    if (std::fwrite(text, 1, len, stream) < len) return -1;
    if (std::putc('\n', stream) == EOF) return -1;
    return 0;
}

void insertchr(char* buf, char c, int pos, int len) {
    for (int i = len - 2; i >= pos; --i)
        buf[i + 1] = buf[i];
    buf[pos] = c;
    buf[len] = 0;
}

int trimright(char* text) {
    int len = static_cast<int>(std::strlen(text));
    while (len > 0 && text[len - 1] == ' ')
        --len;
    text[len] = 0;
    return len;
}

void cleanline(char* text) {
    if (char* lf = std::strchr(text, '\n')) *lf = 0;
    if (char* cr = std::strchr(text, '\r')) *cr = 0;
    for (char* p = text; *p != 0; ++p)
        if (static_cast<unsigned char>(*p) == 0xFF) *p = ' ';
}

void freeifset(void* p) {
    if (p != nullptr) core_free(p);
}
