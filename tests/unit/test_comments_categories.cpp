// The predefined categories: the table in three columns and a ninth row, its place in
// the comment editor's help area, and the E dialog that edits it (field rewritten in
// place, ENTER empties, ESC keeps, the save question only after a change).
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "comments/categories.h"
#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/terminal/video.h"

namespace {

const char* const SAVE_QUESTION = "Do you want to save configuration info? ";

class Categories : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        config_program_defaults();
        config_info.color = 1;
        config_info.snow_check = 0;
        config_info.screen_mode = 2;
        config_info.screen_segment = SEG_COLOR;
        setcolours(0);
        clearscreen(1);
        for (int k = 0; k < CATEGORY_COUNT; ++k)
            if (categories[k] != nullptr) std::memcpy(saved[k], categories[k], CATEGORY_SIZE);
        edit_categories(0);
        platform_take_output();
    }
    void TearDown() override {
        for (int k = 0; k < CATEGORY_COUNT; ++k)
            if (categories[k] != nullptr) std::memcpy(categories[k], saved[k], CATEGORY_SIZE);
        config_program_defaults();
        setcolours(0);
        platform_take_output();
    }

    static uint8_t* mem() { return video_memory(SEG_COLOR); }
    static std::string row(int r, int from = 0, int n = 80) {
        std::string s;
        for (int c = from; c < from + n; ++c)
            s += static_cast<char>(mem()[r * 160 + c * 2]);
        return s;
    }
    static uint8_t attr(int r, int c) { return mem()[r * 160 + c * 2 + 1]; }
    static std::string cat(char letter) { return categories[letter - 'A']; }

    // Runs the E dialog on these keys: true when it ended having read all of them
    // (and no more). The save question leaves its text in the output.
    static bool dialog(const std::string& keys) {
        platform_feed_input(keys + "#");
        try {
            edit_categories(1);
        } catch (const std::runtime_error&) {
            return false;
        }
        return getkey() == '#';
    }
    // Fills the table as a row-by-row pattern so each field's place is known.
    static void fill_letters() {
        for (int k = 0; k < CATEGORY_COUNT; ++k) {
            std::memset(categories[k], 0, CATEGORY_SIZE);
            std::memset(categories[k], 'a' + k, CATEGORY_SIZE - 1); // all 22 columns
        }
    }

    char saved[CATEGORY_COUNT][CATEGORY_SIZE] = {};
};

TEST_F(Categories, DefaultsAreTheFourNamedLetters) {
    for (int k = 0; k < CATEGORY_COUNT; ++k) {
        char letter = static_cast<char>('A' + k);
        const char* want = letter == 'B'   ? "Business"
                           : letter == 'G' ? "Games"
                           : letter == 'U' ? "Utilities"
                           : letter == 'W' ? "Word Processing"
                                           : "";
        EXPECT_EQ(cat(letter), want) << letter;
    }
}

TEST_F(Categories, TableHasThreeColumnsAndANinthRowOfIAndR) {
    moveto(0, 5, 1);
    fill_letters();
    for (int r = 0; r < 3; ++r) { // rows below the table that must be cleared or kept
        moveto(0, 14 + r, 1);
        puttext("old text", 1);
    }
    moveto(0, 3, 1);
    show_categories();

    // Rows 3 to 10: A-H, J-Q, S-Z; each field is 22 columns wide and fully used.
    for (int r = 0; r < 8; ++r) {
        SCOPED_TRACE(r);
        std::string want;
        for (int col = 0; col < 3; ++col) {
            int k = col * 9 + r;
            want += std::string(1, static_cast<char>('A' + k)) + ": " +
                    std::string(22, static_cast<char>('a' + k)) + (col < 2 ? " " : "");
        }
        EXPECT_EQ(row(3 + r, 0, 77), want);
    }
    EXPECT_EQ(row(11),
              "I: " + std::string(22, 'i') + " R: " + std::string(22, 'r') + std::string(29, ' '));
    EXPECT_EQ(row(12), std::string(80, ' ')); // the following row is cleared
    EXPECT_EQ(row(14, 0, 8), "old text");     // and nothing further

    // Letters and separators in the normal attribute, the texts highlighted.
    for (int col : {0, 1, 2, 25, 26, 52, 54})
        EXPECT_EQ(attr(3, col), normattr) << col;
    for (int col : {3, 24, 29, 50, 55, 76})
        EXPECT_EQ(attr(3, col), hiattr) << col;
    EXPECT_EQ(attr(11, 25), normattr);
    EXPECT_EQ(attr(11, 29), hiattr);
}

