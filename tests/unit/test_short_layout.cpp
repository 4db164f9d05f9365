// Screens on a terminal that shows fewer rows than the screen has: the comment editor's
// layout for the rows shown, and the bottom-row messages on the last row shown.
#include <gtest/gtest.h>

#include <string>

#include "comments/comments.h"
#include "config/config.h"
#include "console/console.h"
#include "platform/dos.h"

namespace {

// From 25 rows up the form is the PC's, with the status on the last row shown.
TEST(EditorRows, FullHeightKeepsTheFormAndFollowsTheLastRow) {
    for (int rows : {25, 30, 50}) {
        editor_rows r = editor_rows_for(rows);
        EXPECT_EQ(r.disk, 2);
        EXPECT_EQ(r.copy, 5);
        EXPECT_EQ(r.current, 8);
        EXPECT_EQ(r.edit, 11);
        EXPECT_EQ(r.help, 14);
        EXPECT_EQ(r.prompt, 23);
        EXPECT_EQ(r.status, rows - 1) << rows;
    }
}

// Down to 20 rows everything fits above the status on the last row: the fields of two
// rows each in order, a blank row before the help area, the nine rows of categories (the
// row after them is cleared and may be the status), eight lines of the viewer.
TEST(EditorRows, ShorterTerminalsHoldEveryRowAboveTheStatus) {
    for (int rows = 20; rows < 25; ++rows) {
        editor_rows r = editor_rows_for(rows);
        EXPECT_EQ(r.status, rows - 1) << rows;
        EXPECT_GE(r.disk, 1) << rows;
        EXPECT_GE(r.copy, r.disk + 2) << rows;
        EXPECT_GE(r.current, r.copy + 2) << rows;
        EXPECT_GE(r.edit, r.current + 2) << rows;
        EXPECT_GE(r.help, r.edit + 3) << rows;
        EXPECT_LE(r.help + 9, r.status) << rows;
        EXPECT_GE(r.prompt - r.help, 8) << rows;
        EXPECT_EQ(r.prompt, r.status - 1) << rows;
    }
    EXPECT_EQ(editor_rows_for(24).help, 14); // one row less takes only the one above the status
    EXPECT_EQ(editor_rows_for(12), editor_rows_for(20)); // fewer than 20: as on 20
}

class BottomRowMessage : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        config_program_defaults();
        setcolours(0);
        platform_take_output();
    }
    void TearDown() override {
        platform_set_terminal_size(0, 0);
        config_program_defaults();
        setcolours(0);
    }
};

TEST_F(BottomRowMessage, GoesToTheLastRowTheTerminalShows) {
    struct case_ {
        int terminal_rows;
        const char* move;
    };
    for (case_ c : {case_{0, "\x1b[25;1H"}, case_{24, "\x1b[24;1H"}, case_{20, "\x1b[20;1H"},
                    case_{50, "\x1b[25;1H"}}) {
        platform_set_terminal_size(80, c.terminal_rows);
        showmsg("Warning", 1 | 2 | 4);
        std::string out = platform_take_output();
        EXPECT_EQ(out.rfind(c.move, 0), 0u) << c.terminal_rows << ": " << out;
        EXPECT_NE(out.find("Warning"), std::string::npos);
    }
}

} // namespace
