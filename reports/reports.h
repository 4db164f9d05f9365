// Selection, sorting and reports: the selection criteria, the sort keys, the output
// destinations with their pagination, the file listing (F, ^F, P), the duplicate,
// unique and backup reports (U, ^U, B) and the volume listing (V, ^V).
#pragma once
#include <cstdint>
#include <string>

#include "console/lineedit.h"

// ---- selection (select.cpp) -----------------------------------------------------------
constexpr int MAX_SEL_OPTIONS = 16;
extern int16_t sel_options[MAX_SEL_OPTIONS]; // option numbers in the order typed
extern uint16_t sel_option_count;
extern uint16_t skip_id_entries; // ID entries never pass while set
extern uint32_t selected_count;  // indices in work_index after the last selection

// The values read for the active options; they live only during one select_files.
struct selection_criteria {
    filespec* select_specs; // 1
    char* subdir_pattern;   // 2
    char* disk_pattern;     // 3
    char* comment_pattern;  // 4 (null: matches entries without a comment)
    char* category_pattern; // 5
    uint16_t earliest_date; // 6
    uint16_t latest_date;   // 6
    uint32_t min_size;      // 7
    uint32_t max_size;      // 7
    filespec* reject_specs; // 11
    char* subdir_reject;    // 12
    char* disk_reject;      // 13
    char* comment_reject;   // 14
    char* category_reject;  // 15
};
extern selection_criteria criteria;
extern uint8_t option_used[MAX_SEL_OPTIONS];

// 0 when at least one entry was selected, 1 when the command is to end.
int select_files(int reuse_options);
// 1 when entry i fails an active criterion, 0 when it passes.
int reject_file(uint32_t i);
// A disk name pattern as the disk table holds names: padded with blanks to 11
// characters, unless it starts with '*'. name has room for 12 bytes.
void pad_disk_name(char* name);
// MM/DD/YY as a DOS packed date; fields that cannot be read count as 0.
uint16_t convert_date(const char* text);
// A decimal number at the start of token, held within 16 bits so that a huge option
// or key stays illegal instead of wrapping round to a valid one. false: no number.
bool token_number(const char* token, int16_t* value);

// ---- sorting (sort.cpp) ----------------------------------------------------------------
constexpr int MAX_SORT_KEYS = 11;
extern int16_t sort_keys[MAX_SORT_KEYS];
extern int16_t sort_dirs[MAX_SORT_KEYS];
extern uint16_t sort_key_count;
extern uint32_t backup_disk; // disk whose entries key 11 puts first

using compare_routine = int16_t (*)(const uint32_t* a, const uint32_t* b);

// 0 sorted (or left in selection order), 1 when the command is to end.
int choose_sort(int reuse_keys);
void sort_indices(uint32_t* array, uint32_t n, compare_routine compare);
int16_t compare_files(const uint32_t* a, const uint32_t* b);
// The entries of array in the order sort_indices with compare_files gives, equal ones
// included, from keys packed once per entry; compare_files itself when core is short.
void sort_files(uint32_t* array, uint32_t n);

// ---- output destinations and pagination (output.cpp) -----------------------------------
extern char destination; // 'P', 'S', 'D', 'E'
extern uint16_t export_mode;
extern uint16_t headers_wanted;
extern char field_sep;
extern uint16_t page_length;
extern uint16_t margin;
extern uint16_t line_width;

// 0 when outstream is ready, 1 when the command is to end.
int choose_output(int force_screen);
void ready_printer();
// The break question before a line: 1 when the user chose to abort.
int break_question();
// After each line: lets a Ctrl-C typed during a long report reach the break flag. It
// asks the keyboard at most every 20 ms, except first in a report and after a key read.
void keyboard_check();
// "--More--" between the pages of a report on the screen.
void report_pause();
// 1 (the report ends; stream closed and the message shown) when the stream failed.
int output_failed();
// Closing of a report: the wait on the screen, or the form feed and the close.
void end_of_report();

// ---- file listing (filelist.cpp) --------------------------------------------------------
struct date_parts {
    uint16_t day, month, year; // year: two digits
    uint16_t hours, minutes, seconds;
};

void file_report(int report_kind);
// Entry e's record as the listing writes it to a disk file, under the settings in force
// (config_info, export_mode, field_sep, margin, line_width): the margin, the fields, the
// comment and the category where they go, each line ended by '\n'; appended to out.
// previous: the entry listed before it, or -1. false when nothing is listed for it (an
// ID entry in export mode).
bool listing_record(uint32_t e, int64_t previous, std::string& out);
void page_header(int flag, int report_kind, int* page, int* line_counter);
int key_changed(int64_t previous, uint32_t current);
date_parts split_date(uint32_t entry);
// A disk date alone, for the volume listing.
date_parts split_dos_date(uint16_t date);
void put_export_field(const char* text, int flag);
// text (null: empty) between double quotes, each double quote inside doubled.
void put_quoted(const char* text, int flag);
// "January" .. "December", "illegal month" outside 1..12.
const char* month_name(unsigned month);
// The title of the page headers: the database file's NAME.EXT, or DISKLORE.
void report_title(char* out, int size);
// The three date parts in date_order.
void order_date(const date_parts& parts, uint16_t out[3]);

// ---- duplicate, unique and backup reports (dupes.cpp) -----------------------------------
// The preparation for kinds 3 to 5: 0 when the listing is to follow.
int prepare_backup_report();
int prepare_twin_report(int report_kind);
// Kind 3 while listing: 1 when the entry at position i is not listed.
int skip_backed_up(uint32_t i);

// ---- volume listing (vollist.cpp) -------------------------------------------------------
extern uint16_t vol_sort_order; // 0 name, 1 free space, 2 date indexed, 37 unsorted
void vollist(int quick);
void volume_header(int flag, int* page);
int16_t compare_volumes(const uint32_t* a, const uint32_t* b);
