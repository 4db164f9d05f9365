// The terminal's character set built from a codeset, and the shadow of the DOS
// console's screen that follows the console's bytes as ANSI.SYS would.
#include "platform/dos.h"
#include "platform/terminal/dosscreen.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/term.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

namespace {

// ---- the character set ---------------------------------------------------------------------

class Charset : public ::testing::Test {
  protected:
    void TearDown() override { charset_select(nullptr); }
};

TEST_F(Charset, Latin1HasItsLettersAndStandInsForTheRest) {
    charset_select("ISO-8859-1");
    EXPECT_FALSE(charset_utf8());
    struct {
        uint8_t cp437;
        const char* shown;
    } cases[] = {
        {0xE1, "\xDF"}, // sharp s
        {0x82, "\xE9"}, // e acute
        {0x8E, "\xC4"}, // A diaeresis
        {0xA0, "\xE1"}, // a acute
        {0xF8, "\xB0"}, // degree sign
        {0xFF, "\xA0"}, // no-break space
        {0xC9, "+"},    // box drawing: corners, lines
        {0xCD, "-"},    {0xC4, "-"}, {0xBA, "|"},    {0xB3, "|"},
        {0xC5, "+"},    {0xB0, "#"},                 // shades and blocks
        {0xB2, "#"},    {0xDB, "#"}, {0x80, "\xC7"}, // C cedilla: a C1 byte in CP437, a letter in
                                                     // Latin-1
        {0xE2, "G"},                                 // Gamma: no Latin-1 character, a look-alike
        {0x1B, "?"},                                 // the glyph of a control byte
        {0x00, " "},    {'A', "A"},
    };
    for (auto& c : cases)
        EXPECT_STREQ(charset_glyph(c.cp437), c.shown) << int(c.cp437);

    const int16_t* keys = charset_keys();
    EXPECT_EQ(keys[0xDF - 0x80], 0xE1);             // sharp s
    EXPECT_EQ(keys[0xE9 - 0x80], 0x82);             // e acute
    EXPECT_EQ(keys[0xE1 - 0x80], 0xA0);             // a acute
    EXPECT_EQ(keys[0xA4 - 0x80], CHARSET_KEY_DROP); // currency sign: CP437 has none
    EXPECT_EQ(keys[0x85 - 0x80], CHARSET_KEY_DROP); // a C1 control
}

TEST_F(Charset, AsciiAndUnknownCodesetsGetStandInsAndTakeBytesAsTheyAre) {
    for (const char* codeset : {"ANSI_X3.4-1968", "NO-SUCH-CODESET", ""}) {
        SCOPED_TRACE(codeset);
        charset_select(codeset);
        EXPECT_STREQ(charset_glyph(0xE1), "B");
        EXPECT_STREQ(charset_glyph(0x82), "e");
        EXPECT_STREQ(charset_glyph(0x99), "O");
        EXPECT_STREQ(charset_glyph(0xBB), "+");
        EXPECT_STREQ(charset_glyph(0xCD), "-");
        EXPECT_STREQ(charset_glyph(0xB1), "#");
        EXPECT_STREQ(charset_glyph(0x03), "?");
        for (int b = 0x80; b < 0x100; ++b)
            EXPECT_EQ(charset_keys()[b - 0x80], CHARSET_KEY_RAW) << b;
    }
}

TEST_F(Charset, Utf8GivesTheGlyphs) {
    charset_select("UTF-8");
    EXPECT_TRUE(charset_utf8());
    EXPECT_STREQ(charset_glyph(0xE1), "\xC3\x9F");
    EXPECT_STREQ(charset_glyph(0xC9), "\xE2\x95\x94");
    EXPECT_STREQ(charset_glyph(0x01), "\xE2\x98\xBA");
}

// Whatever the codeset, a glyph is never empty and never a byte a terminal acts on.
TEST_F(Charset, NoCodesetLetsAControlThrough) {
    for (const char* codeset : {"ISO-8859-1", "ISO-8859-15", "KOI8-R", "CP1252", "EUC-JP", "IBM437",
                                "ANSI_X3.4-1968", "UTF-8"}) {
        SCOPED_TRACE(codeset);
        charset_select(codeset);
        for (int c = 0; c < 256; ++c) {
            const char* g = charset_glyph(static_cast<uint8_t>(c));
            ASSERT_GT(std::strlen(g), 0u) << c;
            for (const char* p = g; *p; ++p) {
                auto b = static_cast<uint8_t>(*p);
                EXPECT_FALSE(b < 0x20 || b == 0x7F) << c;
                if (!charset_utf8()) {
                    EXPECT_FALSE(b >= 0x80 && b < 0xA0) << c;
                }
            }
        }
    }
}

// The key decoder takes a Latin-1 terminal's bytes through the table.
TEST_F(Charset, TypedLatin1BytesArriveAsCp437) {
    charset_select("ISO-8859-1");
    key_decoder d;
    d.high_keys = charset_keys();
    std::deque<pc_key> out;
    keys_decode(d, "\xDF\xA4x\xE9", true, out);
    EXPECT_EQ(out, (std::deque<pc_key>{0xE1, 'x', 0x82}));
}

// ---- the shadow of the DOS console ---------------------------------------------------------

class DosScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        video_set_rows(25);
    }
    void TearDown() override { platform_init_headless(); }

    static std::string write(const std::string& s) {
        con_write(s.data(), s.size());
        return platform_take_output();
    }
    static uint8_t ch(int row, int col) { return dosscr().cells[(row * 80 + col) * 2]; }
    static uint8_t attr(int row, int col) { return dosscr().cells[(row * 80 + col) * 2 + 1]; }
    static std::string text(int row, int col, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(ch(row, col + i));
        return s;
    }
    static void expect_blank_row(int row, uint8_t a) {
        for (int c = 0; c < 80; ++c) {
            ASSERT_EQ(ch(row, c), ' ') << "row " << row << " col " << c;
            ASSERT_EQ(attr(row, c), a) << "row " << row << " col " << c;
        }
    }
};

