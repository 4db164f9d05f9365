// The preparation and the filters of the duplicate, unique and backup reports (U, ^U,
// B): each is the file listing with fixed sort keys. U and ^U mark the positions they
// leave out of work_index; B decides entry by entry while the listing runs.
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/lineedit.h"
#include "database/database.h"
#include "platform/core.h"
#include "reports/reports.h"

namespace {

constexpr int DISK_NAME_SIZE = 12;

// The first position after the last one B tested whose entry lies on another disk than
// backup_disk. The listing asks about positions in increasing order, so the search for
// the next copy elsewhere never walks the same stretch twice, however many copies of
// one file the disk under test holds.
int64_t last_tested = -1;
uint32_t next_elsewhere = 0;

void set_keys(const int16_t* keys, const int16_t* dirs, uint16_t count) {
    for (uint16_t k = 0; k < count; ++k) {
        sort_keys[k] = keys[k];
        sort_dirs[k] = dirs[k];
    }
    sort_key_count = count;
}

bool on_backup_disk(uint32_t entry) {
    return (file_table[entry].disk & DISK_MASK) == backup_disk;
}

bool same_name(const file_entry& a, const file_entry& b) {
    return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.ext, b.ext) == 0;
}

bool same_file(uint32_t a, uint32_t b, bool require_date) {
    const file_entry& x = file_table[a];
    const file_entry& y = file_table[b];
    if (!same_name(x, y)) return false;
    return !require_date || (x.date == y.date && x.time == y.time);
}

} // namespace

int prepare_backup_report() {
    puttext("Enter name (no wildcards) of disk to check for backups: ", 1);
    char* typed = getname(DISK_NAME_SIZE, 1);
    if (typed == nullptr) return 1;
    char name[DISK_NAME_SIZE];
    std::snprintf(name, sizeof name, "%-11s", typed);
    core_free(typed);

    uint32_t found = 0;
    while (found < nv && std::strcmp(disk_table[found].name, name) != 0)
        ++found;
    if (found == nv) {
        // The menu is drawn afresh when the command ends, which would wipe the message
        // before it could be read: it waits for a key.
        showmsg("Disk not found in database", 2);
        return 1;
    }
    backup_disk = found;

    if (select_files(0)) return 1;
    static constexpr int16_t keys[] = {1, 2, 11, 6};
    static constexpr int16_t dirs[] = {1, 1, 1, -1};
    set_keys(keys, dirs, 4);
    last_tested = -1;
    return choose_sort(1);
}

int prepare_twin_report(int report_kind) {
    if (select_files(0)) return 1;
    puttext("Require matching date and time before files are considered duplicates: ", 1);
    bool require_date = yesno(1) == 1;
    static constexpr int16_t keys[] = {1, 2, 6, 5, 3, 4};
    static constexpr int16_t dirs[] = {1, 1, 1, 1, 1, 1};
    set_keys(keys, dirs, 6);
    if (choose_sort(1)) return 1;

    // Each position is compared with its neighbours as sorted: the mark on position i
    // is written only after position i + 1 has been compared with it.
    const bool keep_twins = report_kind == 4;
    uint32_t before = nf; // the entry at the previous position, unmarked
    for (uint32_t i = 0; i < selected_count; ++i) {
        // In sorted order the entries lie all over the table: each is asked for ahead.
        if (i + 8 < selected_count) __builtin_prefetch(&file_table[work_index[i + 8]]);
        uint32_t here = work_index[i];
        bool twin = (before < nf && same_file(before, here, require_date)) ||
                    (i + 1 < selected_count && same_file(here, work_index[i + 1], require_date));
        before = here;
        if (twin != keep_twins) work_index[i] = nf;
    }
    return 0;
}

int skip_backed_up(uint32_t i) {
    uint32_t e = work_index[i];
    if (e >= nf || !on_backup_disk(e)) return 1;
    const file_entry& f = file_table[e];
    if (lists_as_id_entry(f)) return 1;

    if (last_tested < 0 || int64_t{i} <= last_tested || next_elsewhere <= i)
        next_elsewhere = static_cast<uint32_t>(i + 1);
    last_tested = i;
    while (next_elsewhere < selected_count &&
           (work_index[next_elsewhere] >= nf || on_backup_disk(work_index[next_elsewhere])))
        ++next_elsewhere;
    if (next_elsewhere >= selected_count) return 0;

    const file_entry& o = file_table[work_index[next_elsewhere]];
    if (!same_name(o, f) || o.date < f.date) return 0;
    return 1;
}
