// Menu commands that live outside the loop itself.
#pragma once

enum menu_result { MENU_NOT_BUILT = -1, MENU_KEEP = 0, MENU_REDRAW = 1 };

// Runs a menu key's command; says whether the loop draws the menu again, or that no
// command is built for the key (the loop then answers "What?").
menu_result run_menu_command(int key);
