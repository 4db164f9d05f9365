// PC text-mode video on a terminal. The two adapters' buffers and ports are plain
// globals; the renderer keeps a shadow of what the terminal shows (cell looks, SGR
// state, cursor) and sends only what differs, choosing the shortest cursor moves. It
// also paints the DOS console's screen (mode 0) from its shadow when that is needed.
#include "platform/terminal/video.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>

#include "platform/dos.h"
#include "platform/terminal/dosscreen.h"
#include "platform/terminal/term.h"

namespace {

constexpr int CELLS = VIDEO_COLUMNS * VIDEO_MAX_ROWS;

std::array<uint8_t, CELLS * 2> mono_mem{};
std::array<uint8_t, CELLS * 2> color_mem{};

// CRT controller: the index register and the registers it selects.
struct Crtc {
    uint8_t index = 0;
    std::array<uint8_t, 32> regs{};
};
Crtc mono_crtc;
Crtc color_crtc;

uint8_t mode_control = 0x29; // 80x25 colour text, blink enabled, video on
uint8_t color_select = 0;
bool status_phase = false;

uint16_t selected = 0;
int shown_rows = 25;
// The part of the screen the terminal can show: a narrower terminal shows the left
// columns rather than rows wrapped into each other; a shorter one shows paint_rows rows
// from window_top on, a window that holds the cursor's row (a prompt written below the
// terminal's last row would leave the screen looking frozen).
int paint_cols = VIDEO_COLUMNS;
int paint_rows = 25;
int window_top = 0;

// ---- how a cell looks on the terminal ----------------------------------------------

enum : uint8_t { LOOK_BOLD = 1, LOOK_UNDER = 2, LOOK_BLINK = 4, LOOK_REVERSE = 8 };

// ANSI colours 0-7 in fg; bg 0-7, or 8-15 for a bright background (SGR 100-107).
struct Look {
    uint8_t ch = ' ';
    uint8_t fg = 7;
    uint8_t bg = 0;
    uint8_t flags = 0;
};

constexpr uint8_t ansi_of_pc(uint8_t c) {
    return static_cast<uint8_t>(((c & 1) << 2) | (c & 2) | ((c & 4) >> 2));
}

Look look_mono(uint8_t ch, uint8_t a) {
    // MDA: foreground 0 on background 0 (any intensity or blink) shows nothing.
    if ((a & 0x77) == 0) return Look{};
    Look l;
    l.ch = ch;
    uint8_t fg = a & 7, bg = (a >> 4) & 7;
    if (a & 0x08) l.flags |= LOOK_BOLD;
    if (a & 0x80) l.flags |= LOOK_BLINK;
    if (bg == 7 && fg == 0)
        l.flags |= LOOK_REVERSE;
    else if (bg == 0 && fg == 1)
        l.flags |= LOOK_UNDER;
    return l;
}

Look look_color(uint8_t ch, uint8_t a) {
    Look l;
    l.ch = ch;
    l.fg = ansi_of_pc(a & 7);
    l.bg = ansi_of_pc((a >> 4) & 7);
    if (a & 0x08) l.flags |= LOOK_BOLD;
    if (a & 0x80) {
        if (mode_control & 0x20)
            l.flags |= LOOK_BLINK;
        else
            l.bg |= 8;
    }
    if (mode_control & 0x04) { // black and white: grey levels only
        l.fg = l.fg ? 7 : 0;
        l.bg = static_cast<uint8_t>(((l.bg & 7) ? 7 : 0) | (l.bg & 8));
    }
    return l;
}

// The DOS console through ANSI sequences: colours as they are, bold, and blink as
// SGR 5, whatever the adapter's registers say.
Look look_console(uint8_t ch, uint8_t a) {
    Look l;
    l.ch = ch;
    l.fg = ansi_of_pc(a & 7);
    l.bg = ansi_of_pc((a >> 4) & 7);
    if (a & 0x08) l.flags |= LOOK_BOLD;
    if (a & 0x80) l.flags |= LOOK_BLINK;
    return l;
}

enum class source_kind { mono, colour, console };

Look look_slow(uint8_t ch, uint8_t a, source_kind kind) {
    switch (kind) {
    case source_kind::mono:
        return look_mono(ch, a);
    case source_kind::colour:
        return look_color(ch, a);
    default:
        return look_console(ch, a);
    }
}

// The looks of the 256 attributes for one source and mode control register, worked out
// once, each as the bytes of a Look: ch 0 where the cell's character shows, a blank
// where the attribute hides it.
static_assert(sizeof(Look) == 4 && std::endian::native == std::endian::little);
struct LookTable {
    std::array<uint32_t, 256> of{};
    std::array<uint32_t, 256> keeps{}; // 0xFF where the cell's character shows, else 0
    source_kind kind = source_kind::console;
    uint8_t mode = 0;
    bool made = false;
};
LookTable looks;

void make_looks(source_kind kind) {
    if (looks.made && looks.kind == kind && looks.mode == mode_control) return;
    for (int a = 0; a < 256; ++a) {
        Look l = look_slow('A', static_cast<uint8_t>(a), kind);
        bool shows = l.ch == 'A';
        l.ch = shows ? 0 : ' ';
        looks.of[a] = std::bit_cast<uint32_t>(l);
        looks.keeps[a] = shows ? 0xFF : 0;
    }
    looks.kind = kind;
    looks.mode = mode_control;
    looks.made = true;
}

// The bytes of the look of a cell by the table made for its source (ch is the low byte).
uint32_t look_word(const uint8_t* cell) {
    uint32_t ch = cell[0];
    ch |= static_cast<uint32_t>(ch == 0) << 5; // 00h shows as a blank
    return looks.of[cell[1]] | (ch & looks.keeps[cell[1]]);
}

Look look_of(const uint8_t* cell) {
    return std::bit_cast<Look>(look_word(cell));
}

// A blank without underline or reverse shows only its background (and, in pyte and
// similar, its boldness): its colour and blink don't matter.
bool plain_blank(const Look& l) {
    return l.ch == ' ' && !(l.flags & (LOOK_UNDER | LOOK_REVERSE));
}

uint32_t look_bits(const Look& l) {
    return std::bit_cast<uint32_t>(l);
}

bool same_look(const Look& a, const Look& b) {
    if (look_bits(a) == look_bits(b)) return true;
    if (a.ch != b.ch) return false;
    if (plain_blank(a) && plain_blank(b))
        return a.bg == b.bg && (a.flags & LOOK_BOLD) == (b.flags & LOOK_BOLD);
    return a.fg == b.fg && a.bg == b.bg && a.flags == b.flags;
}

// ---- the renderer's idea of the terminal --------------------------------------------

struct Shadow {
    std::array<Look, CELLS> cells{};
    bool cells_known = false; // false: the next render clears and repaints everything
    Look sgr;                 // ch unused
    bool sgr_known = false;
    int row = 0, col = 0;
    bool row_known = false, col_known = false;
    int cursor_visible = -1; // -1 unknown
    int size_asks = -1;      // the window's size asked this often when last painted
};
Shadow sh;

// The bytes of video memory each terminal row was last painted from: a row whose bytes
// are the same again looks the same and is skipped without working out its looks,
// whichever row of the screen it now shows. Kept only while the looks follow from the
// bytes the same way (the same source and mode control register) and forgotten with the
// shadow's cells.
struct PaintedRows {
    std::array<uint8_t, CELLS * 2> bytes{};
    std::array<bool, VIDEO_MAX_ROWS> valid{};
    bool all_valid = false; // every row shown
    source_kind kind = source_kind::console;
    uint8_t mode = 0;
};
PaintedRows painted;

void forget_painted_rows() {
    painted.valid.fill(false);
    painted.all_valid = false;
}

// Whether two rows of video memory hold the same bytes: a whole row compared at once,
// with no early exit, which costs less than a call of memcmp.
bool same_row(const uint8_t* a, const uint8_t* b) {
    constexpr int words = VIDEO_COLUMNS * 2 / 8;
    uint64_t diff = 0;
    for (int i = 0; i < words; ++i) {
        uint64_t x, y;
        std::memcpy(&x, a + i * 8, 8);
        std::memcpy(&y, b + i * 8, 8);
        diff |= x ^ y;
    }
    return diff == 0;
}

std::chrono::steady_clock::time_point last_render;

// A control sequence or two, built on the stack: the renderer makes several for each
// change it weighs, and a string's allocation would cost more than the sequence.
struct Seq {
    char b[40];
    uint8_t n = 0;
    Seq() = default;
    Seq(const char* s) { *this += s; }
    Seq& operator+=(char c) {
        b[n++] = c;
        return *this;
    }
    Seq& operator+=(const char* s) {
        while (*s)
            b[n++] = *s++;
        return *this;
    }
    Seq& operator+=(const Seq& o) {
        std::memcpy(b + n, o.b, o.n);
        n = static_cast<uint8_t>(n + o.n);
        return *this;
    }
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
};

void operator+=(std::string& s, const Seq& q) {
    s.append(q.b, q.n);
}

void append_num(Seq& s, int n) {
    char buf[12];
    int len = 0;
    do {
        buf[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (len)
        s += buf[--len];
}

// ESC [ n final, with n omitted when it is 1.
template <class Out> void append_csi(Out& s, int n, char final) {
    Seq q("\x1b[");
    if (n != 1) append_num(q, n);
    q += final;
    s += q;
}

// ---- SGR ----------------------------------------------------------------------------------
// Each change of colours goes out as the shorter of a full setting (from SGR 0) and the
// changes from the colours in force. The renderer weighs many more of these than it
// sends, so their lengths are worked out without making them.

void append_bg(Seq& s, uint8_t bg) {
    if (bg & 8) {
        s += "10";
        s += static_cast<char>('0' + (bg & 7));
    } else {
        s += '4';
        s += static_cast<char>('0' + bg);
    }
}

// The flags are four bits: a table is cheaper than a population count the build's
// target may lack.
constexpr std::array<uint8_t, 16> flag_counts = [] {
    std::array<uint8_t, 16> t{};
    for (unsigned f = 0; f < 16; ++f)
        t[f] = static_cast<uint8_t>(std::popcount(f));
    return t;
}();

int flag_count(uint8_t flags) {
    return flag_counts[flags & (LOOK_BOLD | LOOK_UNDER | LOOK_BLINK | LOOK_REVERSE)];
}

// ESC [ 0 ; flags ; 3 fg ; bg m
size_t sgr_full_len(const Look& l) {
    return 10 + 2 * flag_count(l.flags) + ((l.bg & 8) ? 1 : 0);
}

Seq sgr_full(const Look& l) {
    Seq s("\x1b[0");
    if (l.flags & LOOK_BOLD) s += ";1";
    if (l.flags & LOOK_UNDER) s += ";4";
    if (l.flags & LOOK_BLINK) s += ";5";
    if (l.flags & LOOK_REVERSE) s += ";7";
    s += ";3";
    s += static_cast<char>('0' + l.fg);
    s += ';';
    append_bg(s, l.bg);
    s += 'm';
    return s;
}

// ESC [ changes m: a flag turned on is one digit, turned off two.
size_t sgr_delta_len(const Look& from, const Look& to) {
    uint8_t diff = from.flags ^ to.flags;
    size_t len = 2, params = 0;
    for (uint8_t f : {LOOK_BOLD, LOOK_UNDER, LOOK_BLINK, LOOK_REVERSE})
        if (diff & f) {
            len += (to.flags & f) ? 1 : 2;
            ++params;
        }
    if (from.fg != to.fg) {
        len += 2;
        ++params;
    }
    if (from.bg != to.bg) {
        len += (to.bg & 8) ? 3 : 2;
        ++params;
    }
    return len + (params ? params - 1 : 0) + 1;
}

Seq sgr_delta(const Look& from, const Look& to) {
    Seq p("\x1b[");
    auto param = [&p](const char* v) {
        if (p.n > 2) p += ';';
        p += v;
    };
    uint8_t diff = from.flags ^ to.flags;
    if (diff & LOOK_BOLD) param(to.flags & LOOK_BOLD ? "1" : "22");
    if (diff & LOOK_UNDER) param(to.flags & LOOK_UNDER ? "4" : "24");
    if (diff & LOOK_BLINK) param(to.flags & LOOK_BLINK ? "5" : "25");
    if (diff & LOOK_REVERSE) param(to.flags & LOOK_REVERSE ? "7" : "27");
    if (from.fg != to.fg) {
        char v[3] = {'3', static_cast<char>('0' + to.fg), 0};
        param(v);
    }
    if (from.bg != to.bg) {
        if (p.n > 2) p += ';';
        append_bg(p, to.bg);
    }
    p += 'm';
    return p;
}

bool same_colours(const Look& a, const Look& b) {
    return (look_bits(a) & ~0xFFu) == (look_bits(b) & ~0xFFu);
}

// The length of sgr_to's bytes.
size_t sgr_to_len(const Look& l) {
    if (!sh.sgr_known) return sgr_full_len(l);
    if (same_colours(sh.sgr, l)) return 0;
    return std::min(sgr_delta_len(sh.sgr, l), sgr_full_len(l));
}

Seq sgr_to_uncached(const Look& l) {
    if (!sh.sgr_known) return sgr_full(l);
    if (same_colours(sh.sgr, l)) return {};
    return sgr_delta_len(sh.sgr, l) < sgr_full_len(l) ? sgr_delta(sh.sgr, l) : sgr_full(l);
}

// The bytes that make the terminal draw with look l. They follow from the colours in
// force and l's alone, and a screen goes back and forth between a few of them (a menu
// between its text and its highlighted letters), so the last ones made are kept.
Seq sgr_to(const Look& l) {
    struct Made {
        uint64_t key;
        Seq seq;
    };
    static std::array<Made, 4> made{};
    static unsigned next = 0;
    // The colours in force, whether they are known, and l's colours: bit 63 marks a key
    // in use, so the zeroed entries match nothing.
    const uint64_t key = (uint64_t{1} << 63) | (uint64_t{sh.sgr_known} << 62) |
                         (uint64_t{look_bits(sh.sgr) & ~0xFFu} << 24) |
                         ((look_bits(l) & ~0xFFu) >> 8);
    for (const Made& m : made)
        if (m.key == key) return m.seq;
    Made& m = made[next++ % made.size()];
    m.key = key;
    m.seq = sgr_to_uncached(l);
    return m.seq;
}

// Whether l can be drawn in the colours in force, and the look the terminal cell then
// really gets (a plain blank keeps the current colours if it can).
bool sgr_fits(const Look& l, Look& drawn) {
    if (!sh.sgr_known) return false;
    if (same_colours(l, sh.sgr)) {
        drawn = l;
        return true;
    }
    Look cur = sh.sgr;
    cur.ch = l.ch;
    if (!same_look(cur, l)) return false;
    drawn = cur;
    return true;
}

void set_sgr_state(const Look& l) {
    sh.sgr = l;
    sh.sgr.ch = ' ';
    sh.sgr_known = true;
}

// ---- glyphs ---------------------------------------------------------------------------

// In the terminal's character set, with stand-ins where it has none: never a control.
size_t glyph_len(uint8_t ch) {
    if (ch >= 0x20 && ch < 0x7F) return 1;
    return std::strlen(charset_glyph(ch));
}

void append_glyph(std::string& s, uint8_t ch) {
    if (ch >= 0x20 && ch < 0x7F)
        s += static_cast<char>(ch);
    else
        s += charset_glyph(ch);
}

// ---- cursor moves ---------------------------------------------------------------------
// The shortest of: a move to the row and column (CUP), or a move along the row (CR and
// forward, forward, back, BS) with one up or down. Cursor up/down stop at the margins,
// so unlike LF they can never scroll.

int digits(int n) {
    return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4;
}

// The length of append_csi's sequence.
size_t csi_len(int n) {
    return 3 + (n != 1 ? digits(n) : 0);
}

enum class along { none, cr, cr_forward, forward, back, bs };

struct Move {
    bool cup = false; // else along the row, then vertical rows up (< 0) or down
    along how = along::none;
    int vertical = 0;
    size_t len = 0;
};

Move plan_move(int r, int c) {
    Move m;
    if (sh.row_known && sh.col_known && sh.row == r && sh.col == c) return m;
    size_t cup = 3 + (r > 0 ? digits(r + 1) : 0) + (c > 0 ? 1 + digits(c + 1) : 0);
    if (!sh.row_known) {
        m.cup = true;
        m.len = cup;
        return m;
    }
    size_t via_cr = 1 + (c > 0 ? csi_len(c) : 0);
    size_t hlen;
    if (!sh.col_known) {
        m.how = c > 0 ? along::cr_forward : along::cr;
        hlen = via_cr;
    } else if (c == sh.col) {
        hlen = 0;
    } else if (c == 0) {
        m.how = along::cr;
        hlen = 1;
    } else {
        if (c > sh.col) {
            m.how = along::forward;
            hlen = csi_len(c - sh.col);
        } else if (c == sh.col - 1) {
            m.how = along::bs;
            hlen = 1;
        } else {
            m.how = along::back;
            hlen = csi_len(sh.col - c);
        }
        if (via_cr < hlen) {
            m.how = along::cr_forward;
            hlen = via_cr;
        }
    }
    m.vertical = r - sh.row;
    size_t rel = hlen + (m.vertical ? csi_len(m.vertical < 0 ? -m.vertical : m.vertical) : 0);
    m.cup = cup <= rel;
    m.len = m.cup ? cup : rel;
    return m;
}

// The length of the bytes move_to sends, without sending them.
size_t move_len(int r, int c) {
    return plan_move(r, c).len;
}

void move_to(std::string& out, int r, int c) {
    Move m = plan_move(r, c);
    Seq q;
    if (m.cup) {
        q += "\x1b[";
        if (r > 0) append_num(q, r + 1);
        if (c > 0) {
            q += ';';
            append_num(q, c + 1);
        }
        q += 'H';
    } else if (m.len > 0) {
        switch (m.how) {
        case along::cr:
            q += '\r';
            break;
        case along::cr_forward:
            q += '\r';
            append_csi(q, c, 'C');
            break;
        case along::forward:
            append_csi(q, c - sh.col, 'C');
            break;
        case along::back:
            append_csi(q, sh.col - c, 'D');
            break;
        case along::bs:
            q += '\b';
            break;
        case along::none:
            break;
        }
        if (m.vertical < 0) append_csi(q, -m.vertical, 'A');
        if (m.vertical > 0) append_csi(q, m.vertical, 'B');
    }
    out += q;
    sh.row = r;
    sh.col = c;
    sh.row_known = sh.col_known = true;
}

void put_cell(std::string& out, int idx, const Look& want) {
    Look drawn;
    if (!sgr_fits(want, drawn)) {
        drawn = want;
        out += sgr_to(want);
        set_sgr_state(drawn);
    }
    append_glyph(out, want.ch);
    sh.cells[idx] = drawn;
    // After the last column the cursor waits to wrap (or sits past it on a wider
    // terminal); only its row is sure.
    if (++sh.col >= paint_cols) sh.col_known = false;
}

// The cost of drawing the looks want[from..to) from the current SGR state, plus the
// SGR for the cell at 'to' afterwards; the state is left as it was.
size_t rewrite_cost(const Look* want, int from, int to) {
    Look saved = sh.sgr;
    bool saved_known = sh.sgr_known;
    size_t cost = 0;
    for (int c = from; c <= to; ++c) {
        Look drawn;
        if (!sgr_fits(want[c], drawn)) {
            cost += sgr_to_len(want[c]);
            set_sgr_state(want[c]);
        }
        if (c < to) cost += glyph_len(want[c].ch);
    }
    sh.sgr = saved;
    sh.sgr_known = saved_known;
    return cost;
}

// A plain blank drawn by erasing needs a state that shows its background and
// boldness without underline or reverse.
void sgr_for_erase(std::string& out, const Look& blank) {
    Look cur = sh.sgr;
    cur.ch = ' ';
    if (sh.sgr_known && plain_blank(cur) && same_look(cur, blank)) return;
    Look l = blank;
    l.flags &= LOOK_BOLD;
    out += sgr_to(l);
    set_sgr_state(l);
}

constexpr int GAP_LIMIT = 12; // longest stretch of unchanged cells worth redrawing

// Whether a terminal cell showing `shown` must be painted to show `want`: as
// !same_look, with the usual answers first.
bool needs_paint(uint32_t want, uint32_t shown) {
    if (want == shown) return false;
    if ((want ^ shown) & 0xFF) return true; // another character
    return !same_look(std::bit_cast<Look>(want), std::bit_cast<Look>(shown));
}

// Terminal row r from the row of mem shown there.
void paint_row(std::string& out, int r, const uint8_t* mem) {
    // Kept from row to row: only their first paint_cols entries are made and read.
    static std::array<Look, VIDEO_COLUMNS> want;
    static std::array<bool, VIDEO_COLUMNS> dirty;
    const int cols = paint_cols;
    const uint8_t* src = mem + static_cast<size_t>(window_top + r) * VIDEO_COLUMNS * 2;
    Look* cells = &sh.cells[r * VIDEO_COLUMNS];
    int first = 0, last_dirty = -1;
    for (int c = 0; c < cols; ++c) {
        uint32_t w = look_word(src + c * 2);
        want[c] = std::bit_cast<Look>(w);
        bool d = needs_paint(w, look_bits(cells[c]));
        dirty[c] = d;
        if (d) last_dirty = c;
    }
    if (last_dirty < 0) return;
    while (!dirty[first])
        ++first;

    int c = first;
    int kept_blanks_end = -1; // a run of blanks found not worth erasing ends here
    while (c <= last_dirty) {
        if (!dirty[c]) {
            ++c;
            continue;
        }
        // A stretch of plain blanks of one background can be erased instead. Once the
        // start of a run was not worth it, no later part of the run is.
        if (c >= kept_blanks_end && plain_blank(want[c])) {
            int e = c, last = c;
            const uint32_t run_look = look_bits(want[c]);
            while (e < cols && (look_bits(want[e]) == run_look ||
                                (plain_blank(want[e]) && same_look(want[e], want[c])))) {
                if (dirty[e]) last = e;
                ++e;
            }
            int n = last - c + 1;
            bool to_eol = e == cols && n > 3;
            if (to_eol || n >= 10) {
                move_to(out, r, c);
                sgr_for_erase(out, want[c]);
                int end = to_eol ? cols : last + 1;
                if (to_eol) {
                    out += "\x1b[K";
                } else {
                    append_csi(out, n, 'X');
                }
                Look erased = sh.sgr;
                erased.ch = ' ';
                std::fill(cells + c, cells + end, erased);
                c = end;
                continue;
            }
            kept_blanks_end = e;
        }
        // Reach cell c: by a move, or by redrawing a short unchanged gap when that is
        // cheaper.
        bool placed = sh.row_known && sh.col_known && sh.row == r && sh.col == c;
        bool drawn = false; // cell c with the gap before it
        if (!placed && sh.row_known && sh.col_known && sh.row == r && sh.col < c &&
            c - sh.col <= GAP_LIMIT) {
            // Mostly the gap and the cell are plain text in the colours in force: then the
            // redraw costs a byte a cell and the cell no colours either way.
            bool plain = sh.sgr_known;
            const uint32_t pen = look_bits(sh.sgr) & ~0xFFu;
            for (int k = sh.col; plain && k <= c; ++k) {
                uint32_t w = look_bits(want[k]);
                auto ch = static_cast<uint8_t>(w);
                plain = (w & ~0xFFu) == pen && ch >= 0x20 && ch < 0x7F;
            }
            size_t redraw =
                plain ? static_cast<size_t>(c - sh.col) : rewrite_cost(want.data(), sh.col, c);
            size_t move = move_len(r, c) + (plain ? 0 : rewrite_cost(want.data(), c, c));
            if (redraw <= move) {
                // As put_cell would: each glyph, the cell's too, in the colours in force.
                if (plain) {
                    for (int k = sh.col; k <= c; ++k) {
                        out += static_cast<char>(want[k].ch);
                        cells[k] = want[k];
                    }
                    sh.col = c + 1;
                    if (sh.col >= paint_cols) sh.col_known = false;
                    drawn = true;
                } else {
                    for (int k = sh.col; k < c; ++k)
                        put_cell(out, r * VIDEO_COLUMNS + k, want[k]);
                }
                placed = true;
            }
        }
        if (!drawn) {
            if (!placed) move_to(out, r, c);
            put_cell(out, r * VIDEO_COLUMNS + c, want[c]);
        }
        ++c;
        // The changed text that follows in the colours now in force goes out as it is, as
        // put_cell would send it: no blank (which may begin an erase), no stand-in glyph,
        // and not the last column.
        if (!sh.col_known) continue;
        const uint32_t pen = look_bits(sh.sgr) & ~0xFFu;
        int k = c;
        while (k <= last_dirty && k + 1 < cols && dirty[k]) {
            uint32_t w = look_bits(want[k]);
            auto ch = static_cast<uint8_t>(w);
            if ((w & ~0xFFu) != pen || ch < ' ' || ch >= 0x7F) break;
            if (ch == ' ') {
                // A blank between words: the run of blanks it begins, reckoned as above.
                // One too short to be erased and short of the row's end goes out as
                // blanks, as the cell by cell path sends it; any other is left to that.
                int e = k;
                while (e < cols && (look_bits(want[e]) == w ||
                                    (plain_blank(want[e]) && same_look(want[e], want[k]))))
                    ++e;
                if (e == cols || e - k >= 10 || e > last_dirty + 1) break;
                bool plain = true;
                for (int b = k; plain && b < e; ++b)
                    plain = dirty[b] && look_bits(want[b]) == w;
                if (!plain) break;
                for (; k < e; ++k) {
                    out += ' ';
                    cells[k] = want[k];
                }
                continue;
            }
            out += static_cast<char>(ch);
            cells[k] = want[k];
            ++k;
        }
        sh.col += k - c;
        c = k;
    }
}

// The most common plain-blank look of the screen: the screen is cleared to it.
Look clear_look(const uint8_t* mem, int rows) {
    std::array<int, 32> count{};
    for (int i = 0; i < rows * VIDEO_COLUMNS; ++i) {
        Look l = look_of(mem + i * 2);
        if (plain_blank(l)) ++count[l.bg * 2 + (l.flags & LOOK_BOLD)];
    }
    int best = 0;
    for (int k = 1; k < 32; ++k)
        if (count[k] > count[best]) best = k;
    Look l;
    l.bg = static_cast<uint8_t>(best / 2);
    l.flags = static_cast<uint8_t>(best & 1);
    return l;
}

const Crtc& active_crtc() {
    return selected == SEG_MONO ? mono_crtc : color_crtc;
}

// The first row of a screen of rows rows that a terminal of shown rows shows: as high
// up as the cursor lets it be, the top of the screen unless the cursor stands below
// the terminal's last row, which then shows the cursor's row.
int top_for(int rows, int shown, int cursor_row) {
    int top = cursor_row - shown + 1;
    if (top > rows - shown) top = rows - shown;
    return top > 0 ? top : 0;
}

// Brings the terminal's cells in line with the rows of mem it shows: a screen of rows
// rows, seen through a window that holds cursor_row when the terminal is shorter.
void paint_cells(std::string& body, const uint8_t* mem, int rows, int cursor_row,
                 source_kind kind) {
    last_render = std::chrono::steady_clock::now();
    make_looks(kind);
    if (!sh.cells_known) term_size_recheck(); // a whole new screen: the window as it is now
    int term_cols = 0, term_rows = 0;
    term_size(&term_cols, &term_rows);
    int cols = term_cols > 0 && term_cols < VIDEO_COLUMNS ? term_cols : VIDEO_COLUMNS;
    int shown = term_rows > 0 && term_rows < rows ? term_rows : rows;
    // The window's size asked again means it may have changed (SIGWINCH, a stop): a
    // terminal may have moved, cut or reflowed its cells and moved the cursor, whatever
    // size it has now.
    bool asked_again = sh.size_asks != platform_size_queries();
    sh.size_asks = platform_size_queries();
    if (cols != paint_cols || shown != paint_rows || (asked_again && sh.cells_known)) {
        // A resized terminal holds something we no longer know.
        paint_cols = cols;
        paint_rows = shown;
        sh.cells_known = false;
        sh.row_known = sh.col_known = false;
    }
    window_top = top_for(rows, shown, cursor_row);
    if (!sh.cells_known) {
        Look blank = clear_look(mem + window_top * VIDEO_COLUMNS * 2, shown);
        body += sgr_to(blank);
        set_sgr_state(blank);
        body += "\x1b[2J";
        // Not every terminal fills cells it never held: unless it has held every cell
        // shown, each cell is painted (a row of blanks costs an erase), so none keeps
        // the terminal's own colours. Otherwise the clear has painted the blanks.
        bool held = term_rows_held() >= paint_rows;
        Look cleared = blank;
        cleared.ch = ' ';
        Look unknown;
        unknown.ch = 0; // no cell to paint looks like this
        for (auto& cell : sh.cells)
            cell = held ? cleared : unknown;
        forget_painted_rows();
        sh.cells_known = true;
        if (!held) term_set_rows_held(paint_rows); // once the rows below are painted
    }
    if (painted.kind != kind || painted.mode != mode_control) {
        forget_painted_rows();
        painted.kind = kind;
        painted.mode = mode_control;
    }
    constexpr size_t row_bytes = VIDEO_COLUMNS * 2;
    const uint8_t* shown_mem = mem + static_cast<size_t>(window_top) * row_bytes;
    // Most refreshes find the screen as it was painted: one comparison says so.
    if (painted.all_valid && std::memcmp(painted.bytes.data(), shown_mem,
                                         static_cast<size_t>(paint_rows) * row_bytes) == 0)
        return;
    for (int r = 0; r < paint_rows; ++r) {
        const uint8_t* src = shown_mem + static_cast<size_t>(r) * row_bytes;
        uint8_t* seen = painted.bytes.data() + static_cast<size_t>(r) * row_bytes;
        if (painted.valid[r] && same_row(seen, src)) continue;
        paint_row(body, r, mem);
        std::memcpy(seen, src, row_bytes);
        painted.valid[r] = true;
    }
    painted.all_valid = true;
}

// Hides the cursor while a large update is drawn, so it does not run over the screen.
void send_body(std::string& out, const std::string& body) {
    if (body.size() > 64 && sh.cursor_visible != 0) {
        out += "\x1b[?25l";
        sh.cursor_visible = 0;
    }
    out += body;
}

void show_cursor(std::string& out, bool shown) {
    if (!shown && sh.cursor_visible != 0) {
        out += "\x1b[?25l";
        sh.cursor_visible = 0;
    } else if (shown && sh.cursor_visible != 1) {
        out += "\x1b[?25h";
        sh.cursor_visible = 1;
    }
}

// place_cursor false: a frame of a long job's writes, drawn without placing the
// cursor, which would only move back to where the program has not set it yet.
void render(std::string& out, bool place_cursor = true) {
    if (selected == 0) return;
    bool mono = selected == SEG_MONO;
    if (!mono && !(mode_control & 0x08)) return; // video disabled: the screen stays
    const uint8_t* mem = mono ? mono_mem.data() : color_mem.data();

    const Crtc& crtc = active_crtc();
    int cell = crtc.regs[14] << 8 | crtc.regs[15];
    // A cursor placed off the screen leaves the window where it was.
    int cursor_row =
        cell < shown_rows * VIDEO_COLUMNS ? cell / VIDEO_COLUMNS : window_top + paint_rows - 1;
    static std::string body; // kept: its room is reused from one render to the next
    body.clear();
    paint_cells(body, mem, shown_rows, cursor_row, mono ? source_kind::mono : source_kind::colour);

    int row = cell / VIDEO_COLUMNS - window_top;
    bool hidden = cell >= shown_rows * VIDEO_COLUMNS || (crtc.regs[10] & 0x20) || row < 0 ||
                  row >= paint_rows || cell % VIDEO_COLUMNS >= paint_cols;
    send_body(out, body);
    if (!place_cursor) return;
    if (!hidden) move_to(out, row, cell % VIDEO_COLUMNS);
    show_cursor(out, !hidden);
}

Crtc& crtc_of(uint16_t segment) {
    return segment == SEG_MONO ? mono_crtc : color_crtc;
}

int crtc_cursor(const Crtc& c) {
    return c.regs[14] << 8 | c.regs[15];
}

void set_crtc_cursor(Crtc& c, int cell) {
    c.regs[14] = static_cast<uint8_t>(cell >> 8);
    c.regs[15] = static_cast<uint8_t>(cell);
}

} // namespace

uint8_t* video_memory(uint16_t segment) {
    if (segment == SEG_MONO) return mono_mem.data();
    if (segment == SEG_COLOR) return color_mem.data();
    return nullptr;
}

void video_fill_cells(uint8_t* p, uint8_t ch, uint8_t attr, size_t n) {
    if (n == 0) return;
    p[0] = ch;
    p[1] = attr;
    for (size_t done = 2, bytes = 2 * n; done < bytes;) {
        size_t k = std::min(done, bytes - done);
        std::memcpy(p + done, p, k);
        done += k;
    }
}

void outportb(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3B4:
        mono_crtc.index = value;
        break;
    case 0x3B5:
        mono_crtc.regs[mono_crtc.index & 31] = value;
        break;
    case 0x3D4:
        color_crtc.index = value;
        break;
    case 0x3D5:
        color_crtc.regs[color_crtc.index & 31] = value;
        break;
    case 0x3D8:
        mode_control = value;
        break;
    case 0x3D9:
        color_select = value;
        break;
    default:
        break; // nothing answers there
    }
}

uint8_t inportb(uint16_t port) {
    switch (port) {
    case 0x3B4:
        return mono_crtc.index;
    case 0x3B5:
        return mono_crtc.regs[mono_crtc.index & 31];
    case 0x3D4:
        return color_crtc.index;
    case 0x3D5:
        return color_crtc.regs[color_crtc.index & 31];
    case 0x3D8:
        return mode_control;
    case 0x3D9:
        return color_select;
    case 0x3DA:
        // Retrace (bit 0) and vertical retrace (bit 3) flip on every read, so any
        // wait for either edge ends at once.
        status_phase = !status_phase;
        return status_phase ? 0x09 : 0x00;
    default:
        return 0xFF;
    }
}

void video_select(uint16_t segment) {
    uint16_t from = selected;
    uint16_t to = (segment == SEG_MONO || segment == SEG_COLOR) ? segment : 0;
    // The screen stays as it was, shown the new way: the buffer taking over gets the
    // cells and the cursor of the one that showed them.
    if (from != to && to == 0) {
        // The console has the terminal's rows: it gets the rows the window showed.
        int cell = crtc_cursor(crtc_of(from));
        int row = cell / VIDEO_COLUMNS;
        int top = top_for(shown_rows, dosscr_rows(), row < shown_rows ? row : shown_rows - 1);
        static std::array<uint8_t, CELLS * 2> cells;
        cells.fill(0);
        std::memcpy(cells.data(), video_memory(from) + top * VIDEO_COLUMNS * 2,
                    static_cast<size_t>(CELLS - top * VIDEO_COLUMNS) * 2);
        dosscr_load(cells.data(), row - top, cell % VIDEO_COLUMNS);
    } else if (from != to) {
        const dos_screen& d = dosscr();
        const uint8_t* cells = from == 0 ? d.cells : video_memory(from);
        int cell = from == 0
                       ? d.row * VIDEO_COLUMNS + (d.col < VIDEO_COLUMNS ? d.col : VIDEO_COLUMNS - 1)
                       : crtc_cursor(crtc_of(from));
        std::memcpy(video_memory(to), cells, CELLS * 2);
        set_crtc_cursor(crtc_of(to), cell);
        dosscr_cancel_repaint();
    }
    selected = to;
    if (selected) video_invalidate();
    last_render = std::chrono::steady_clock::now();
}

uint16_t video_selected() {
    return selected;
}

void video_set_rows(int rows) {
    if (rows < 1) rows = 1;
    if (rows > VIDEO_MAX_ROWS) rows = VIDEO_MAX_ROWS;
    if (rows != shown_rows) video_invalidate();
    shown_rows = rows;
    dosscr_set_fallback_rows(rows);
}

int video_terminal_rows() {
    int cols = 0, rows = 0;
    term_size(&cols, &rows);
    return rows;
}

void video_invalidate() {
    sh.cells_known = false;
    forget_painted_rows();
    sh.sgr_known = false;
    sh.row_known = sh.col_known = false;
    sh.cursor_visible = -1;
}

void video_render_into(std::string& out) {
    render(out);
}

namespace {

void refresh(bool place_cursor) {
    static std::string out;
    out.clear();
    render(out, place_cursor);
    if (!out.empty()) term_write_raw(out.data(), out.size());
    term_flush();
}

} // namespace

void video_refresh() {
    if (selected == 0) return;
    refresh(true);
}

void video_touch() {
    if (selected == 0) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_render > std::chrono::milliseconds(30)) refresh(false);
}

void video_paint_dos_screen(std::string& out) {
    const dos_screen& d = dosscr();
    std::string body;
    // The console's rows are the terminal's: its window never moves.
    paint_cells(body, d.cells, dosscr_rows(), 0, source_kind::console);
    send_body(out, body);
    int row = d.row < paint_rows ? d.row : paint_rows - 1;
    if (d.col >= VIDEO_COLUMNS) {
        // The last column was written and the next character wraps: write it again, so
        // the terminal waits to wrap as it did.
        int idx = row * VIDEO_COLUMNS + VIDEO_COLUMNS - 1;
        move_to(out, row, VIDEO_COLUMNS - 1);
        put_cell(out, idx, look_of(d.cells + idx * 2));
    } else {
        move_to(out, row, d.col < paint_cols ? d.col : paint_cols - 1);
    }
    // The console goes on with the attribute in force.
    Look pen = look_console(' ', d.attr);
    out += sgr_to(pen);
    show_cursor(out, true);
    // From here on the console writes to the terminal itself.
    video_invalidate();
}
