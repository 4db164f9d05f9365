// The file listing behind F, ^F and P (and B, U, ^U after their own preparation): one
// line per selected entry with page headers, blank lines when the first sort key
// changes, comments and categories, or delimited export records.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "console/console.h"
#include "console/text.h"
#include "database/database.h"
#include "reports/reports.h"
#include "shell/shell.h"

namespace {

constexpr const char* month_names[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

// "00" to "99".
constexpr struct digit_pair_table {
    char text[200];
    constexpr digit_pair_table() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
    constexpr char operator[](unsigned long i) const { return text[i]; }
} digit_pairs;

// Appends to the line being built; output past the buffer is cut. The line has a buffer
// of its own because a page header, which may come between building and writing it,
// formats in msgbuf. The fields are put together by hand: a printf call per field
// would cost more than the rest of the listing.
struct line_builder {
    char* buf;
    int len = 0;

    void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // n bytes, as many as fit.
    void add_bytes(const char* text, int n) {
        int k = std::min(n, MSGBUF_SIZE - 1 - len);
        if (k <= 0) return;
        std::memcpy(buf + len, text, static_cast<size_t>(k));
        len += k;
        buf[len] = 0;
    }
    void add_char(char c) {
        if (len < MSGBUF_SIZE - 1) {
            buf[len++] = c;
            buf[len] = 0;
        }
    }
    // "%s", or "%-Ns" with a width.
    void add_text(const char* text, int width = 0) {
        int room = MSGBUF_SIZE - 1 - len;
        if (room <= 0) return;
        int n = static_cast<int>(std::min(std::strlen(text), static_cast<size_t>(room)));
        std::memcpy(buf + len, text, static_cast<size_t>(n));
        int pad = std::min(width, room) - n;
        if (pad > 0) {
            std::memset(buf + len + n, ' ', static_cast<size_t>(pad));
            n += pad;
        }
        len += n;
        buf[len] = 0;
    }
    // "%Nu" (blank fill) or, with zero_fill, "%0Nu". Written in place, two digits at a
    // step: a copy call or a division per digit would cost more than the line.
    void add_number(unsigned long value, int width = 0, bool zero_fill = false) {
        constexpr int most = 24;
        int digits = 1;
        for (unsigned long v = value; v >= 10; v /= 10)
            ++digits;
        int total = std::max(digits, std::min(width, most));
        if (total > MSGBUF_SIZE - 1 - len) {
            // Near the end of the buffer: as much as fits.
            char text[2 * most];
            line_builder rest{text};
            rest.add_number(value, width, zero_fill);
            add_bytes(text, rest.len);
            return;
        }
        char* out = buf + len;
        for (int i = 0; i < total - digits; ++i)
            out[i] = zero_fill ? '0' : ' ';
        char* p = out + total;
        while (value >= 100) {
            unsigned long pair = value % 100;
            value /= 100;
            p -= 2;
            p[0] = digit_pairs[2 * pair];
            p[1] = digit_pairs[2 * pair + 1];
        }
        if (value >= 10) {
            p[-2] = digit_pairs[2 * value];
            p[-1] = digit_pairs[2 * value + 1];
        } else {
            p[-1] = static_cast<char>('0' + value);
        }
        len += total;
        buf[len] = 0;
    }
};

void line_builder::add(const char* format, ...) {
    if (len >= MSGBUF_SIZE - 1) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf + len, static_cast<size_t>(MSGBUF_SIZE - len), format, args);
    va_end(args);
    if (n > 0) len = n < MSGBUF_SIZE - 1 - len ? len + n : MSGBUF_SIZE - 1;
}

// An export text between double quotes, each double quote inside doubled.
void add_quoted(line_builder& line, const char* text) {
    line.add_char('"');
    for (const char* p = text; *p; ++p) {
        if (*p == '"') line.add_char('"');
        line.add_char(*p);
    }
    line.add_char('"');
}

// Width of the columns before the volume field.
int fixed_width() {
    const config_record& c = config_info;
    int w = 12;
    if (c.print_dup_flag) w += 1;
    if (c.print_size) w += 8;
    if (c.print_date) {
        w += c.date_style == 3 ? 11 : 10;
        if (c.print_time) w += c.print_seconds ? 10 : 7;
    }
    return w;
}

void add_file_fields(line_builder& line, uint32_t e, int64_t previous) {
    const config_record& c = config_info;
    const file_entry& f = file_table[e];
    const char sep = field_sep;
    if (export_mode) {
        line.add_text(f.name);
        line.add_char(sep);
        line.add_text(f.ext);
    } else {
        line.add_text(f.name, 9);
        line.add_text(f.ext, 3);
    }
    if (c.print_dup_flag) {
        bool dup = false;
        if (previous >= 0) {
            const file_entry& p = file_table[previous];
            dup = std::strcmp(p.name, f.name) == 0 && std::strcmp(p.ext, f.ext) == 0;
        }
        if (export_mode) line.add_char(sep);
        line.add_char(dup ? '*' : ' ');
    }
    if (c.print_size) {
        if (export_mode) line.add_char(sep);
        line.add_number(f.size, export_mode ? 0 : 8);
    }
    if (!c.print_date) return;
    date_parts parts = split_date(e);
    uint16_t ordered[3];
    order_date(parts, ordered);
    if (export_mode) {
        for (uint16_t part : ordered) {
            line.add_char(sep);
            line.add_number(part);
        }
    } else if (c.date_style == 3) {
        line.add_text("  ");
        line.add_number(parts.day, 2);
        line.add_char('-');
        const char* month = month_name(parts.month);
        for (int i = 0; i < 3 && month[i]; ++i)
            line.add_char(month[i]);
        line.add_char('-');
        line.add_number(parts.year, 2);
    } else {
        for (int i = 0; i < 3; ++i) {
            line.add_text(i == 0 ? "  " : "/");
            line.add_number(ordered[i], 2);
        }
    }
    if (!c.print_time) return;
    if (export_mode) {
        line.add_char(sep);
        line.add_number(parts.hours);
        line.add_char(sep);
        line.add_number(parts.minutes);
    } else {
        line.add_text("  ");
        line.add_number(parts.hours, 2);
        line.add_char(':');
        line.add_number(parts.minutes, 2, true);
    }
    if (!c.print_seconds) return;
    line.add_char(export_mode ? sep : ':');
    line.add_number(parts.seconds, export_mode ? 0 : 2, true);
}

// The text an ID entry shows in place of the file fields.
void add_id_text(line_builder& line, const file_entry& f) {
    int w = fixed_width();
    bool disk_id = f.subdir == 0;
    const char* what = disk_id ? disk_table[f.disk & DISK_MASK].name : subdir_table[f.subdir].path;
    bool in_column = disk_id ? config_info.print_volume : config_info.print_subdir;
    bool titled =
        disk_id ? w > 23 || in_column : static_cast<int>(std::strlen(what)) + 12 < w || in_column;
    if (titled) {
        line.add_text(disk_id ? "Volume label" : "Subdirectory");
        w -= 12;
    }
    if (in_column) {
        line.add("%*s", w > 1 ? w : 1, " ");
        return;
    }
    if (titled) {
        line.add_char(' ');
        --w;
    }
    line.add("%-*.*s ", w, w, what);
}

void add_common_fields(line_builder& line, uint32_t e, uint32_t r) {
    const config_record& c = config_info;
    const file_entry& f = file_table[e];
    const file_entry& shown = file_table[r];
    const char sep = field_sep;
    bool member = (f.disk & ARC_MEMBER) != 0;
    if (c.print_volume) {
        const char* disk = disk_table[f.disk & DISK_MASK].name;
        if (export_mode) {
            line.add_char(sep);
            add_quoted(line, disk);
        } else {
            line.add_text("  ");
            line.add_text(disk, 11);
        }
    }
    if (c.print_subdir) {
        const char* path = subdir_table[shown.subdir].path;
        line.add_char(export_mode ? sep : ' ');
        line.add_text(path);
    }
    if (c.print_arc_name) {
        if (export_mode) {
            line.add_char(sep);
            if (member) line.add_text(shown.name);
        } else if (member) {
            line.add_text(c.print_subdir ? "[" : "  [");
            line.add_text(shown.name);
            line.add_char('.');
            line.add_text(shown.ext);
            line.add_char(']');
        }
    }
}

// Where the comment and the category of one line go, and how much of each is shown.
struct text_places {
    bool comment_own = false, category_own = false;
    int comment_shown = 0, category_shown = 0; // characters written; 0: not written
};

text_places place_texts(const file_entry& f, int line_length) {
    const config_record& c = config_info;
    text_places t;
    int com =
        c.print_comment && f.comment && *f.comment ? static_cast<int>(std::strlen(f.comment)) : 0;
    int cat = c.print_category && f.category && *f.category
                  ? static_cast<int>(std::strlen(f.category))
                  : 0;
    int width = line_width;
    if (c.truncate_lines) {
        // Each text gets the room left on the line; what does not fit is cut off.
        if (com) {
            line_length += com + 2;
            t.comment_shown = com;
            if (line_length > width) {
                t.comment_shown = com - (line_length - width);
                line_length = width;
            }
        }
        if (cat) {
            line_length += cat + 4;
            t.category_shown = cat;
            if (line_length > width) t.category_shown = cat - (line_length - width);
        }
        if (t.comment_shown < 0) t.comment_shown = 0;
        if (t.category_shown < 0) t.category_shown = 0;
        return t;
    }
    if (com) {
        t.comment_shown = com;
        if (!c.one_line || line_length + com + 2 > width) {
            t.comment_own = true;
            line_length = com + 5;
        } else {
            line_length += com + 2;
        }
    }
    if (cat) {
        t.category_shown = cat;
        if (!c.one_line || line_length + cat + 4 > width) t.category_own = true;
    }
    return t;
}

// The pieces of one listing line after its fields: to the screen each goes to the
// console as it comes; to a file or the printer they are gathered and written with one
// fwrite when the line ends, a call into the stream per line instead of a dozen.
struct line_sink {
    int flag;
    std::string* into = nullptr; // gathers the bytes instead of writing them to outstream
    size_t used = 0;
    char buf[2048];

