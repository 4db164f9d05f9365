// The comment editor (the C command) and the file viewer it opens with PF9.
#pragma once
#include <cstdint>

extern uint16_t help_shown; // 0: PF-key help in the editor's lower area, 1: categories

// The rows of the comment editor's screen. From 25 rows shown up it is the PC's form
// with the status on the last row shown; on a terminal of fewer rows (down to 20) the
// row above the status and then the blank rows between the form's fields give way, so
// that every row of the form, of its help area and of the status stays in sight.
struct editor_rows {
    int disk = 2;    // disk id and file name, the subdirectory on the row below
    int copy = 5;    // the copy buffer's comment, its category below (so for the next two)
    int current = 8; // the entry's own texts
    int edit = 11;   // the new comment and category
    int help = 14;   // first row of the help area: PF keys, categories, the viewer's file
    int prompt = 23; // the viewer's prompt; its file shows from help to the row above
    int status = 24; // status labels and the editor's messages
    bool operator==(const editor_rows&) const = default;
};
// The layout for a terminal showing `rows` rows of the screen.
editor_rows editor_rows_for(int rows);
// The layout of the form now on the screen (set when the editor draws its form).
extern editor_rows editor_layout;

// The C command: walks a selection, one entry at a time, on a full-screen form.
void addcom();
// Shows the file of a catalogue entry from the first indexing drive, a page at a time
// in the editor's help area (nine lines, rows 14 to 22, on 25 rows), the prompt below.
void view_file(uint32_t index);
