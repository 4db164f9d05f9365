// The default core budget follows the configured limits: it holds the tables with every
// text filled and the reports' work tables, never drops below the classic default, and
// yields to a budget set explicitly (DISKLORE_CORE). The tables of the highest limits
// cost no memory until their entries are used.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "database/database.h"
#include "database/dbformat.h"
#include "platform/core.h"

namespace {

class ConfigCore : public ::testing::Test {
  protected:
    void SetUp() override {
        core_reset_budget();
        saved = {config_info.max_files, config_info.max_subdirs, config_info.max_disks};
    }
    void TearDown() override {
        release_tables();
        config_info.max_files = saved[0];
        config_info.max_subdirs = saved[1];
        config_info.max_disks = saved[2];
        core_reset_budget();
    }
    void configure(uint32_t files, uint32_t subdirs, uint32_t disks) {
        config_info.max_files = files;
        config_info.max_subdirs = subdirs;
        config_info.max_disks = disks;
        size_core_for_limits();
    }
    std::vector<uint32_t> saved;
};

// A text of the longest length a database file can hold, in a block of its own.
char* full_text() {
    auto* text = static_cast<char*>(core_alloc(DB_TEXT_LIMIT + 1));
    if (text != nullptr) {
        std::memset(text, 'x', DB_TEXT_LIMIT);
        text[DB_TEXT_LIMIT] = 0;
    }
    return text;
}

TEST_F(ConfigCore, DefaultBudgetHoldsTheTablesWithEveryTextFilled) {
    struct Case {
        uint32_t files, subdirs, disks;
        bool classic_default; // the budget stays what it always was
    };
    const Case cases[] = {
        {3000, 600, 300, true},
        {1000, 200, 100, true},
        {CLASSIC_TABLE_LIMIT, CLASSIC_TABLE_LIMIT, CLASSIC_TABLE_LIMIT, true},
        {60000, 20000, 2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " " << c.subdirs << " " << c.disks);
        configure(c.files, c.subdirs, c.disks);
        if (c.classic_default) {
            EXPECT_EQ(core_budget(), CORE_DEFAULT_BUDGET);
        }
        const size_t before = core_in_use();
        ASSERT_EQ(allocate_database(c.files, c.subdirs, c.disks), 0);
        // Every entry a file can hold, each with its comment and category at full length.
        nf = c.files;
        bool all = true;
        for (uint32_t i = 0; i < nf && all; ++i) {
            file_table[i].comment = full_text();
            file_table[i].category = full_text();
            all = file_table[i].comment != nullptr && file_table[i].category != nullptr;
        }
        for (uint32_t i = 1; i < c.subdirs && all; ++i, ++ns) {
            subdir_table[i].path = full_text();
            all = subdir_table[i].path != nullptr;
        }
        EXPECT_TRUE(all) << "out of core with " << core_in_use() - before << " bytes in use";
        // The sort's blocks for every entry (four key words, its index and rank tables, a
        // merge buffer) and the volume listing's for every disk still fit beside them.
        void* words = core_calloc(size_t{c.files} * 4 * sizeof(uint64_t));
        void* tables = core_alloc(size_t{c.files} * 6 * sizeof(uint32_t));
        void* volumes = core_alloc(size_t{c.disks} * 3 * sizeof(uint32_t));
        EXPECT_TRUE(words != nullptr && tables != nullptr && volumes != nullptr);
        core_free(words);
        core_free(tables);
        core_free(volumes);
        release_tables();
        EXPECT_EQ(core_in_use(), before);
    }
}

TEST_F(ConfigCore, BudgetFollowsTheLimitsBothWaysUnlessSetExplicitly) {
    configure(MAX_FILES_LIMIT, MAX_SUBDIRS_LIMIT, MAX_DISKS_LIMIT);
    const size_t highest = core_budget();
    EXPECT_EQ(highest, core_for_limits(MAX_FILES_LIMIT, MAX_SUBDIRS_LIMIT, MAX_DISKS_LIMIT));
    // At least the tables and both texts of every file at full length.
    EXPECT_GT(highest, size_t{MAX_FILES_LIMIT} * (sizeof(file_entry) + 2 * (DB_TEXT_LIMIT + 1)));
    configure(3000, 600, 300);
    EXPECT_EQ(core_budget(), CORE_DEFAULT_BUDGET); // lowered limits give the core back

    // DISKLORE_CORE is kept whatever the limits, small or large.
    for (size_t given : {size_t{60000}, size_t{1} << 40}) {
        core_set_budget(given);
        configure(MAX_FILES_LIMIT, MAX_SUBDIRS_LIMIT, MAX_DISKS_LIMIT);
        EXPECT_EQ(core_budget(), given);
        configure(100, 20, 10);
        EXPECT_EQ(core_budget(), given);
    }
    core_reset_budget();
    EXPECT_EQ(core_budget(), CORE_DEFAULT_BUDGET);
    configure(MAX_FILES_LIMIT, MAX_SUBDIRS_LIMIT, MAX_DISKS_LIMIT);
    EXPECT_EQ(core_budget(), highest);
}

long resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST_F(ConfigCore, TablesOfTheHighestLimitsTouchNoPagesUntilUsed) {
    configure(MAX_FILES_LIMIT, MAX_SUBDIRS_LIMIT, MAX_DISKS_LIMIT);
    const long before = resident_kb();
    ASSERT_GT(before, 0);
    ASSERT_EQ(allocate_database(MAX_FILES_LIMIT, MAX_SUBDIRS_LIMIT, MAX_DISKS_LIMIT), 0);
    const size_t table_kb = (size_t{MAX_FILES_LIMIT} * (sizeof(file_entry) + sizeof(uint32_t)) +
                             size_t{MAX_SUBDIRS_LIMIT} * sizeof(subdir_entry) +
                             size_t{MAX_DISKS_LIMIT} * sizeof(disk_entry)) /
                            1024;
    const long grown = resident_kb() - before;
    EXPECT_LT(grown, static_cast<long>(table_kb / 20)) << "of " << table_kb << " KB";
    // Zero-filled all the same, up to the last entry.
    const file_entry& last = file_table[MAX_FILES_LIMIT - 1];
    EXPECT_EQ(last.comment, nullptr);
    EXPECT_EQ(last.disk, 0u);
    EXPECT_EQ(work_index[MAX_FILES_LIMIT - 1], 0u);
    EXPECT_EQ(disk_table[MAX_DISKS_LIMIT - 1].name[0], 0);
}

} // namespace
