// The sort on packed keys gives the order of the sort with compare_files, index for
// index, equal keys included: random tables full of equal names, dates, disks with the
// same name, directories with the same path, texts that differ only in case or after
// their eighth byte, archives with members, and every kind of key list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "reports/reports.h"

namespace {

using index_list = std::vector<uint32_t>;

constexpr uint16_t FILES = 600, SUBDIRS = 24, DISKS = 10;

const char* const names[] = {"", "A", "AB", "ABCDEFGH", "ABCDEFGZ", "a", "\xE9T\xE9", "Z"};
const char* const exts[] = {"", "ARC", "ZIP", "A", "\xFF", "arc"};
const char* const disk_names[] = {"ALPHA      ", "BETA       ", "ALPHA      ", "\x80LPHA      ",
                                  "           "};
const char* const paths[] = {"Root", "\\A", "\\A\\B", "\\a", "\\A", nullptr, "\\\xE9"};
const char* const texts[] = {nullptr,       "",    "abc", "ABC",      "abd", "Ab", "same 8 b-yes",
                             "same 8 b-no", "[x]", "{x}", "\xE9t\xE9"};
const uint16_t dates[] = {0, 100, 4000, 0xFFFF};
const uint16_t times[] = {0, 7, 0xFFFF};
const uint32_t sizes[] = {0, 1, 1000, 0xFFFFFFFFu};

template <typename T, size_t N> const T& pick(std::mt19937& random, const T (&pool)[N]) {
    return pool[random() % N];
}

class ReportsSortKeys : public ::testing::Test {
  protected:
    std::mt19937 random{1988};

    void SetUp() override {
        platform_init_headless();
        config_program_defaults();
        if (msgbuf == nullptr) msgbuf = static_cast<char*>(core_calloc(MSGBUF_SIZE));
        outstream = dos_stdout();
        ASSERT_EQ(allocate_database(FILES, SUBDIRS, DISKS), 0);
    }
    void TearDown() override {
        free_database();
        config_program_defaults();
        platform_take_output();
    }

    // A fresh table of `files` entries; one in four a member of an earlier archive.
    void fill_tables(uint16_t files) {
        ASSERT_EQ(allocate_database(FILES, SUBDIRS, DISKS), 0);
        for (nv = 0; nv < DISKS; ++nv) {
            std::memset(&disk_table[nv], 0, sizeof(disk_entry));
            std::memcpy(disk_table[nv].name, pick(random, disk_names), 12);
        }
        for (; ns < SUBDIRS; ++ns) { // 0 is the Root
            const char* path = pick(random, paths);
            subdir_table[ns].path = path ? core_strdup(path) : nullptr;
            subdir_table[ns].disk = static_cast<uint32_t>(random() % DISKS);
        }
        std::vector<uint32_t> archives;
        for (nf = 0; nf < files; ++nf) {
            file_entry& f = file_table[nf];
            std::memset(&f, 0, sizeof f);
            std::strcpy(f.name, pick(random, names));
            std::strcpy(f.ext, pick(random, exts));
            f.date = pick(random, dates);
            f.time = pick(random, times);
            f.size = pick(random, sizes);
            f.disk = static_cast<uint32_t>(random() % DISKS);
            f.subdir = static_cast<uint32_t>(random() % SUBDIRS);
            if (!archives.empty() && random() % 4 == 0) {
                f.subdir = archives[random() % archives.size()];
                // Mostly the archive's disk; now and then another, which no key may see.
                if (random() % 3) f.disk = file_table[f.subdir].disk;
                f.disk |= ARC_MEMBER;
            } else if (random() % 3 == 0) {
                archives.push_back(nf);
            }
            const char* category = pick(random, texts);
            const char* comment = pick(random, texts);
            f.category = category ? core_strdup(category) : nullptr;
            f.comment = comment ? core_strdup(comment) : nullptr;
        }
    }

    void set_keys(const std::vector<int16_t>& keys) {
        sort_key_count = static_cast<uint16_t>(keys.size());
        for (size_t k = 0; k < keys.size(); ++k) {
            sort_keys[k] = static_cast<int16_t>(keys[k] < 0 ? -keys[k] : keys[k]);
            sort_dirs[k] = static_cast<int16_t>(keys[k] < 0 ? -1 : 1);
        }
    }

