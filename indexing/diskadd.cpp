// The add-disks command: one disk after another from the two indexing drives, each
// recorded with its label, space, date and directory tree; a disk whose name is already
// catalogued replaces the old one and inherits its comments and categories. Also the
// I command, which chooses the two indexing drives.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "database/database.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/drives/drives.h"
#include "shell/shell.h"

int current_drive = 0;

namespace {

constexpr int NO_DEFAULT = 0xFF;
constexpr int KEY_CTRL_D = 4;
constexpr int KEY_ENTER = 0x0D;
constexpr uint32_t LOW_CORE = 4096;

constexpr const char* const no_label_menu_1 =
    "No volume name found, enter\n    \fL\t - to write a label on the disk in drive ";
constexpr const char* const no_label_menu_2 =
    "\n    \fE\t - to enter a name to use without writing on disk";
constexpr const char* const no_label_menu_3 =
    "    \fD\t - to list directory\n    \fENTER\t - to skip";

char drive_letter(int k) {
    return config_info.drive_root[k][0];
}

// The tables may be smaller than the configured limits until they are reallocated.
uint32_t file_limit() {
    return std::min(config_info.max_files, alloc_files);
}
uint32_t disk_limit() {
    return std::min(config_info.max_disks, alloc_disks);
}

void show_limit(const char* format, int limit) {
    std::snprintf(msgbuf, MSGBUF_SIZE, format, limit);
    showmsg(msgbuf, 0);
}

bool equals_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) !=
            std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// The subdirectory that holds an entry: a member lies in its archive's directory.
uint32_t directory_of(const file_entry& e) {
    return (e.disk & ARC_MEMBER) ? file_table[e.subdir].subdir : e.subdir;
}

const char* path_of(const file_entry& e) {
    const char* path = subdir_table[directory_of(e)].path;
    return path != nullptr ? path : "";
}

// Replaces *slot with a copy of text; false when core ran out (*slot is then unchanged).
bool copy_text(char** slot, const char* text) {
    char* copy = core_strdup(text);
    if (copy == nullptr) return false;
    core_free(*slot);
    *slot = copy;
    return true;
}

// An old entry passes its texts on to a new one of the same name and extension in the
// same directory (by path: the numbers differ between the generations) when both are
// files, when both are members of archives of the same name, or, when one is a member
// and the other not, when size and date agree too. So each old entry with a text is
// filed under two of these kinds, and each new entry looks in the two that fit it.
enum carry_kind : uint32_t {
    FILE_FOR_FILE,     // an old file, for new files
    FILE_FOR_MEMBER,   // an old file, for new members of its size and date
    MEMBER_FOR_FILE,   // an old member, for new files of its size and date
    MEMBER_FOR_MEMBER, // an old member, for new members of an archive of the same name
};

struct carry_record {
    uint32_t entry;
    carry_kind kind;
    // Of the old entries filed under the same key, the last with a comment and the last
    // with a category, each as 1 + its number (0: none), kept in the first record.
    uint32_t comment_from, category_from;
};

