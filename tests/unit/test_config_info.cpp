// The configuration record's defaults, the date print order and the default
// predefined categories.
#include <gtest/gtest.h>

#include <cstring>

#include "comments/categories.h"
#include "config/config.h"
#include "console/lineedit.h"
#include "database/database.h"
#include "platform/core.h"

namespace {

// The tests write straight into the globals config_info and categories, and TearDown releases the
// blocks hanging from them. Plain numbers are not reset, so a test that depends on a starting
// value has to set it itself.
class ConfigInfoTest : public ::testing::Test {
  protected:
    void TearDown() override {
        freelist(config_info.exceptions);
        // config_startup_defaults releases the list it finds, so a pointer left here would be
        // freed a second time by the next test that calls it.
        config_info.exceptions = nullptr;
        for (int i = 0; i < 2; ++i) {
            // config_startup_defaults writes into a drive text that is already there, so the
            // pointers must be cleared along with the memory.
            core_free(config_info.drive_root[i]);
            core_free(config_info.drive_spec[i]);
            config_info.drive_root[i] = config_info.drive_spec[i] = nullptr;
        }
        // The loop variable is a reference to the pointer, so the null lands in the array itself
        // and not in a copy.
        for (char*& text : categories) {
            core_free(text);
            text = nullptr;
        }
    }
};

TEST_F(ConfigInfoTest, ProgramDefaults) {
    // These values all differ from the ones expected below, so a field that
    // config_program_defaults fails to assign shows up as a mismatch.
    config_info.screen_mode = 2;
    config_info.screen_segment = 0xB800;
    config_info.screen_lines = 43;
    config_info.screen_columns = 132;
    config_info.color_style[1] = 0;
    config_info.color_fg[0] = 2;
    config_info.color_bg[2] = 3;
    config_info.expert_mode = 1;
    config_info.ibm_pf_layout = 0;
    config_program_defaults();
    EXPECT_EQ(config_info.screen_mode, 0);
    EXPECT_EQ(config_info.screen_segment, 0);
    EXPECT_EQ(config_info.screen_lines, 25);
    EXPECT_EQ(config_info.screen_columns, 80);
    // The index is the display item. Item 0 is 7 on 0, item 1 the same colours with style 1, which
    // makes it bright, and item 2 is 0 on 7, reversed.
    const uint16_t style[4] = {0, 1, 0, 0}, fg[4] = {7, 7, 0, 0}, bg[4] = {0, 0, 7, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(config_info.color_style[i], style[i]) << i;
        EXPECT_EQ(config_info.color_fg[i], fg[i]) << i;
        EXPECT_EQ(config_info.color_bg[i], bg[i]) << i;
    }
    EXPECT_EQ(config_info.ibm_pf_layout, 1);
    EXPECT_EQ(config_info.expert_mode, 0);
}

TEST_F(ConfigInfoTest, StartupDefaults) {
    config_record& c = config_info;
    // The fields seeded here start at something other than their default: flags that should end at
    // 0 start at 1, and the reverse.
    c.raw_mode = c.expert_mode = 1;
    c.arc_extract = c.color = c.snow_check = c.page_pause = c.truncate_lines = 1;
    c.print_dup_flag = 1;
    c.make_bak = c.one_line = c.print_size = c.print_seconds = 0;
    c.printer_width = 132;
    c.left_margin = 5;
    c.date_style = 2;
    db_named = 1;

    // 200000 lies above the 119000 limit tried in TableSizesFollowFreeCore, so the larger table
    // sizes are expected.
    config_startup_defaults(200000);
    EXPECT_EQ(c.raw_mode, 0);
    EXPECT_EQ(c.expert_mode, 0);
    EXPECT_EQ(db_named, 0);
    EXPECT_EQ(c.max_files, 3000);
    EXPECT_EQ(c.max_subdirs, 600);
    EXPECT_EQ(c.max_disks, 300);
    EXPECT_EQ(c.printer_width, 80);
    EXPECT_EQ(c.page_lines, 60);
    EXPECT_EQ(c.left_margin, 0);
    for (uint16_t off :
         {c.snow_check, c.color, c.print_dup_flag, c.truncate_lines, c.arc_extract, c.page_pause})
        EXPECT_EQ(off, 0);
    for (uint16_t on : {c.ibm_pf_layout, c.one_line, c.make_bak, c.print_category, c.print_comment,
                        c.print_arc_name, c.print_subdir, c.print_volume, c.print_seconds,
                        c.print_time, c.print_date, c.print_size})
        EXPECT_EQ(on, 1);
    EXPECT_EQ(c.date_style, 0);
    // Resetting date_style to 0 is not enough by itself: the print order derived from it must be
    // month first as well.
    EXPECT_EQ(date_order[0], DATE_MONTH);

    // An assertion that ends the test is needed here, because the next lines read through the
    // pointer.
    ASSERT_NE(c.exceptions, nullptr);
    EXPECT_STREQ(c.exceptions->name, "COMMAND");
    EXPECT_STREQ(c.exceptions->ext, "COM");
    EXPECT_EQ(c.exceptions->next, nullptr);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(c.drive_root[i], nullptr);
        ASSERT_NE(c.drive_spec[i], nullptr);
        EXPECT_STREQ(c.drive_root[i], "A:\\");
        EXPECT_STREQ(c.drive_spec[i], "A:\\*.*");
    }
}

