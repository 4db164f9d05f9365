// The dispatch of menu keys to the commands of the other modules.
#include "shell/commands.h"

menu_result run_menu_command(int /*key*/) { return MENU_NOT_BUILT; }
