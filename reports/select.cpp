// The selection of file entries for the reports and the comment editor: the option
// line, the value of each chosen option, and the test of every entry against them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "console/text.h"
#include "database/database.h"
#include "platform/core.h"
#include "reports/reports.h"
#include "indexing/archives/archive.h"

int16_t sel_options[MAX_SEL_OPTIONS];
uint16_t sel_option_count;
uint16_t skip_id_entries;
uint32_t selected_count;
selection_criteria criteria;
uint8_t option_used[MAX_SEL_OPTIONS];

bool token_number(const char* token, int16_t* value) {
    char* end = nullptr;
    long v = std::strtol(token, &end, 10);
    if (end == token) return false;
    if (v > INT16_MAX) v = INT16_MAX;
    if (v < INT16_MIN) v = INT16_MIN;
    *value = static_cast<int16_t>(v);
    return true;
}

namespace {

constexpr const char* selection_menu =
    "Available selection options (11 through 15 are rejection options):\n"
    "   (1)1 - file names and extensions 6 - date range\n"
    "   (1)2 - subdirectory name         7 - size range\n"
    "   (1)3 - disk name                 8 - exclude configured exceptions\n"
    "   (1)4 - comment                   9 - exclude ARC file members\n"
    "   (1)5 - category                 10 - only ARC files and members\n"
    "Enter list of desired options, 0 or RETURN for all files, ";

constexpr const char* separators = ", ";

// Reads the option line into sel_options: 0 stored, 1 the command ends.
int read_option_line() {
    clearscreen(1);
    puttext(selection_menu, 1);
    puttext(abort_key_text, 1);
    puttext(":\n", 1);
    char* line = getname(79, 1);
    if (line == nullptr) {
        sel_options[0] = 0;
        sel_option_count = 1;
        return inputaborted ? 1 : 0;
    }
    sel_option_count = 0;
    for (char* token = std::strtok(line, separators); token != nullptr;
         token = std::strtok(nullptr, separators)) {
        if (sel_option_count == MAX_SEL_OPTIONS) {
            showmsg("Too many selection options", 0);
            core_free(line);
            return 1;
        }
        int16_t value = 0;
        if (!token_number(token, &value)) {
            std::snprintf(msgbuf, MSGBUF_SIZE, "Error, bad selection option %s", token);
            showmsg(msgbuf, 0);
            core_free(line);
            return 1;
        }
        sel_options[sel_option_count++] = value;
    }
    core_free(line);
    if (sel_option_count == 0) {
        invalid_key();
        return 1;
    }
    return 0;
}

// An optional text (comment or category): empty leaves the pattern null and the option
// active. 0 read, 1 the command ends (ESC or no core).
int read_optional(char** pattern) {
    *pattern = getname(20, 1);
    return (*pattern == nullptr && inputaborted) ? 1 : 0;
}

// A text that must be given. 0 read, 1 the command ends.
int read_required(char** text, int size) {
    *text = getname(size, 1);
    return *text == nullptr ? 1 : 0;
}

int read_disk_name(char** name) {
    if (read_required(name, 12)) return 1;
    pad_disk_name(*name);
    return 0;
}

int read_date(const char* prompt, uint16_t* date) {
    puttext(prompt, 1);
    char* text = getname(9, 1);
    if (text == nullptr) return 1;
    *date = convert_date(text);
    core_free(text);
    return 0;
}

// The prompt and value of one option: 0 read, 1 the command ends.
int read_option_value(int option) {
    selection_criteria& c = criteria;
    switch (option) {
    case 1:
        putline("Enter file selection specs (one per line):", 1);
        c.select_specs = GET_LIST();
        return c.select_specs == nullptr ? 1 : 0;
    case 2:
        puttext("Enter subdirectory name (with leading \\): ", 1);
        return read_required(&c.subdir_pattern, 60);
    case 3:
        puttext("Enter disk name: ", 1);
        return read_disk_name(&c.disk_pattern);
    case 4:
        puttext("Enter comment (* matches any, return matches none): ", 1);
        return read_optional(&c.comment_pattern);
    case 5:
        puttext("Enter category (* matches any, return matches none): ", 1);
        return read_optional(&c.category_pattern);
    case 6:
        if (read_date("Enter earliest date (MM/DD/YY): ", &c.earliest_date)) return 1;
        return read_date("Enter latest date (MM/DD/YY): ", &c.latest_date);
    case 7:
        // getnumber gives the default for an empty answer and for ESC alike.
        puttext("Enter minimum file size: ", 1);
        c.min_size = static_cast<uint32_t>(getnumber(0));
        puttext("Enter maximum file size: ", 1);
        c.max_size = static_cast<uint32_t>(getnumber(1000000));
        return 0;
    case 8:
        putline("Configured exceptions will be excluded", 1);
        return 0;
    case 9:
        putline("Members of ARC files will be excluded", 1);
        return 0;
    case 10:
        putline("Only ARC files and members will be included", 1);
        return 0;
    case 11:
        putline("Enter file rejection specs (one per line):", 1);
        c.reject_specs = GET_LIST();
        return c.reject_specs == nullptr ? 1 : 0;
    case 12:
        putline("Enter subdirectory rejection name (with leading \\):", 1);
        return read_required(&c.subdir_reject, 60);
    case 13:
        puttext("Enter disk rejection name: ", 1);
        return read_disk_name(&c.disk_reject);
    case 14:
        putline("Enter comment to reject (* matches any, return matches none):", 1);
        return read_optional(&c.comment_reject);
    case 15:
        putline("Enter category to reject (* matches any, return matches none):", 1);
        return read_optional(&c.category_reject);
    default: // 0: every entry
        return 0;
    }
}

// Reads the value of every stored option: 0 all read, 1 the command ends.
int read_values() {
    std::memset(option_used, 0, sizeof option_used);
    for (uint16_t k = 0; k < sel_option_count; ++k) {
        int16_t option = sel_options[k];
        if (static_cast<uint16_t>(option) > 15) {
            std::snprintf(msgbuf, MSGBUF_SIZE, "Illegal selection option %d", option);
            showmsg(msgbuf, 0);
            return 1;
        }
        if (option_used[option]) {
            std::snprintf(msgbuf, MSGBUF_SIZE, "Duplicate selection option %d", option);
            showmsg(msgbuf, 0);
            return 1;
        }
        option_used[option] = 1;
        if (read_option_value(option)) return 1;
    }
    return 0;
}

void release_text(char** text) {
    core_free(*text);
    *text = nullptr;
}

void release_criteria() {
    freelist(criteria.select_specs);
    criteria.select_specs = nullptr;
    freelist(criteria.reject_specs);
    criteria.reject_specs = nullptr;
    release_text(&criteria.subdir_pattern);
    release_text(&criteria.disk_pattern);
    release_text(&criteria.comment_pattern);
    release_text(&criteria.category_pattern);
    release_text(&criteria.subdir_reject);
    release_text(&criteria.disk_reject);
    release_text(&criteria.comment_reject);
    release_text(&criteria.category_reject);
}

bool list_matches(const filespec* list, const file_entry& f) {
    for (const filespec* node = list; node != nullptr; node = node->next)
        if (match_pattern(node->name, f.name) && match_pattern(node->ext, f.ext)) return true;
    return false;
}

bool is_arc_member(const file_entry& f) {
    return (f.disk & ARC_MEMBER) != 0;
}

// The directory an entry counts as lying in: an ARC member lies where its archive lies.
const char* entry_path(const file_entry& f) {
    uint32_t subdir = is_arc_member(f) ? file_table[f.subdir].subdir : f.subdir;
    return subdir_table[subdir].path;
}

// Comment and category tests: two nulls are alike, otherwise a null matches nothing.
bool text_fails(const char* pattern, const char* text) {
    if (pattern == nullptr && text == nullptr) return false;
    return !match_pattern(pattern, text);
}

bool text_rejects(const char* pattern, const char* text) {
    return pattern != nullptr && text != nullptr && match_pattern(pattern, text);
}

} // namespace

