// The in-core database: allocation and release of the tables, appending under the
// capacity rule, removal of a disk with the renumbering of everything after it, and
// the reallocation that follows a change of the configured limits.
#include "database/database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "console/console.h"
#include "platform/core.h"
#include "platform/dos.h"

// Keeps the catalogue in flat tables linked by index: a file entry refers to its disk and to a
// subdirectory or archive entry, and a subdirectory to its disk. Closing a gap in one table
// therefore means renumbering the references to it as well. allocate_database comes before any
// append, since it sets the capacities and plants entry 0. Appended entries hand their heap
// strings to the tables, and free_database must release those strings while the counts still tell
// how far to walk.
disk_entry* disk_table = nullptr;
subdir_entry* subdir_table = nullptr;
file_entry* file_table = nullptr;
uint32_t* work_index = nullptr;
uint32_t nv = 0, ns = 0, nf = 0;
uint32_t alloc_files = 0, alloc_subdirs = 0, alloc_disks = 0;

uint16_t db_modified = 0;
uint16_t db_named = 0;
char* db_file_name = nullptr;
uint16_t load_named = 0;

namespace {

constexpr const char* const freeing_text =
    "Freeing previously used space, may take a while for large database...";
constexpr const char* const erase_question =
    "Size limits cannot be changed with a database in core.\nDo you want to erase data in core? ";
constexpr int ESC_KEY = 0x1B;

// A limit of 0 still gets one element, so that every table pointer is a real block
// and "tables exist" is simply file_table != nullptr.
template <typename T> T* alloc_table(uint32_t count) {
    size_t n = std::max<size_t>(count, 1);
    return static_cast<T*>(core_calloc(n * sizeof(T)));
}

// Releases the blocks only; strings still hanging from the entries would leak, so free_database
// goes first. The cleared pointers tell a later allocate_database that there is nothing to
// release.
void free_tables_only() {
    core_free(work_index);
    core_free(subdir_table);
    core_free(file_table);
    core_free(disk_table);
    work_index = nullptr;
    subdir_table = nullptr;
    file_table = nullptr;
    disk_table = nullptr;
    alloc_files = alloc_subdirs = alloc_disks = 0;
}

// Appending never goes past the tables actually allocated, even if the configured
// limits have been raised since.
uint32_t effective_limit(uint32_t configured, uint32_t allocated) {
    // Tables made for 5000 entries with a configured limit of 8000 give 5000; a limit lowered to
    // 3000 takes effect at once.
    return std::min(configured, allocated);
}

void show_limit_reached(const char* format, uint32_t limit) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<int>(limit));
    showmsg(text, 0); // bell, new row, wait for a key
}

} // namespace

int allocate_database(uint32_t files, uint32_t subdirs, uint32_t disks) {
    if (file_table != nullptr) {
        free_database();
        free_tables_only();
    }

    file_table = alloc_table<file_entry>(files);
    work_index = alloc_table<uint32_t>(files);
    subdir_table = alloc_table<subdir_entry>(subdirs);
    disk_table = alloc_table<disk_entry>(disks);
    char* root = nullptr;
    if (file_table && work_index && subdir_table && disk_table) root = core_strdup("Root");
    // One test covers both a failed table and a failed string, because root stays null in either
    // case.
    if (root == nullptr) {
        free_tables_only();
        nf = nv = ns = 0;
        return 1;
    }

    alloc_files = files;
    alloc_subdirs = subdirs;
    alloc_disks = disks;
    // The string is a heap copy, so free_database can release it like any other path.
    subdir_table[0].path = root;
    subdir_table[0].disk = 0;
    ns = 1;
    nf = 0;
    nv = 0;
    return 0;
}

// Root is released too and ns falls to 0, while the blocks and their capacities stay. The pointers
// are cleared so that no entry keeps a released string.
void free_database() {
    if (file_table != nullptr) {
        for (uint32_t i = 0; i < nf; ++i) {
            core_free(file_table[i].comment);
            core_free(file_table[i].category);
            file_table[i].comment = nullptr;
            file_table[i].category = nullptr;
        }
    }
    if (subdir_table != nullptr) {
        for (uint32_t i = 0; i < ns; ++i) {
            core_free(subdir_table[i].path);
            subdir_table[i].path = nullptr;
        }
    }
    nf = nv = ns = 0;
}

void release_tables() {
    if (nv > 0) showmsg(freeing_text, 6);
    free_database();
    free_tables_only();
}

