// The disk maintenance commands of the main menu: directory listing (^D), labelling
// (L), renaming (N, ^N), removing disks (R) and the push to DOS (S).
#pragma once

// ^D: 1 when the question was aborted with ESC (the menu stays), else 0.
int directory_listing();
// L: shows the present label of indexing drive 1 and writes a new one.
void label_disk();
// N (upcase 1) and ^N (upcase 0).
void rename_disk(int upcase);
// R: asks again after every disk until ENTER or another key ends it.
void remove_disks();
// S: the command processor, with the screen given back for the time it runs.
void push_to_dos();
