// The video hardware emulation and the renderer. The renderer's bytes are fed to a
// small terminal model that knows only the sequences a sane renderer needs; anything
// else (a raw control byte, an unknown sequence, a character written past the last
// column) is reported as an error.
#include "platform/terminal/video.h"
#include "platform/dos.h"
#include "platform/terminal/dosscreen.h"
#include "platform/terminal/term.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <string>
#include <vector>

namespace {

struct SimCell {
    std::string glyph = "#"; // what stands there before anything is painted
    int fg = 39, bg = 49;
    bool bold = false, under = false, blink = false, reverse = false;
};

struct TermSim {
    int rows;
    std::vector<SimCell> cells;
    int x = 0, y = 0;
    bool wrap_pending = false;
    bool cursor_shown = true;
    SimCell pen; // current SGR
    std::vector<std::string> errors;
    size_t glyphs_written = 0;

    int width; // a wider terminal has no pending wrap at column 80

    explicit TermSim(int r = 25, int w = 80) : rows(r), cells(size_t(r) * w), width(w) {}

    SimCell& at(int row, int col) { return cells[size_t(row) * width + col]; }

    void erase(int row, int from, int to) {
        for (int c = from; c < to; ++c) {
            SimCell blank = pen;
            blank.glyph = " ";
            at(row, c) = blank;
        }
    }

    void sgr(const std::vector<int>& ps) {
        for (int p : ps) {
            if (p == 0) {
                pen = SimCell{};
                pen.glyph = " ";
            } else if (p == 1) {
                pen.bold = true;
            } else if (p == 4) {
                pen.under = true;
            } else if (p == 5) {
                pen.blink = true;
            } else if (p == 7) {
                pen.reverse = true;
            } else if (p == 22) {
                pen.bold = false;
            } else if (p == 24) {
                pen.under = false;
            } else if (p == 25) {
                pen.blink = false;
            } else if (p == 27) {
                pen.reverse = false;
            } else if (p >= 30 && p <= 37) {
                pen.fg = p;
            } else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) {
                pen.bg = p;
            } else {
                errors.push_back("SGR " + std::to_string(p));
            }
        }
    }

    void csi(char priv, const std::vector<int>& ps, bool empty_first, char final) {
        auto arg = [&](size_t i) { return i < ps.size() && ps[i] > 0 ? ps[i] : 1; };
        if (priv == '?') {
            if (ps.size() == 1 && ps[0] == 25 && (final == 'h' || final == 'l'))
                cursor_shown = final == 'h';
            else
                errors.push_back("private CSI");
            return;
        }
        wrap_pending = false;
        switch (final) {
        case 'H':
            y = std::min(rows, empty_first ? 1 : arg(0)) - 1;
            x = std::min(width, arg(1)) - 1;
            break;
        case 'A':
            y = std::max(0, y - arg(0));
            break;
        case 'B':
            y = std::min(rows - 1, y + arg(0));
            break;
        case 'C':
            x = std::min(width - 1, x + arg(0));
            break;
        case 'D':
            x = std::max(0, x - arg(0));
            break;
        case 'K':
            if (!ps.empty() && ps[0] != 0) errors.push_back("EL mode");
            erase(y, x, width);
            break;
        case 'X':
            erase(y, x, std::min(width, x + arg(0)));
            break;
        case 'J':
            if (ps.size() != 1 || ps[0] != 2) errors.push_back("ED mode");
            for (int r = 0; r < rows; ++r)
                erase(r, 0, width);
            break;
        case 'm':
            sgr(ps.empty() ? std::vector<int>{0} : ps);
            break;
        default:
            errors.push_back(std::string("CSI ") + final);
        }
    }

    void feed(const std::string& s) {
        size_t i = 0;
        while (i < s.size()) {
            auto b = static_cast<uint8_t>(s[i]);
            if (b == 0x1b) {
                if (i + 1 >= s.size() || s[i + 1] != '[') {
                    errors.push_back("bare ESC");
                    ++i;
                    continue;
                }
                i += 2;
                char priv = 0;
                if (i < s.size() && s[i] == '?') priv = s[i++];
                std::vector<int> ps;
                bool empty_first = i < s.size() && s[i] == ';';
                int cur = -1;
                while (i < s.size() && (isdigit(static_cast<uint8_t>(s[i])) || s[i] == ';')) {
                    if (s[i] == ';') {
                        ps.push_back(cur < 0 ? 0 : cur);
                        cur = -1;
                    } else {
                        cur = (cur < 0 ? 0 : cur * 10) + (s[i] - '0');
                    }
                    ++i;
                }
                if (cur >= 0 || !ps.empty()) ps.push_back(cur < 0 ? 0 : cur);
                if (i >= s.size()) {
                    errors.push_back("cut CSI");
                    return;
                }
                csi(priv, ps, empty_first, s[i++]);
            } else if (b == '\r') {
                x = 0;
                wrap_pending = false;
                ++i;
            } else if (b == '\b') {
                if (x > 0 && !wrap_pending) --x;
                wrap_pending = false;
                ++i;
            } else if (b < 0x20 || b == 0x7f) {
                errors.push_back("raw control byte " + std::to_string(b));
                ++i;
            } else {
                size_t n = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
                if (wrap_pending) errors.push_back("character past the last column");
                SimCell cell = pen;
                cell.glyph = s.substr(i, n);
                at(y, x) = cell;
                ++glyphs_written;
                if (x >= 80) errors.push_back("character past column 80");
                if (x == width - 1)
                    wrap_pending = true;
                else
                    ++x;
                i += n;
            }
        }
    }
};

