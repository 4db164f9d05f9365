// The configuration file: getconf reads it into config_info field by field, applying
// each setting as it goes; write_config writes config_info in the same layout, in place
// of the old file only once the new one is complete. Limits above the classic bound are
// kept in the wide form of the layout.
#include "config/config_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "console/text.h"
#include "database/database.h"
#include "database/dbfile.h"
#include "database/dbformat.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/drives/drives.h"

namespace {

// Two forms of one layout. The classic one holds the table limits in 16-bit numbers,
// and every version reads it alike, so it is written whenever they fit its bound. The
// wide one differs in its first line, which every reader of the classic form refuses
// before it applies anything, and in the limits, which are 32-bit numbers.
constexpr const char* MAGIC = "QELconfig";
constexpr const char* WIDE_MAGIC = "QELconf32";
constexpr int MAGIC_COMPARED = 8;
constexpr int MAGIC_LINE_SIZE = 10;
constexpr int RESERVED_FLAGS = 10;
constexpr int RESERVED_NUMBERS = 10;
constexpr int COLOUR_NUMBERS = 12;
constexpr int NAME_LINE_SIZE = 9;
constexpr int EXT_LINE_SIZE = 4;

// The flag bytes in file order.
std::array<uint16_t*, 20> flag_fields() {
    config_record& c = config_info;
    return {&c.snow_check,   &c.raw_mode,       &c.expert_mode,    &c.make_bak,
            &c.arc_extract,  &c.ibm_pf_layout,  &c.color,          &c.truncate_lines,
            &c.one_line,     &c.page_pause,     &c.print_dup_flag, &c.print_size,
            &c.print_date,   &c.print_time,     &c.print_seconds,  &c.print_volume,
            &c.print_subdir, &c.print_arc_name, &c.print_comment,  &c.print_category};
}

// The table limits in file order; the other numbers follow them.
std::array<uint32_t*, 3> limit_fields() {
    config_record& c = config_info;
    return {&c.max_files, &c.max_disks, &c.max_subdirs};
}

std::array<uint16_t*, 8> number_fields() {
    config_record& c = config_info;
    return {&c.printer_width,  &c.page_lines,  &c.date_style,   &c.left_margin,
            &c.screen_segment, &c.screen_mode, &c.screen_lines, &c.screen_columns};
}

// A byte of the file; the value FFh counts as the end of the file, as the
// character-sized reads of the format always have.
bool read_byte(FILE* f, uint8_t* out) {
    int c = std::getc(f);
    if (c == EOF || c == 0xFF) return false;
    *out = static_cast<uint8_t>(c);
    return true;
}

// A 16-bit little-endian number; FFFFh counts as the end of the file.
bool read_number(FILE* f, uint16_t* out) {
    int lo = std::getc(f);
    int hi = std::getc(f);
    if (lo == EOF || hi == EOF) return false;
    uint16_t v = static_cast<uint16_t>(lo | (hi << 8));
    if (v == 0xFFFF) return false;
    *out = v;
    return true;
}

// A 32-bit little-endian number of the wide form; every value is a number.
bool read_wide_number(FILE* f, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        int c = std::getc(f);
        if (c == EOF) return false;
        v |= static_cast<uint32_t>(c) << (8 * i);
    }
    *out = v;
    return true;
}

bool put_number(FILE* f, uint16_t v) {
    return std::putc(v & 0xFF, f) != EOF && std::putc(v >> 8, f) != EOF;
}

bool put_wide_number(FILE* f, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        if (std::putc((v >> (8 * i)) & 0xFF, f) == EOF) return false;
    return true;
}

bool limits_fit_classic() {
    for (const uint32_t* field : limit_fields())
        if (*field > CLASSIC_TABLE_LIMIT) return false;
    return true;
}

// Within the bounds the dialog keeps for the form; the subdirectory table holds the Root.
void set_limit(uint32_t* field, uint32_t value, bool wide) {
    uint32_t ceiling = CLASSIC_TABLE_LIMIT;
    if (wide)
        ceiling = field == &config_info.max_files     ? MAX_FILES_LIMIT
                  : field == &config_info.max_subdirs ? MAX_SUBDIRS_LIMIT
                                                      : MAX_DISKS_LIMIT;
    *field = std::min(value, ceiling);
    if (field == &config_info.max_subdirs && *field == 0) *field = 1;
}