// Takes the first disk whose name agrees in 11 characters, so name must be blank padded in the
// same way. Without a match it returns 1 and changes nothing.
int remove_disk(const char* name, const char* verb) {
    uint32_t d = 0;
    while (d < nv && std::strncmp(disk_table[d].name, name, 11) != 0)
        ++d;
    if (d == nv) return 1;

    // Shown before the move below, which overwrites this entry.
    puttext("Volume ", 1);
    putfield(12, disk_table[d].name, 1);
    puttext(verb, 1);
    newline(1);

    // Lowered first, so that nv - d counts the later disks: with 5 disks and d = 1, nv becomes 4
    // and 3 entries move down.
    --nv;
    std::memmove(&disk_table[d], &disk_table[d + 1], (nv - d) * sizeof(disk_entry));
    std::memset(&disk_table[nv], 0, sizeof(disk_entry));

    // Files: the removed disk's run lies before every later disk's entries, so r is
    // final by the time the first entry of a later disk is moved.
    uint32_t r = 0;
    for (uint32_t i = 0; i < nf; ++i) {
        file_entry& e = file_table[i];
        uint32_t disk = e.disk & DISK_MASK;
        if (disk == d) {
            core_free(e.comment);
            core_free(e.category);
            ++r;
            continue;
        }
        if (disk > d) {
            // Only the number drops by one; the member bit is put back unchanged.
            e.disk = static_cast<uint32_t>((e.disk & ARC_MEMBER) | (disk - 1));
            // A member points at its archive's file entry, which moves down by the same r: after
            // 10 removed files, archive 20 with its member 25 become 10 and 15.
            if (e.disk & ARC_MEMBER) e.subdir = static_cast<uint32_t>(e.subdir - r);
        }
        // The copy carries the string pointers along, so the old slot must not be released as
        // well.
        if (r > 0) file_table[i - r] = e;
    }
    nf = static_cast<uint32_t>(nf - r);
    // Wipes the stale copies left in the tail, whose strings now belong to the moved entries.
    std::memset(&file_table[nf], 0, r * sizeof(file_entry));

    // Subdirectories; entry 0 (Root) belongs to no disk and always stays.
    uint32_t q = 0;
    // 0 can mean "none yet" because the loop starts at 1.
    uint32_t first_removed = 0;
    for (uint32_t i = 1; i < ns; ++i) {
        subdir_entry& s = subdir_table[i];
        if (s.disk == d) {
            core_free(s.path);
            if (first_removed == 0) first_removed = i;
            ++q;
            continue;
        }
        if (s.disk > d) --s.disk;
        if (q > 0) subdir_table[i - q] = s;
    }
    if (q > 0) {
        for (uint32_t i = 0; i < nf; ++i) {
            file_entry& e = file_table[i];
            // Members are skipped because their subdir is a file index. The single subtraction
            // relies on the removed subdirectories forming one run: with 4 to 6 removed, 7 becomes
            // 4 and 3 stays.
            if (!(e.disk & ARC_MEMBER) && e.subdir >= first_removed)
                e.subdir = static_cast<uint32_t>(e.subdir - q);
        }
        ns = static_cast<uint32_t>(ns - q);
        std::memset(&subdir_table[ns], 0, q * sizeof(subdir_entry));
    }

    db_modified = 1;
    return 0;
}

int append_file(const file_entry& entry) {
    uint32_t limit = effective_limit(config_info.max_files, alloc_files);
    // With a limit of 100 the entry is refused once nf is 99, so the last slot stays empty. A
    // refused entry's strings are not released here, unlike the path in append_subdir.
    if (nf + 1 >= limit) {
        show_limit_reached("Reached limit of %d files", limit);
        return 1;
    }
    file_table[nf++] = entry;
    return 0;
}

int append_subdir(char* path, uint32_t disk) {
    uint32_t limit = effective_limit(config_info.max_subdirs, alloc_subdirs);
    // Root counts too: a limit of 10 leaves room for 8 further subdirectories.
    if (ns + 1 >= limit) {
        show_limit_reached("Reached limit of %d subdirectories", limit);
        core_free(path);
        return 1;
    }
    subdir_table[ns].path = path;
    subdir_table[ns].disk = disk;
    ++ns;
    return 0;
}

// Expects the new limits to be in config_info already; the old ones are passed in so that a
// refusal can restore them.
int change_limits(uint32_t old_files, uint32_t old_subdirs, uint32_t old_disks) {
    if (nv > 0) {
        showmsg(erase_question, 6);
        if (yesno(0) == 0) {
            config_info.max_files = old_files;
            config_info.max_subdirs = old_subdirs;
            config_info.max_disks = old_disks;
            return 1;
        }
    }

    // The old tables go before the new ones are requested, so both never need memory together, but
    // a failure cannot bring the old data back.
    if (old_files > 0 || file_table != nullptr) release_tables();

    if (allocate_database(config_info.max_files, config_info.max_subdirs, config_info.max_disks) ==
        0)
        return 0;

    showmsg("Not enough memory.  Try again with smaller limits, ", 4 | 8);
    showmsg(abort_key_text, 4);
    showmsg(" (back to DOS), any other key to continue: ", 4 | 8);
    if (getkey() == ESC_KEY) {
        setraw(2);
        clearscreen(1);
        dos_exit(1);
    }
    // The new limits stay in config_info although there are no tables.
    return 2;
}
