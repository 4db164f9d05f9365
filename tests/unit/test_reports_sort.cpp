// The sort of the selected entries: the key line and its errors, each key of the
// comparison with the archive-before-members rule, and the placement of the sort itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "reports/reports.h"

#include "core_tables_fixture.h"

namespace {

// Two disks; two archives, one with members whose names fall on both sides of its own
// and whose link (2) is also the number of another directory than the archive's;
// categories that differ in case, so a case-sensitive comparison shows.
class ReportsSort : public CoreTablesFixture {
  protected:
    void SetUp() override {
        CoreTablesFixture::SetUp();
        if (HasFatalFailure()) return;
        add_disk("ALPHA      ");
        add_disk("BETA       ");
        add_subdir("\\A", 0); // 1
        add_subdir("\\B", 0); // 2
        // name ext disk subdir size date time category
        add_file("ZED", "TXT", 1, 0, 10, 100, 5, "Beta");               // 0
        add_file("ALPHA", "DOC", 0, 2, 300, 200, 0, nullptr);           // 1
        add_file("PACK", "ARC", 0, 1, 50, 150, 0, "alpha");             // 2
        add_file("ZZ", "DAT", 0 | ARC_MEMBER, 2, 5, 300, 0, nullptr);   // 3
        add_file("AA", "BIN", 0 | ARC_MEMBER, 2, 500, 150, 9, nullptr); // 4
        add_file("MID", "ARC", 1, 0, 20, 150, 1, nullptr);              // 5
        add_file("BB", "TXT", 1 | ARC_MEMBER, 5, 40, 120, 0, nullptr);  // 6
        set_selection({0, 1, 2, 3, 4, 5, 6});
        sort_keys[0] = 0;
        sort_key_count = 1;
        platform_take_output();
    }
    void add_file(const char* name, const char* ext, uint32_t disk, uint32_t subdir, uint32_t size,
                  uint16_t date, uint16_t time, const char* category) {
        file_entry& f = file_table[nf++];
        std::memset(&f, 0, sizeof f);
        std::strcpy(f.name, name);
        std::strcpy(f.ext, ext);
        f.disk = disk;
        f.subdir = subdir;
        f.size = size;
        f.date = date;
        f.time = time;
        f.category = category ? core_strdup(category) : nullptr;
    }
};

struct sort_case {
    const char* typed;
    int result;
    index_list order; // the list afterwards; the starting list when nothing may move
    const char* shown;
};

const index_list scrambled = {3, 6, 0, 5, 1, 4, 2};

const sort_case sort_cases[] = {
    {"\r", 0, scrambled, nullptr},
    {"0,3\r", 0, scrambled, nullptr},
    {"-5\r", 0, {4, 1, 2, 6, 5, 0, 3}, "Sorting..."},
    {"3,-6\r", 0, {3, 1, 4, 2, 5, 6, 0}, nullptr},
    {"3 0 -6\r", 0, {3, 1, 4, 2, 5, 6, 0}, nullptr}, // a later 0 is ignored
    {"6\r", 0, {0, 6, 2, 5, 4, 1, 3}, nullptr},      // equal dates by time
    // the archive right before its members, whatever the direction of the name key
    {"9,10,1,2\r", 0, {1, 5, 6, 2, 4, 3, 0}, nullptr},
    {"-9,10,1,2\r", 0, {0, 2, 4, 3, 5, 6, 1}, nullptr},
    {"9,10,-1,2\r", 0, {1, 5, 6, 2, 3, 4, 0}, nullptr},
    // without categories first when increasing, last when decreasing; no case
    {"7,1\r", 0, {4, 1, 6, 5, 3, 2, 0}, nullptr},
    {"-7,1\r", 0, {0, 2, 4, 1, 6, 5, 3}, nullptr},
    {"4,1\r", 0, {6, 5, 0, 4, 2, 3, 1}, nullptr}, // members by their archive's directory
    {"11\r ", 1, scrambled, "Illegal sort option 11 - hit any key"},
    {"-11\r ", 1, scrambled, "Illegal sort option -11 - hit any key"},
    {"1,2,3,4,5,6,7,8,9,10,1,2\r ", 1, scrambled, "Too many sort keys - hit any key"},
    {"1,X\r ", 1, scrambled, "Error, bad sort option X - hit any key"},
    {" ,\r ", 1, scrambled, "What? - hit any key"},
    {"\x1b", 1, scrambled, "*** Command aborted ***"},
};

TEST_F(ReportsSort, SortCases) {
    for (const sort_case& c : sort_cases) {
        platform_init_headless();
        set_selection(scrambled);
        std::string out;
        int result = on_keys(
            c.typed, [] { return choose_sort(0); }, &out);
        EXPECT_EQ(result, c.result) << c.typed << "\n" << out;
        EXPECT_EQ(selection(), c.order) << c.typed;
        if (c.shown) {
            EXPECT_NE(out.find(c.shown), std::string::npos) << c.typed << "\n" << out;
        }
        if (c.order == scrambled) {
            EXPECT_EQ(out.find("Sorting..."), std::string::npos) << c.typed;
        }
    }
}

// Comments sort like categories (none first, no case); extensions by byte.
TEST_F(ReportsSort, CommentAndExtensionKeys) {
    file_table[1].comment = core_strdup("second");
    file_table[3].comment = core_strdup("First");
    file_table[6].comment = core_strdup("first");
    const struct {
        const char* typed;
        index_list order;
    } cases[] = {
        {"8,1\r", {4, 5, 2, 0, 6, 3, 1}},
        {"-8,1\r", {1, 6, 3, 4, 5, 2, 0}},
        {"2,1\r", {5, 2, 4, 3, 1, 6, 0}},
        {"-2,-1\r", {0, 6, 1, 3, 4, 2, 5}},
    };
    for (const auto& c : cases) {
        set_selection(scrambled);
        platform_feed_input(c.typed);
        ASSERT_EQ(choose_sort(0), 0) << c.typed;
        EXPECT_EQ(selection(), c.order) << c.typed;
    }
}

// Eleven keys fit, and a key line holds 78 characters.
TEST_F(ReportsSort, LongestKeyLines) {
    const struct {
        std::string typed;
        index_list order;
    } cases[] = {
        {"1,2,3,4,5,6,7,8,9,10,1\r", {4, 1, 6, 5, 2, 0, 3}},
        {std::string(76, ' ') + "-5\r", {4, 1, 2, 6, 5, 0, 3}},
    };
    for (const auto& c : cases) {
        set_selection(scrambled);
        platform_feed_input(c.typed);
        EXPECT_EQ(choose_sort(0), 0) << c.typed;
        EXPECT_EQ(selection(), c.order) << c.typed;
    }
}

TEST_F(ReportsSort, PromptAndRecordedKeys) {
    platform_feed_input("3,-6\r");
    ASSERT_EQ(choose_sort(0), 0);
    std::string out = screen_text(platform_take_output());
    EXPECT_NE(out.find("\nAvailable sorting options (change sign for decreasing order):\n"
                       "   1 - filename        6 - date and time\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Enter list of options separated by commas, RETURN for unsorted, ESC to "
                       "abort:\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(sort_key_count, 2);
    EXPECT_EQ(sort_keys[0], 3);
    EXPECT_EQ(sort_dirs[0], 1);
    EXPECT_EQ(sort_keys[1], 6);
    EXPECT_EQ(sort_dirs[1], -1);

    // Reusing sorts by what is recorded, without the prompt.
    set_selection(scrambled);
    sort_keys[0] = 5;
    sort_key_count = 1;
    ASSERT_EQ(choose_sort(1), 0);
    EXPECT_EQ(screen_text(platform_take_output()).find("Available"), std::string::npos);
    EXPECT_EQ(selection(), (index_list{3, 0, 5, 6, 2, 1, 4}));
}

// Key 11 puts the backup disk's entries first and decides nothing among them.
TEST_F(ReportsSort, BackupDiskFirst) {
    backup_disk = 1;
    sort_keys[0] = 11;
    sort_keys[1] = 1;
    sort_dirs[0] = sort_dirs[1] = -1; // the direction of key 11 is not used
    sort_key_count = 2;
    const uint32_t on = 0, on_too = 5, off = 1;
    EXPECT_EQ(compare_files(&on, &on_too), 0);
    EXPECT_LT(compare_files(&on, &off), 0);
    EXPECT_GT(compare_files(&off, &on), 0);
    const uint32_t member = 6, off_too = 2; // BB.TXT in MID.ARC lies on disk 1
    EXPECT_LT(compare_files(&member, &off), 0);
    EXPECT_GT(compare_files(&off, &off_too), 0); // neither: key 1, decreasing
}

TEST_F(ReportsSort, ShortListsStayAsTheyAre) {
    sort_keys[0] = 1;
    sort_dirs[0] = -1;
    sort_key_count = 1;
    set_selection({});
    EXPECT_EQ(choose_sort(1), 0);
    EXPECT_EQ(selected_count, 0);
    set_selection({1});
    EXPECT_EQ(choose_sort(1), 0);
    EXPECT_EQ(selection(), (index_list{1}));
    uint32_t untouched[2] = {5, 2};
    sort_indices(untouched, 1, compare_files);
    EXPECT_EQ(untouched[1], 2);
}

// Equal elements end where the partition and the final insertion pass put them.
std::vector<int> tie_keys;
int16_t by_tie_key(const uint32_t* a, const uint32_t* b) {
    return static_cast<int16_t>(tie_keys[*a] - tie_keys[*b]);
}

TEST(ReportsSortIndices, EqualElementsAsThePartitionLeavesThem) {
    tie_keys = {1, 0, 1, 0, 1, 0, 1};
    uint32_t array[] = {0, 1, 2, 3, 4, 5, 6};
    sort_indices(array, 7, by_tie_key);
    EXPECT_EQ(index_list(array, array + 7), (index_list{5, 3, 1, 2, 0, 4, 6}));
}

// Large lists in the shapes that defeat simple quicksorts: all sorted, no failure shown.
TEST(ReportsSortIndices, LargeListsOfEveryShape) {
    platform_init_headless();
    constexpr uint16_t n = CLASSIC_TABLE_LIMIT;
    std::mt19937 random(7);
    const char* shapes[] = {"random", "ascending",  "descending",
                            "equal",  "few values", "organ pipe"};
    for (const char* shape : shapes) {
        tie_keys.assign(n, 0);
        for (int i = 0; i < n; ++i) {
            std::string s = shape;
            if (s == "random") tie_keys[i] = static_cast<int>(random() % 30000);
            if (s == "ascending") tie_keys[i] = i;
            if (s == "descending") tie_keys[i] = n - i;
            if (s == "few values") tie_keys[i] = static_cast<int>(random() % 3);
            if (s == "organ pipe") tie_keys[i] = i < n / 2 ? i : n - i;
        }
        std::vector<uint32_t> array(n);
        std::iota(array.begin(), array.end(), 0);
        sort_indices(array.data(), n, by_tie_key);
        EXPECT_TRUE(std::is_sorted(array.begin(), array.end(), [](uint32_t a, uint32_t b) {
            return tie_keys[a] < tie_keys[b];
        })) << shape;
        std::vector<uint32_t> sorted = array;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << shape;
        EXPECT_EQ(screen_text(platform_take_output()).find("qsort failure"), std::string::npos)
            << shape;
    }
}

} // namespace