// The attributes a cell must show, in SGR terms.
struct Want {
    int fg = 37, bg = 40;
    bool bold = false, under = false, blink = false, reverse = false, invisible = false;
};

int ansi(int pc) {
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2);
}

Want want_color(uint8_t a, uint8_t mode) {
    Want w;
    int fg = ansi(a & 7), bg = ansi((a >> 4) & 7);
    if (mode & 4) fg = fg ? 7 : 0, bg = bg ? 7 : 0;
    w.fg = 30 + fg;
    w.bg = 40 + bg;
    w.bold = a & 8;
    if (a & 0x80) {
        if (mode & 0x20)
            w.blink = true;
        else
            w.bg += 60;
    }
    return w;
}

// The DOS console through ANSI sequences: colours as they are, blink as blink.
Want want_console(uint8_t a) {
    Want w;
    w.fg = 30 + ansi(a & 7);
    w.bg = 40 + ansi((a >> 4) & 7);
    w.bold = a & 8;
    w.blink = a & 0x80;
    return w;
}

std::string expected_glyph(uint8_t ch) {
    if (ch == 0) ch = ' ';
    if (term_utf8()) return cp437_utf8(ch);
    return std::string(1, static_cast<char>(ch));
}

// A cell shows the character and attributes; a blank shows only its background and
// boldness unless it is underlined or reversed.
::testing::AssertionResult shows(const SimCell& c, uint8_t ch, const Want& w) {
    std::string g = w.invisible ? " " : expected_glyph(ch);
    if (!term_utf8() && (ch < 0x20 || ch >= 0x7f) && !w.invisible) {
        if (c.glyph.size() != 1 || c.glyph[0] < 0x20 || c.glyph[0] > 0x7e)
            return ::testing::AssertionFailure() << "unsafe stand-in for " << int(ch);
    } else if (c.glyph != g) {
        return ::testing::AssertionFailure() << "glyph '" << c.glyph << "' for byte " << int(ch);
    }
    bool blank = c.glyph == " " && !w.under && !w.reverse;
    bool ok = c.bg == w.bg && c.bold == (w.bold && !w.invisible) && c.under == w.under &&
              c.reverse == w.reverse;
    if (!blank) ok = ok && c.fg == w.fg && c.blink == w.blink;
    if (!ok)
        return ::testing::AssertionFailure()
               << "byte " << int(ch) << ": fg " << c.fg << " bg " << c.bg << " bold " << c.bold
               << " under " << c.under << " blink " << c.blink << " reverse " << c.reverse
               << ", wanted fg " << w.fg << " bg " << w.bg << " bold " << w.bold << " under "
               << w.under << " blink " << w.blink << " reverse " << w.reverse;
    return ::testing::AssertionSuccess();
}

void set_cursor(uint16_t port, int cell) {
    outportb(port, 14);
    outportb(port + 1, static_cast<uint8_t>(cell >> 8));
    outportb(port, 15);
    outportb(port + 1, static_cast<uint8_t>(cell));
}

class PlatformVideo : public ::testing::Test {
  protected:
    TermSim term{25};
    uint8_t* mem = nullptr;

    void SetUp() override {
        std::memset(video_memory(SEG_MONO), 0, 80 * 2 * VIDEO_MAX_ROWS);
        std::memset(video_memory(SEG_COLOR), 0, 80 * 2 * VIDEO_MAX_ROWS);
        outportb(0x3D8, 0x29);
        set_cursor(0x3D4, 0);
        set_cursor(0x3B4, 0);
        video_set_rows(25);
        video_select(SEG_COLOR);
        mem = video_memory(SEG_COLOR);
    }
    void TearDown() override {
        video_select(0);
        platform_set_utf8(false);
    }

