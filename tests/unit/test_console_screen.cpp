// Screen output: the exact mode-0 byte stream, output to the stream, and the cells the
// direct-video modes leave in video memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config/config.h"
#include "console/console.h"
#include "platform/dos.h"
#include "platform/terminal/video.h"

namespace {

std::string file_text(FILE* f) {
    // The stream was last written to, so it has to be flushed and repositioned before it may be
    // read.
    std::fflush(f);
    std::rewind(f);
    std::string s;
    // c is an int so that a byte of 0xFF stays distinct from EOF.
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += static_cast<char>(c);
    return s;
}

// In mode 0 the output is a stream of bytes, so these tests compare it exactly.
// platform_take_output also empties what it returns, which means each check sees just the bytes
// written since the one before.
class ConsoleScreenMode0 : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        config_program_defaults();
        config_info.color = 0;
        config_info.snow_check = 0;
        config_info.raw_mode = 0;
        console_chars_to_stream = false;
        outstream = dos_stdout();
        // The attribute globals are derived from config_info, so this must follow the settings
        // above. TearDown repeats the same order.
        setcolours(0);
        dos_flushkbd();
        platform_take_output();
    }
    void TearDown() override {
        if (file != nullptr) std::fclose(file);
        // outstream may still point at the file just closed, so it is redirected before anything
        // can write to it.
        outstream = dos_stdout();
        console_chars_to_stream = false;
        config_program_defaults();
        setcolours(0);
        dos_flushkbd();
    }
    // Points outstream at a scratch file.
    void to_file() {
        file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        outstream = file;
    }
    FILE* file = nullptr;
};

TEST_F(ConsoleScreenMode0, SelattrWritesBlinkAsSgr5) {
    struct Case {
        uint16_t style;
        const char* expected;
    };
    // Style is a pair of bits: 1 gives bold and 2 gives blink, so 3 sends both codes, 1;5.
    const Case cases[] = {
        {0, "\x1b[0;37;40m"}, {1, "\x1b[1;37;40m"}, {2, "\x1b[5;37;40m"}, {3, "\x1b[1;5;37;40m"}};
    for (const Case& c : cases) {
        config_info.color_style[2] = c.style;
        config_info.color_fg[2] = 7;
        config_info.color_bg[2] = 0;
        selattr(2);
        EXPECT_EQ(platform_take_output(), c.expected) << "style " << c.style;
    }
    // Colour numbers go into the sequence as they are: 3 on 4 becomes 33;44. The attribute byte
    // built by attrof numbers the colours differently.
    config_info.color_style[0] = 0;
    config_info.color_fg[0] = 3;
    config_info.color_bg[0] = 4;
    selattr(0);
    EXPECT_EQ(platform_take_output(), "\x1b[0;33;44m");
}

TEST_F(ConsoleScreenMode0, PutchrhiFramesTheCharacterInHighlightAndNormal) {
    putchrhi('A');
    EXPECT_EQ(platform_take_output(), "\x1b[1;37;40mA\x1b[0;37;40m");
    // With other styles in place, the second call shows that both sequences are built from the
    // current settings, and that the closing one is item 0 with its own blink.
    config_info.color_style[1] = 3;
    config_info.color_style[0] = 2;
    putchrhi('B');
    EXPECT_EQ(platform_take_output(), "\x1b[1;5;37;40mB\x1b[5;37;40m");
}

TEST_F(ConsoleScreenMode0, PuttextMarkupOnScreenAndUnchangedToStream) {
    // On the screen a form feed turns the highlight on and a tab turns it off, and neither is
    // printed. Sent to the stream, the same two bytes are ordinary data and stay in the text.
    puttext("\fA\tdd\nx", 1);
    EXPECT_EQ(platform_take_output(), "\x1b[1;37;40mA\x1b[0;37;40mdd\r\nx");
    to_file();
    puttext("\fA\tdd", 0);
    EXPECT_EQ(file_text(file), "\fA\tdd");
    EXPECT_EQ(platform_take_output(), "");
}