// A '*' first makes the pattern one searched for anywhere in the name. The text comes
// from getname with a buffer of 12, so the padding fits.
void pad_disk_name(char* name) {
    if (name[0] == '*') return;
    size_t len = std::strlen(name);
    while (len < 11)
        name[len++] = ' ';
    name[len] = '\0';
}

uint16_t convert_date(const char* text) {
    // Fields the text does not give count as 0, so "12" reads as month 12 of 2000.
    long month = 0, day = 0, year = 0;
    std::sscanf(text, "%ld/%ld/%ld", &month, &day, &year);
    if (year < 80) year += 100;
    // Kept to 16 bits like the date fields: unsigned arithmetic wraps instead of
    // overflowing for absurd numbers.
    uint32_t value = (static_cast<uint32_t>(year) - 80u) * 512u +
                     static_cast<uint32_t>(month) * 32u + (static_cast<uint32_t>(day) & 31u);
    return static_cast<uint16_t>(value);
}

// An archive file of any kind: named as one (ARC, ZIP, LZH, ...), or a program whose
// members follow it.
bool is_archive_file(uint32_t i) {
    const file_entry& f = file_table[i];
    const bool program = std::strcmp(f.ext, "EXE") == 0 || std::strcmp(f.ext, "COM") == 0;
    if (archive_kind_of(f.ext) != ARCHIVE_NONE && !program) return true;
    return program && i + 1u < nf && is_arc_member(file_table[i + 1]) &&
           file_table[i + 1].subdir == i;
}