    void put(int row, int col, uint8_t ch, uint8_t attr) {
        mem[(row * 80 + col) * 2] = ch;
        mem[(row * 80 + col) * 2 + 1] = attr;
    }
    void put_text(int row, int col, const char* s, uint8_t attr) {
        for (; *s; ++s)
            put(row, col++, static_cast<uint8_t>(*s), attr);
    }
    std::string render() {
        std::string out;
        video_render_into(out);
        term.feed(out);
        return out;
    }
    void expect_screen(uint8_t mode = 0x29) {
        ASSERT_TRUE(term.errors.empty()) << term.errors.front();
        for (int r = 0; r < term.rows; ++r)
            for (int c = 0; c < 80; ++c) {
                const uint8_t* cell = mem + (r * 80 + c) * 2;
                ASSERT_TRUE(shows(term.at(r, c), cell[0], want_color(cell[1], mode)))
                    << "at row " << r << " column " << c;
            }
    }
    void fill_random(unsigned seed) {
        std::mt19937 rng(seed);
        for (int i = 0; i < 80 * 25 * 2; ++i)
            mem[i] = static_cast<uint8_t>(rng());
    }
    void fill_menu() {
        for (int i = 0; i < 80 * 25; ++i)
            put(i / 80, i % 80, ' ', 0x07);
        const char* lines[] = {"Add disks", "Delete a disk", "Print a listing", "Quit"};
        for (int k = 0; k < 4; ++k) {
            put_text(3 + k, 10, lines[k], 0x07);
            put(3 + k, 10, static_cast<uint8_t>(lines[k][0]), 0x0F);
        }
        for (int c = 0; c < 80; ++c)
            put(24, c, ' ', 0x70);
        put_text(24, 1, "Status", 0x70);
    }
};

TEST_F(PlatformVideo, PortsKeepRegistersAndRetraceWaitsEnd) {
    EXPECT_EQ(inportb(0x3D8), 0x29);
    outportb(0x3D9, 0x30);
    EXPECT_EQ(inportb(0x3D9), 0x30);
    set_cursor(0x3D4, 0x1234);
    outportb(0x3D4, 14);
    EXPECT_EQ(inportb(0x3D5), 0x12);
    outportb(0x3D4, 15);
    EXPECT_EQ(inportb(0x3D5), 0x34);
    // The mono controller is a separate one.
    outportb(0x3B4, 15);
    EXPECT_EQ(inportb(0x3B5), 0x00);

    uint8_t first = inportb(0x3DA), second = inportb(0x3DA);
    EXPECT_EQ((first ^ second) & 0x09, 0x09);
    EXPECT_EQ(inportb(0x3DA) & 0x09, first & 0x09);

    EXPECT_EQ(inportb(0x2F8), 0xFF);
    outportb(0x2F8, 0x55); // ignored
    EXPECT_EQ(video_memory(0xA000), nullptr);
    EXPECT_NE(video_memory(SEG_MONO), video_memory(SEG_COLOR));
}

TEST_F(PlatformVideo, FullRepaintShowsEveryCellAndPlacesTheCursor) {
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "not UTF-8");
        platform_set_utf8(utf8);
        term = TermSim{25};
        video_invalidate();
        fill_random(1);
        set_cursor(0x3D4, 12 * 80 + 34);
        render();
        expect_screen();
        EXPECT_EQ(term.y, 12);
        EXPECT_EQ(term.x, 34);
        EXPECT_TRUE(term.cursor_shown);
        EXPECT_FALSE(term.wrap_pending);
    }
}

TEST_F(PlatformVideo, UnchangedScreenSendsNothingAndMovedCursorOnlyAMove) {
    fill_menu();
    set_cursor(0x3D4, 5 * 80 + 20);
    render();
    EXPECT_EQ(render(), "");
    set_cursor(0x3D4, 6 * 80 + 21);
    size_t before = term.glyphs_written;
    std::string out = render();
    EXPECT_EQ(term.glyphs_written, before) << out;
    EXPECT_LE(out.size(), 8u);
    EXPECT_EQ(term.y, 6);
    EXPECT_EQ(term.x, 21);
    expect_screen();
}

