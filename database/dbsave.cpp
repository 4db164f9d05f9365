// The W command: writing the whole database to its file, with the .BAK copy of the
// previous file, and the file-name helpers shared with the other commands.
//
// The new file is written under a temporary name of its own in the same directory,
// committed to the disk and moved into place in one step only after it has been closed
// without error (db_new_file), so that a full disk, a write error or a crash never
// costs the catalogue: whatever happens, a complete file is under the catalogue's name.
#include "database/dbfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "console/text.h"
#include "database/database.h"
#include "database/dbformat.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"

namespace {

constexpr int NAME_SIZE = 60; // getname size: at most 59 characters
constexpr size_t PATH_BUF = 128;

const char out_of_core_text[] = "Out of memory in save_database";
const char blank_name_text[] =
    "You don't really want a blank in the middle\nof the file name do you?";

void show_formatted(int flags, const char* format, const char* a, const char* b = "") {
    // A name too long for the line is cut there.
    if (std::snprintf(msgbuf, MSGBUF_SIZE, format, a, b) < 0) msgbuf[0] = 0;
    showmsg(msgbuf, flags);
}

// The file that could not be made for the new catalogue, and why.
void show_unopened(const char* file, const char* reason) {
    show_formatted(0, "Unable to open file %s for output (%s)", file, reason);
}

// The records are formatted into a block of core and handed to the stream a block at
// a time. With too little core for the block a small one of the stack's serves: the
// same bytes in more calls, so a save never fails for want of it.
constexpr size_t SAVE_BLOCK = 262144;

} // namespace

bool tables_fit_classic() {
    if (!db_counts_fit_classic(nv, ns, nf)) return false;
    for (uint32_t i = 0; i < nv; ++i)
        if (!db_disk_fits_classic(disk_table[i])) return false;
    for (uint32_t i = 0; i < ns; ++i)
        if (subdir_table[i].disk > CLASSIC_COUNT_LIMIT) return false;
    for (uint32_t i = 0; i < nf; ++i)
        if (!db_file_fits_classic(file_table[i])) return false;
    return true;
}

int write_database(FILE* f, bool force_wide) {
    uint8_t small[512];
    auto* block = static_cast<uint8_t*>(core_alloc(SAVE_BLOCK));
    db_writer w;
    if (block != nullptr)
        db_writer_init(w, f, block, SAVE_BLOCK);
    else
        db_writer_init(w, f, small, sizeof small);
    const bool wide = force_wide || !tables_fit_classic();
    int failed = db_writer_header(w, wide ? DB_WIDE_VERSION : DB_VERSION, nv, ns, nf);
    for (uint32_t i = 0; i < nv && failed == 0; ++i)
        failed = db_writer_disk(w, disk_table[i]);
    for (uint32_t i = 0; i < ns && failed == 0; ++i)
        failed = db_writer_subdir(w, subdir_table[i].disk, subdir_table[i].path);
    if (failed == 0) failed = db_writer_files(w, file_table, nf);
    failed |= db_writer_flush(w);
    core_free(block);
    return failed;
}

namespace {} // namespace

char* merge_file_name(const char* first, const char* second, const char* default_name) {
    char both[PATH_BUF];
    char out[PATH_BUF];
    mergepath(first, second, both);
    mergepath(both, default_name, out);
    return core_strdup(out);
}

char* ask_file_name(const char* default_name) {
    char* typed = getname(NAME_SIZE, 1);
    char* name = merge_file_name(typed, default_name, "");
    freeifset(typed);
    return name;
}

int ask_db_file_name(const char* out_of_core) {
    char* name = ask_file_name(db_file_name);
    if (name == nullptr) {
        // An aborted answer has said so already; a name that could not be merged has not.
        if (!inputaborted) showmsg(out_of_core, 0);
        return 1;
    }
    core_free(db_file_name);
    db_file_name = name;
    return inputaborted ? 1 : 0;
}

const char* default_db_file_name() {
    char* def = merge_file_name(db_file_name, std::getenv("QELIDIR"), "DISKLORE.DIR");
    if (def == nullptr) return nullptr;
    freeifset(db_file_name);
    db_file_name = def;
    return def;
}

int reject_blank_name(const char* name) {
    if (std::strchr(name, ' ') == nullptr) return 0;
    showmsg(blank_name_text, 2);
    return 1;
}