    explicit line_sink(int to_screen) : flag(to_screen) {}

    void emit(const char* text, size_t n) {
        if (into != nullptr)
            into->append(text, n);
        else
            std::fwrite(text, 1, n, outstream);
    }
    void flush() {
        if (used) emit(buf, used);
        used = 0;
    }
    // n bytes, none of them NUL.
    void bytes(const char* text, size_t n) {
        if (flag) {
            putfield(static_cast<int>(n), text, flag);
            return;
        }
        if (n > sizeof buf - used) {
            flush();
            if (n > sizeof buf) {
                emit(text, n);
                return;
            }
        }
        std::memcpy(buf + used, text, n);
        used += n;
    }
    void spaces(int n) {
        if (flag) {
            putspaces(n, flag);
            return;
        }
        while (n > 0) {
            if (used == sizeof buf) flush();
            size_t k = std::min(static_cast<size_t>(n), sizeof buf - used);
            std::memset(buf + used, ' ', k);
            used += k;
            n -= static_cast<int>(k);
        }
    }
    void chr(char c) {
        if (flag) {
            putchr(static_cast<uint8_t>(c), flag);
            return;
        }
        if (used == sizeof buf) flush();
        buf[used++] = c;
    }
    void line_end() {
        if (flag) {
            newline(flag);
            return;
        }
        chr('\n');
        flush();
    }
    void own_line() {
        line_end();
        spaces(margin + 3);
    }
    // An export field: the separator, then the text, between quotes when it holds the
    // separator or a quote.
    void export_field(const char* text) {
        chr(field_sep);
        if (text == nullptr || *text == 0) return;
        size_t n = std::strlen(text);
        if (std::memchr(text, field_sep, n) == nullptr && std::strchr(text, '"') == nullptr) {
            bytes(text, n);
            return;
        }
        quoted(text);
    }
    // A text between double quotes, each double quote inside doubled.
    void quoted(const char* text) {
        chr('"');
        for (const char* p = text ? text : ""; *p; ++p) {
            if (*p == '"') chr('"');
            chr(*p);
        }
        chr('"');
    }
};

// The entry whose directory and archive name e's line shows: for an ARC member its
// archive's entry, else e itself.
uint32_t shown_entry(uint32_t e) {
    const file_entry& f = file_table[e];
    return (f.disk & ARC_MEMBER) && f.subdir < nf ? f.subdir : e;
}

// The fields of e's line: the ID-entry text or the file fields, then the common fields.
void build_line(line_builder& line, uint32_t e, int64_t previous) {
    const file_entry& f = file_table[e];
    line.len = 0;
    line.buf[0] = 0;
    if (lists_as_id_entry(f))
        add_id_text(line, f);
    else
        add_file_fields(line, e, previous);
    add_common_fields(line, e, shown_entry(e));
}

// A built line as it is written: the margin, the fields, then the comment and the
// category where places puts them. The line is left for the caller to end.
void put_line(line_sink& out, const line_builder& line, const file_entry& f,
              const text_places& places) {
    const config_record& c = config_info;
    out.spaces(margin);
    // Names and paths come from the disks: their bytes are glyphs, not markup.
    out.bytes(line.buf, static_cast<size_t>(line.len));

    if (places.comment_own) out.own_line();
    if (c.print_comment) {
        if (export_mode) {
            out.export_field(f.comment);
        } else if (places.comment_shown > 0) {
            out.spaces(2);
            out.bytes(f.comment, static_cast<size_t>(places.comment_shown));
        }
    }

    if (places.category_own) out.own_line();
    if (c.print_category) {
        if (export_mode) {
            out.export_field(f.category);
        } else if (places.category_shown > 0) {
            out.spaces(2);
            out.chr('(');
            out.bytes(f.category, static_cast<size_t>(places.category_shown));
            out.chr(')');
        }
    }
}

// The entries of a sorted listing of a million lie all over the table, their texts and
// paths elsewhere again: each is asked for some lines ahead, what it points to a few
// lines later, so that both are at hand when its line is built.
// (Inlined always: left a function of its own, it would count as one without effect.)
[[gnu::always_inline]] inline void prefetch_ahead(uint32_t pos) {
    constexpr uint32_t ENTRY_AHEAD = 12, TEXTS_AHEAD = 6, PATH_AHEAD = 2;
    auto entry_at = [](uint32_t p) -> const file_entry* {
        if (p >= selected_count || work_index[p] >= nf) return nullptr;
        return &file_table[work_index[p]];
    };
    if (const file_entry* f = entry_at(pos + ENTRY_AHEAD)) __builtin_prefetch(f);
    if (const file_entry* f = entry_at(pos + TEXTS_AHEAD)) {
        if (f->comment) __builtin_prefetch(f->comment);
        if (f->category) __builtin_prefetch(f->category);
        if ((f->disk & ARC_MEMBER) && f->subdir < nf)
            __builtin_prefetch(&file_table[f->subdir]);
        else if (f->subdir < ns)
            __builtin_prefetch(&subdir_table[f->subdir]);
    }
    if (const file_entry* f = entry_at(pos + PATH_AHEAD)) {
        const file_entry& shown =
            (f->disk & ARC_MEMBER) && f->subdir < nf ? file_table[f->subdir] : *f;
        if (shown.subdir < ns && subdir_table[shown.subdir].path)
            __builtin_prefetch(subdir_table[shown.subdir].path);
    }
}

} // namespace

