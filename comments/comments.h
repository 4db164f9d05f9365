// The comment editor (the C command) and the file viewer it opens with PF9.
#pragma once
#include <cstdint>

extern uint16_t help_shown; // 0: PF-key help in the editor's lower area, 1: categories

// The C command: walks a selection, one entry at a time, on a full-screen form.
void addcom();
// Shows the file of a catalogue entry from the first indexing drive, nine lines at a
// time in rows 14 to 22 (the editor's help area).
void view_file(uint32_t index);