int three_way(uint32_t a, uint32_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

int compare_names(const file_entry& a, const file_entry& b) {
    int d = std::strcmp(a.name, b.name);
    return d != 0 ? d : std::strcmp(a.ext, b.ext);
}

// The order of the records: kind, name, extension, path, then what the kind adds.
int compare_carry(const carry_record& x, const carry_record& y) {
    if (x.kind != y.kind) return x.kind < y.kind ? -1 : 1;
    const file_entry& a = file_table[x.entry];
    const file_entry& b = file_table[y.entry];
    int d = compare_names(a, b);
    if (d == 0) d = std::strcmp(path_of(a), path_of(b));
    if (d != 0) return d;
    switch (x.kind) {
    case FILE_FOR_MEMBER:
    case MEMBER_FOR_FILE:
        d = three_way(a.size, b.size);
        return d != 0 ? d : three_way(a.date, b.date);
    case MEMBER_FOR_MEMBER:
        return compare_names(file_table[a.subdir], file_table[b.subdir]);
    default:
        return 0;
    }
}

// The new entries from first_new on take the texts of the matching entries of old_disk:
// where several match, the last of them in the table that has a comment gives the
// comment, and likewise the category. Sorted once and looked up by halving, n log n.
// 1 when core ran out.
int carry_matching_texts(uint32_t old_disk, uint32_t first_new) {
    auto offers = [old_disk](const file_entry& o) {
        return (o.disk & DISK_MASK) == old_disk && (o.comment != nullptr || o.category != nullptr);
    };
    size_t count = 0;
    for (uint32_t i = 0; i < first_new; ++i)
        if (offers(file_table[i])) count += 2;
    if (count == 0) return 0;
    auto* records = static_cast<carry_record*>(core_alloc(count * sizeof(carry_record)));
    if (records == nullptr) return 1;
    count = 0;
    for (uint32_t i = 0; i < first_new; ++i) {
        if (!offers(file_table[i])) continue;
        const bool member = (file_table[i].disk & ARC_MEMBER) != 0;
        records[count++] = {i, member ? MEMBER_FOR_FILE : FILE_FOR_FILE, 0, 0};
        records[count++] = {i, member ? MEMBER_FOR_MEMBER : FILE_FOR_MEMBER, 0, 0};
    }
    auto before = [](const carry_record& x, const carry_record& y) {
        return compare_carry(x, y) < 0;
    };
    std::sort(records, records + count, before);
    for (size_t first = 0, next; first < count; first = next) {
        carry_record& head = records[first];
        for (next = first; next < count && compare_carry(head, records[next]) == 0; ++next) {
            const uint32_t e = records[next].entry;
            if (file_table[e].comment) head.comment_from = std::max(head.comment_from, e + 1);
            if (file_table[e].category) head.category_from = std::max(head.category_from, e + 1);
        }
    }

    int result = 0;
    for (uint32_t j = first_new; j < nf && result == 0; ++j) {
        file_entry& n = file_table[j];
        const bool member = (n.disk & ARC_MEMBER) != 0;
        uint32_t comment_from = 0, category_from = 0;
        for (carry_kind kind : {member ? FILE_FOR_MEMBER : FILE_FOR_FILE,
                                member ? MEMBER_FOR_MEMBER : MEMBER_FOR_FILE}) {
            const carry_record wanted{j, kind, 0, 0};
            const carry_record* found = std::lower_bound(records, records + count, wanted, before);
            if (found == records + count || compare_carry(*found, wanted) != 0) continue;
            comment_from = std::max(comment_from, found->comment_from);
            category_from = std::max(category_from, found->category_from);
        }
        if ((comment_from && !copy_text(&n.comment, file_table[comment_from - 1].comment)) ||
            (category_from && !copy_text(&n.category, file_table[category_from - 1].category)))
            result = 1;
    }
    core_free(records);
    return result;
}

// The entries from first to end that are files (ARC members too), not ID entries.
uint32_t count_files(uint32_t first, uint32_t end) {
    uint32_t n = 0;
    for (uint32_t i = first; i < end; ++i)
        if (!is_id_entry(file_table[i])) ++n;
    return n;
}

bool holds_command_com(uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i) {
        const file_entry& e = file_table[i];
        if (!(e.disk & ARC_MEMBER) && equals_ignoring_case(e.name, "COMMAND") &&
            equals_ignoring_case(e.ext, "COM"))
            return true;
    }
    return false;
}

// A changer moves on to its next medium once a disk is done with, recorded or skipped;
// a drive with a single medium keeps it, as a drive whose disk the user swaps by hand.
void next_medium(char x) {
    if (drive_media_count(static_cast<uint8_t>(x)) > 1) drive_changer_next(static_cast<uint8_t>(x));
}

// The name of a disk without label, as the user chooses it. 0: name holds the name;
// 1: end the command; 2: ask for a disk from the same drive again.
int name_unlabelled_disk(int* answer, char* name) {
    char x = drive_letter(current_drive);
    puttext(no_label_menu_1, 1);
    putchr(x, 1);
    puttext(no_label_menu_2, 1);
    newline(1);
    puttext(no_label_menu_3, 1);
    newline(1);
    puttext("Enter option L,E,D,ENTER: ", 1);
    *answer = getkeyecho(NO_DEFAULT);
    switch (*answer) {
    case 'D':
    case KEY_CTRL_D:
        qelifl(config_info.drive_root[current_drive], 1);
        return 2;
    case 'E': {
        puttext("Enter name for this disk: ", 1);
        char* typed = getname(12, 1);
        if (typed == nullptr) return inputaborted ? 1 : 2;
        std::snprintf(name, 12, "%-11.11s", typed);
        core_free(typed);
        return 0;
    }
    case 'L': {
        char* label = write_volume_label(config_info.drive_root[current_drive]);
        if (label == nullptr) return 1;
        std::snprintf(name, 12, "%-11.11s", label);
        core_free(label);
        return 0;
    }
    default:
        // ENTER skips the disk: the next A reads the next one of a changer.
        if (*answer == KEY_ENTER) next_medium(x);
        return 1;
    }
}

} // namespace

int carry_texts(uint32_t old_disk, uint32_t first_new) {
    if (carry_matching_texts(old_disk, first_new) == 0) return 0;
    showmsg("Out of core in diskadd, in-core data for this disk garbaged", 0);
    return 1;
}

