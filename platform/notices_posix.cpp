// The start-up notices, repeated on standard error at exit.
#include "platform/notices.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
std::vector<std::string> notices;

void write_notices() {
    for (const std::string& text : notices) {
        std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
        const char* p = line.data();
        size_t left = line.size();
        while (left > 0) {
            ssize_t n = write(STDERR_FILENO, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
}
} // namespace

void platform_notices_init() {
    // Handlers run in reverse order: registered before the console's restore, this
    // one runs after it, on the terminal's own screen.
    static bool hooked = false;
    if (!hooked) std::atexit(write_notices);
    hooked = true;
}

void platform_notice(const char* text) {
    std::string t(text);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    // An argument can hold anything; the terminal gets no control byte from it.
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (!t.empty()) notices.push_back(t);
}

bool platform_interactive() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

int platform_notice_count() {
    return static_cast<int>(notices.size());
}