void set_drive_letter(int drive, char letter) {
    if (config_info.drive_root[drive] != nullptr) config_info.drive_root[drive][0] = letter;
    if (config_info.drive_spec[drive] != nullptr) config_info.drive_spec[drive][0] = letter;
}

char drive_letter(int drive) {
    const char* root = config_info.drive_root[drive];
    return root != nullptr && root[0] != '\0' ? root[0] : 'A';
}

enum class read_result { ok, damaged, no_core };

read_result read_body(FILE* f) {
    char line[CATEGORY_SIZE];
    if (readline(line, MAGIC_LINE_SIZE, f) == nullptr) return read_result::damaged;
    const bool wide = std::strcmp(line, WIDE_MAGIC) == 0;
    if (!wide && std::strncmp(line, MAGIC, MAGIC_COMPARED) != 0) return read_result::damaged;

    for (int d = 0; d < 2; ++d) {
        uint8_t letter = 0;
        if (!read_byte(f, &letter)) return read_result::damaged;
        set_drive_letter(d, static_cast<char>(letter));
    }

    for (int i = 0; i < CATEGORY_COUNT; ++i) {
        // STUBGEN has no category tables; the lines are still read past.
        char* into = categories[i] != nullptr ? categories[i] : line;
        if (readline(into, CATEGORY_SIZE, f) == nullptr) return read_result::damaged;
    }

    for (uint16_t* field : flag_fields()) {
        uint8_t b = 0;
        if (!read_byte(f, &b)) return read_result::damaged;
        *field = b == 'Y' ? 1 : 0;
        if (field == &config_info.raw_mode) setraw(1);
    }
    for (int i = 0; i < RESERVED_FLAGS; ++i)
        if (std::getc(f) == EOF) return read_result::damaged;

    for (uint32_t* field : limit_fields()) {
        uint32_t v = 0;
        if (wide) {
            if (!read_wide_number(f, &v)) return read_result::damaged;
        } else {
            uint16_t classic = 0;
            if (!read_number(f, &classic)) return read_result::damaged;
            v = classic;
        }
        set_limit(field, v, wide);
    }
    for (uint16_t* field : number_fields()) {
        if (!read_number(f, field)) return read_result::damaged;
        if (field == &config_info.date_style) apply_date_style();
    }
    for (int i = 0; i < RESERVED_NUMBERS; ++i) {
        uint16_t ignored = 0;
        if (!read_number(f, &ignored)) return read_result::damaged;
    }

    // Stored number by number, so a short table keeps the complete numbers read.
    std::array<uint16_t*, COLOUR_NUMBERS> colours{};
    for (int i = 0; i < 4; ++i) {
        colours[i] = &config_info.color_style[i];
        colours[4 + i] = &config_info.color_fg[i];
        colours[8 + i] = &config_info.color_bg[i];
    }
    for (uint16_t* field : colours) {
        int lo = std::getc(f);
        int hi = std::getc(f);
        if (lo == EOF || hi == EOF) return read_result::damaged;
        *field = static_cast<uint16_t>(lo | (hi << 8));
    }
    setcolours(1);

    freelist(config_info.exceptions);
    config_info.exceptions = nullptr;
    filespec** tail = &config_info.exceptions;
    for (;;) {
        char name[NAME_LINE_SIZE];
        char ext[EXT_LINE_SIZE];
        if (readline(name, NAME_LINE_SIZE, f) == nullptr) return read_result::damaged;
        if (readline(ext, EXT_LINE_SIZE, f) == nullptr) return read_result::damaged;
        if (name[0] == '\0' && ext[0] == '\0') return read_result::ok;
        auto* node = static_cast<filespec*>(core_calloc(sizeof(filespec)));
        if (node == nullptr) return read_result::no_core;
        std::strcpy(node->name, name);
        std::strcpy(node->ext, ext);
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
    }
}

