// The configuration record: every setting of DISKLORE, with its defaults.
#pragma once
#include <cstddef>
#include <cstdint>
#include "console/lineedit.h"

struct config_record {
    char* drive_root[2]; // 4-byte texts such as "A:\"
    char* drive_spec[2]; // 7-byte texts such as "A:\*.*"
    uint32_t max_files, max_subdirs, max_disks;
    uint16_t arc_extract, make_bak;
    uint16_t printer_width, page_lines, left_margin;
    uint16_t one_line, truncate_lines, page_pause, print_dup_flag;
    uint16_t print_size, print_date, print_time, print_seconds;
    uint16_t print_volume, print_subdir, print_arc_name, print_comment, print_category;
    uint16_t date_style;
    filespec* exceptions;
    uint16_t expert_mode, ibm_pf_layout, screen_mode, raw_mode, snow_check;
    uint16_t screen_segment, color, screen_lines, screen_columns;
    uint16_t color_style[4], color_fg[4], color_bg[4];
};

extern config_record config_info;
constexpr int CATEGORY_COUNT = 26;
constexpr int CATEGORY_SIZE = 23;        // up to 22 characters and the zero
extern char* categories[CATEGORY_COUNT]; // null where no table exists (STUBGEN)
extern char* config_file_name;

enum date_part : uint8_t { DATE_DAY, DATE_MONTH, DATE_YEAR };
extern date_part date_order[3];

void apply_date_style();
// The start-of-program values (screen mode 0, 25 x 80, the default colour table and
// PF layout); the rest is set by the start-up configuration step.
void config_program_defaults();
// The defaults the start-up configuration step sets before reading a file.
void config_startup_defaults(uint32_t free_core);
// The core the tables of these limits take with every text filled: each file's comment
// and category, each subdirectory's path, the reports' work tables for every entry, and
// the program's buffers.
size_t core_for_limits(uint32_t files, uint32_t subdirs, uint32_t disks);
// Sizes the default core budget for the limits in config_info (DISKLORE_CORE wins).
void size_core_for_limits();
// The start-up (0), O command (1) and save-question (2) configuration step.
void config_dialog(int mode);
// Asks for a configuration file name and makes it config_file_name; the caller then
// tests inputaborted.
void ask_config_file_name();
// The screen colours dialog: the colour table edited with its effect shown at once.
void color_dialog();
