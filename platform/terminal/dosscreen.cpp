// The DOS console's screen: a small ANSI interpreter over the bytes the console sends.
// It keeps what the terminal shows. A line feed that scrolls is followed by an erase of
// the new bottom row, so that it shows the attribute in force: some terminals give a
// scrolled-in row their own colours, and erase only the cells a row has ever held.
#include "platform/terminal/dosscreen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/terminal/term.h"

namespace {

constexpr int COLS = VIDEO_COLUMNS;
constexpr size_t SEQUENCE_LIMIT = 32; // longer "sequences" are passed on as they are

dos_screen scr;
std::string held; // an escape sequence not complete yet
bool repaint_due = false;
int fallback_rows = 25;

uint8_t* cell_at(int row, int col) {
    return scr.cells + (row * COLS + col) * 2;
}

// n blank cells in the attribute in force from p on.
void blank_cells(uint8_t* p, size_t n) {
    video_fill_cells(p, ' ', scr.attr, n);
}

void blank(int row, int from, int to) {
    if (to > from) blank_cells(cell_at(row, from), static_cast<size_t>(to - from));
}

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

int known_rows = 25; // as last asked: at line feeds, moves and clears, not per character

// The rows now; the cursor row may lie below a terminal that has shrunk.
int rows_now() {
    known_rows = dosscr_rows();
    if (scr.row >= known_rows) scr.row = known_rows - 1;
    return known_rows;
}

// The cursor to the start of the next row; true when the screen scrolled.
bool next_row() {
    scr.col = 0;
    int rows = rows_now();
    if (scr.row < rows - 1) {
        ++scr.row;
        return false;
    }
    std::memmove(scr.cells, scr.cells + COLS * 2, static_cast<size_t>(rows - 1) * COLS * 2);
    blank(rows - 1, 0, COLS);
    return true;
}

void line_feed(std::string& out) {
    out += "\r\n";
    if (next_row()) out += "\x1b[K";
}

void put_glyph(std::string& out, uint8_t c) {
    // The terminal wraps by itself after the last column.
    if (scr.col >= COLS) next_row();
    if (scr.row >= known_rows) scr.row = known_rows - 1;
    uint8_t* p = cell_at(scr.row, scr.col);
    p[0] = c;
    p[1] = scr.attr;
    ++scr.col;
    if (c >= 0x20 && c < 0x7F)
        out += static_cast<char>(c);
    else
        out += charset_glyph(c);
}

void clear_all() {
    term_size_recheck(); // a new screen: its rows are asked for again
    blank_cells(scr.cells, static_cast<size_t>(VIDEO_MAX_ROWS) * COLS);
    if (scr.col >= COLS) scr.col = COLS - 1;
}

// ANSI colour numbers and the PC's colour bits are each other's mirror image.
uint8_t pc_colour(int ansi) {
    return static_cast<uint8_t>(((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2));
}

// The numbers of a sequence; more than the console ever sends are not kept.
struct parameters {
    int value[16];
    size_t count = 0;
    void add(int v) {
        if (count < std::size(value)) value[count++] = v;
    }
};

void select_graphics(const parameters& params) {
    uint8_t& a = scr.attr;
    for (size_t i = 0; i < params.count; ++i) {
        int p = params.value[i];
        if (p == 0)
            a = 0x07;
        else if (p == 1)
            a |= 0x08;
        else if (p == 5 || p == 6)
            a |= 0x80;
        else if (p == 7)
            a = static_cast<uint8_t>((a & 0x88) | 0x70);
        else if (p == 8)
            a = static_cast<uint8_t>((a & 0xF0) | ((a >> 4) & 0x07));
        else if (p == 22)
            a &= static_cast<uint8_t>(~0x08);
        else if (p == 25)
            a &= static_cast<uint8_t>(~0x80);
        else if (p >= 30 && p <= 37)
            a = static_cast<uint8_t>((a & 0xF8) | pc_colour(p - 30));
        else if (p == 39)
            a = static_cast<uint8_t>((a & 0xF8) | 0x07);
        else if (p >= 40 && p <= 47)
            a = static_cast<uint8_t>((a & 0x8F) | (pc_colour(p - 40) << 4));
        else if (p == 49)
            a &= 0x8F;
    }
}

// The colour settings met lately and what each made of the attribute in force: a menu
// sends the same two for every highlighted letter, and working one out again costs more
// than the rest of its way to the terminal.
struct known_sgr {
    char bytes[SEQUENCE_LIMIT + 1];
    uint8_t len = 0; // 0: empty
    uint8_t from = 0, to = 0;
};
std::array<known_sgr, 4> known_sgrs;
size_t next_known = 0;

bool sgr_known(std::string_view seq) {
    for (const known_sgr& k : known_sgrs)
        if (k.len == seq.size() && k.from == scr.attr &&
            std::memcmp(k.bytes, seq.data(), k.len) == 0) {
            scr.attr = k.to;
            return true;
        }
    return false;
}

void remember_sgr(std::string_view seq, uint8_t from) {
    if (seq.size() > SEQUENCE_LIMIT) return;
    known_sgr& k = known_sgrs[next_known];
    next_known = (next_known + 1) % known_sgrs.size();
    std::memcpy(k.bytes, seq.data(), seq.size());
    k.len = static_cast<uint8_t>(seq.size());
    k.from = from;
    k.to = scr.attr;
}

// A complete sequence ESC [ ... final: the shadow follows it, and it goes out (the
// display-mode set as terminals understand it).
void act(std::string& out, std::string_view seq) {
    char final = seq.back();
    if (final == 'm' && sgr_known(seq)) {
        out += seq;
        return;
    }
    std::string_view body(seq.data() + 2, seq.size() - 3);
    char marker = 0;
    if (!body.empty() && body[0] >= 0x3C && body[0] <= 0x3F) {
        marker = body[0];
        body.remove_prefix(1);
    }
    parameters params;
    int value = -1;
    for (char ch : body) {
        if (ch == ';') {
            params.add(value < 0 ? 0 : value);
            value = -1;
        } else if (ch >= '0' && ch <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (ch - '0');
            if (value > 9999) value = 9999;
        } else {
            out += seq; // intermediates or other markers: nothing the console draws with
            return;
        }
    }
    if (value >= 0 || params.count > 0) params.add(value < 0 ? 0 : value);
    if (params.count == 0) params.add(0);
    auto arg = [&params](size_t i) {
        return i < params.count && params.value[i] > 0 ? params.value[i] : 1;
    };
    int p0 = params.value[0];

    if (marker == '=' && final == 'h') {
        // ANSI.SYS sets the display mode through the BIOS, which clears the screen, and
        // its attribute is 07h again. Terminals know no such sequence.
        scr.attr = 0x07;
        clear_all();
        out += "\x1b[0;37;40m\x1b[2J";
        return;
    }
    if (marker != 0) {
        out += seq;
        return;
    }
    bool moves_rows = final == 'H' || final == 'f' || final == 'A' || final == 'B';
    int rows = moves_rows ? rows_now() : known_rows;
    int col = scr.col >= COLS ? COLS - 1 : scr.col;
    switch (final) {
    case 'm': {
        uint8_t from = scr.attr;
        select_graphics(params);
        remember_sgr(seq, from);
        break;
    }
    case 'H':
    case 'f':
        scr.row = clamp(arg(0), 1, rows) - 1;
        scr.col = clamp(arg(1), 1, COLS) - 1;
        break;
    case 'A':
        scr.row = clamp(scr.row - arg(0), 0, rows - 1);
        scr.col = col;
        break;
    case 'B':
        scr.row = clamp(scr.row + arg(0), 0, rows - 1);
        scr.col = col;
        break;
    case 'C':
        scr.col = clamp(col + arg(0), 0, COLS - 1);
        break;
    case 'D':
        scr.col = clamp(col - arg(0), 0, COLS - 1);
        break;
    case 'J':
        if (p0 == 2) {
            clear_all();
        } else if (p0 == 0) {
            blank(scr.row, col, COLS);
            for (int r = scr.row + 1; r < VIDEO_MAX_ROWS; ++r)
                blank(r, 0, COLS);
        } else if (p0 == 1) {
            for (int r = 0; r < scr.row; ++r)
                blank(r, 0, COLS);
            blank(scr.row, 0, col + 1);
        }
        break;
    case 'K':
        if (p0 == 0)
            blank(scr.row, col, COLS);
        else if (p0 == 1)
            blank(scr.row, 0, col + 1);
        else if (p0 == 2)
            blank(scr.row, 0, COLS);
        break;
    default:
        break;
    }
    out += seq;
}

// A byte of the program's own output outside any escape sequence.
void program_byte(std::string& out, uint8_t c) {
    switch (c) {
    case '\n':
        line_feed(out); // no output post-processing in raw mode
        return;
    case '\r':
        out += '\r';
        scr.col = 0;
        return;
    case '\b':
        out += '\b';
        // After the last column the terminal's cursor still stands on it.
        scr.col = scr.col >= COLS ? COLS - 2 : (scr.col > 0 ? scr.col - 1 : 0);
        return;
    case '\t':
        out += '\t';
        scr.col = clamp((scr.col / 8 + 1) * 8, 0, COLS - 1);
        return;
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F)
        out += static_cast<char>(c); // BEL and the like: nothing on the screen
    else
        put_glyph(out, c);
}

void escape_byte(std::string& out, uint8_t c) {
    if (held.size() == 1) { // ESC alone so far
        if (c == '[') {
            held += '[';
        } else if (c == 0x1B) {
            out += held; // a lone ESC, and another sequence begins
        } else if (c < 0x20) {
            dosscr_release(out);
            program_byte(out, c);
        } else {
            out += held; // a two-byte escape: the terminal's business
            out += static_cast<char>(c);
            held.clear();
        }
        return;
    }
    if (c >= 0x40 && c <= 0x7E) {
        held += static_cast<char>(c);
        act(out, held);
        held.clear();
        return;
    }
    if (c >= 0x20 && c <= 0x3F && held.size() < SEQUENCE_LIMIT) {
        held += static_cast<char>(c);
        return;
    }
    dosscr_release(out);
    if (c == 0x1B)
        held.assign(1, '\x1b');
    else
        program_byte(out, c);
}

// The length of the sequence ESC [ parameters final at the start of text when all of it
// is there and escape_byte would take it whole (as many parameter bytes as it holds),
// else 0: the console's own sequences come in one piece and are acted on at once.
size_t whole_sequence(const char* text, size_t n) {
    if (n < 3 || text[1] != '[') return 0;
    size_t limit = std::min(n, SEQUENCE_LIMIT + 1);
    for (size_t i = 2; i < limit; ++i) {
        auto c = static_cast<uint8_t>(text[i]);
        if (c >= 0x40 && c <= 0x7E) return i + 1;
        if (c < 0x20 || c > 0x3F) return 0;
    }
    return 0;
}

// A text that begins by clearing the whole screen: the display-mode set, or the clear
// (after a move home).
bool clears_everything(std::string_view text) {
    if (text.substr(0, 3) == "\x1b[H") text.remove_prefix(3);
    if (text.substr(0, 4) == "\x1b[2J") return true;
    if (text.substr(0, 3) != "\x1b[=") return false;
    size_t i = 3;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    return i > 3 && i < text.size() && text[i] == 'h';
}

// The sequence that selects attribute a.
void append_sgr(std::string& out, uint8_t a) {
    out += "\x1b[0";
    if (a & 0x08) out += ";1";
    if (a & 0x80) out += ";5";
    out += ";3";
    out += static_cast<char>('0' + pc_colour(a & 7));
    out += ";4";
    out += static_cast<char>('0' + pc_colour((a >> 4) & 7));
    out += 'm';
}

} // namespace

const dos_screen& dosscr() {
    return scr;
}

int dosscr_rows() {
    int cols = 0, rows = 0;
    term_size(&cols, &rows);
    if (rows <= 0) rows = fallback_rows;
    return clamp(rows, 1, VIDEO_MAX_ROWS);
}

void dosscr_set_fallback_rows(int rows) {
    fallback_rows = clamp(rows, 1, VIDEO_MAX_ROWS);
}

void dosscr_reset() {
    rows_now();
    scr.attr = 0x07;
    for (int r = 0; r < VIDEO_MAX_ROWS; ++r)
        blank(r, 0, COLS);
    scr.row = scr.col = 0;
    held.clear();
    repaint_due = false;
}

void dosscr_load(const uint8_t* cells, int row, int col) {
    std::memcpy(scr.cells, cells, sizeof scr.cells);
    scr.row = clamp(row, 0, VIDEO_MAX_ROWS - 1);
    scr.col = clamp(col, 0, COLS - 1);
    repaint_due = true;
}

void dosscr_write(std::string& out, const char* text, size_t n) {
    if (repaint_due && held.empty() && clears_everything(std::string_view(text, n))) {
        // Nothing of the old screen would stay: no painting, only the colours the
        // clear fills with.
        repaint_due = false;
        append_sgr(out, scr.attr);
    }
    dosscr_repaint_if_due(out);
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<uint8_t>(text[i]);
        if (!held.empty()) {
            escape_byte(out, c);
        } else if (c == 0x1B) {
            size_t len = whole_sequence(text + i, n - i);
            if (len > 0) {
                act(out, std::string_view(text + i, len));
                i += len - 1;
            } else {
                held.assign(1, '\x1b');
            }
        } else {
            program_byte(out, c);
        }
    }
}