TEST_F(ConsoleScreenMode0, ControlBytesInDataNeverReachTheTerminalRaw) {
    puttext("A\x1b[2JB", 1);
    putfield(4, "\x1b\x07x", 1);
    putchr(0x1b, 1);
    // Only the absence of raw bytes is checked, as the glyphs shown in their place depend on the
    // character set.
    std::string out = platform_take_output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
}

TEST_F(ConsoleScreenMode0, PutfieldCutsAndPads) {
    struct Case {
        int width;
        const char* text;
        const char* expected;
    };
    // Eleven characters in a width of 12 get one blank, and thirteen lose the last. Width 0 writes
    // nothing, while an empty text still fills its width.
    const Case cases[] = {{12, "ABCDEFGHIJK", "ABCDEFGHIJK "},
                          {12, "ABCDEFGHIJKLM", "ABCDEFGHIJKL"},
                          {0, "ABC", ""},
                          {5, "", "     "}};
    for (const Case& c : cases) {
        putfield(c.width, c.text, 1);
        EXPECT_EQ(platform_take_output(), c.expected) << c.width << " " << c.text;
    }
    to_file();
    for (const Case& c : cases)
        putfield(c.width, c.text, 0);
    EXPECT_EQ(file_text(file), "ABCDEFGHIJK ABCDEFGHIJKL     ");
}

TEST_F(ConsoleScreenMode0, PutfieldhiHighlightsOnlyTheText) {
    putfieldhi(5, "AB");
    // The normal attribute is restored before the padding, so the three blanks are not
    // highlighted.
    EXPECT_EQ(platform_take_output(), "\x1b[1;37;40mAB\x1b[0;37;40m   ");
}

TEST_F(ConsoleScreenMode0, PutspacesForwardAndBack) {
    putspaces(3, 1);
    EXPECT_EQ(platform_take_output(), "   ");
    putspaces(-2, 1);
    EXPECT_EQ(platform_take_output(), "\b\b");
    to_file();
    // A negative count moves back on the screen, but going to the stream it writes nothing. Only
    // the two blanks of the next call reach the file.
    putspaces(-2, 0);
    putspaces(2, 0);
    EXPECT_EQ(file_text(file), "  ");
}

TEST_F(ConsoleScreenMode0, ClearingAndCursorSequences) {
    menushown = outputshown = 1;
    clearscreen(1);
    EXPECT_EQ(platform_take_output(), "\x1b[H\x1b[2J");
    EXPECT_EQ(menushown, 0);
    EXPECT_EQ(outputshown, 0);
    cleareol(1);
    EXPECT_EQ(platform_take_output(), "\x1b[K");
    // Column comes first and both count from 0, while the terminal wants the row first and counts
    // from 1: (4, 2) becomes 3;5.
    moveto(4, 2, 1);
    EXPECT_EQ(platform_take_output(), "\x1b[3;5H");
    menushown = 1;
    // With the screen argument at 0 these calls do nothing at all, so menushown must keep its 1.
    clearscreen(0);
    cleareol(0);
    moveto(1, 1, 0);
    EXPECT_EQ(platform_take_output(), "");
    EXPECT_EQ(menushown, 1);
}

TEST_F(ConsoleScreenMode0, ClearrowsStopsAtTheBottomRow) {
    // Rows 23 and 24 are the last two of 25, so the request for row 30 stops there. The cursor
    // ends on the first cleared row, not the last.
    clearrows(23, 30);
    EXPECT_EQ(platform_take_output(), "\x1b[24;1H\x1b[K\x1b[25;1H\x1b[K\x1b[24;1H");
}

// Listings page by the rows of a terminal that shows fewer than screen_lines; a size
// that cannot be known, a taller terminal or one of a few rows page as the screen does.
TEST_F(ConsoleScreenMode0, ListingRowsFollowAShorterTerminal) {
    struct case_ {
        int screen_lines, terminal_rows, listing;
    };
    // The smaller of the two heights counts: 24 rows give 24, and 50 are held to the screen's 25.
    // Zero rows means unknown and gives 25, while a terminal of 2 rows gives 5.
    for (case_ c : {case_{25, 0, 25}, case_{25, 24, 24}, case_{25, 20, 20}, case_{25, 50, 25},
                    case_{43, 30, 30}, case_{25, 2, 5}}) {
        config_info.screen_lines = static_cast<uint16_t>(c.screen_lines);
        platform_set_terminal_size(80, c.terminal_rows);
        EXPECT_EQ(listing_rows(), c.listing)
            << c.screen_lines << " lines on " << c.terminal_rows << " rows";
        EXPECT_EQ(bottom_row(), c.screen_lines - 1); // the screen keeps its rows
    }
    platform_set_terminal_size(0, 0);
}

