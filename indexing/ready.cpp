// The drive-ready check every disk command runs first, and the writing of volume labels
// through the extended-FCB label calls.
#include "indexing/indexing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/lineedit.h"
#include "platform/core.h"
#include "platform/drives/drives.h"
#include "shell/shell.h"

namespace {
constexpr int FCB_AT = 44; // the extended FCB's place in msgbuf; the DTA is before it
constexpr int LABEL_LEN = 11;
// The detail row stops short of the 80th column, which would move the cursor on and
// push the question a row down.
constexpr int ROW_WIDTH = 79;

// Under the error: what the drive holds and why it cannot be read, on one row
// ("A: is /floppies/text.img: no FAT file system"). A long path loses its start, so
// that the file's own name and the reason stay in sight. keep is the room left at the
// row's end for what follows on it; without any the row is ended.
void show_drive_fault(char letter, int keep = 0) {
    const char* what = "";
    const char* why = drive_fault(static_cast<uint8_t>(letter), &what);
    if (why == nullptr) return;
    constexpr int PREFIX = 6, SEPARATOR = 2, MIN_PATH = 16; // "A: is ", ": "
    const int width = ROW_WIDTH - keep;
    int why_len =
        std::min(static_cast<int>(std::strlen(why)), width - PREFIX - SEPARATOR - MIN_PATH);
    int room = width - PREFIX - SEPARATOR - why_len;
    int what_len = static_cast<int>(std::strlen(what));
    putchr(letter, 1);
    puttext(": is ", 1);
    if (what_len > room) {
        puttext("...", 1);
        putfield(room - 3, what + what_len - (room - 3), 1);
    } else {
        putfield(what_len, what, 1);
    }
    puttext(": ", 1);
    putfield(why_len, why, 1);
    if (keep == 0) newline(1);
}

// A label write the drive refused: the message, and on the row under it why, when the
// drive says, before the wait for a key.
void label_refused(const char* message, char letter) {
    constexpr const char* WAIT = " - hit any key"; // what showmsg adds to a waiting row
    if (drive_fault(static_cast<uint8_t>(letter), nullptr) == nullptr) {
        showmsg(message, 0);
        return;
    }
    showmsg(message, 4);
    newline(1);
    show_drive_fault(letter, static_cast<int>(std::strlen(WAIT)));
    showmsg("", 2 | 8);
}

} // namespace

void show_invalid_drive(const char* format, char letter) {
    char text[80];
    std::snprintf(text, sizeof text, format, letter);
    if (letter < 'A' || letter > 'Z') {
        showmsg(text, 0);
        return;
    }
    // What makes the letter a drive here, under the message and before its wait.
    showmsg(text, 4);
    std::snprintf(text, sizeof text, "Map it with DISKLORE_DRIVE_%c=image, device or directory",
                  letter);
    showmsg(text, 2);
}

int check_drive_ready(const char* path) {
    dos_diskreset(); // int 21h 0Dh: flush, so a changed disk is read afresh
    if (!readycheck) return 0;

    int drive = path[0] != 0 && path[1] == ':' ? (path[0] & 0x1F) - 1 : dos_getdrive();
    if (drive < 0) drive = dos_getdrive();
    const char letter = static_cast<char>('A' + drive);

    for (;;) {
        trapcrit();
        uint16_t avail, bytes, total;
        uint16_t ax = dos_getfree(static_cast<uint8_t>(drive + 1), &avail, &bytes, &total);
        untrapcrit();

        char text[80];
        if (critflag) {
            std::snprintf(text, sizeof text,
                          "Error reading drive %c:, is disk properly inserted?\n", letter);
            showmsg(text, 4);
            show_drive_fault(letter);
            puttext("Hit Y to retry, N to cancel operation: ", 1);
            if (yesno(-1) == 1) {
                // An empty changer starts again from its first medium, rather than
                // finding itself empty at every retry.
                auto l = static_cast<uint8_t>(letter);
                int count = drive_media_count(l);
                if (count > 1 && drive_changer_position(l) >= count) drive_changer_load(l, 0);
                continue;
            }
            // A changer gives up the medium it cannot read, as a user takes a bad disk
            // out, so that the next one is in the drive for the next command.
            if (drive_media_count(static_cast<uint8_t>(letter)) > 1)
                drive_changer_next(static_cast<uint8_t>(letter));
            return 1;
        }
        if (ax == 0xFFFF) {
            show_invalid_drive("Invalid drive mode letter %c:", letter);
            return 1;
        }
        dos_diskreset();
        return 0;
    }
}

char* write_volume_label(const char* root) {
    std::memset(msgbuf, 0, 88);
    puttext("\nEnter desired volume name: ", 1);
    char* typed = getname(LABEL_LEN + 1, 1);
    if (typed == nullptr) return nullptr;

    // getname gave 12 bytes: room to pad the name to the full 11 characters in place.
    char* label = typed;
    size_t len = std::strlen(label);
    std::memset(label + len, ' ', LABEL_LEN - len);
    label[LABEL_LEN] = 0;

    if (check_drive_ready(root) != 0) {
        core_free(label);
        return nullptr;
    }

    // The label search below fills the DTA at msgbuf and leaves the extended FCB at
    // msgbuf + 44 set up for the label attribute and this drive.
    dos_setdta(msgbuf);
    auto* fcb = reinterpret_cast<uint8_t*>(msgbuf + FCB_AT);
    filedir_result* present = FILEDIRX(root, 8, 0);

    if (present != nullptr) {
        free_filedir(present);
        // The old name as it stands on the disk (the DTA's copy, before any cleaning).
        std::memcpy(fcb + 8, msgbuf + 8, LABEL_LEN);
        std::memcpy(fcb + 24, label, LABEL_LEN);
        if (dos_fcb_rename(fcb) == 0) {
            putline("Volume label changed", 1);
            return label;
        }
        label_refused("Unable to change volume name", root[0]);
        core_free(label);
        return nullptr;
    }

    std::memcpy(fcb + 8, label, LABEL_LEN);
    uint8_t al = dos_fcb_create(fcb);
    dos_fcb_close(fcb);
    if (al == 0) {
        putline("New volume label written", 1);
        return label;
    }
    label_refused("Unable to write volume name", root[0]);
    core_free(label);
    return nullptr;
}

int seek_disk(const char* root, const char* name) {
    const auto letter = static_cast<uint8_t>(root[0]);
    const int count = drive_media_count(letter);
    if (count < 2) return 1;
    const int start = drive_changer_position(letter);
    char spec[] = "A:\\*.*";
    spec[0] = root[0];
    // From the medium in the drive on, each once: a medium that cannot be read has no
    // label here and is passed over. Only the label is read, never a directory tree.
    for (int i = 0; i < count; ++i) {
        if (drive_changer_load(letter, (start + i) % count) != 0) continue;
        filedir_result* found = FILEDIRX(spec, 8, 0);
        bool same = found != nullptr && std::strncmp(found->label, name, LABEL_LEN) == 0;
        free_filedir(found);
        if (same) return 0;
    }
    drive_changer_load(letter, start);
    return 1;
}