TEST_F(PlatformVideo, SmallChangesPaintOnlyWhatChanged) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> cells; // row, column
        size_t max_bytes, max_glyphs;
    };
    // Bytes allow for a cursor move there and back and one attribute change.
    const Case cases[] = {
        {"one cell", {{10, 40}}, 30, 1},
        {"cell under the cursor", {{5, 20}}, 14, 1},
        {"two cells with a small gap", {{8, 3}, {8, 6}}, 34, 4},
        {"bottom-right cell", {{24, 79}}, 30, 1},
        {"two rows", {{1, 1}, {2, 1}}, 36, 2},
        {"two cells far apart", {{8, 3}, {8, 70}}, 40, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        term = TermSim{25};
        fill_menu();
        set_cursor(0x3D4, 5 * 80 + 20);
        video_invalidate();
        render();
        size_t before = term.glyphs_written;
        for (auto [r, c] : k.cells)
            put(r, c, 'x', 0x07);
        std::string out = render();
        EXPECT_LE(out.size(), k.max_bytes) << out;
        EXPECT_LE(term.glyphs_written - before, k.max_glyphs) << out;
        expect_screen();
        EXPECT_EQ(term.y, 5);
        EXPECT_EQ(term.x, 20);
    }
    // Once the attribute is in place, a changed cell costs its moves and glyph only.
    put(10, 40, 'y', 0x07);
    EXPECT_LE(render().size(), 19u);
}

TEST_F(PlatformVideo, RandomChangesKeepTheTerminalInStep) {
    for (int width : {80, 100}) {
        SCOPED_TRACE(width);
        term = TermSim{25, width};
        video_invalidate();
        fill_random(2);
        render();
        std::mt19937 rng(3);
        for (int round = 0; round < 40; ++round) {
            int n = static_cast<int>(rng() % 200);
            for (int k = 0; k < n; ++k) {
                int cell = static_cast<int>(rng() % 2000);
                // Runs of blanks of one colour exercise the erase paths.
                int len = static_cast<int>(rng() % 30) + 1;
                uint8_t ch = rng() % 3 ? ' ' : static_cast<uint8_t>(rng());
                uint8_t attr = static_cast<uint8_t>(rng());
                for (int j = 0; j < len && cell + j < 2000; ++j)
                    put((cell + j) / 80, (cell + j) % 80, ch, attr);
            }
            int cursor_cell = static_cast<int>(rng() % 2000);
            set_cursor(0x3D4, cursor_cell);
            render();
            ASSERT_NO_FATAL_FAILURE(expect_screen()) << "round " << round;
            ASSERT_EQ(term.y * 80 + term.x, cursor_cell);
        }
    }
}

TEST_F(PlatformVideo, InvalidateRepaintsEverythingOverStaleText) {
    fill_menu();
    render();
    video_invalidate();
    TermSim stale{25}; // every cell holds '#', as if mode-0 text were left there
    term = stale;
    render();
    expect_screen();

    // Selecting a segment again forgets the terminal too.
    term = TermSim{25};
    video_select(SEG_COLOR);
    render();
    expect_screen();
}

// Rows whose bytes have not changed since they were painted are skipped: not after a
// resize, when the terminal holds nothing we know and its cursor may have moved. A
// terminal keeps its colours in force.
TEST_F(PlatformVideo, AResizeRepaintsRowsWhoseBytesStayed) {
    struct reset_size {
        ~reset_size() { platform_set_terminal_size(0, 0); }
    } reset;
    auto resized = [this](int rows) {
        TermSim t{rows};
        t.pen = term.pen;
        t.y = std::min(term.y, rows - 1);
        t.x = term.x;
        term = t;
    };
    fill_menu();
    set_cursor(0x3D4, 22 * 80 + 5);
    render();
    platform_set_terminal_size(80, 20);
    resized(20);
    render();
    ASSERT_TRUE(term.errors.empty()) << term.errors.front();
    for (int r = 0; r < 20; ++r) // the window down to the cursor's row
        for (int c = 0; c < 80; ++c) {
            const uint8_t* cell = mem + ((r + 3) * 80 + c) * 2;
            ASSERT_TRUE(shows(term.at(r, c), cell[0], want_color(cell[1], 0x29)))
                << "at row " << r << " column " << c;
        }
    EXPECT_EQ(term.y, 19);
    EXPECT_EQ(term.x, 5);

    set_cursor(0x3D4, 5 * 80 + 20);
    platform_set_terminal_size(80, 25);
    resized(25);
    render();
    expect_screen();
    EXPECT_EQ(term.y, 5);
    EXPECT_EQ(term.x, 20);
}

// A window changed to the same size may still have moved what it shows: a terminal that
// reflows its lines moves them and the cursor. Everything is painted again.
TEST_F(PlatformVideo, AfterSigwinchEvenAtTheSameSizeEverythingIsPaintedAgain) {
    platform_init_headless();
    platform_set_window_size(80, 25);
    struct reset_size {
        ~reset_size() { platform_set_window_size(0, 0); }
    } reset;
    fill_menu();
    set_cursor(0x3D4, 0);
    render();
    EXPECT_EQ(render(), "");
    TermSim moved{25};
    moved.pen = term.pen;
    moved.y = 2;
    term = moved;
    std::raise(SIGWINCH);
    render();
    expect_screen();
    EXPECT_EQ(term.y, 0);
    EXPECT_EQ(term.x, 0);
    EXPECT_EQ(render(), "");
}