TEST_F(ConsoleScreenMode0, NewlineBeepAndLinestart) {
    newline(1);
    beep();
    linestart();
    EXPECT_EQ(platform_take_output(), "\r\n\a\r");
    to_file();
    putline("ab", 0);
    // A line ends in carriage return and line feed on the screen, but in a single \n in the
    // stream.
    EXPECT_EQ(file_text(file), "ab\n");
}

TEST_F(ConsoleScreenMode0, PutlongAndPutintPadToTheWidth) {
    char* saved = msgbuf;
    msgbuf = nullptr; // before the start-up step has allocated it
    // The result is the length of the number without its padding, so -42 in a width of 6 returns
    // 3. A number wider than its field is written whole, as 12345 in a width of 3 shows.
    EXPECT_EQ(putlong(-42, 6, 1), 3);
    EXPECT_EQ(platform_take_output(), "   -42");
    EXPECT_EQ(putint(12345, 3, 1), 5);
    EXPECT_EQ(platform_take_output(), "12345");
    EXPECT_EQ(putlong(2000000000, 0, 1), 10);
    EXPECT_EQ(platform_take_output(), "2000000000");
    char buf[MSGBUF_SIZE] = {};
    msgbuf = buf;
    EXPECT_EQ(putint(-7, 4, 1), 2);
    EXPECT_EQ(platform_take_output(), "  -7");
    // Once msgbuf exists, the unpadded digits are left in it.
    EXPECT_STREQ(msgbuf, "-7");
    // buf ends with this function, so the global must not keep pointing at it.
    msgbuf = saved;
}

TEST_F(ConsoleScreenMode0, ShowmsgFlags) {
    const std::string hi = "\x1b[1;37;40m", lo = "\x1b[0;37;40m";
    const std::string key = hi + " - hit any key" + lo;
    struct Case {
        int flags;
        std::string expected;
        bool waits;
    };
    // The flags are bits. 1 puts the message on the bottom row, 2 drops the bell, 4 skips the wait
    // for a key and 8 drops the leading new line. A closing new line is written only after a wait
    // that was not on the bottom row.
    const Case cases[] = {
        {0, "\a\r\n" + hi + "Msg" + lo + "\x1b[K" + key + "\r\n", true},
        {1, "\a\x1b[25;1H" + hi + "Msg" + lo + "\x1b[K" + key, true},
        {2, "\r\n" + hi + "Msg" + lo + "\x1b[K" + key + "\r\n", true},
        {4, "\a\r\n" + hi + "Msg" + lo + "\x1b[K", false},
        {7, "\x1b[25;1H" + hi + "Msg" + lo + "\x1b[K", false},
        {8 | 4, "\a" + hi + "Msg" + lo + "\x1b[K", false},
        {9, "\a\x1b[25;1H" + hi + "Msg" + lo + "\x1b[K" + key, true},
    };
    for (const Case& c : cases) {
        platform_init_headless(); // no keys left from the case before
        // Two keys are fed so that the next one read tells whether the message took one: z if it
        // waited, k if it did not.
        platform_feed_input("kz");
        outputshown = 0;
        showmsg("Msg", c.flags);
        EXPECT_EQ(platform_take_output(), c.expected) << "flags " << c.flags;
        EXPECT_EQ(outputshown, 1);
        EXPECT_EQ(dos_conin(), c.waits ? 'z' : 'k') << "flags " << c.flags;
    }
}

TEST_F(ConsoleScreenMode0, ShowmsgTakesAWholeExtendedKey) {
    platform_feed_input("\x1bOPz"); // F1, then z
    showmsg("Msg", 2);
    // An extended key arrives as a zero and then its scan code. Had only the zero been taken, this
    // would read 0x3B.
    EXPECT_EQ(dos_conin(), 'z');
}

