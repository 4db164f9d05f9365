// The catalogue asked from the shell: find, list and export-sqlite. They load the
// catalogue with the program's own loader and answer through the selection, the sort
// and the listing records of the reports, on standard output; they never take the
// terminal, ask for a key, or write the catalogue or the configuration file.
#pragma once

// True when arg names one of the commands.
bool cli_query_command(const char* arg);
// Runs the command named by argv[1]. The exit status: 0 something was listed or written,
// 1 nothing matched, 2 an error (said on standard error).
int cli_query(int argc, char** argv);
// The commands and their options, for --help.
extern const char cli_query_usage[];