// A run of text through the last column leaves the cursor waiting to wrap (an 80-column
// terminal) or past it (a wider one): a move back must not count from column 80.
TEST_F(PlatformVideo, TextThroughTheLastColumnThenAMoveBack) {
    for (int width : {80, 100}) {
        SCOPED_TRACE(width);
        term = TermSim{25, width};
        fill_menu();
        set_cursor(0x3D4, 0);
        video_invalidate();
        render();
        put_text(9, 70, "abcdefghij", 0x07);
        set_cursor(0x3D4, 9 * 80 + 75);
        render();
        expect_screen();
        EXPECT_EQ(term.y, 9);
        EXPECT_EQ(term.x, 75);
    }
}

// Every stretch of blanks worth erasing is erased, not only the first of a row.
TEST_F(PlatformVideo, EachLongRunOfBlanksIsErased) {
    fill_menu();
    for (int c = 0; c < 80; ++c)
        put(10, c, 'x', 0x07);
    render();
    size_t before = term.glyphs_written;
    for (int c = 0; c < 80; ++c)
        put(10, c, ' ', 0x07);
    put_text(10, 0, "ab cd", 0x07);
    put_text(10, 35, "ef", 0x07);
    std::string out = render();
    expect_screen();
    EXPECT_LE(term.glyphs_written - before, 7u) << out;
}

// Blanks between words of changed text: a run too short to be worth erasing goes out
// as blanks within the text, a longer one is erased, a run of another colour's blanks
// (the same on the screen) or one that reaches the row's end is weighed as ever.
TEST_F(PlatformVideo, BlanksBetweenWordsGoOutAsBlanksUnlessErasingIsShorter) {
    struct Case {
        int blanks;
        uint8_t blank_attr;
        bool to_row_end;
        const char* sent; // what the row's change sends, after the move to its start
    };
    const Case cases[] = {
        {1, 0x07, false, "ab cd"},
        {3, 0x07, false, "ab   cd"},
        {9, 0x07, false, "ab         cd"},
        {10, 0x07, false, "ab\x1b[10X\x1b[10Ccd"},
        {12, 0x07, false, "ab\x1b[12X\x1b[12Ccd"},
        {3, 0x01, false, "ab   cd"},
        {5, 0x07, true, "ab\x1b[K"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.blanks << " blanks of " << int(k.blank_attr)
                                        << (k.to_row_end ? " to the end" : ""));
        fill_menu();
        for (int c = 0; c < 80; ++c)
            put(10, c, 'x', 0x07);
        video_invalidate();
        render();
        int end = k.to_row_end ? 80 - 2 - k.blanks : 0;
        for (int c = 0; c < end; ++c)
            put(10, c, ' ', 0x07);
        put_text(10, end, "ab", 0x07);
        for (int b = 0; b < k.blanks; ++b)
            put(10, end + 2 + b, ' ', k.blank_attr);
        if (!k.to_row_end) put_text(10, 2 + k.blanks, "cd", 0x07);
        set_cursor(0x3D4, 24 * 80 + 79);
        std::string out = render();
        expect_screen();
        EXPECT_NE(out.find(k.sent), std::string::npos) << testing::PrintToString(out);
    }
}

// A change of colours goes out as the shorter of the changes alone and a full setting
// from SGR 0, and only when the colours do change.
TEST_F(PlatformVideo, AColourChangeTakesTheShorterSequence) {
    struct Case {
        uint8_t mode, from, to;
        const char* sent; // before the glyph
    };
    const Case cases[] = {
        {0x29, 0x07, 0x07, ""},
        {0x29, 0x07, 0x0F, "\x1b[1m"},
        {0x29, 0x0F, 0x07, "\x1b[22m"},
        {0x29, 0x07, 0x87, "\x1b[5m"},
        {0x29, 0x07, 0x1E, "\x1b[1;33;44m"},
        {0x29, 0x1F, 0x70, "\x1b[0;30;47m"},
        {0x09, 0x07, 0xC2, "\x1b[32;101m"}, // blink off: a bright background
        {0x09, 0x0F, 0xF0, "\x1b[0;30;107m"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << int(k.mode) << ", " << int(k.from) << " to " << int(k.to));
        outportb(0x3D8, k.mode);
        for (int i = 0; i < 80 * 25; ++i)
            put(i / 80, i % 80, ' ', 0x07);
        video_invalidate();
        render();
        put(5, 10, 'A', k.from);
        set_cursor(0x3D4, 5 * 80 + 11);
        render();
        put(5, 11, 'B', k.to);
        set_cursor(0x3D4, 5 * 80 + 12);
        EXPECT_EQ(render(), std::string(k.sent) + "B");
        expect_screen(k.mode);
    }
}