TEST_F(ConsoleScreenMode0, SetcoloursSendsTheDisplayModeOnlyWithTheFlag) {
    setcolours(0);
    EXPECT_EQ(platform_take_output(), "");
    // Terminals do not know the display-mode sequence: the console turns it into what
    // ANSI.SYS does, a reset of the attributes to white on black and a cleared screen.
    setcolours(1);
    EXPECT_EQ(platform_take_output(), "\x1b[0;37;40m\x1b[2J");
    config_info.color = 1;
    setcolours(1);
    EXPECT_EQ(platform_take_output(), "\x1b[0;37;40m\x1b[2J");
    // Mode 0 writes to no video buffer, yet the attribute globals are still computed from the
    // settings.
    EXPECT_EQ(video_selected(), 0);
    EXPECT_EQ(normattr, 0x07);
    EXPECT_EQ(curattr, 0x07);
    EXPECT_EQ(hiattr, 0x0F);
    EXPECT_EQ(statattr, 0x70);
    // A blank cell has its attribute in the high byte and the space, 0x20, in the low byte.
    EXPECT_EQ(blankcell, 0x0720);
}

TEST_F(ConsoleScreenMode0, AttrofMapsColoursAndStyles) {
    struct Case {
        uint16_t style, fg, bg;
        uint8_t expected;
    };
    // Settings number the colours as ANSI does, with red as 1 and blue as 4, while the attribute
    // byte has those two swapped. Style 2, 1 on 4 becomes blink 0x80, background 1 and foreground
    // 4, or 0x94. Style bit 1 adds 0x08.
    const Case cases[] = {{0, 7, 0, 0x07}, {1, 7, 0, 0x0F}, {0, 0, 7, 0x70}, {0, 0, 0, 0x00},
                          {2, 1, 4, 0x94}, {3, 1, 4, 0x9C}, {0, 3, 6, 0x36}, {1, 5, 2, 0x2D}};
    for (const Case& c : cases) {
        config_info.color_style[3] = c.style;
        config_info.color_fg[3] = c.fg;
        config_info.color_bg[3] = c.bg;
        EXPECT_EQ(attrof(3), c.expected) << c.style << "/" << c.fg << "/" << c.bg;
    }
}

TEST_F(ConsoleScreenMode0, CharsToStreamForStubgen) {
    to_file();
    // With this flag set, characters go to the stream even though the screen argument is 1. A
    // backspace is then written as a byte and a new line as a single \n.
    console_chars_to_stream = true;
    putchr('A', 1);
    putspaces(2, 1);
    putspaces(-1, 1);
    puttext("b\nc", 1);
    newline(1);
    EXPECT_EQ(file_text(file), "A  \bb\nc\n");
    EXPECT_EQ(platform_take_output(), "");
}

TEST_F(ConsoleScreenMode0, StubgenWaitingMessageEndsWithoutNewRow) {
    to_file();
    console_chars_to_stream = true;
    platform_feed_input("x");
    showmsg("Out of memory in getname", 2);
    putchr('Z', 1);
    // In the stream there are no attribute or erase sequences. The new line that flag 2 writes
    // after the wait on a screen is missing here too, so Z follows the message directly.
    EXPECT_EQ(file_text(file), "\nOut of memory in getname - hit any keyZ");
}

TEST_F(ConsoleScreenMode0, CriticalErrorTrap) {
    crit_vector before = dos_getcritvec();
    critflag = 1;
    trapcrit();
    EXPECT_EQ(critflag, 0);
    ASSERT_NE(dos_getcritvec(), nullptr);
    // The handler is called directly, standing in for a failing drive. Returning 0 and setting
    // critflag is how it reports the error to code that polls the flag.
    EXPECT_EQ(dos_getcritvec()(), 0); // ignore the error
    EXPECT_EQ(critflag, 1);
    untrapcrit();
    EXPECT_EQ(dos_getcritvec(), before);
}