bool listing_record(uint32_t e, int64_t previous, std::string& out) {
    const file_entry& f = file_table[e];
    if (lists_as_id_entry(f) && export_mode) return false;
    char line_text[MSGBUF_SIZE];
    line_builder line{line_text};
    build_line(line, e, previous);
    text_places places;
    if (!export_mode) places = place_texts(f, line.len);
    line_sink sink{0};
    sink.into = &out;
    put_line(sink, line, f, places);
    sink.line_end();
    return true;
}

const char* month_name(unsigned month) {
    return month >= 1 && month <= 12 ? month_names[month - 1] : "illegal month";
}

date_parts split_dos_date(uint16_t date) {
    date_parts p{};
    p.day = date & 31;
    p.month = (date >> 5) & 15;
    p.year = static_cast<uint16_t>((((date >> 9) & 127) + 80) % 100);
    return p;
}

date_parts split_date(uint32_t entry) {
    const file_entry& f = file_table[entry];
    date_parts p = split_dos_date(f.date);
    p.seconds = static_cast<uint16_t>((f.time & 31) * 2);
    p.minutes = (f.time >> 5) & 63;
    p.hours = (f.time >> 11) & 63;
    return p;
}

void order_date(const date_parts& parts, uint16_t out[3]) {
    for (int i = 0; i < 3; ++i) {
        switch (date_order[i]) {
        case DATE_DAY:
            out[i] = parts.day;
            break;
        case DATE_MONTH:
            out[i] = parts.month;
            break;
        default:
            out[i] = parts.year;
            break;
        }
    }
}