TEST_F(PlatformVideo, ControlBytesShowAsGlyphs) {
    for (int c = 0; c < 256; ++c)
        put(c / 80, c % 80, static_cast<uint8_t>(c), 0x07);
    put(10, 0, 0x1B, 0x07);
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "not UTF-8");
        platform_set_utf8(utf8);
        term = TermSim{25};
        video_invalidate();
        std::string out = render();
        expect_screen();
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '\x1b') {
                ASSERT_EQ(out.at(i + 1), '[') << "raw ESC at " << i;
            }
        }
        EXPECT_EQ(term.at(10, 0).glyph, utf8 ? "\u2190" : "?");
        EXPECT_EQ(term.at(0, 0).glyph, " ");
    }
}

TEST_F(PlatformVideo, ColourBlinkBitAndBlackAndWhite) {
    struct Case {
        uint8_t mode, attr;
        Want want;
    };
    const Case cases[] = {
        {0x29, 0x07, {37, 40}},
        {0x29, 0x1E, {33, 44, true}},              // yellow on blue
        {0x29, 0x41, {34, 41}},                    // blue on red
        {0x29, 0x8F, {37, 40, true, false, true}}, // blink enabled
        {0x09, 0x8F, {37, 100, true}},             // blink off: bright background
        {0x09, 0xC2, {32, 101}},                   // bright red background
        {0x2D, 0x1E, {37, 47, true}},              // grey: any colour is white
        {0x2D, 0x70, {30, 47}},
        {0x2D, 0x08, {30, 40, true}},
        {0x0D, 0x94, {37, 107}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << " attr " << int(k.attr));
        outportb(0x3D8, k.mode);
        put_text(0, 0, "Ab", k.attr);
        render();
        EXPECT_TRUE(shows(term.at(0, 0), 'A', k.want));
        EXPECT_TRUE(shows(term.at(0, 1), 'b', k.want));
        ASSERT_TRUE(term.errors.empty());
    }
    outportb(0x3D8, 0x2D);
    fill_random(4);
    render();
    expect_screen(0x2D);
}

TEST_F(PlatformVideo, MonochromeAttributes) {
    struct Case {
        uint8_t attr;
        Want want;
    };
    const Case cases[] = {
        {0x07, {}},
        {0x0F, {37, 40, true}},
        {0x70, {37, 40, false, false, false, true}},
        {0x01, {37, 40, false, true}},
        {0x09, {37, 40, true, true}},
        {0x87, {37, 40, false, false, true}},
        {0xF0, {37, 40, false, false, true, true}},
        {0x00, {37, 40, false, false, false, false, true}},
        {0x08, {37, 40, false, false, false, false, true}},
        {0x80, {37, 40, false, false, false, false, true}},
        {0x88, {37, 40, false, false, false, false, true}},
        {0x02, {}},
        {0x0C, {37, 40, true}},
        {0x17, {}},
        {0x71, {}},
        {0x19, {37, 40, true}},
    };
    video_select(SEG_MONO);
    mem = video_memory(SEG_MONO);
    set_cursor(0x3B4, 3 * 80 + 7);
    set_cursor(0x3D4, 0);
    int col = 0;
    for (const Case& k : cases)
        put(1, col++, 'M', k.attr);
    render();
    ASSERT_TRUE(term.errors.empty()) << term.errors.front();
    col = 0;
    for (const Case& k : cases)
        EXPECT_TRUE(shows(term.at(1, col++), 'M', k.want)) << "attr " << int(k.attr);
    EXPECT_EQ(term.y, 3);
    EXPECT_EQ(term.x, 7);
}

TEST_F(PlatformVideo, BottomRightCellNeverScrolls) {
    for (int i = 0; i < 2000; ++i)
        put(i / 80, i % 80, static_cast<uint8_t>('A' + i % 26), 0x07);
    set_cursor(0x3D4, 0);
    render();
    expect_screen();
    put(24, 79, 'z', 0x0F);
    put(24, 78, 'y', 0x0F);
    render();
    expect_screen();
    EXPECT_EQ(term.at(24, 79).glyph, "z");
    EXPECT_EQ(term.at(0, 0).glyph, "A");
}