TEST_F(Categories, DefaultTableShowsTheNamesBesideTheirLetters) {
    moveto(0, 0, 1);
    show_categories();
    EXPECT_EQ(row(1, 0, 25), "B: Business              ");
    EXPECT_EQ(row(6, 0, 25), "G: Games                 ");
    EXPECT_EQ(row(2, 52, 25), "U: Utilities             ");
    EXPECT_EQ(row(4, 52, 25), "W: Word Processing       ");
    EXPECT_EQ(row(8, 0, 28), "I:                        R:");
}

TEST_F(Categories, HelpAreaModeFillsRows14To22AndClearsRow23) {
    for (int r = 0; r < 25; ++r) {
        moveto(0, r, 1);
        puttext("form", 1);
    }
    moveto(40, 3, 1);
    edit_categories(2);
    EXPECT_EQ(row(13, 0, 4), "form");
    EXPECT_EQ(row(14, 0, 11), "A:         ");
    EXPECT_EQ(row(15, 0, 11), "B: Business");
    EXPECT_EQ(row(22, 0, 4), "I:  ");
    EXPECT_EQ(row(23), std::string(80, ' '));
    EXPECT_EQ(row(24, 0, 4), "form");
}

TEST_F(Categories, DialogChangesAnEntryAndRewritesItsFieldInPlace) {
    ASSERT_TRUE(dialog("\x1bqQuick tools\r"
                       "x"
                       "n"));
    EXPECT_EQ(cat('Q'), "Quick tools");
    EXPECT_EQ(row(0, 19, 36), "Predefined categories (with Alt key)");
    EXPECT_EQ(attr(0, 19), hiattr);
    EXPECT_EQ(row(12, 0, 53), "Hit Alt+key to be changed, or any other to continue: ");
    EXPECT_EQ(row(9, 26, 25), "Q: Quick tools           ");
    EXPECT_EQ(attr(9, 29), hiattr);
    // The prompt for the text is gone, and the save question was asked.
    EXPECT_EQ(row(14, 0, 17), std::string(17, ' '));
    EXPECT_NE(platform_take_output().find(SAVE_QUESTION), std::string::npos);
}

TEST_F(Categories, DialogKeysAndTheirEffects) {
    struct Case {
        const char* what;
        std::string keys;
        char letter;
        const char* text_after;
        bool asks_to_save;
    };
    const Case cases[] = {
        {"ENTER on an empty line empties the letter",
         "\x1b"
         "b\r"
         "x"
         "n",
         'B', "", true},
        // (an ESC before a control or another ESC is a key of its own)
        {"ESC keeps the old text",
         "\x1b"
         "bNew\x1b\r",
         'B', "Business", false},
        {"ESC, then a change elsewhere",
         "\x1b"
         "bNew\x1b\x1b"
         "gArcade\r"
         "x"
         "n",
         'G', "Arcade", true},
        {"a changed entry can be changed again",
         "\x1b"
         "gOne\r"
         "\x1b"
         "gTwo\r"
         "x"
         "n",
         'G', "Two", true},
        {"case is kept",
         "\x1b"
         "zMixed Case\r"
         "x"
         "n",
         'Z', "Mixed Case", true},
        {"at most 22 characters",
         "\x1b"
         "a" +
             std::string(25, 'y') +
             "\r"
             "x"
             "n",
         'A', "yyyyyyyyyyyyyyyyyyyyyy", true},
        {"an ordinary key ends at once", "x", 'B', "Business", false},
        {"Alt with a digit ends",
         "\x1b"
         "1",
         'B', "Business", false},
        {"a function key ends", "\x1bOP", 'B', "Business", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit_categories(0);
        platform_take_output();
        EXPECT_TRUE(dialog(c.keys));
        EXPECT_EQ(cat(c.letter), c.text_after);
        std::string out = platform_take_output();
        EXPECT_EQ(out.find(SAVE_QUESTION) != std::string::npos, c.asks_to_save);
    }
}

TEST_F(Categories, EmptiedFieldIsBlankedAndTheLineEditorThenBeeps) {
    ASSERT_TRUE(dialog("\x1b"
                       "b\r"
                       "x"
                       "n"));
    EXPECT_EQ(row(3, 0, 25), "B:                       ");
    // Alt-B while typing an answer now has nothing to insert.
    platform_take_output();
    platform_feed_input("\x1b"
                        "b\x1b"
                        "gx\r");
    char* answer = getname(40, 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "Gamesx");
    core_free(answer);
    EXPECT_NE(platform_take_output().find('\a'), std::string::npos);
}

} // namespace