TEST_F(ConsoleScreenMode0, SetrawFlipsTheRawBitOnlyWhenWanted) {
    uint16_t info = 0;
    // Without a console device there is no raw bit to observe.
    if (dos_ioctl_getinfo(1, &info) != 0) GTEST_SKIP() << "no console device information";
    const uint16_t original = info;
    config_info.raw_mode = 0;
    setraw(1);
    ASSERT_EQ(dos_ioctl_getinfo(1, &info), 0);
    EXPECT_EQ(info, original);
    config_info.raw_mode = 1;
    setraw(1);
    ASSERT_EQ(dos_ioctl_getinfo(1, &info), 0);
    EXPECT_EQ(info & 0x20, 0x20);
    setraw(0);
    // raw_mode is still 1 here, so it is the argument 0 that clears the bit.
    ASSERT_EQ(dos_ioctl_getinfo(1, &info), 0);
    EXPECT_EQ(info & 0x20, 0);
    EXPECT_EQ(platform_take_output(), "");
    // TearDown does not know about the device setting, so the test puts it back itself.
    dos_ioctl_setinfo(1, original);
}

// ---- direct video --------------------------------------------------------------------------

struct VideoMode {
    uint16_t mode, segment;
};

// The same tests run on the monochrome and the colour buffer. They read cells straight from video
// memory, and cursoroff is a byte offset into that memory, two for every column and 160 for every
// row.
class ConsoleScreenVideo : public ::testing::TestWithParam<VideoMode> {
  protected:
    void SetUp() override {
        platform_init_headless();
        config_program_defaults();
        config_info.color = 1;
        config_info.snow_check = 0;
        config_info.screen_mode = GetParam().mode;
        config_info.screen_segment = GetParam().segment;
        // setcolours has to come first: it selects the buffer and sets the attributes that
        // clearscreen then fills with.
        setcolours(0);
        clearscreen(1);
        dos_flushkbd();
    }
    void TearDown() override {
        config_program_defaults();
        config_info.snow_check = 0;
        setcolours(0);
        platform_take_output();
        dos_flushkbd();
    }
    uint8_t* mem() { return video_memory(GetParam().segment); }
    // The character is the first byte of a cell and the attribute the second, so row 1, column 3
    // has its character at offset 166.
    char ch(int row, int col) { return static_cast<char>(mem()[row * 160 + col * 2]); }
    uint8_t at(int row, int col) { return mem()[row * 160 + col * 2 + 1]; }
    std::string row_text(int row, int from = 0, int n = 80) {
        std::string s;
        for (int c = from; c < from + n; ++c)
            s += ch(row, c);
        return s;
    }
    static constexpr int bottom = 24;
};

TEST_P(ConsoleScreenVideo, PuttextMarkupAttributes) {
    puttext("\fA\tdd", 1);
    EXPECT_EQ(row_text(0, 0, 3), "Add");
    EXPECT_EQ(at(0, 0), hiattr);
    EXPECT_EQ(at(0, 1), normattr);
    EXPECT_EQ(at(0, 2), normattr);
    // Five bytes of text filled three cells, since the two markup bytes take none.
    EXPECT_EQ(cursoroff, 6);
    // The attribute in force at the start is curattr; markup does not carry over.
    selattr(2);
    puttext("x\fy\tz\f", 1);
    // The text before this ended with a form feed. w still gets statattr, because each puttext
    // starts again from curattr.
    puttext("w", 1);
    EXPECT_EQ(row_text(0, 3, 4), "xyzw");
    EXPECT_EQ(at(0, 3), statattr);
    EXPECT_EQ(at(0, 4), hiattr);
    EXPECT_EQ(at(0, 5), statattr);
    EXPECT_EQ(at(0, 6), statattr);
}

TEST_P(ConsoleScreenVideo, ControlCharactersAreStoredAsCells) {
    // Here the form feed and the tab are data, not markup: both puttexthi and putfield store them
    // as characters, and each fills a cell.
    puttexthi("\fa\tb\x1b");
    EXPECT_EQ(row_text(0, 0, 5), "\fa\tb\x1b");
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(at(0, c), hiattr);
    putfield(3, "\f\t", 1);
    EXPECT_EQ(row_text(0, 5, 3), "\f\t ");
}

