// The keyboard check between report lines: it asks the keyboard at most every 20 ms,
// yet at once first in a report and after every key the report reads, so a Ctrl-C
// typed ahead with an answer counts at the next line; and a pending Ctrl-C is seen
// within the pace.
#include <gtest/gtest.h>

#include <string>

#include "core_tables_fixture.h"

namespace {

class ReportsKeyCheck : public CoreTablesFixture {
  protected:
    void SetUp() override {
        CoreTablesFixture::SetUp();
        dos_setbreakvec([] { breakhit = 1; });
        platform_set_coarse_ms(1000);
        ASSERT_EQ(choose_output(1), 0); // the screen: a report starts
    }
    void TearDown() override {
        platform_set_coarse_ms(-1);
        breakhit = 0;
        CoreTablesFixture::TearDown();
    }
    // A Ctrl-C waiting, then one check at `ms`: whether it was seen.
    static bool seen_at(int64_t ms) {
        platform_set_coarse_ms(ms);
        keyboard_check();
        return breakhit != 0;
    }
};

TEST_F(ReportsKeyCheck, AsksEvery20ms) {
    platform_feed_input("\x03");
    EXPECT_TRUE(seen_at(1000)) << "the first line of a report asks";
    breakhit = 0;
    platform_feed_input("\x03");
    EXPECT_FALSE(seen_at(1000));
    EXPECT_FALSE(seen_at(1019));
    EXPECT_TRUE(seen_at(1020));
    breakhit = 0;
    platform_feed_input("\x03");
    EXPECT_FALSE(seen_at(1039));
    EXPECT_TRUE(seen_at(1040)) << "paced from the last question, not the first";
    breakhit = 0;
    platform_feed_input("\x03");
    EXPECT_TRUE(seen_at(500)) << "a clock that went back never stops the checks";
}

TEST_F(ReportsKeyCheck, AsksAtOnceAfterAKeyTheReportRead) {
    const struct {
        const char* what;
        const char* typed;
        void (*read)();
    } cases[] = {
        {"the break question answered N", "N\x03",
         [] {
             breakhit = 1;
             EXPECT_EQ(break_question(), 0);
         }},
        {"--More--", " \x03", [] { report_pause(); }},
        {"a new report", "\x03", [] { EXPECT_EQ(choose_output(1), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform_feed_input("\x03");
        ASSERT_TRUE(seen_at(2000));
        breakhit = 0;
        platform_feed_input(c.typed);
        c.read();
        EXPECT_EQ(breakhit, 0);
        EXPECT_TRUE(seen_at(2001));
        breakhit = 0;
    }
}

// On the real clock a Ctrl-C is seen within a tenth of a second however often the
// report checks, and keys other than Ctrl-C stay for whoever reads them.
TEST_F(ReportsKeyCheck, PendingBreakSeenWithinATenth) {
    platform_set_coarse_ms(-1);
    keyboard_check();
    platform_feed_input("x\x03");
    const uint64_t start = dos_coarse_ms();
    while (!breakhit && dos_coarse_ms() - start < 1000)
        keyboard_check();
    ASSERT_EQ(breakhit, 1);
    EXPECT_LE(dos_coarse_ms() - start, 100u);
    EXPECT_EQ(getkey(), 'x');
}

} // namespace
