// The 26 predefined categories inserted with Alt and a letter: their table, its
// defaults and the E command that edits it.
#pragma once

// 0: allocate the table and set its defaults (start-up); 1: the E command dialog;
// 2: show the table in the comment editor's help area.
void edit_categories(int mode);
// Nine rows from the cursor: A to H, J to Q and S to Z in three columns, then I and R.
void show_categories();
