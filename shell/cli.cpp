// --help, --version and unknown options, ahead of the DOS command line.
#include "shell/cli.h"

#include <cerrno>
#include <cstring>

cli_request cli_scan(int argc, char** argv) {
    cli_request r;
    bool options = true;
    for (int i = 0; i < argc; ++i) {
        char* arg = argv[i];
        if (i > 0 && options && std::strncmp(arg, "--", 2) == 0) {
            if (arg[2] == '\0') {
                options = false;
                continue;
            }
            if (r.action == cli_action::run) {
                if (std::strcmp(arg, "--help") == 0) {
                    r.action = cli_action::help;
                } else if (std::strcmp(arg, "--version") == 0) {
                    r.action = cli_action::version;
                } else {
                    r.action = cli_action::bad_option;
                    r.bad = arg;
                }
            }
            continue;
        }
        r.args.push_back(arg);
    }
    r.args.push_back(nullptr);
    return r;
}

int cli_write(FILE* out, const char* program, const char* text) {
    errno = 0;
    bool ok = std::fputs(text, out) >= 0;
    ok = std::fflush(out) == 0 && ok;
    if (ok && !std::ferror(out)) return 0;
    int err = errno;
    std::fprintf(stderr, "%s: write error%s%s\n", program, err ? ": " : "",
                 err ? std::strerror(err) : "");
    return 1;
}

int cli_bad_option(const char* program, const char* option) {
    std::fprintf(stderr, "%s: unknown option %s\nTry '%s --help' for more information.\n", program,
                 option, program);
    return 2;
}