TEST_P(ConsoleScreenVideo, ClearscreenUsesCurattr) {
    puttext("junk", 1);
    menushown = outputshown = 1;
    selattr(2);
    clearscreen(1);
    // With an attribute of 0x70 this makes 0x7020.
    EXPECT_EQ(blankcell, statattr * 256 + 0x20);
    EXPECT_EQ(cursoroff, 0);
    EXPECT_EQ(menushown, 0);
    EXPECT_EQ(outputshown, 0);
    for (int r : {0, 12, bottom})
        for (int c : {0, 79}) {
            EXPECT_EQ(ch(r, c), ' ');
            EXPECT_EQ(at(r, c), statattr);
        }
}

TEST_P(ConsoleScreenVideo, CleareolBlanksTheRestOfTheRowOnly) {
    for (int r = 3; r <= 4; ++r) {
        moveto(0, r, 1);
        puttext(std::string(80, 'X').c_str(), 1);
    }
    moveto(5, 3, 1);
    cleareol(1);
    // Erasing does not move the cursor, which stays at 3 * 160 + 5 * 2 = 490. Row 4 was filled as
    // well, to show that the blanks stop at the end of row 3.
    EXPECT_EQ(cursoroff, 3 * 160 + 10);
    EXPECT_EQ(row_text(3), std::string(5, 'X') + std::string(75, ' '));
    EXPECT_EQ(row_text(4), std::string(80, 'X'));
}

TEST_P(ConsoleScreenVideo, TextReachingTheEndScrollsExactlyOneRow) {
    moveto(0, 1, 1);
    puttext("row one", 1);
    moveto(0, bottom, 1);
    puttext("last", 1);
    moveto(75, bottom, 1);
    menushown = 1;
    // Five digits fill columns 75 to 79, the screen moves up one row, and the other five start the
    // new bottom row. The menu flag is cleared because the scroll has shifted what was shown.
    puttext("0123456789", 1);
    EXPECT_EQ(menushown, 0);
    EXPECT_EQ(row_text(0, 0, 7), "row one");
    EXPECT_EQ(row_text(1, 0, 7), std::string(7, ' '));
    EXPECT_EQ(row_text(bottom - 1, 0, 4), "last");
    EXPECT_EQ(row_text(bottom - 1, 75, 5), "01234");
    EXPECT_EQ(row_text(bottom, 0, 5), "56789");
    EXPECT_EQ(row_text(bottom, 5, 75), std::string(75, ' '));
    EXPECT_EQ(cursoroff, bottom * 160 + 10);
}

TEST_P(ConsoleScreenVideo, WritingTheLastCellScrolls) {
    moveto(76, bottom, 1);
    menushown = 1;
    puttext("abc", 1);
    EXPECT_EQ(menushown, 1);
    EXPECT_EQ(row_text(bottom, 76, 3), "abc");
    // Column 79 is the last cell. Filling it scrolls at once, without waiting for another
    // character, so the cursor is already at the start of the blank bottom row.
    putchr('d', 1);
    EXPECT_EQ(menushown, 0);
    EXPECT_EQ(row_text(bottom - 1, 76, 4), "abcd");
    EXPECT_EQ(cursoroff, bottom * 160);
}

TEST_P(ConsoleScreenVideo, NewlineOnTheBottomRowScrolls) {
    moveto(0, bottom, 1);
    puttext("bottom", 1);
    menushown = 1;
    // On the bottom row there is nowhere to move down to, so the contents go up and the cursor
    // offset stays at the start of that row.
    newline(1);
    EXPECT_EQ(cursoroff, bottom * 160);
    EXPECT_EQ(menushown, 0);
    EXPECT_EQ(row_text(bottom - 1, 0, 6), "bottom");
    EXPECT_EQ(row_text(bottom), std::string(80, ' '));
    // From the start of a row, newline still moves to the next one.
    moveto(0, 3, 1);
    menushown = 1;
    newline(1);
    EXPECT_EQ(cursoroff, 4 * 160);
    EXPECT_EQ(menushown, 1);
}

