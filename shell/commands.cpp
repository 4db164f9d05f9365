// The dispatch of menu keys to the commands of the other modules.
#include "shell/commands.h"

#include "comments/categories.h"
#include "comments/comments.h"
#include "config/config.h"
#include "console/console.h"
#include "database/dbfile.h"
#include "indexing/indexing.h"
#include "reports/reports.h"
#include "shell/diskcmds.h"

namespace {

constexpr int KEY_CTRL_A = 1, KEY_CTRL_D = 4, KEY_CTRL_F = 6, KEY_CTRL_N = 14, KEY_CTRL_U = 21,
              KEY_CTRL_V = 22;

// The listings and the comment editor take ID entries; the backup, duplicate and
// unique reports never do.
void set_skip_id_entries(int key) {
    switch (key) {
    case 'F':
    case KEY_CTRL_F:
    case 'P':
    case 'C':
        skip_id_entries = 0;
        break;
    case 'B':
    case 'U':
    case KEY_CTRL_U:
        skip_id_entries = 1;
        break;
    default:
        break;
    }
}

// In the direct-video modes the screen layer notices scrolling itself; the DOS mode
// cannot tell, so the menu is drawn again.
menu_result keep_unless_dos_mode() {
    return config_info.screen_mode == 0 ? MENU_REDRAW : MENU_KEEP;
}

} // namespace

menu_result run_menu_command(int key) {
    set_skip_id_entries(key);
    switch (key) {
    case 'F':
        file_report(0);
        return MENU_REDRAW;
    case KEY_CTRL_F:
        file_report(1);
        return MENU_REDRAW;
    case 'P':
        file_report(2);
        return MENU_REDRAW;
    case 'B':
        file_report(3);
        return MENU_REDRAW;
    case 'U':
        file_report(4);
        return MENU_REDRAW;
    case KEY_CTRL_U:
        file_report(5);
        return MENU_REDRAW;
    case 'V':
        vollist(0);
        return MENU_REDRAW;
    case KEY_CTRL_V:
        vol_sort_order = 0;
        vollist(1);
        return MENU_REDRAW;
    case 'C':
        addcom();
        return MENU_REDRAW;
    case 'E':
        edit_categories(1);
        return MENU_REDRAW;
    case 'A':
    case KEY_CTRL_A:
        diskadd(key == KEY_CTRL_A, 0);
        return keep_unless_dos_mode();
    case KEY_CTRL_D:
        return directory_listing() ? MENU_KEEP : MENU_REDRAW;
    case 'G':
        getqel();
        return MENU_KEEP;
    case 'W':
        save_database();
        return MENU_KEEP;
    case 'O':
        config_dialog(1);
        return MENU_REDRAW;
    case 'I':
        newline(1);
        choose_indexing_drives();
        if (config_info.expert_mode) return MENU_KEEP;
        menushown = 0;
        wait_main_menu();
        return MENU_REDRAW;
    case 'L':
        label_disk();
        return MENU_KEEP;
    case 'N':
    case KEY_CTRL_N:
        rename_disk(key == 'N');
        return MENU_KEEP;
    case 'R':
        remove_disks();
        return MENU_KEEP;
    case 'S':
        push_to_dos();
        return MENU_REDRAW;
    default:
        return MENU_NOT_BUILT;
    }
}