TEST_F(DosScreen, StartsClearedInWhiteOnBlack) {
    for (int r = 0; r < 25; ++r)
        expect_blank_row(r, 0x07);
    EXPECT_EQ(dosscr().row, 0);
    EXPECT_EQ(dosscr().col, 0);
    EXPECT_EQ(dosscr().attr, 0x07);
}

TEST_F(DosScreen, TextTakesTheAttributeInForce) {
    struct {
        const char* sgr;
        uint8_t attr;
    } cases[] = {
        {"\x1b[0;37;40m", 0x07}, {"\x1b[1;37;40m", 0x0F},   {"\x1b[0;30;47m", 0x70},
        {"\x1b[5;33;44m", 0x96}, {"\x1b[1;5;31;42m", 0xAC}, {"\x1b[0m", 0x07},
        {"\x1b[m", 0x07},        {"\x1b[0;36;45m", 0x53},
    };
    for (auto& c : cases) {
        write(std::string("\x1b[3;5H") + c.sgr + "Ab");
        EXPECT_EQ(text(2, 4, 2), "Ab") << c.sgr + 1;
        EXPECT_EQ(attr(2, 4), c.attr) << c.sgr + 1;
        EXPECT_EQ(attr(2, 5), c.attr) << c.sgr + 1;
    }
    // Data written through DOS 06h takes it too, and a control byte is a character.
    write("\x1b[0;30;47m");
    dos_conout(0x1B);
    dos_conout('[');
    EXPECT_EQ(ch(2, 6), 0x1B);
    EXPECT_EQ(attr(2, 6), 0x70);
    EXPECT_EQ(dosscr().attr, 0x70);
}

// A setting that changes one thing depends on the attribute before it, however often the
// same bytes come, and more kinds of them than are kept worked out.
TEST_F(DosScreen, ARelativeSettingFollowsTheAttributeBeforeItEachTime) {
    const char* bases[] = {"\x1b[0;37;40m", "\x1b[0;1;37;40m", "\x1b[0;30;47m", "\x1b[0;33;44m"};
    const char* changes[] = {"\x1b[1m", "\x1b[22m", "\x1b[34m", "\x1b[5m"};
    const uint8_t want[4][4] = {
        // bold on, bold off, blue, blink
        {0x0F, 0x07, 0x01, 0x87}, // white on black
        {0x0F, 0x07, 0x09, 0x8F}, // bright white on black
        {0x78, 0x70, 0x71, 0xF0}, // black on white
        {0x1E, 0x16, 0x11, 0x96}, // yellow on blue
    };
    // Each change after every base in turn, then each base with every change in turn: the
    // same bytes again after another attribute, and after others have come between.
    for (int round = 0; round < 2; ++round)
        for (int outer = 0; outer < 4; ++outer)
            for (int inner = 0; inner < 4; ++inner) {
                int b = round == 0 ? inner : outer, c = round == 0 ? outer : inner;
                write(std::string("\x1b[4;1H") + bases[b] + changes[c] + "x");
                ASSERT_EQ(attr(3, 0), want[b][c]) << bases[b] + 1 << " then " << changes[c] + 1;
                ASSERT_EQ(dosscr().attr, want[b][c]);
            }
}