void report_title(char* out, int size) {
    if (!db_named || db_file_name == nullptr) {
        std::snprintf(out, static_cast<size_t>(size), "DISKLORE");
        return;
    }
    char merged[128];
    mergepath(db_file_name, "DISKLORE.DIR", merged);
    pathparts parts;
    splitpath(merged, &parts);
    int n = std::snprintf(out, static_cast<size_t>(size), "%s%s", parts.name, parts.ext);
    for (int i = 0; i < n && i < size - 1; ++i)
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
}

void put_export_field(const char* text, int flag) {
    line_sink out{flag};
    out.export_field(text);
    out.flush();
}

void put_quoted(const char* text, int flag) {
    line_sink out{flag};
    out.quoted(text);
    out.flush();
}

int key_changed(int64_t previous, uint32_t current) {
    if (previous < 0 || sort_keys[0] == 0) return 0;
    uint32_t a = static_cast<uint32_t>(previous), b = current;
    uint16_t saved = sort_key_count;
    sort_key_count = 1;
    int16_t d = compare_files(&a, &b);
    sort_key_count = saved;
    return d != 0;
}

void page_header(int flag, int report_kind, int* page, int* line_counter) {
    const config_record& c = config_info;
    *line_counter = 2;
    if (!headers_wanted) return;
    if (destination == 'P' && (*page == 1 || c.page_pause)) ready_printer();
    if (destination == 'S' && *page > 1) report_pause();
    clearscreen(flag);

    bool narrow = c.printer_width < 80;
    int indent = margin + (narrow ? 2 : 8);
    int year_width = narrow ? 10 : 18;
    const char* lead = *page > 1 && !c.page_pause && !flag ? "\f " : " ";
    char title[16];
    report_title(title, sizeof title);
    std::snprintf(msgbuf, MSGBUF_SIZE, "%-*s%s Listing %2d:%02d  %s %d, %-*dpage %d", indent, lead,
                  title, curhour, curmin, month_name(curmonth), curday, year_width, curyear, *page);
    puttext(msgbuf, flag);
    newline(flag);
    ++*page;

    if (report_kind >= 3) {
        ++*line_counter;
        switch (report_kind) {
        case 3:
            putspaces(indent, flag);
            puttext("Files on ", flag);
            putfield(static_cast<int>(std::strlen(disk_table[backup_disk].name)),
                     disk_table[backup_disk].name, flag);
            puttext(" without current backups", flag);
            break;
        case 4:
            putspaces(indent + 15, flag);
            puttext("Duplicate files", flag);
            break;
        default:
            putspaces(indent + 16, flag);
            puttext("Unique files", flag);
            break;
        }
        newline(flag);
    }

    putspaces(margin, flag);
    puttext("  File name ", flag);
    if (c.print_dup_flag) puttext(" ", flag);
    if (c.print_size) puttext("    Size", flag);
    if (c.print_date && c.print_time)
        puttext(c.print_seconds ? "     Last updated   " : "    Last updated ", flag);
    else if (c.print_date)
        puttext("   Updated", flag);
    if (c.print_date && c.date_style == 3) puttext(" ", flag);
    if (c.print_volume) puttext("  Disk volume", flag);
    if (c.print_subdir) puttext(" Subdirectory", flag);
    newline(flag);
}