    std::vector<int16_t> random_keys() {
        std::vector<int16_t> keys(1 + random() % MAX_SORT_KEYS);
        for (int16_t& key : keys) {
            key = static_cast<int16_t>(random() % 12); // 0 is passed over, 11 the backup disk
            if (random() % 2) key = static_cast<int16_t>(-key);
        }
        return keys;
    }

    // Some of the entries in a random order, or all of them.
    index_list random_selection() {
        index_list list(nf);
        for (uint32_t i = 0; i < nf; ++i)
            list[i] = i;
        std::shuffle(list.begin(), list.end(), random);
        if (random() % 2) list.resize(random() % (nf + 1u));
        return list;
    }

    // Both sorts of the list on the recorded keys, index for index.
    static void expect_same_order(const index_list& list, const std::string& what) {
        index_list by_compare = list, by_keys = list;
        sort_indices(by_compare.data(), static_cast<uint32_t>(list.size()), compare_files);
        sort_files(by_keys.data(), static_cast<uint32_t>(list.size()));
        ASSERT_EQ(by_keys, by_compare) << what;
    }

    std::string describe() const {
        std::string text = "keys";
        for (uint16_t k = 0; k < sort_key_count; ++k)
            text += " " + std::to_string(sort_keys[k] * sort_dirs[k]);
        return text + ", backup disk " + std::to_string(backup_disk) + ", " + std::to_string(nf) +
               " entries";
    }
};

// Key lists the archive rule and key 11 turn on: the rule after keys 9 and 10 found
// equal (not after three of them), key 11 before and after it.
const std::vector<int16_t> chosen_lists[] = {
    {1},
    {-1},
    {2},
    {-2},
    {3},
    {-3},
    {4},
    {-4},
    {5},
    {-5},
    {6},
    {-6},
    {7},
    {-7},
    {8},
    {-8},
    {9},
    {-9},
    {10},
    {-10},
    {11},
    {3, -6, 1},
    {9, 10, 1, 2},
    {-9, 10, -1, 2},
    {10, 9, 2, 1},
    {9, 9, 1},
    {9, 10, 9, 1},
    {9, 1, 10, 2},
    {11, 9, 10, 1},
    {9, 10, 11, 1},
    {1, 2, 11, 6},
    {1, 2, 6, 5, 3, 4},
    {0, 1},
    {1, 0, -2},
    {7, 8, 4, 3, 5, 6, 9, 10, 1, 2, 11},
};

TEST_F(ReportsSortKeys, ChosenKeyListsOnRandomTables) {
    for (int round = 0; round < 40; ++round) {
        fill_tables(static_cast<uint16_t>(50 + random() % (FILES - 49)));
        backup_disk = static_cast<uint32_t>(random() % DISKS);
        index_list list = random_selection();
        for (const auto& keys : chosen_lists) {
            set_keys(keys);
            expect_same_order(list, describe());
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(ReportsSortKeys, RandomKeyListsOnRandomTables) {
    for (int round = 0; round < 1500; ++round) {
        if (round % 10 == 0) fill_tables(static_cast<uint16_t>(random() % (FILES + 1)));
        backup_disk = static_cast<uint32_t>(random() % DISKS);
        set_keys(random_keys());
        expect_same_order(random_selection(), describe());
        if (HasFatalFailure()) return;
    }
}

// Without the core for the keys, and for tables the keys cannot hold (a name that runs
// out of its field), the order is still that of compare_files.
TEST_F(ReportsSortKeys, ShortOfCoreOrUnpackable) {
    fill_tables(FILES);
    index_list list = random_selection();
    set_keys({7, 3, -6, 1});
    const size_t budget = core_in_use() + 64;
    core_set_budget(budget);
    expect_same_order(list, "short of core");
    core_set_budget(CORE_DEFAULT_BUDGET);

    std::memcpy(file_table[3].name, "ABCDEFGHI", 9); // no terminator in its field
    list.push_back(3);
    set_keys({9, 10, 1, 2});
    expect_same_order(list, "a name without its terminator");
}

} // namespace