void diskadd(int dummy, int list_only) {
    if (dummy) showmsg("Making dummy entries into database (file names not entered)", 6);
    current_drive = 0;

    for (;;) {
        char x = drive_letter(current_drive);
        const char* root = config_info.drive_root[current_drive];

        // Appending stops one short of the limit, so a table with no room left for even
        // the disk's ID entry is full: a disk begun now would be recorded without it.
        if (nf + 1 >= file_limit()) {
            show_limit("Reached limit of %d files", config_info.max_files);
            return;
        }
        if (nv >= disk_limit()) {
            show_limit("Reached limit of %d disks", config_info.max_disks);
            return;
        }
        if (!list_only) {
            puttext("\nHit SPACE bar to read next disk from drive ", 1);
            putchr(x, 1);
            puttext(", any other key if done: ", 1);
            if (getkeyecho(NO_DEFAULT) != ' ') return;
        }
        if (check_drive_ready(root) != 0) return;

        // int 21h 36h: AX sectors per cluster, BX free clusters, CX bytes per sector,
        // DX total clusters.
        uint16_t bx = 0, cx = 0, dx = 0;
        uint16_t ax = dos_getfree(static_cast<uint8_t>(x & 0x1F), &bx, &cx, &dx);
        if (ax == 0xFFFF) {
            show_invalid_drive("Invalid indexing drive mode letter %c:", x);
            return;
        }

        int answer = ' ';
        newline(1);
        listing_lines = 1;

        filedir_result* label = FILEDIRX(config_info.drive_spec[current_drive], 8, list_only);
        if (list_only) {
            free_filedir(label);
            breakhit = 0;
            qelifl(root, 1);
            return;
        }

        char name[12];
        if (label != nullptr && label->label != nullptr) {
            std::snprintf(name, sizeof name, "%-11.11s", label->label);
            free_filedir(label);
        } else {
            free_filedir(label);
            int r = name_unlabelled_disk(&answer, name);
            if (r == 1) return;
            if (r == 2) continue;
        }

        puttext("Volume name: ", 1);
        putfield(static_cast<int>(std::strlen(name)), name, 1); // a label is data, not markup
        newline(1);
        uint32_t first_file = nf;
        uint32_t first_subdir = ns;
        int64_t replaced = -1; // the disk of the same name, when there is one
        for (uint32_t d = 0; d < nv; ++d) {
            if (std::strncmp(disk_table[d].name, name, 11) == 0) {
                puttext("This volume is already in the database, replace it (Y/N)? ", 1);
                if (yesno(1) != 1) return;
                replaced = d;
                break;
            }
        }

        disk_entry& disk = disk_table[nv];
        disk = disk_entry{};
        std::memcpy(disk.name, name, sizeof disk.name);
        disk.date_indexed = static_cast<uint16_t>((curyear - 1980) * 512 + curmonth * 32 + curday);
        uint32_t cluster_bytes = uint32_t{ax} * cx;
        disk.total_bytes = uint32_t{dx} * cluster_bytes;
        disk.free_bytes = uint32_t{bx} * cluster_bytes;
        current_subdir = 0;

        file_entry id{};
        std::strcpy(id.ext, "ID");
        id.disk = nv;
        // Room for it was made sure of above; should it be withdrawn all the same, the
        // disk is not recorded without it.
        if (append_file(id) != 0) return;

        if (dummy) {
            disk.file_count = 1;
            disk.subdir_count = 0;
            disk.bootable = '?';
        } else {
            breakhit = 0;
            qelifl(root, 0);
            disk.subdir_count = static_cast<uint32_t>(ns - first_subdir);
            // Counted rather than worked out: at the file limit a subdirectory can be
            // recorded without its ID entry, and the difference would wrap below zero.
            disk.file_count = count_files(first_file, nf);
            disk.bootable = holds_command_com(first_file, nf) ? 'Y' : 'N';
        }
        ++nv;

        if (replaced >= 0) {
            if (carry_texts(static_cast<uint32_t>(replaced), first_file) != 0) return;
            if (remove_disk(name, "replaced") != 0)
                showmsg("Internal error, unable to remove old disk from database", 0);
        }

        db_modified = 1;
        next_medium(x);
        current_drive = 1 - current_drive;

        if (answer == 'E') putline("Name used but not written to disk", 1);
        uint32_t left = core_largest_block();
        if (left < LOW_CORE) {
            std::snprintf(msgbuf, MSGBUF_SIZE, "Warning, only %lu bytes of core left",
                          static_cast<unsigned long>(left));
            showmsg(msgbuf, 6);
        }
    }
}

void choose_indexing_drives() {
    for (int k = 0; k < 2; ++k) {
        int default_key = drive_letter(k);
        for (;;) {
            puttext("Enter ", 1);
            puttext(k == 0 ? "first" : "second", 1);
            puttext(" disk drive to be used for diskette indexing? ", 1);
            int key = getkeyecho(default_key);
            if (key >= 'A' && key <= 'Z') {
                std::snprintf(config_info.drive_root[k], 4, "%c:\\", key);
                std::snprintf(config_info.drive_spec[k], 7, "%c:\\*.*", key);
                break;
            }
            newline(1);
            putline("Must be a letter", 1);
            default_key = key;
        }
    }
    newline(1);
    putline("Note: this does not change the logged drive", 1);
    putline("(the drive used for Get/Write if not explicitly specified).", 1);
}
