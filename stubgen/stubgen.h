// STUBGEN: copies a DISKLORE database file and inserts the ID entries that give every
// disk and every subdirectory a place for its comment and category.
#pragma once

// The console as STUBGEN uses it: mode 0, output through standard output, no
// categories, no PF-key translation, never raw.
void stubgen_console_setup();
// The whole run: banner, the two names, the copy. Returns the exit status.
int stubgen_run();