TEST_P(ConsoleScreenVideo, PutspacesBackLeavesTheCharacters) {
    puttext("ABC", 1);
    putspaces(-2, 1);
    // Moving back only changes the offset, from 6 to 2. x then replaces B, and the two forward
    // blanks really are written, which removes C.
    EXPECT_EQ(cursoroff, 2);
    EXPECT_EQ(row_text(0, 0, 3), "ABC");
    putchr('x', 1);
    EXPECT_EQ(row_text(0, 0, 3), "AxC");
    putspaces(2, 1);
    EXPECT_EQ(cursoroff, 8);
    EXPECT_EQ(row_text(0, 0, 4), "Ax  ");
}

TEST_P(ConsoleScreenVideo, FieldsCutPadAndAdvance) {
    putfield(12, "ABCDEFGHIJK", 1);
    // The offset advances by twice the width whatever the text's length, so 12 columns make 24
    // bytes and a width of 0 leaves it alone.
    EXPECT_EQ(cursoroff, 24);
    putfield(12, "ABCDEFGHIJKLM", 1);
    EXPECT_EQ(cursoroff, 48);
    putfield(0, "ABC", 1);
    EXPECT_EQ(cursoroff, 48);
    EXPECT_EQ(row_text(0, 0, 25), "ABCDEFGHIJK ABCDEFGHIJKL ");
    putfieldhi(4, "ab");
    EXPECT_EQ(row_text(0, 24, 4), "ab  ");
    EXPECT_EQ(at(0, 24), hiattr);
    EXPECT_EQ(at(0, 26), normattr);
}

TEST_P(ConsoleScreenVideo, SelattrOfAnOtherItemChangesNothing) {
    selattr(1);
    EXPECT_EQ(curattr, hiattr);
    // Item 3 is no text attribute, so selecting it leaves curattr as it was.
    selattr(3);
    EXPECT_EQ(curattr, hiattr);
    selattr(0);
    EXPECT_EQ(curattr, normattr);
}

TEST_P(ConsoleScreenVideo, SetcursorProgramsTheCrtController) {
    const uint16_t index_port = GetParam().mode == 1 ? 0x3B4 : 0x3D4;
    moveto(5, 20, 1);
    setcursor(1);
    // The controller counts cells, not bytes: row 20, column 5 is 1605, or 0x645. Register 14
    // holds the high byte, 6, and register 15 the low byte, 0x45.
    const unsigned pos = 20 * 80 + 5;
    outportb(index_port, 14);
    EXPECT_EQ(inportb(index_port + 1), pos >> 8);
    outportb(index_port, 15);
    EXPECT_EQ(inportb(index_port + 1), pos & 0xFF);
}

TEST_P(ConsoleScreenVideo, ShowmsgWithoutWaitLeavesTheCursorAfterTheMessage) {
    moveto(0, bottom, 1);
    // The row is filled with Z first, so that anything the message does not erase behind itself
    // would show.
    puttext(std::string(40, 'Z').c_str(), 1);
    moveto(0, 2, 1);
    showmsg("Saved", 7);
    EXPECT_EQ(row_text(bottom), "Saved" + std::string(75, ' '));
    EXPECT_EQ(at(bottom, 0), hiattr);
    EXPECT_EQ(cursoroff, bottom * 160 + 10);
    EXPECT_EQ(platform_take_output().find('\a'), std::string::npos);
}

TEST_P(ConsoleScreenVideo, SetcoloursSelectsTheBuffer) {
    EXPECT_EQ(video_selected(), GetParam().segment);
    if (GetParam().mode == 2) {
        // On the colour card the mode value depends on the colour setting: 0x29 with colour on and
        // 0x2D with it off, a difference of the single bit 0x04.
        EXPECT_EQ(video_on_value, 0x29);
        EXPECT_EQ(inportb(0x3D8), 0x29);
        EXPECT_EQ(inportb(0x3D9), 0x30);
        // Item 3's foreground is the border. Setting 4 becomes 1 through the same red and blue
        // swap as in attrof, which turns 0x30 into 0x31.
        config_info.color_fg[3] = 4; // a blue border
        setcolours(0);
        EXPECT_EQ(inportb(0x3D9), 0x31);
    }
    config_info.color = 0;
    setcolours(1);
    if (GetParam().mode == 2) {
        EXPECT_EQ(video_on_value, 0x2D);
    }
}

