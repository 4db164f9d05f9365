// The configuration record and its defaults: those in force from the start of the
// program and those the start-up configuration step sets before reading the file.
#include <cstring>

#include "config/config.h"
#include "console/lineedit.h"
#include "database/database.h"
#include "database/dbformat.h"
#include "platform/core.h"

config_record config_info{};
char* categories[CATEGORY_COUNT] = {};
char* config_file_name = nullptr;
date_part date_order[3] = {DATE_MONTH, DATE_DAY, DATE_YEAR};

namespace {

// Print order of day, month and year for each date style; style 3 writes the month
// by name but keeps the day-first order.
constexpr date_part style_orders[4][3] = {
    {DATE_MONTH, DATE_DAY, DATE_YEAR},
    {DATE_DAY, DATE_MONTH, DATE_YEAR},
    {DATE_YEAR, DATE_MONTH, DATE_DAY},
    {DATE_DAY, DATE_MONTH, DATE_YEAR},
};

// With no more free core than this at start-up the small table sizes are used.
constexpr uint32_t LOW_CORE_THRESHOLD = 119000;

// A text of a database entry as the file may hold it: up to the line limit, and its zero.
constexpr uint64_t TEXT_BYTES = DB_TEXT_LIMIT + 1;
// The sort's packed keys (up to four words), its index and rank tables and a merge
// buffer, per entry; a sort that needs more falls back to comparing the entries in place.
constexpr uint64_t SORT_BYTES_PER_FILE = 4 * sizeof(uint64_t) + 6 * sizeof(uint32_t);
// The sort's order and rank of each path.
constexpr uint64_t SORT_BYTES_PER_SUBDIR = 2 * sizeof(uint32_t);
// The volume listing's order and comment tables and the sort's rank of each disk.
constexpr uint64_t REPORT_BYTES_PER_DISK = 3 * sizeof(uint32_t);
// The load and save buffers, the line editor, msgbuf and the other small blocks.
constexpr uint64_t BUFFER_BYTES = 1u << 20;

// The shell allocates the drive texts at start-up; if it has not, do it here.
void set_drive_text(char*& text, size_t size, const char* value) {
    if (text == nullptr) text = static_cast<char*>(core_calloc(size));
    if (text != nullptr) std::strcpy(text, value);
}

} // namespace

size_t core_for_limits(uint32_t files, uint32_t subdirs, uint32_t disks) {
    const uint64_t per_file = sizeof(file_entry) + sizeof(uint32_t) /* work_index */ +
                              2 * TEXT_BYTES + SORT_BYTES_PER_FILE;
    const uint64_t per_subdir = sizeof(subdir_entry) + TEXT_BYTES + SORT_BYTES_PER_SUBDIR;
    const uint64_t per_disk = sizeof(disk_entry) + REPORT_BYTES_PER_DISK;
    // Each factor is below 2^32 and each size below 2^10: no 64-bit overflow.
    const uint64_t need = files * per_file + subdirs * per_subdir + disks * per_disk + BUFFER_BYTES;
    return need > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(need);
}

void size_core_for_limits() {
    core_size_for_tables(
        core_for_limits(config_info.max_files, config_info.max_subdirs, config_info.max_disks));
}

void apply_date_style() {
    if (config_info.date_style > 3) config_info.date_style = 0;
    for (int i = 0; i < 3; ++i)
        date_order[i] = style_orders[config_info.date_style][i];
}

void config_program_defaults() {
    config_info.screen_mode = 0;
    config_info.screen_segment = 0;
    config_info.screen_lines = 25;
    config_info.screen_columns = 80;
    constexpr uint16_t style[4] = {0, 1, 0, 0};
    constexpr uint16_t fg[4] = {7, 7, 0, 0};
    constexpr uint16_t bg[4] = {0, 0, 7, 0};
    for (int i = 0; i < 4; ++i) {
        config_info.color_style[i] = style[i];
        config_info.color_fg[i] = fg[i];
        config_info.color_bg[i] = bg[i];
    }
    config_info.ibm_pf_layout = 1;
    config_info.expert_mode = 0;
}

// The console's own start-up values (cursor offset, video on/off values, colours),
// msgbuf and the screen are left to the configuration step itself.
void config_startup_defaults(uint32_t free_core) {
    config_record& c = config_info;
    c.raw_mode = 0;
    c.expert_mode = 0;
    db_named = 0;

    if (free_core > LOW_CORE_THRESHOLD) {
        c.max_files = 3000;
        c.max_disks = 300;
        c.max_subdirs = 600;
    } else {
        c.max_files = 1000;
        c.max_disks = 100;
        c.max_subdirs = 200;
    }

    c.printer_width = 80;
    c.page_lines = 60;
    c.left_margin = 0;

    c.snow_check = 0;
    c.color = 0;
    c.print_dup_flag = 0;
    c.truncate_lines = 0;
    c.arc_extract = 0;
    c.page_pause = 0;

    c.ibm_pf_layout = 1;
    c.one_line = 1;
    c.make_bak = 1;
    c.print_category = 1;
    c.print_comment = 1;
    c.print_arc_name = 1;
    c.print_subdir = 1;
    c.print_volume = 1;
    c.print_seconds = 1;
    c.print_time = 1;
    c.print_date = 1;
    c.print_size = 1;

    c.date_style = 0;
    apply_date_style();

    freelist(c.exceptions);
    c.exceptions = static_cast<filespec*>(core_calloc(sizeof(filespec)));
    if (c.exceptions != nullptr) {
        std::strcpy(c.exceptions->name, "COMMAND");
        std::strcpy(c.exceptions->ext, "COM");
    }

    for (int i = 0; i < 2; ++i) {
        set_drive_text(c.drive_root[i], 4, "A:\\");
        set_drive_text(c.drive_spec[i], 7, "A:\\*.*");
    }
}