int confirm_overwrite(const char* name) {
    if (reject_blank_name(name)) return 1;
    if (check_drive_ready(name)) return 1;
    if (dos_exists(name) != 1) return 0;
    puttext("File ", 1);
    puttext(name, 1);
    puttext(" already exists, OK to overwrite it (Y/N)? ", 1);
    return yesno(2) == 1 ? 0 : 1;
}

void save_database() {
    const char* def = default_db_file_name();
    if (def == nullptr) {
        showmsg(out_of_core_text, 0);
        return;
    }

    newline(1);
    puttext("Name of output file (default ", 1);
    puttext(def, 1);
    puttext("):", 1);
    newline(1);
    if (ask_db_file_name(out_of_core_text)) return;
    if (reject_blank_name(db_file_name)) return;

    char bak[DB_NAME_SIZE];
    mergepath(".BAK", db_file_name, bak);
    // DOS names ignore case: name.bak and NAME.BAK are one file, and treating them as
    // two would delete the file being saved over.
    if (config_info.make_bak && db_same_name(bak, db_file_name)) {
        showmsg("You don't really want to use .BAK as the file extension do you?", 0);
        return;
    }
    if (check_drive_ready(db_file_name)) return;

    // A name that is a link is saved through it: its target is what gets replaced, and
    // the .BAK goes beside the target, where the old file can have its second name.
    char name[DB_NAME_SIZE];
    if (db_true_name(db_file_name, name, sizeof name) != 0 ||
        (!db_same_name(name, db_file_name) && !db_with_extension(name, ".BAK", bak, sizeof bak))) {
        show_unopened(db_file_name, db_error_text(errno));
        return;
    }

    // With backups the old file gets its second name before the new one is written, so
    // it stays under its own name until the new file takes that in one step; where the
    // file system has no second names it is renamed and comes back on a failure.
    bool device = db_is_device(name);
    bool renamed_to_bak = false;
    if (!device && dos_exists(name) == 1) {
        if (config_info.make_bak) {
            if (dos_exists(bak) == 1) {
                if (dos_unlink(bak) != 0) {
                    showmsg("Unable to erase old .BAK file, new file not saved", 0);
                    return;
                }
                putline("Erasing old .BAK file", 1);
            }
            if (dos_link(name, bak) != 0) {
                if (dos_rename(name, bak) != 0) {
                    show_formatted(0, "Unable to rename %s as %s, new file not saved", name, bak);
                    return;
                }
                renamed_to_bak = true;
            }
            puttext("Old file renamed ", 1);
            putline(bak, 1);
        } else {
            puttext(name, 1);
            puttext(" already exists, OK to overwrite it (Y/N)? ", 1);
            if (yesno(2) != 1) {
                showmsg("Database not saved", 2);
                return;
            }
            // The old file is replaced only at the end; find out now whether it may be
            // written at all (read-only, write-protected medium).
            FILE* probe = dos_fopen(name, "r+b");
            if (probe == nullptr) {
                show_formatted(0, "Unable to open file %s for output", name);
                return;
            }
            std::fclose(probe);
        }
    }
    // After a failure the previous file is back under its own name.
    auto restore = [&] {
        if (renamed_to_bak) dos_rename(bak, name);
    };

    db_new_file out;
    if (db_new_file_open(out, name, renamed_to_bak ? bak : nullptr) != 0) {
        restore();
        show_unopened(out.temp, db_new_file_reason(out));
        return;
    }
    // The records come in blocks of their own: no copy through the stream's buffer.
    std::setvbuf(out.f, nullptr, _IONBF, 0);

    // The name is shown as it is: bytes of a name never act as highlight markup.
    puttext("\nSaving to file ", 1);
    putfield(static_cast<int>(std::strlen(db_file_name)), db_file_name, 1);
    puttext("...", 1);
    con_flush();

    if (write_database(out.f) != 0) {
        db_new_file_abandon(out);
        restore();
        showmsg("Error writing file", 0);
        return;
    }
    int closed = db_new_file_close(out);
    if (closed != 0) {
        restore();
        showmsg(closed == 1 ? "Error writing file" : "Error closing file", 0);
        return;
    }
    char temp[sizeof out.temp];
    std::memcpy(temp, out.temp, sizeof temp);
    if (db_new_file_place(out, true) != 0) {
        restore();
        show_formatted(0, "Unable to rename %s as %s, new file not saved", temp, name);
        return;
    }

    puttext("\nReady", 1);
    newline(1);
    db_modified = 0;
    db_named = 1;
}
