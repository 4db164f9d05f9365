// Mode 0 writes whole fields and runs of text at once: the terminal must get exactly the
// bytes, and the console's shadow exactly the cells, that one character at a time gives.
// The window's size is asked once and kept until SIGWINCH; a repaint erases rows only
// where the terminal may not have held every cell.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "config/config.h"
#include "console/console.h"
#include "platform/dos.h"
#include "platform/terminal/dosscreen.h"
#include "platform/terminal/term.h"
#include "platform/terminal/video.h"

namespace {

// What the console sends and what its shadow then holds.
struct result {
    std::string bytes;
    std::string cells;
    int row, col;
    uint8_t attr;
};

result taken() {
    const dos_screen& d = dosscr();
    return {platform_take_output(),
            std::string(reinterpret_cast<const char*>(d.cells), sizeof d.cells), d.row, d.col,
            d.attr};
}

// The character-at-a-time path: DOS 06h per character, the console's own newline, the
// highlight markup as attribute changes.
void by_character(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        dos_conout(c);
    }
}

void text_by_character(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            dos_conctl('\n');
        else if (*p == '\f')
            selattr(1);
        else if (*p == '\t')
            selattr(0);
        else
            dos_conout(static_cast<uint8_t>(*p));
    }
}

class ConsoleBatched : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        platform_init_headless();
        platform_set_utf8(GetParam());
        config_program_defaults();
        config_info.screen_mode = 0;
        console_chars_to_stream = false;
        outstream = dos_stdout();
        setcolours(0);
        platform_take_output();
    }
    void TearDown() override {
        platform_set_utf8(false);
        config_program_defaults();
        setcolours(0);
        platform_init_headless();
    }
    // The shadow and the cursor back where they start, the output taken.
    static void start_at(int col) {
        dosscr_reset();
        moveto(col, 3, 1);
        platform_take_output();
    }
};

// Data with every kind of byte the console shows as a glyph, and a stretch that runs
// past the last column.
const std::string hostile =
    std::string("A\x01\x1b[2J\x07\x08\x0a\x0d\x7f\x80\xb3\xff", 14) + std::string(1, '\0') + "end";

TEST_P(ConsoleBatched, FieldsAreTheBytesOfOneCharacterAtATime) {
    struct Case {
        const char* name;
        int start_col, width;
        std::string text;
        bool hi;
    };
    const Case cases[] = {
        {"control bytes, padded", 0, 30, hostile.substr(0, 14), false},
        {"cut at the width", 0, 5, "ABCDEFGHIJ", false},
        {"wraps past the last column", 70, 25, hostile.substr(0, 14), false},
        {"wider than a line buffer", 10, 300, "wide", false},
        {"highlighted, control bytes", 60, 30, hostile.substr(0, 14), true},
        {"empty", 0, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int len = 0;
        while (len < c.width && c.text[len])
            ++len;

        start_at(c.start_col);
        if (c.hi) {
            putfieldhi(c.width, c.text.c_str());
        } else {
            putfield(c.width, c.text.c_str(), 1);
        }
        result batched = taken();

        start_at(c.start_col);
        if (c.hi) selattr(1);
        by_character(c.text.data(), static_cast<size_t>(len));
        if (c.hi) selattr(0);
        for (int i = len; i < c.width; ++i)
            dos_conout(' ');
        result single = taken();

        EXPECT_EQ(batched.bytes, single.bytes);
        EXPECT_TRUE(batched.cells == single.cells);
        EXPECT_EQ(batched.row, single.row);
        EXPECT_EQ(batched.col, single.col);
        EXPECT_EQ(batched.attr, single.attr);
    }
}

TEST_P(ConsoleBatched, TextsWithMarkupAreTheBytesOfOneCharacterAtATime) {
    const std::string texts[] = {
        "plain \fhigh\t plain\nnext row \f\x01\x1b\x7f\xc4\t end", "\f\t\n\n\f",
        std::string(100, 'x') + "\n" + std::string(79, 'y') + "\fz\tw",
        "A\x1b[31mB", // an escape in data is a glyph, never a sequence
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        start_at(75);
        putline(text.c_str(), 1);
        result batched = taken();

        start_at(75);
        text_by_character(text.c_str());
        dos_conctl('\n');
        result single = taken();

        EXPECT_EQ(batched.bytes, single.bytes);
        EXPECT_TRUE(batched.cells == single.cells);
        EXPECT_EQ(batched.row, single.row);
        EXPECT_EQ(batched.col, single.col);

        start_at(75);
        puttexthi(text.c_str());
        batched = taken();
        start_at(75);
        selattr(1);
        for (char ch : text)
            ch == '\n' ? dos_conctl('\n') : dos_conout(static_cast<uint8_t>(ch));
        selattr(0);
        single = taken();
        EXPECT_EQ(batched.bytes, single.bytes);
        EXPECT_TRUE(batched.cells == single.cells);
    }
}

TEST_P(ConsoleBatched, SpacesOfAnyCountAreOneCharacterAtATime) {
    for (int n : {1, 49, 50, 51, 130, -3}) {
        SCOPED_TRACE(n);
        start_at(40);
        putspaces(n, 1);
        result batched = taken();
        start_at(40);
        for (int i = 0; i < n; ++i)
            dos_conout(' ');
        for (int i = 0; i < -n; ++i)
            dos_conctl(8);
        result single = taken();
        EXPECT_EQ(batched.bytes, single.bytes);
        EXPECT_TRUE(batched.cells == single.cells);
        EXPECT_EQ(batched.col, single.col);
    }
}

INSTANTIATE_TEST_SUITE_P(Charsets, ConsoleBatched, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Utf8" : "Ascii";
                         });