TEST_F(PlatformVideo, LastColumnLeavesTheCursorWhereEveryTerminalAgrees) {
    // After the last column an 80-column terminal waits to wrap and a wider one has
    // moved on: the next move must work for both.
    for (int width : {80, 100}) {
        SCOPED_TRACE(width);
        for (int back : {1, 5, 79}) {
            term = TermSim{25, width};
            fill_menu();
            set_cursor(0x3D4, 0);
            video_invalidate();
            render();
            put(9, 79, 'e', 0x07);
            put(10, 79 - back, 'n', 0x07);
            set_cursor(0x3D4, 9 * 80 + 79 - back);
            render();
            expect_screen();
            EXPECT_EQ(term.y, 9);
            EXPECT_EQ(term.x, 79 - back);
        }
    }
}

TEST_F(PlatformVideo, RefreshWritesToTheTerminalAndTouchWaitsAFrame) {
    platform_init_headless();
    platform_take_output();
    fill_menu();
    video_refresh();
    term.feed(platform_take_output());
    expect_screen();

    put(0, 0, 'T', 0x07);
    video_touch(); // straight after a refresh: too soon
    EXPECT_EQ(platform_take_output(), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    video_touch();
    term.feed(platform_take_output());
    expect_screen();

    video_select(0);
    put(0, 1, 'U', 0x07);
    video_refresh();
    EXPECT_EQ(platform_take_output(), "");
}

TEST_F(PlatformVideo, NothingShownWhileVideoIsDisabledOrInMode0) {
    fill_menu();
    render();
    outportb(0x3D8, 0x21);
    put(0, 0, 'Q', 0x07);
    EXPECT_EQ(render(), "");
    outportb(0x3D8, 0x29);
    render();
    expect_screen();

    video_select(0);
    EXPECT_EQ(video_selected(), 0);
    put(0, 1, 'R', 0x07);
    EXPECT_EQ(render(), "");
}

TEST_F(PlatformVideo, RowsSetTheScreenHeightAndCursorOffScreenHides) {
    video_set_rows(43);
    term = TermSim{43};
    fill_random(5);
    for (int i = 2000; i < 43 * 80; ++i)
        put(i / 80, i % 80, 'r', 0x1F);
    set_cursor(0x3D4, 42 * 80 + 79);
    render();
    expect_screen();
    EXPECT_EQ(term.y, 42);
    EXPECT_EQ(term.x, 79);
    EXPECT_TRUE(term.cursor_shown);
    set_cursor(0x3D4, 43 * 80);
    render();
    EXPECT_FALSE(term.cursor_shown);
}

// A terminal shorter than the screen shows a window of its height that holds the
// cursor's row: the top of the screen while the cursor is within it, else the rows down
// to the cursor's.
TEST_F(PlatformVideo, AShortTerminalShowsTheRowsDownToTheCursor) {
    struct reset_size {
        ~reset_size() { platform_set_terminal_size(0, 0); }
    } reset;
    platform_set_terminal_size(80, 20);
    term = TermSim{20};
    for (int r = 0; r < 25; ++r) {
        char text[16];
        std::snprintf(text, sizeof text, "row %02d", r);
        for (int c = 0; c < 80; ++c)
            put(r, c, ' ', 0x07);
        put_text(r, 0, text, 0x07);
    }
    struct step {
        int cursor_row, first_shown;
    };
    for (step s : {step{3, 0}, step{19, 0}, step{24, 5}, step{21, 2}, step{0, 0}, step{22, 3}}) {
        set_cursor(0x3D4, s.cursor_row * 80 + 8);
        render();
        ASSERT_TRUE(term.errors.empty()) << term.errors.front();
        for (int r = 0; r < 20; ++r) {
            char want[16];
            std::snprintf(want, sizeof want, "%02d", s.first_shown + r);
            EXPECT_EQ(term.at(r, 4).glyph + term.at(r, 5).glyph, want)
                << "cursor on row " << s.cursor_row << ", terminal row " << r;
        }
        EXPECT_TRUE(term.cursor_shown);
        EXPECT_EQ(term.y, s.cursor_row - s.first_shown);
        EXPECT_EQ(term.x, 8);
    }
    // A cursor placed off the screen hides and leaves the window where it was.
    set_cursor(0x3D4, 25 * 80);
    render();
    EXPECT_FALSE(term.cursor_shown);
    EXPECT_EQ(term.at(0, 5).glyph, "3");

    // The DOS console, which has the terminal's rows, takes over the rows shown.
    set_cursor(0x3D4, 24 * 80 + 10);
    render();
    video_select(0);
    EXPECT_EQ(dosscr().row, 19);
    EXPECT_EQ(dosscr().col, 10);
    EXPECT_EQ(dosscr().cells[4 * 2], '0');
    EXPECT_EQ(dosscr().cells[5 * 2], '5');
    EXPECT_EQ(dosscr().cells[(19 * 80 + 5) * 2], '4');
}

// ---- the DOS console's screen -------------------------------------------------------------

class PlatformVideoDosScreen : public PlatformVideo {
  protected:
    void SetUp() override {
        PlatformVideo::SetUp();
        video_select(0);
        platform_init_headless(); // a cleared console screen, output captured
    }
    static void write(const std::string& s) { con_write(s.data(), s.size()); }
    void expect_console_screen() {
        ASSERT_TRUE(term.errors.empty()) << term.errors.front();
        const dos_screen& d = dosscr();
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                const uint8_t* cell = d.cells + (r * 80 + c) * 2;
                ASSERT_TRUE(shows(term.at(r, c), cell[0], want_console(cell[1])))
                    << "at row " << r << " column " << c;
            }
    }
};

