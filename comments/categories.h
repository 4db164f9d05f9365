// The 26 predefined categories inserted with Alt and a letter: their table, its
// defaults and the E command that edits it.
#pragma once

// 0: allocate the table and set its defaults (start-up); 1: the E command dialog;
// 2: show the table in the comment editor's help area.
void edit_categories(int mode);