void file_report(int report_kind) {
    const config_record& c = config_info;
    int32_t blank_lines = 0;
    sel_options[0] = 1;
    sel_option_count = 1;

    if (report_kind <= 2) {
        if (select_files(report_kind == 1)) return;
    } else if (report_kind == 3 ? prepare_backup_report() : prepare_twin_report(report_kind)) {
        return;
    }
    if (report_kind == 2 && choose_sort(0)) return;

    page_length = c.page_lines;
    margin = c.left_margin;
    line_width = c.printer_width;
    if (choose_output(report_kind <= 1)) return;
    line_width = static_cast<uint16_t>(line_width > margin ? line_width - margin : 0);
    const int flag = destination == 'S' ? 1 : 0;

    switch (sort_keys[0]) {
    case 2:
    case 3:
    case 4:
    case 7:
        blank_lines = 1;
        break;
    default:
        break;
    }
    if (export_mode) {
        blank_lines = 0;
    } else if (sort_keys[0] != 0 && destination != 'S' && report_kind <= 2) {
        puttext("How many blank lines do you want when first sort key changes? ", 1);
        blank_lines = getnumber(blank_lines);
        if (blank_lines < 0) blank_lines = 0;
    }

    setcursor(1);
    int page = 1;
    int line_counter = 0;
    page_header(flag, report_kind, &page, &line_counter);
    if (output_failed()) return;

    int64_t previous = -1; // the entry of the line before, once there is one
    sort_key_count = 1;

    char line_text[MSGBUF_SIZE];
    line_builder line{line_text};
    line_sink out{flag};
    for (uint32_t pos = 0; pos < selected_count; ++pos) {
        prefetch_ahead(pos);
        uint32_t e = work_index[pos];
        if (e >= nf) continue;
        if (report_kind == 3 && skip_backed_up(pos)) continue;
        const file_entry& f = file_table[e];

        if (key_changed(previous, e)) {
            for (int32_t n = 0; n < blank_lines && line_counter < page_length; ++n) {
                newline(flag);
                ++line_counter;
            }
        }
        bool asked = breakhit != 0;
        if (break_question()) break;
        if (asked) {
            // The next line covers the question.
            moveto(0, line_counter, flag);
            cleareol(flag);
        }

        if (lists_as_id_entry(f) && export_mode) continue;
        build_line(line, e, previous);
        previous = e;

        ++line_counter;
        text_places places;
        if (!export_mode) {
            places = place_texts(f, line.len);
            line_counter += places.comment_own + places.category_own;
        }
        if (line_counter > page_length) {
            page_header(flag, report_kind, &page, &line_counter);
            if (output_failed()) return;
            line_counter += 1 + places.comment_own + places.category_own;
        }

        put_line(out, line, f, places);
        out.line_end();
        keyboard_check();
        // A failed write sets the stream's error indicator, seen here within the line.
        if (output_failed()) return;
    }
    end_of_report();
}