// After a stop the terminal holds nothing of the screen: it is painted from the
// shadow, with the cursor and the attribute in force as the console left them.
TEST_F(PlatformVideoDosScreen, PaintedAgainFromItsShadow) {
    write("\x1b[H\x1b[2J\x1b[1;37;40mA\x1b[0;37;40mdd disks\r\n");
    write("\x1b[0;30;47m Status \x1b[0;33;44m\x1b[K\x1b[5;1H\x1b[1;5;31;40mblink");
    write("\x1b[0;37;40m\x1b[12;53H\x1b[0;30;47m");
    std::string out;
    video_paint_dos_screen(out);
    term.feed(out);
    expect_console_screen();
    EXPECT_TRUE(term.at(1, 30).bg == 44); // the erase in the attribute then in force
    EXPECT_EQ(term.y, 11);
    EXPECT_EQ(term.x, 52);
    EXPECT_TRUE(term.cursor_shown);
    EXPECT_EQ(term.pen.fg, 30); // the console goes on in black on white
    EXPECT_EQ(term.pen.bg, 47);

    // A row written to its last column: the terminal waits to wrap again.
    write("\x1b[0;37;40m\x1b[20;1H" + std::string(80, 'w'));
    term = TermSim{25};
    out.clear();
    video_paint_dos_screen(out);
    term.feed(out);
    expect_console_screen();
    EXPECT_EQ(term.y, 19);
    EXPECT_EQ(term.x, 79);
    EXPECT_TRUE(term.wrap_pending);
}

// A change of mode keeps the screen: the buffer taking over gets the cells and the
// cursor, and the terminal shows them the new way.
TEST_F(PlatformVideoDosScreen, AChangeOfModeKeepsTheScreen) {
    video_select(SEG_COLOR);
    fill_menu();
    set_cursor(0x3D4, 11 * 80 + 52);
    render();
    expect_screen();

    video_select(0); // colour to the DOS console
    EXPECT_EQ(std::memcmp(dosscr().cells, mem, 80 * 25 * 2), 0);
    EXPECT_EQ(dosscr().row, 11);
    EXPECT_EQ(dosscr().col, 52);
    EXPECT_EQ(platform_take_output(), ""); // painted before the console's next byte
    write("!");
    term.feed(platform_take_output());
    expect_console_screen();
    EXPECT_EQ(term.at(11, 52).glyph, "!");

    // A clear as the first thing after the change paints nothing of the old screen.
    video_select(SEG_COLOR);
    video_select(0);
    write("\x1b[0;30;47m");
    platform_take_output();
    video_select(SEG_COLOR);
    video_select(0);
    write("\x1b[H\x1b[2J");
    EXPECT_EQ(platform_take_output(), "\x1b[0;30;47m\x1b[H\x1b[2J");
    EXPECT_EQ(dosscr().cells[1], 0x70);
    write("\x1b[12;54H!");
    platform_take_output();

    video_select(SEG_MONO); // the DOS console to monochrome
    uint8_t* mono = video_memory(SEG_MONO);
    EXPECT_EQ(std::memcmp(mono, dosscr().cells, 80 * VIDEO_MAX_ROWS * 2), 0);
    outportb(0x3B4, 15);
    EXPECT_EQ(inportb(0x3B5), (11 * 80 + 54) & 0xFF);
    EXPECT_EQ(platform_take_output(), ""); // the renderer paints at its next refresh

    mono[0] = 'M';
    video_select(SEG_COLOR); // monochrome to colour
    EXPECT_EQ(std::memcmp(mem, mono, 80 * VIDEO_MAX_ROWS * 2), 0);
    term = TermSim{25};
    render();
    expect_screen();
    EXPECT_EQ(term.at(0, 0).glyph, "M");
}

} // namespace