int reject_file(uint32_t i) {
    const file_entry& f = file_table[i];
    const selection_criteria& c = criteria;
    const uint8_t* used = option_used;
    if (used[1] && !list_matches(c.select_specs, f)) return 1;
    if (used[2] && !match_pattern(c.subdir_pattern, entry_path(f))) return 1;
    if (used[3] && !match_pattern(c.disk_pattern, disk_table[f.disk & DISK_MASK].name)) return 1;
    if (used[4] && text_fails(c.comment_pattern, f.comment)) return 1;
    if (used[5] && text_fails(c.category_pattern, f.category)) return 1;
    if (used[6] && (f.date < c.earliest_date || f.date > c.latest_date)) return 1;
    if (used[7] && (f.size < c.min_size || f.size > c.max_size)) return 1;
    if (used[8] && list_matches(config_info.exceptions, f)) return 1;
    if (used[9] && is_arc_member(f)) return 1;
    if (used[10] && !is_arc_member(f) && !is_archive_file(i)) return 1;
    if (used[11] && list_matches(c.reject_specs, f)) return 1;
    if (used[12] && match_pattern(c.subdir_reject, entry_path(f))) return 1;
    if (used[13] && match_pattern(c.disk_reject, disk_table[f.disk & DISK_MASK].name)) return 1;
    if (used[14] && text_rejects(c.comment_reject, f.comment)) return 1;
    if (used[15] && text_rejects(c.category_reject, f.category)) return 1;
    return (skip_id_entries && lists_as_id_entry(f)) ? 1 : 0;
}

int select_files(int reuse_options) {
    if (!reuse_options && read_option_line()) return 1;
    if (sel_option_count == 0) {
        invalid_key();
        return 1;
    }
    int result = read_values();
    if (result == 0) {
        puttext("Selecting...", 1);
        setcursor(1);
        selected_count = 0;
        for (uint32_t i = 0; i < nf; ++i)
            if (reject_file(i) == 0) work_index[selected_count++] = i;
        newline(1);
        if (selected_count == 0) {
            showmsg("No files match selection criteria", 2);
            result = 1;
        }
    }
    release_criteria();
    return result;
}
