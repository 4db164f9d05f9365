// The drive-ready check every disk command runs first, and the writing of volume labels
// through the extended-FCB label calls.
#include "indexing/indexing.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/lineedit.h"
#include "platform/core.h"
#include "platform/drives.h"
#include "shell/shell.h"

namespace {
constexpr int FCB_AT = 44; // the extended FCB's place in msgbuf; the DTA is before it
constexpr int LABEL_LEN = 11;
} // namespace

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
            puttext("Hit Y to retry, N to cancel operation: ", 1);
            if (yesno(-1) == 1) continue;
            return 1;
        }
        if (ax == 0xFFFF) {
            std::snprintf(text, sizeof text, "Invalid drive mode letter %c:", letter);
            showmsg(text, 0);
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
        showmsg("Unable to change volume name", 0);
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
    showmsg("Unable to write volume name", 0);
    core_free(label);
    return nullptr;
}
