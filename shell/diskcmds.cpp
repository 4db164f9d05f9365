// The disk maintenance commands the main loop starts: ^D, L, N and ^N, R, S.
#include "shell/diskcmds.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "console/text.h"
#include "database/database.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/exec.h"
#include "shell/shell.h"

namespace {

constexpr int NAME_LENGTH = 11;
constexpr int LABEL_ATTRIBUTE = 8;   // FILEDIRX: the volume label
constexpr int NAME_ANSWER_SIZE = 12; // getname: up to 11 characters and the zero
constexpr int KEY_ENTER = 0x0D;
constexpr int KEY_CTRL_E = 5;

// A typed name as the disk table holds it: blank padded to 11 characters.
void pad_name(const char* typed, char out[NAME_LENGTH + 1]) {
    snprintf(out, NAME_LENGTH + 1, "%-11.11s", typed);
}

// Reads a disk name into out (padded); 1 when the answer was empty or aborted.
int read_disk_name(int upcase, char out[NAME_LENGTH + 1]) {
    char* typed = getname(NAME_ANSWER_SIZE, upcase);
    if (typed == nullptr) return 1;
    pad_name(typed, out);
    core_free(typed);
    return 0;
}

int find_disk(const char* name) {
    for (uint32_t i = 0; i < nv; ++i)
        if (memcmp(disk_table[i].name, name, NAME_LENGTH) == 0) return i;
    return -1;
}

// The label of the disk in the first indexing drive, or nullptr when it has none.
// The caller releases the result with free_filedir.
filedir_result* read_label() {
    filedir_result* found = FILEDIRX(config_info.drive_spec[0], LABEL_ATTRIBUTE, 0);
    if (found != nullptr && found->label == nullptr) {
        free_filedir(found);
        return nullptr;
    }
    return found;
}

void remove_named(const char* name) {
    if (remove_disk(name, "deleted") == 0) return;
    puttext("Volume ", 1);
    putfield(NAME_LENGTH + 1, name, 1);
    puttext("not found in database\n", 1);
}

} // namespace

int directory_listing() {
    puttext("Hit return for all files on disk ", 1);
    putchr(config_info.drive_root[0][0], 1);
    puttext(", or enter path and file spec\n", 1);
    char* path = getname(60, 1);
    if (path == nullptr && inputaborted) return 1;
    if (path == nullptr) {
        diskadd(0, 1);
    } else {
        listing_lines = 0;
        if (check_drive_ready(path) == 0) {
            filedir_result* listed = FILEDIRX(path, 0, 1);
            if (listed != nullptr) free_filedir(listed);
        }
        core_free(path);
    }
    wait_main_menu();
    return 0;
}

void label_disk() {
    if (check_drive_ready(config_info.drive_spec[0])) return;
    filedir_result* found = read_label();
    if (found == nullptr) {
        puttext("\nDisk is not labeled", 1);
    } else {
        puttext("\nVolume name: ", 1);
        putfield(NAME_LENGTH, found->label, 1); // data: shown as characters, no markup
        free_filedir(found);
    }
    char* written = write_volume_label(config_info.drive_root[0]);
    freeifset(written);
}

void rename_disk(int upcase) {
    char old_name[NAME_LENGTH + 1], new_name[NAME_LENGTH + 1];
    puttext("\nEnter old disk name: \n", 1);
    if (read_disk_name(upcase, old_name)) return;
    int disk = find_disk(old_name);
    if (disk < 0) {
        showmsg("Not found in database", 6);
        return;
    }
    puttext("Enter new disk name: ", 1);
    if (read_disk_name(upcase, new_name)) return;
    // The disk's own name counts too: renaming to the same name is refused.
    if (find_disk(new_name) >= 0) {
        showmsg("That name already exists in the database", 6);
        return;
    }
    memcpy(disk_table[disk].name, new_name, NAME_LENGTH + 1);
    puttext("Name changed to ", 1);
    putfield(NAME_LENGTH, new_name, 1);
    puttext(" in database.\n", 1);
    db_modified = 1;
}

void remove_disks() {
    if (config_info.screen_mode == 0) menushown = 0;
    for (;;) {
        newline(1);
        puttext("Hit \fSPACE\t to read volume name from disk drive ", 1);
        putchr(config_info.drive_root[0][0], 1);
        puttext(", \fE\t to enter by\nhand (\f^E\t mixed case), or \fENTER\t to return to main "
                "menu: ",
                1);
        int key = getkeyecho(0xFF);
        if (key == KEY_ENTER) return;
        if (key == ' ') {
            if (check_drive_ready(config_info.drive_spec[0])) continue;
            filedir_result* found = read_label();
            if (found == nullptr) {
                puttext("No volume name found\n", 1);
                continue;
            }
            char label[NAME_LENGTH + 1];
            pad_name(found->label, label);
            free_filedir(found);
            remove_named(label);
        } else if (key == 'E' || key == KEY_CTRL_E) {
            char name[NAME_LENGTH + 1];
            puttext("Enter name of volume to remove: ", 1);
            if (read_disk_name(key == 'E', name)) return;
            remove_named(name);
        } else {
            invalid_key();
            return;
        }
    }
}

void push_to_dos() {
    leavescreen();
    menushown = 0;
    // The terminal goes back to its main screen first, so that the line stands above
    // the shell's prompt rather than on the screen being left.
    platform_suspend_terminal();
    FILE* out = dos_stdout();
    fputs("Loading secondary copy of COMMAND.COM, type EXIT to return to DISKLORE\n", out);
    fflush(out);
    con_flush();
    int failed = dos_exec_comspec();
    platform_resume_terminal();
    // The shell may have left the display in any state: set the screen up again, which
    // also puts the direct-video modes back on the screen.
    setcolours(0);
    if (failed) showmsg("Unable to load COMMAND.COM", 3);
    setraw(1);
}