TEST_P(ConsoleScreenVideo, SnowAvoidanceGivesTheSameCells) {
    config_info.snow_check = 1;
    clearscreen(1);
    moveto(0, bottom, 1);
    puttext("\fS\tnow", 1);
    putspaces(2, 1);
    putchrhi('!');
    newline(1);
    // The closing newline scrolled the screen, so the text written on the bottom row is now one
    // row up.
    EXPECT_EQ(row_text(bottom - 1, 0, 7), "Snow  !");
    EXPECT_EQ(at(bottom - 1, 0), hiattr);
    EXPECT_EQ(at(bottom - 1, 6), hiattr);
    if (GetParam().mode == 2) {
        EXPECT_EQ(inportb(0x3D8), video_on_value); // the display is on again
    }
}

// Without snow to wait for, runs of text go into video memory in one loop: the cells, the
// cursor and the scrolling must be those of the cell-by-cell path snow avoidance takes.
TEST_P(ConsoleScreenVideo, TextRunsGiveTheCellsOfTheCellByCellPath) {
    struct step {
        int col, row;
        const char* text;
        int width; // 0: puttext with markup, else putfield of this width
    };
    const std::string full_row(80, 'R');
    // The steps aim at the edges of a run: a text that ends exactly at column 79, one that crosses
    // the bottom right corner, one that fills just the last cell, and fields that are padded or
    // cut.
    const step steps[] = {
        {0, 0, "Options: A - \fA\tdd disks\n         B - \fB\tacked up", 0},
        {0, 5, full_row.c_str(), 0},
        {70, 7, "0123456789", 0},
        {3, 9, "FIELD", 12},
        {75, bottom, "scrolls one row", 0},
        {79, bottom, "x", 0},
        {0, bottom, "a field too long for its width", 8},
    };
    std::string memory[2];
    uint16_t cursor[2];
    // The first pass writes whole runs and the second goes cell by cell, both from a cleared
    // screen. Afterwards the two copies of memory and the two cursor offsets have to match.
    for (int snow = 0; snow <= 1; ++snow) {
        config_info.snow_check = static_cast<uint16_t>(snow);
        clearscreen(1);
        for (const step& s : steps) {
            moveto(s.col, s.row, 1);
            if (s.width == 0)
                puttext(s.text, 1);
            else
                putfield(s.width, s.text, 1);
        }
        memory[snow].assign(reinterpret_cast<const char*>(mem()), 80 * 2 * (bottom + 1));
        cursor[snow] = cursoroff;
    }
    EXPECT_EQ(memory[0], memory[1]);
    EXPECT_EQ(cursor[0], cursor[1]);
    std::string chars; // the characters alone: the run that scrolled is there
    for (size_t i = 0; i < memory[0].size(); i += 2)
        chars += memory[0][i];
    // Started at column 75, "scrolls one row" has five characters before the edge, and these ten
    // come after it. Finding them rules out two passes that agree only because both lost the text.
    EXPECT_NE(chars.find("ls one row"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, ConsoleScreenVideo,
                         ::testing::Values(VideoMode{1, SEG_MONO}, VideoMode{2, SEG_COLOR}),
                         [](const auto& info) { return info.param.mode == 1 ? "Mono" : "Colour"; });

TEST(ConsoleScreenSegment, MissingSegmentFallsBackToTheModesBuffer) {
    platform_init_headless();
    config_program_defaults();
    config_info.screen_mode = 1;
    // No segment is given, so setcolours must derive the monochrome buffer from mode 1.
    config_info.screen_segment = 0;
    setcolours(0);
    clearscreen(1);
    puttext("M", 1);
    EXPECT_EQ(video_memory(SEG_MONO)[0], 'M');
    EXPECT_EQ(video_selected(), SEG_MONO);
    // This test has no fixture, so it resets the settings and the attributes by itself.
    config_program_defaults();
    setcolours(0);
}

} // namespace
