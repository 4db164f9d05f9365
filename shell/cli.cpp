// --help, --version and unknown options, ahead of the DOS command line.
#include "shell/cli.h"

#include <cerrno>
#include <cstring>

// Separates the leading Linux-style options from the program's arguments and answers them. A main
// passes its argv to cli_scan and the result to cli_answer, which prints through cli_write or
// cli_bad_option and returns an exit status, or -1 to carry on with the remaining arguments.
cli_request cli_scan(int argc, char** argv) {
    cli_request r;
    bool options = true;
    for (int i = 0; i < argc; ++i) {
        char* arg = argv[i];
        if (i > 0 && options && std::strcmp(arg, "--") == 0) {
            options = false;
            continue;
        }
        // The short forms every Linux user tries first; any other single dash is left
        // for the DOS command line, where a name may begin with one.
        bool help = std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
        bool version = std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0;
        if (i > 0 && options && (help || version || std::strncmp(arg, "--", 2) == 0)) {
            // Only the first option decides, but later ones are still dropped from the arguments:
            // "--help --foo" gives help, "--foo --help" reports --foo.
            if (r.action == cli_action::run) {
                if (help) {
                    r.action = cli_action::help;
                } else if (version) {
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
    // The closing null mirrors argv, so the argument count is args.size() - 1.
    r.args.push_back(nullptr);
    return r;
}

int cli_write(FILE* out, const char* program, const char* text) {
    errno = 0;
    bool ok = std::fputs(text, out) >= 0;
    // Short texts may sit in the buffer until now, so a full disk can show up only here. The flush
    // stands first in the condition so that it runs even after a failed fputs.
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

std::string cli_docdir(const char* configured) {
    std::string dir = configured;
    // "share/doc/disklore" becomes "PREFIX/share/doc/disklore"; "/usr/doc" stays as it is.
    if (dir.empty() || dir[0] != '/') dir = "PREFIX/" + dir;
    return dir;
}

int cli_answer(const cli_request& req, const char* program, const std::string& help_text,
               const char* version) {
    switch (req.action) {
    case cli_action::help:
        return cli_write(stdout, program, help_text.c_str());
    case cli_action::version:
        return cli_write(stdout, program,
                         (std::string(program) + " (DISKLORE) " + version + "\n").c_str());
    case cli_action::bad_option:
        return cli_bad_option(program, req.bad);
    case cli_action::run:
        break;
    }
    return -1;
}