void dosscr_char(std::string& out, uint8_t c) {
    dosscr_repaint_if_due(out);
    dosscr_release(out);
    put_glyph(out, c);
}

void dosscr_chars(std::string& out, const char* text, size_t n) {
    dosscr_repaint_if_due(out);
    dosscr_release(out);
    // As put_glyph for each, a row's part at a time.
    const auto* in = reinterpret_cast<const uint8_t*>(text);
    while (n > 0) {
        if (scr.col >= COLS) next_row();
        if (scr.row >= known_rows) scr.row = known_rows - 1;
        size_t run = static_cast<size_t>(COLS - scr.col);
        if (run > n) run = n;
        uint8_t* p = cell_at(scr.row, scr.col);
        size_t plain = 0; // printable bytes not yet appended
        for (size_t k = 0; k < run; ++k) {
            uint8_t c = in[k];
            p[2 * k] = c;
            p[2 * k + 1] = scr.attr;
            if (c >= 0x20 && c < 0x7F) {
                ++plain;
                continue;
            }
            out.append(reinterpret_cast<const char*>(in + k - plain), plain);
            plain = 0;
            out += charset_glyph(c);
        }
        out.append(reinterpret_cast<const char*>(in + run - plain), plain);
        scr.col += static_cast<int>(run);
        in += run;
        n -= run;
    }
}

void dosscr_control(std::string& out, uint8_t c) {
    if (c == 7 || c == 8 || c == 10 || c == 13) {
        dosscr_repaint_if_due(out);
        dosscr_release(out);
        program_byte(out, c);
    } else {
        dosscr_char(out, c);
    }
}

void dosscr_release(std::string& out) {
    out += held;
    held.clear();
}

void dosscr_want_repaint() {
    repaint_due = true;
}

void dosscr_cancel_repaint() {
    repaint_due = false;
}

void dosscr_repaint_if_due(std::string& out) {
    if (!repaint_due) return;
    repaint_due = false;
    video_paint_dos_screen(out);
}