TEST_F(ConfigInfoTest, TableSizesFollowFreeCore) {
    // The limit is inclusive: 119000 still gets the small tables, and one byte more gets tables
    // three times as large. 50000 shows that the sizes do not shrink further at that point.
    struct {
        uint32_t free_core;
        uint16_t files, subdirs, disks;
    } cases[] = {
        {119000, 1000, 200, 100},
        {50000, 1000, 200, 100},
        {119001, 3000, 600, 300},
    };
    for (const auto& t : cases) {
        config_startup_defaults(t.free_core);
        EXPECT_EQ(config_info.max_files, t.files) << t.free_core;
        EXPECT_EQ(config_info.max_subdirs, t.subdirs) << t.free_core;
        EXPECT_EQ(config_info.max_disks, t.disks) << t.free_core;
    }
}

TEST_F(ConfigInfoTest, StartupDefaultsReuseTextsAndReplaceExceptionList) {
    // Four bytes hold the three characters of a root path and its terminator. The block has to
    // come from core_calloc because TearDown gives it back with core_free.
    char* root = static_cast<char*>(core_calloc(4));
    std::strcpy(root, "B:\\");
    config_info.drive_root[1] = root;
    config_startup_defaults(200000);
    EXPECT_EQ(config_info.drive_root[1], root); // the shell's block is kept
    EXPECT_STREQ(root, "A:\\");

    // A second run releases the old list and keeps the drive texts: nothing grows.
    filespec* extra = static_cast<filespec*>(core_calloc(sizeof(filespec)));
    // With a second node linked in, the release has to follow next. Freeing the head alone would
    // leave this node counted in core_in_use.
    config_info.exceptions->next = extra;
    const size_t in_use = core_in_use();
    config_startup_defaults(200000);
    // Two nodes go and one comes back, so the amount in use must fall.
    EXPECT_LT(core_in_use(), in_use);
    EXPECT_EQ(config_info.exceptions->next, nullptr);
    config_startup_defaults(200000);
    const size_t steady = core_in_use();
    config_startup_defaults(200000);
    EXPECT_EQ(core_in_use(), steady);
}

TEST_F(ConfigInfoTest, ApplyDateStyleTable) {
    // Style 3 prints in the same order as style 1 but keeps its own number. Values past 3, such as
    // 4 and 900, are set back to 0 and print month first.
    struct {
        uint16_t style, after;
        date_part order[3];
    } cases[] = {
        {0, 0, {DATE_MONTH, DATE_DAY, DATE_YEAR}}, {1, 1, {DATE_DAY, DATE_MONTH, DATE_YEAR}},
        {2, 2, {DATE_YEAR, DATE_MONTH, DATE_DAY}}, {3, 3, {DATE_DAY, DATE_MONTH, DATE_YEAR}},
        {4, 0, {DATE_MONTH, DATE_DAY, DATE_YEAR}}, {900, 0, {DATE_MONTH, DATE_DAY, DATE_YEAR}},
    };
    for (const auto& t : cases) {
        // Start from a different order so that a missing assignment shows.
        date_order[0] = date_order[1] = date_order[2] = DATE_YEAR;
        config_info.date_style = t.style;
        apply_date_style();
        EXPECT_EQ(config_info.date_style, t.after) << t.style;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(date_order[i], t.order[i]) << "style " << t.style << " part " << i;
    }
}

TEST_F(ConfigInfoTest, DefaultCategories) {
    edit_categories(0);
    // Slot k belongs to the letter 'A' + k, so slot 1 is B and holds "Business". Letters without a
    // case below keep the empty text, but still need a buffer of their own.
    for (int k = 0; k < CATEGORY_COUNT; ++k) {
        ASSERT_NE(categories[k], nullptr) << k;
        const char* expected = "";
        switch ('A' + k) {
        case 'B':
            expected = "Business";
            break;
        case 'G':
            expected = "Games";
            break;
        case 'U':
            expected = "Utilities";
            break;
        case 'W':
            expected = "Word Processing";
            break;
        }
        EXPECT_STREQ(categories[k], expected) << static_cast<char>('A' + k);
        // The check starts at the terminator: for "Games" it runs from index 5 to CATEGORY_SIZE -
        // 1.
        for (int i = static_cast<int>(std::strlen(expected)); i < CATEGORY_SIZE; ++i)
            EXPECT_EQ(categories[k][i], 0); // zero-filled to the end of the buffer
    }
}

} // namespace
