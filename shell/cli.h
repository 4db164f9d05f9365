// The Linux-style options that both programs take ahead of their DOS command lines:
// --help and --version, answered before anything touches the terminal.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// Both programs' mains are built with these from the CMake project; the fallbacks keep
// a build without them working.
#ifndef DISKLORE_VERSION
#define DISKLORE_VERSION "unknown"
#endif
#ifndef DISKLORE_DOCDIR
#define DISKLORE_DOCDIR "share/doc/disklore"
#endif

enum class cli_action { run, help, version, bad_option };

struct cli_request {
    cli_action action = cli_action::run;
    const char* bad = nullptr; // the unknown option, for bad_option
    // The arguments left for the program, argv[0] first and a null pointer last: all
    // of them but a "--" that ends the options.
    std::vector<char*> args;
};

// Reads the options: the first of --help (-h), --version (-V) or an unknown --word
// decides; "--" ends them, so that a name beginning with "-" can still be given after
// it. Everything else (/N, names, "*", a lone "-") is left for the DOS command line.
cli_request cli_scan(int argc, char** argv);

// Writes text to out and flushes it; 0, or 1 after saying on standard error that
// writing failed (a closed pipe or a full disk is no success).
int cli_write(FILE* out, const char* program, const char* text);

// The unknown option on standard error, with the hint to --help; returns the exit
// status, 2.
int cli_bad_option(const char* program, const char* option);

// The place of the manual for the usage texts: the documentation directory as
// configured, under PREFIX/ unless it was configured as an absolute path.
std::string cli_docdir(const char* configured);

// Answers what cli_scan found: help_text or "PROGRAM (DISKLORE) VERSION" on standard
// output, or the unknown option. The exit status, or -1 when the program is to run.
int cli_answer(const cli_request& req, const char* program, const std::string& help_text,
               const char* version);