bool write_body(FILE* f) {
    const bool wide = !limits_fit_classic();
    if (writeline(wide ? WIDE_MAGIC : MAGIC, f) != 0) return false;
    for (int d = 0; d < 2; ++d)
        if (std::putc(drive_letter(d), f) == EOF) return false;
    for (int i = 0; i < CATEGORY_COUNT; ++i)
        if (writeline(categories[i] != nullptr ? categories[i] : "", f) != 0) return false;
    for (uint16_t* field : flag_fields())
        if (std::putc(*field ? 'Y' : 'N', f) == EOF) return false;
    for (int i = 0; i < RESERVED_FLAGS; ++i)
        if (std::putc('N', f) == EOF) return false;
    for (const uint32_t* field : limit_fields())
        if (wide ? !put_wide_number(f, *field) : !put_number(f, static_cast<uint16_t>(*field)))
            return false;
    for (uint16_t* field : number_fields())
        if (!put_number(f, *field)) return false;
    for (int i = 0; i < RESERVED_NUMBERS; ++i)
        if (!put_number(f, 0)) return false;
    for (const uint16_t* table :
         {config_info.color_style, config_info.color_fg, config_info.color_bg})
        for (int i = 0; i < 4; ++i)
            if (!put_number(f, table[i])) return false;
    for (const filespec* e = config_info.exceptions; e != nullptr; e = e->next) {
        if (writeline(e->name, f) != 0) return false;
        if (writeline(e->ext, f) != 0) return false;
    }
    return std::putc('\n', f) != EOF && std::putc('\n', f) != EOF;
}

} // namespace

int getconf(const char* name) {
    if (check_drive_ready(name)) return 1;
    FILE* f = dos_fopen(name, "rb");
    if (f == nullptr) {
        std::snprintf(msgbuf, MSGBUF_SIZE,
                      "Configuration file %s not found, configuration unchanged", name);
        showmsg(msgbuf, 2);
        return 1;
    }

    switch (read_body(f)) {
    case read_result::ok:
        std::fclose(f);
        clearscreen(1);
        puttext("Configuration initialized from file ", 1);
        putline(name, 1);
        return 0;
    case read_result::damaged:
        config_info.screen_mode = 0;
        setcolours(0); // the terminal shows the DOS console again
        clearscreen(1);
        std::snprintf(msgbuf, MSGBUF_SIZE, "\nError reading configuration file %s", name);
        showmsg(msgbuf, 4);
        showmsg("possibly created by a previous version of DISKLORE?", 2);
        std::fclose(f);
        return 1;
    case read_result::no_core:
        break;
    }
    showmsg("Out of memory in getconf", 0);
    std::fclose(f);
    return 1;
}

void write_config(const char* name) {
    if (reject_blank_name(name) || check_drive_ready(name)) return;
    // The old file is replaced only by a complete new one (db_new_file), so a failed
    // write keeps it; whether it may be written at all is found out first.
    bool opened = true;
    if (!db_is_device(name) && dos_exists(name) == 1) {
        FILE* probe = dos_fopen(name, "r+b");
        opened = probe != nullptr;
        if (probe != nullptr) std::fclose(probe);
    }
    db_new_file out;
    if (!opened) {
        std::snprintf(msgbuf, MSGBUF_SIZE, "Unable to open %s, configuration info not saved", name);
        showmsg(msgbuf, 0);
        return;
    }
    if (db_new_file_open(out, name) != 0) {
        // The file that could not be made is the temporary one: named, with the reason.
        if (std::snprintf(msgbuf, MSGBUF_SIZE,
                          "Unable to open %s (%s), configuration info not saved", out.temp,
                          db_new_file_reason(out)) < 0)
            msgbuf[0] = 0;
        showmsg(msgbuf, 0);
        return;
    }
    if (!write_body(out.f)) {
        db_new_file_abandon(out);
        showmsg("Error writing configuration file", 0);
        return;
    }
    // A full disk shows only when the buffer is flushed, so the close is a write too.
    if (db_new_file_close(out) != 0 || db_new_file_place(out, true) != 0)
        showmsg("Error writing configuration file", 0);
}