class WindowSize : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        platform_set_window_size(80, 24);
    }
    void TearDown() override { platform_init_headless(); }
};

TEST_F(WindowSize, AskedOnceAndAgainOnlyAfterSigwinchOrAClear) {
    int asked = platform_size_queries();
    EXPECT_EQ(dosscr_rows(), 24);
    for (int i = 0; i < 100; ++i)
        con_write("line\n\x1b[5;1H", 12);
    EXPECT_EQ(dosscr_rows(), 24);
    EXPECT_EQ(platform_size_queries(), asked + 1);

    platform_set_window_size(80, 20);
    EXPECT_EQ(dosscr_rows(), 24); // no signal yet: the size as it was
    std::raise(SIGWINCH);
    EXPECT_EQ(dosscr_rows(), 20);
    EXPECT_EQ(video_terminal_rows(), 20);
    EXPECT_EQ(platform_size_queries(), asked + 2);

    // A clear of the whole screen asks again, for the shadow of the new screen.
    platform_set_window_size(80, 22);
    con_write("\x1b[H\x1b[2J", 7);
    EXPECT_EQ(dosscr_rows(), 22);
    EXPECT_EQ(platform_size_queries(), asked + 3);
}

TEST_F(WindowSize, TheShadowFollowsTheNewRowsAfterSigwinch) {
    con_write("\x1b[24;1H", 7);
    EXPECT_EQ(dosscr().row, 23);
    platform_set_window_size(80, 20);
    std::raise(SIGWINCH);
    con_write("x\n", 2); // the cursor stood below the shrunken window
    EXPECT_EQ(dosscr().row, 19);
}

// Modes 1 and 2: a full repaint after the terminal has held every cell needs no erase
// per row; the first one, and the first after a resize, still erases.
TEST_F(WindowSize, RepaintErasesRowsOnlyWhereCellsMayNeverHaveBeenHeld) {
    platform_set_window_size(80, 25);
    video_set_rows(25);
    video_select(SEG_COLOR);
    outportb(0x3D8, 0x29);
    uint8_t* mem = video_memory(SEG_COLOR);
    for (int i = 0; i < 25 * 80; ++i) {
        mem[i * 2] = ' ';
        mem[i * 2 + 1] = 0x17;
    }
    std::memcpy(mem + 5 * 160, "H\x17i\x17", 4);
    auto erases = [] {
        std::string out;
        video_render_into(out);
        size_t n = 0;
        for (size_t at = out.find("\x1b[K"); at != std::string::npos;
             at = out.find("\x1b[K", at + 1))
            ++n;
        EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
        EXPECT_NE(out.find("Hi"), std::string::npos);
        return n;
    };
    video_invalidate();
    EXPECT_GE(erases(), 24u);
    video_invalidate();
    EXPECT_EQ(erases(), 0u); // the clear has painted every blank
    platform_set_window_size(80, 25);
    std::raise(SIGWINCH);
    video_invalidate();
    EXPECT_GE(erases(), 24u);
    video_select(0);
}

// Modes 1 and 2: a frame drawn because the program has been writing leaves the cursor
// where the drawing ended; placing the hardware cursor there afterwards sends nothing.
TEST_F(WindowSize, AFrameOfWritesDoesNotMoveTheCursorBackAndForth) {
    platform_init_headless();
    config_program_defaults();
    config_info.screen_mode = 2;
    config_info.snow_check = 0;
    setcolours(0);
    clearscreen(1);
    moveto(10, 5, 1);
    setcursor(1);
    platform_take_output();
    std::this_thread::sleep_for(std::chrono::milliseconds(40)); // the user thinks
    putfield(1, "b", 1);
    std::string frame = platform_take_output();
    EXPECT_EQ(frame.substr(frame.size() - 1), "b");
    EXPECT_EQ(frame.find('\b'), std::string::npos);
    moveto(11, 5, 1);
    setcursor(1);
    EXPECT_EQ(platform_take_output(), "");
    config_program_defaults();
    setcolours(0);
}

} // namespace