TEST_F(DosScreen, ClearsAndErasesFillWithTheAttributeInForce) {
    write("\x1b[1;1Hfirst row\x1b[10;20Hmiddle");
    write("\x1b[0;37;44m\x1b[10;23H\x1b[K"); // erase to the end of the row
    EXPECT_EQ(text(9, 19, 3), "mid");
    EXPECT_EQ(attr(9, 19), 0x07);
    for (int c = 22; c < 80; ++c) {
        ASSERT_EQ(ch(9, c), ' ');
        ASSERT_EQ(attr(9, c), 0x17);
    }
    EXPECT_EQ(dosscr().col, 22); // the cursor stays

    EXPECT_EQ(write("\x1b[0;30;47m\x1b[H\x1b[2J"), "\x1b[0;30;47m\x1b[H\x1b[2J");
    for (int r = 0; r < 25; ++r)
        expect_blank_row(r, 0x70);

    // The display-mode set: ANSI.SYS's white on black and a cleared screen.
    write("\x1b[5;5Hx");
    EXPECT_EQ(write("\x1b[=3h"), "\x1b[0;37;40m\x1b[2J");
    for (int r = 0; r < 25; ++r)
        expect_blank_row(r, 0x07);
    EXPECT_EQ(dosscr().attr, 0x07);
}

TEST_F(DosScreen, ALineFeedOnTheBottomRowScrollsAndErasesTheNewRow) {
    write("\x1b[1;1Htop\x1b[2;1Hsecond\x1b[25;1Hbottom\x1b[0;37;41m");
    EXPECT_EQ(write("\n"), "\r\n\x1b[K");
    EXPECT_EQ(text(0, 0, 6), "second");
    EXPECT_EQ(text(23, 0, 6), "bottom");
    expect_blank_row(24, 0x47);
    EXPECT_EQ(dosscr().row, 24);
    EXPECT_EQ(dosscr().col, 0);
    // Anywhere else a line feed only moves the cursor down.
    write("\x1b[3;7H");
    EXPECT_EQ(write("\n"), "\r\n");
    EXPECT_EQ(dosscr().row, 3);
    dos_conctl('\n');
    EXPECT_EQ(platform_take_output(), "\r\n");
    EXPECT_EQ(dosscr().row, 4);
}

TEST_F(DosScreen, TheLastColumnWrapsOnTheNextCharacter) {
    write("\x1b[25;1H" + std::string(80, 'x'));
    EXPECT_EQ(dosscr().row, 24);
    EXPECT_EQ(dosscr().col, 80); // waiting to wrap, as a terminal does
    EXPECT_EQ(text(0, 0, 1), " ");
    write("y"); // the terminal wraps and scrolls by itself
    EXPECT_EQ(text(23, 0, 80), std::string(80, 'x'));
    EXPECT_EQ(ch(24, 0), 'y');
    EXPECT_EQ(dosscr().col, 1);

    write("\x1b[5;1H" + std::string(80, 'z') + "\b");
    EXPECT_EQ(dosscr().row, 4);
    EXPECT_EQ(dosscr().col, 78);
    write("\r");
    EXPECT_EQ(dosscr().col, 0);
}

TEST_F(DosScreen, CursorMovesStayOnTheScreen) {
    struct {
        const char* seq;
        int row, col;
    } cases[] = {
        {"\x1b[10;20H", 9, 19}, {"\x1b[H", 0, 0},       {"\x1b[99;99H", 24, 79},
        {"\x1b[;5H", 0, 4},     {"\x1b[10;20f", 9, 19}, {"\x1b[3A", 6, 19},
        {"\x1b[B", 7, 19},      {"\x1b[90C", 7, 79},    {"\x1b[100D", 7, 0},
    };
    for (auto& c : cases) {
        write(c.seq);
        EXPECT_EQ(dosscr().row, c.row) << c.seq + 1;
        EXPECT_EQ(dosscr().col, c.col) << c.seq + 1;
    }
}

// A sequence cut between two writes is followed whole, and goes out once.
TEST_F(DosScreen, SequencesSplitAcrossWrites) {
    const std::string seq = "\x1b[0;30;47m\x1b[7;9HZ";
    for (size_t cut = 1; cut < seq.size(); ++cut) {
        platform_init_headless();
        std::string out = write(seq.substr(0, cut));
        out += write(seq.substr(cut));
        EXPECT_EQ(out, seq) << cut;
        EXPECT_EQ(ch(6, 8), 'Z') << cut;
        EXPECT_EQ(attr(6, 8), 0x70) << cut;
    }
}

// What the console does not draw with passes to the terminal and leaves the screen.
TEST_F(DosScreen, OtherSequencesPassUntouched) {
    write("\x1b[3;3Hab");
    for (const char* seq : {"\x1b[?25l", "\x1b[=3l", "\x1b[2 q",
                            "\x1b"
                            "7",
                            "\x1b[4h"}) {
        EXPECT_EQ(write(seq), seq);
        EXPECT_EQ(dosscr().row, 2);
        EXPECT_EQ(dosscr().col, 4);
        EXPECT_EQ(dosscr().attr, 0x07);
    }
    EXPECT_EQ(text(2, 2, 2), "ab");
}

} // namespace
