// The volume listing (V, ^V): one line per disk with its space, counts, date indexed
// and boot flag, optionally followed by the comment and category of its ID entry. The
// disk table stays as it is; an array of disk indices is sorted instead.
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "platform/core.h"
#include "reports/reports.h"
#include "shell/shell.h"

// Prints the disks of the catalogue as a paged report or as export records. vollist settles the
// sort order, sorts disk indices through compare_volumes, optionally ties disks to ID entries, has
// the destination chosen and then writes disk by disk, calling volume_header when the counted
// lines fill a page. The sort order outlives the call: a quick listing asks nothing and reuses it,
// and compare_volumes reads it, so it must be set before sorting.
uint16_t vol_sort_order = 0;

namespace {

// The menu turns a key into a number by subtracting '0', so U arrives as 85 - 48 = 37, clear of
// the options 0 to 2.
constexpr uint16_t ORDER_UNSORTED = 'U' - '0';
constexpr uint32_t NO_ID_ENTRY = 0xFFFFFFFFu;
constexpr int DISK_LINE_SIZE = 160;

constexpr const char* sort_menu = "\nAvailable sorting options:\n"
                                  "   \f0\t - volume name\n"
                                  "   \f1\t - free space\n"
                                  "   \f2\t - date indexed\n"
                                  "   \fU\t - unsorted\n"
                                  "Enter option 0,1,2,U, ";

// strcmp promises only the sign of its result. Reducing it to -1, 0 or 1 lets callers narrow it to
// int16_t; a result of 65536 would otherwise turn into 0, a false tie.
int sign(int d) {
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int by_name(const disk_entry& a, const disk_entry& b) {
    return sign(std::strcmp(a.name, b.name));
}

bool has_text(const char* text) {
    return text != nullptr && *text != 0;
}

// The disk's line, without margin and without comment or category (in export mode also
// without the name). Returns its length.
int format_disk_line(const disk_entry& d, char* out, int size) {
    date_parts parts = split_dos_date(d.date_indexed);
    uint16_t ordered[3];
    order_date(parts, ordered);
    const unsigned long free_bytes = d.free_bytes, total_bytes = d.total_bytes;
    int n;
    if (export_mode) {
        // After the quoted name, which the caller writes.
        const char s = field_sep;
        n = std::snprintf(out, static_cast<size_t>(size), "%c%lu%c%lu%c%u%c%u%c%d%c%d%c%d%c%c", s,
                          free_bytes, s, total_bytes, s, d.file_count, s, d.subdir_count, s,
                          ordered[0], s, ordered[1], s, ordered[2], s, d.bootable);
    } else if (config_info.date_style == 3) {
        n = std::snprintf(out, static_cast<size_t>(size), "%11s%11lu%13lu%9u%9u%6d-%.3s-%2d     %c",
                          d.name, free_bytes, total_bytes, d.file_count, d.subdir_count, parts.day,
                          month_name(parts.month), parts.year, d.bootable);
    } else {
        n = std::snprintf(out, static_cast<size_t>(size), "%11s%11lu%13lu%9u%9u%6d/%2d/%2d      %c",
                          d.name, free_bytes, total_bytes, d.file_count, d.subdir_count, ordered[0],
                          ordered[1], ordered[2], d.bootable);
    }
    // snprintf returns the length the whole text would have had. With a size of 160, a result of
    // 200 becomes 159, the characters really stored, so the caller never writes past the buffer's
    // text.
    if (n < 0) n = 0;
    return n < size ? n : size - 1;
}

} // namespace

int16_t compare_volumes(const uint32_t* a, const uint32_t* b) {
    const disk_entry& x = disk_table[*a];
    const disk_entry& y = disk_table[*b];
    switch (vol_sort_order) {
    case 0:
        return static_cast<int16_t>(by_name(x, y));
    case 1:
        // The larger value sorts first: 5000 free bytes against 300 gives -1. Equal values fall
        // back to the name, as equal dates do below.
        if (x.free_bytes != y.free_bytes) return x.free_bytes > y.free_bytes ? -1 : 1;
        return static_cast<int16_t>(by_name(x, y));
    case 2:
        if (x.date_indexed != y.date_indexed) return x.date_indexed > y.date_indexed ? -1 : 1;
        return static_cast<int16_t>(by_name(x, y));
    default:
        return 0;
    }
}

void volume_header(int flag, int* page) {
    // Without headers the page number is not advanced either, so it stays 1 and vollist neither
    // pauses nor sends a form feed between pages.
    if (!headers_wanted) return;
    char title[16];
    report_title(title, sizeof title);
    clearscreen(flag);
    putspaces(margin + 8, flag);
    putfield(static_cast<int>(std::strlen(title)), title, flag);
    std::snprintf(msgbuf, MSGBUF_SIZE, " Volume Listing %d:%d  %s %d, %d          page %d", curhour,
                  curmin, month_name(curmonth), curday, curyear, *page);
    puttext(msgbuf, flag);
    newline(flag);
    putspaces(margin + 2, flag);
    puttext("Volume     bytes free   bytes total   files   subdirs   indexed   bootable", flag);
    newline(flag);
    ++*page;
}

void vollist(int quick) {
    if (!quick) {
        puttext(sort_menu, 1);
        puttext(abort_key_text, 1);
        puttext(": ", 1);
        int key = getkeyecho(0xFF);
        if (key == 27) return;
        vol_sort_order = static_cast<uint16_t>(key - '0');
    }
    // The cast to unsigned makes keys below '0' large: a space gives 32 - 48, which wraps to 65520
    // and is refused here.
    if (vol_sort_order > 2 && vol_sort_order != ORDER_UNSORTED) {
        showmsg("Invalid sort option", 0);
        return;
    }

    // The disk comment table lives beside vol_order rather than in work_index: it then
    // fits whatever the table limits, and the last selection stays as it was.
    const uint32_t count = nv;
    // One block holds two arrays of count elements, so a single core_free releases both. The extra
    // byte keeps the request above zero when there are no disks.
    auto* vol_order = static_cast<uint32_t*>(core_alloc(2u * count * sizeof(uint32_t) + 1));
    if (vol_order == nullptr) {
        showmsg("Out of core in routine vollist", 0);
        return;
    }
    uint32_t* id_of_disk = vol_order + count;
    for (uint32_t i = 0; i < count; ++i) {
        vol_order[i] = i;
        id_of_disk[i] = NO_ID_ENTRY;
    }
    if (vol_sort_order <= 2) sort_indices(vol_order, count, compare_volumes);

    bool comments = false;
    if (!quick) {
        puttext("Print comments? (Y/N): ", 1);
        comments = yesno(0) == 1;
        if (comments) {
            for (uint32_t i = 0; i < nf; ++i) {
                const file_entry& f = file_table[i];
                uint32_t disk = f.disk & DISK_MASK;
                // The disk number must be checked before it indexes the array. Entries without any
                // text are passed over, so they cannot displace one that has some; among several
                // that qualify, the last in the file table wins.
                if (lists_as_id_entry(f) && f.subdir == 0 && disk < count &&
                    (has_text(f.comment) || has_text(f.category)))
                    id_of_disk[disk] = i;
            }
        }
    }

    const config_record& c = config_info;
    page_length = c.page_lines;
    margin = c.left_margin;
    line_width = c.printer_width;
    // From here on the block has to be released on each way out, including this one, where no
    // output was chosen.
    if (choose_output(quick)) {
        core_free(vol_order);
        return;
    }
    if (destination == 'P') ready_printer();
    const int flag = destination == 'S' ? 1 : 0;

    int page = 1;
    // Starting at a full page makes the first disk trigger the header. Without headers the count
    // starts at 0.
    int line_counter = headers_wanted ? page_length : 0;
    char line[DISK_LINE_SIZE];
    bool failed = false;
    for (uint32_t pos = 0; pos < count; ++pos) {
        const disk_entry& d = disk_table[vol_order[pos]];
        const file_entry* x = nullptr;
        // The ID entries are stored by disk number, not by listing position, so the lookup goes
        // through the sorted order.
        if (comments && id_of_disk[vol_order[pos]] != NO_ID_ENTRY)
            x = &file_table[id_of_disk[vol_order[pos]]];
        const char* comment = x && has_text(x->comment) ? x->comment : nullptr;
        const char* category = x && has_text(x->category) ? x->category : nullptr;

        bool comment_own = false, category_own = false;
        if (x) {
            // Works out which texts need a line of their own. With margin 0 and width 132, a
            // comment of 60 characters gives 74 + 62 = 136 and moves down; the length restarts at
            // 65, and a category of 20 adds 24, so at 89 it stays beside the comment. The extra
            // lines are counted before the page check, which keeps a disk and its texts on one
            // page.
            int length = margin + 74;
            if (comment) {
                int n = static_cast<int>(std::strlen(comment));
                length += n + 2;
                if (length > line_width) {
                    comment_own = true;
                    ++line_counter;
                    length = n + margin + 5;
                }
            }
            if (category) {
                length += static_cast<int>(std::strlen(category)) + 4;
                if (length > line_width) {
                    category_own = true;
                    ++line_counter;
                }
            }
        }

        if (line_counter >= page_length) {
            // The two header lines, plus this disk's extra lines, which the reset would otherwise
            // lose. The disk's own line is counted at the end of the loop.
            line_counter = 2 + comment_own + category_own;
            if (page > 1) {
                if (flag)
                    report_pause();
                else if (c.page_pause) {
                    if (destination == 'P') ready_printer();
                } else if (headers_wanted) {
                    putchr('\f', 0);
                }
            }
            volume_header(flag, &page);
            if ((failed = output_failed())) break;
        }
        if (break_question()) break;

        putspaces(margin, flag);
        if (export_mode) put_quoted(d.name, flag);
        int n = format_disk_line(d, line, sizeof line);
        putfield(n, line, flag);

        if (comments && export_mode) {
            putchr(static_cast<uint8_t>(field_sep), flag);
            // Both fields are written even for a disk without an ID entry, so the records keep the
            // same number of fields.
            put_quoted(x ? x->comment : nullptr, flag);
            putchr(static_cast<uint8_t>(field_sep), flag);
            put_quoted(x ? x->category : nullptr, flag);
        } else if (x) {
            if (comment_own) {
                newline(flag);
                putspaces(margin + 3, flag);
            }
            if (comment) {
                putspaces(2, flag);
                putfield(static_cast<int>(std::strlen(comment)), comment, flag);
            }
            if (category_own) {
                newline(flag);
                putspaces(margin + 2, flag);
            }
            if (category) {
                puttext("  (", flag);
                putfield(static_cast<int>(std::strlen(category)), category, flag);
                putchr(')', flag);
            }
        }

        newline(flag);
        keyboard_check();
        if ((failed = output_failed())) break;
        ++line_counter;
    }
    // A listing stopped by the user still gets its ending; only failed output skips it.
    if (!failed) end_of_report();
    core_free(vol_order);
}
