// The in-core database: allocation, clearing, the capacity rule, removal of a disk
// with its renumbering, and the reallocation after a change of limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "config/config.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"

namespace {

// Drives the in-core tables through their life: allocation with a Root subdirectory, filling,
// removal of a disk, emptying, release, and rebuilding with other limits. Each test starts from
// fresh tables for 100 files, 20 subdirectories and 10 disks, and the core in use is noted before
// they are allocated, so that a leak shows as a difference. The builders write straight into the
// tables and advance nf, ns and nv themselves. Entries refer to one another by index, so removing
// a disk has to renumber disks, subdirectories and archive references. Keys for a prompt are
// queued before the call that reads them.
constexpr size_t DEFAULT_BUDGET = 16u << 20;

class DatabaseTest : public ::testing::Test {
  protected:
    // The order matters: tables left by an earlier test go first, then base_in_use is read, then
    // the new tables are allocated. Read later, the figure would include the tables, and the
    // checks for a full release would fail. The last line drops any text shown so far, so a test
    // sees its own messages alone.
    void SetUp() override {
        platform_init_headless();
        core_set_budget(DEFAULT_BUDGET);
        release_tables();
        base_in_use = core_in_use();
        config_info.max_files = 100;
        config_info.max_subdirs = 20;
        config_info.max_disks = 10;
        ASSERT_EQ(allocate_database(100, 20, 10), 0);
        db_modified = 0;
        platform_take_output();
    }
    void TearDown() override {
        release_tables();
        // Some tests lower the budget to force a failure; it is raised again here so the next one
        // can allocate.
        core_set_budget(DEFAULT_BUDGET);
        platform_take_output();
    }

    // Builders that lay the tables out as indexing does: one disk's entries in one run.
    uint32_t add_disk(const char* name) {
        disk_entry& d = disk_table[nv];
        // Names are padded with blanks to 11 characters, which is why the tests call remove_disk
        // with "TWO" followed by eight blanks.
        std::snprintf(d.name, sizeof d.name, "%-11s", name);
        d.bootable = 'N';
        // The ID entry must be added before nv is advanced, since both it and the returned index
        // use the disk's own number.
        add_file("", "ID", nv, 0);
        return nv++;
    }
    // Returns the new index, which starts at 1 because Root holds index 0. The ID entry in
    // file_table carries the subdirectory's own number, so a subdirectory takes one place in each
    // of the two tables.
    uint32_t add_subdir(const char* path, uint32_t disk) {
        subdir_table[ns].path = core_strdup(path);
        subdir_table[ns].disk = disk;
        add_file("", "ID", disk, ns);
        return ns++;
    }
    uint32_t add_file(const char* name, const char* ext, uint32_t disk, uint32_t subdir,
                      const char* comment = nullptr) {
        file_entry& f = file_table[nf];
        // Clears the slot first, so a file without a comment has null text pointers and not those
        // of an earlier entry.
        f = file_entry{};
        std::strcpy(f.name, name);
        std::strcpy(f.ext, ext);
        f.disk = disk;
        f.subdir = subdir;
        // Sizes differ from entry to entry: index 0 gets 100, index 5 gets 105.
        f.size = 100u + nf;
        if (comment) {
            f.comment = core_strdup(comment);
            f.category = core_strdup("Games");
        }
        return nf++;
    }
    // For a member the subdir field holds the index of its archive in file_table, not a
    // subdirectory number, and ARC_MEMBER in the disk field marks that reading. Removal must
    // therefore lower the field by files for members and by subdirectories for other entries.
    uint32_t add_member(const char* name, uint32_t disk, uint32_t archive) {
        return add_file(name, "DOC", disk | ARC_MEMBER, archive);
    }
    // Gives the first match or -1. ID entries have an empty name, so they are reached by position
    // instead, for example as the entry just before a disk's first file.
    int find_file(const char* name) {
        for (uint32_t i = 0; i < nf; ++i)
            if (std::strcmp(file_table[i].name, name) == 0) return i;
        return -1;
    }
    // Three disks: ONE and THREE have subdirectories and archives, TWO has both too;
    // every disk's texts are allocated so that leaks and double releases show.
    void build_three_disks() {
        // Resulting file indices: ONE has 0 to 5 (X1 at 4, M1 at 5), TWO has 6 to 13 (X2 at 8, M2
        // at 9), THREE has 14 to 19 (G at 17, X3 at 18, M3 at 19). Subdirectories are Root 0, \S1
        // 1, \T1 2, \T1\T2 3 and \U 4. The numbers expected in the removal tests follow from this
        // layout.
        uint32_t d0 = add_disk("ONE");
        add_file("A", "TXT", d0, 0, "first");
        uint32_t s1 = add_subdir("\\S1", d0);
        add_file("B", "TXT", d0, s1);
        uint32_t arc1 = add_file("X1", "ARC", d0, s1);
        add_member("M1", d0, arc1);

        uint32_t d1 = add_disk("TWO");
        add_file("C", "TXT", d1, 0, "second");
        uint32_t arc2 = add_file("X2", "ARC", d1, 0);
        add_member("M2", d1, arc2);
        uint32_t t1 = add_subdir("\\T1", d1);
        add_file("D", "TXT", d1, t1, "in t1");
        uint32_t t2 = add_subdir("\\T1\\T2", d1);
        add_file("E", "TXT", d1, t2);

        uint32_t d2 = add_disk("THREE");
        add_file("F", "TXT", d2, 0, "third");
        uint32_t u = add_subdir("\\U", d2);
        add_file("G", "TXT", d2, u);
        uint32_t arc3 = add_file("X3", "ARC", d2, u);
        add_member("M3", d2, arc3);
    }

    size_t base_in_use = 0;
};

TEST_F(DatabaseTest, AllocationCreatesRoot) {
    EXPECT_EQ(ns, 1);
    EXPECT_EQ(nf, 0);
    EXPECT_EQ(nv, 0);
    ASSERT_NE(subdir_table[0].path, nullptr);
    EXPECT_STREQ(subdir_table[0].path, "Root");
    EXPECT_EQ(subdir_table[0].disk, 0);
    EXPECT_EQ(alloc_files, 100);
    EXPECT_EQ(alloc_subdirs, 20);
    EXPECT_EQ(alloc_disks, 10);
    EXPECT_EQ(file_table[99].comment, nullptr); // zero-filled
    EXPECT_EQ(disk_table[9].name[0], 0);
}

TEST_F(DatabaseTest, LargestTablesAllocate) {
    release_tables();
    ASSERT_EQ(allocate_database(CLASSIC_TABLE_LIMIT, CLASSIC_TABLE_LIMIT, CLASSIC_TABLE_LIMIT), 0);
    file_table[CLASSIC_TABLE_LIMIT - 1].size = 1; // the last entry is addressable
    work_index[CLASSIC_TABLE_LIMIT - 1] = 1;
    EXPECT_EQ(alloc_files, CLASSIC_TABLE_LIMIT);
}

TEST_F(DatabaseTest, FailedAllocationLeavesNothing) {
    release_tables();
    ASSERT_EQ(core_in_use(), base_in_use);
    const size_t file_bytes = 3000 * sizeof(file_entry);
    // Budgets that let none, some, or all but the last of the allocations through.
    const size_t budgets[] = {100, file_bytes - 1, file_bytes + 100, file_bytes + 6000 + 50,
                              file_bytes + 6000 + 600 * sizeof(subdir_entry) + 10};
    for (size_t budget : budgets) {
        // The budget counts from base_in_use because core_set_budget limits the total. Each round
        // relies on the one before having left nothing allocated.
        core_set_budget(base_in_use + budget);
        EXPECT_EQ(allocate_database(3000, 600, 300), 1) << budget;
        EXPECT_EQ(core_in_use(), base_in_use) << budget;
        EXPECT_EQ(file_table, nullptr);
        EXPECT_EQ(work_index, nullptr);
        EXPECT_EQ(subdir_table, nullptr);
        EXPECT_EQ(disk_table, nullptr);
        EXPECT_EQ(alloc_files, 0);
        EXPECT_EQ(ns, 0);
    }
}

TEST_F(DatabaseTest, FreeDatabaseReleasesTextsKeepsTables) {
    // At this point Root's path is the one text in core, so after this call the figure stands for
    // the bare tables.
    free_database();
    const size_t tables = core_in_use();
    ASSERT_EQ(allocate_database(100, 20, 10), 0);
    build_three_disks();
    free_database();
    EXPECT_EQ(core_in_use(), tables); // every comment, category and path, Root's too
    EXPECT_EQ(nf, 0);
    EXPECT_EQ(nv, 0);
    // After free_database there is not even a Root (ns is 0), unlike the state after
    // allocate_database, where ns is 1.
    EXPECT_EQ(ns, 0);
    EXPECT_NE(file_table, nullptr);
    EXPECT_EQ(alloc_files, 100);
}

TEST_F(DatabaseTest, ReleaseTablesFreesEverythingAndSaysSoWithDisks) {
    build_three_disks();
    release_tables();
    EXPECT_EQ(core_in_use(), base_in_use);
    EXPECT_EQ(file_table, nullptr);
    EXPECT_EQ(alloc_files, 0);
    EXPECT_EQ(alloc_subdirs, 0);
    EXPECT_EQ(alloc_disks, 0);
    EXPECT_NE(platform_take_output().find(
                  "Freeing previously used space, may take a while for large database..."),
              std::string::npos);

    ASSERT_EQ(allocate_database(100, 20, 10), 0);
    release_tables(); // no disks: no message
    EXPECT_EQ(platform_take_output().find("Freeing"), std::string::npos);
}

TEST_F(DatabaseTest, RemoveMiddleDiskRenumbersLaterEntries) {
    const size_t tables_and_root = core_in_use();
    build_three_disks();
    // \U is number 4 here; TWO owns two subdirectories, so the entry must read 2 after the
    // removal.
    const uint32_t u_before = file_table[find_file("G")].subdir;

    ASSERT_EQ(remove_disk("TWO        ", "deleted"), 0);
    EXPECT_NE(platform_take_output().find("Volume TWO         deleted"), std::string::npos);
    EXPECT_EQ(db_modified, 1);

    ASSERT_EQ(nv, 2);
    EXPECT_STREQ(disk_table[0].name, "ONE        ");
    EXPECT_STREQ(disk_table[1].name, "THREE      ");

    // Disk ONE (ID, A, \S1's ID, B, X1, M1) is untouched.
    EXPECT_EQ(find_file("M1"), 5);
    EXPECT_EQ(file_table[5].disk, ARC_MEMBER | 0);
    EXPECT_EQ(file_table[5].subdir, 4);
    EXPECT_EQ(file_table[3].subdir, 1);
    EXPECT_STREQ(file_table[1].comment, "first");

    // TWO's 8 entries (ID, C, X2, M2, two subdirectory IDs, D, E) are gone.
    ASSERT_EQ(nf, 12);
    EXPECT_EQ(find_file("C"), -1);
    EXPECT_EQ(find_file("M2"), -1);

    // F moves from 15 to 7, G from 17 to 9, X3 from 18 to 10 and M3 from 19 to 11, each lowered by
    // TWO's eight entries.
    const int f = find_file("F");
    const int g = find_file("G");
    const int x3 = find_file("X3");
    const int m3 = find_file("M3");
    ASSERT_GE(f, 1);
    EXPECT_EQ(file_table[f].disk, 1);
    EXPECT_EQ(file_table[f].subdir, 0); // root files keep subdir 0
    EXPECT_STREQ(file_table[f].comment, "third");
    EXPECT_EQ(file_table[g].disk, 1);
    EXPECT_EQ(file_table[g].subdir, u_before - 2);
    EXPECT_EQ(file_table[m3].disk, ARC_MEMBER | 1); // bit 15 kept
    EXPECT_EQ(file_table[m3].subdir, x3);           // still its archive, lowered by 8
    EXPECT_TRUE(is_id_entry(file_table[f - 1]));    // THREE's disk ID entry
    EXPECT_EQ(file_table[f - 1].disk, 1);
    EXPECT_EQ(file_table[g - 1].subdir, 2); // \U's ID entry

    ASSERT_EQ(ns, 3);
    EXPECT_STREQ(subdir_table[0].path, "Root");
    EXPECT_STREQ(subdir_table[1].path, "\\S1");
    EXPECT_EQ(subdir_table[1].disk, 0);
    EXPECT_STREQ(subdir_table[2].path, "\\U");
    EXPECT_EQ(subdir_table[2].disk, 1);

    // Only TWO's texts went: once the rest is released and a new Root made, core is
    // where it started.
    free_database();
    // Root's path was counted in tables_and_root but has just been released, so it is made again
    // by hand before comparing. A text of TWO that had leaked would leave the total higher than at
    // the start.
    subdir_table[0].path = core_strdup("Root");
    ns = 1;
    EXPECT_EQ(core_in_use(), tables_and_root);
}

TEST_F(DatabaseTest, RemoveFirstDiskLowersArchiveIndices) {
    build_three_disks();
    ASSERT_EQ(remove_disk("ONE        ", "replaced"), 0);
    EXPECT_NE(platform_take_output().find("Volume ONE         replaced"), std::string::npos);
    // ONE had six entries and one subdirectory: X2 drops from 8 to 2, M2's reference follows it,
    // and the subdirectories above \S1 drop by one.
    const int x2 = find_file("X2");
    const int m2 = find_file("M2");
    EXPECT_EQ(x2, 2);
    EXPECT_EQ(file_table[m2].subdir, x2);
    EXPECT_EQ(file_table[m2].disk, ARC_MEMBER | 0);
    EXPECT_EQ(file_table[find_file("D")].subdir, 1); // \T1 moved from 2 to 1
    EXPECT_EQ(file_table[find_file("E")].subdir, 2);
    EXPECT_EQ(file_table[find_file("G")].subdir, 3);
    EXPECT_EQ(file_table[find_file("M3")].subdir, find_file("X3"));
    EXPECT_EQ(file_table[find_file("G")].disk, 1);
    EXPECT_EQ(ns, 4);
    EXPECT_EQ(subdir_table[1].disk, 0);
    EXPECT_EQ(subdir_table[3].disk, 1);
}

TEST_F(DatabaseTest, RemoveDiskWithoutSubdirectoriesKeepsSubdirValues) {
    uint32_t a = add_disk("A");
    uint32_t sa = add_subdir("\\SA", a);
    add_file("P", "TXT", a, sa);
    uint32_t b = add_disk("B");
    add_file("Q", "TXT", b, 0, "q");
    uint32_t c = add_disk("C");
    uint32_t sc = add_subdir("\\SC", c);
    add_file("R", "TXT", c, sc);
    uint32_t arc = add_file("Z", "ARC", c, sc);
    add_member("S", c, arc);

    // B has two entries and no subdirectory, so the two shifts differ: Z moves from 8 to 6 and S
    // must follow, while \SC stays number 2. Using one shift for both would break one of them.
    ASSERT_EQ(remove_disk("B          ", "deleted"), 0);
    EXPECT_EQ(ns, 3);
    EXPECT_EQ(file_table[find_file("R")].subdir, sc);
    EXPECT_EQ(file_table[find_file("R")].disk, 1);
    EXPECT_EQ(file_table[find_file("S")].subdir, find_file("Z"));
    EXPECT_EQ(subdir_table[2].disk, 1);
}

TEST_F(DatabaseTest, RemoveOnlyDiskLeavesRoot) {
    uint32_t d = add_disk("SOLO");
    uint32_t s = add_subdir("\\DIR", d);
    add_file("X", "TXT", d, s, "note");
    // Root is recorded with disk 0, the same number as SOLO, yet it must survive when disk 0 goes.
    ASSERT_EQ(remove_disk("SOLO       ", "deleted"), 0);
    EXPECT_EQ(nv, 0);
    EXPECT_EQ(nf, 0);
    EXPECT_EQ(ns, 1);
    EXPECT_STREQ(subdir_table[0].path, "Root");
}

TEST_F(DatabaseTest, RemoveUnknownOrDifferentlyCasedNameChangesNothing) {
    build_three_disks();
    const uint32_t before_nf = nf;
    // The name has to match in case as well as padding. A miss returns 1, shows no message and
    // leaves db_modified clear.
    EXPECT_EQ(remove_disk("two        ", "deleted"), 1);
    EXPECT_EQ(remove_disk("FOUR       ", "deleted"), 1);
    EXPECT_EQ(nv, 3);
    EXPECT_EQ(nf, before_nf);
    EXPECT_EQ(db_modified, 0);
    EXPECT_EQ(platform_take_output().find("Volume"), std::string::npos);
}

TEST_F(DatabaseTest, CapacityRuleKeepsOneBelowFileLimit) {
    file_entry e{};
    std::strcpy(e.name, "F");
    std::strcpy(e.ext, "TXT");
    // With a limit of 100 the last successful append brings nf to 99; the next one is refused.
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ(append_file(e), 0) << i;
    EXPECT_EQ(nf, 99);
    EXPECT_EQ(platform_take_output().find("Reached"), std::string::npos);

    platform_feed_input(" "); // the message waits for a key
    EXPECT_EQ(append_file(e), 1);
    EXPECT_EQ(nf, 99);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("Reached limit of 100 files"), std::string::npos);
    EXPECT_NE(out.find(" - hit any key"), std::string::npos);
}

TEST_F(DatabaseTest, CapacityRuleNeverPassesTheAllocatedTables) {
    config_info.max_files = 200; // raised in the dialog, tables not yet rebuilt
    // Sets the count directly instead of appending 98 times; the slots are zero-filled. The lower
    // of the two limits counts: 100 allocated against 200 configured, so one more entry fits and
    // then nf stops at 99.
    nf = 98;
    file_entry e{};
    EXPECT_EQ(append_file(e), 0);
    platform_feed_input(" ");
    EXPECT_EQ(append_file(e), 1);
    EXPECT_EQ(nf, 99);
    nf = 0;
}

TEST_F(DatabaseTest, CapacityRuleForSubdirectoriesReleasesWithdrawnPath) {
    // Eighteen paths plus Root make 19, one below the limit of 20.
    for (int i = 1; i < 19; ++i)
        ASSERT_EQ(append_subdir(core_strdup("\\D"), 0), 0) << i;
    EXPECT_EQ(ns, 19); // Root included
    EXPECT_STREQ(subdir_table[18].path, "\\D");

    // Read before the path is duplicated, so an equal figure afterwards proves that append_subdir
    // released the refused path. The caller must not free it again.
    size_t before = core_in_use();
    char* path = core_strdup("\\LAST");
    platform_feed_input(" ");
    EXPECT_EQ(append_subdir(path, 0), 1);
    EXPECT_EQ(ns, 19);
    EXPECT_EQ(core_in_use(), before);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("Reached limit of 20 subdirectories"), std::string::npos);
    EXPECT_NE(out.find(" - hit any key"), std::string::npos);
}

TEST_F(DatabaseTest, ChangeLimitsAnsweredNoKeepsEverything) {
    build_three_disks();
    file_entry* table = file_table;
    const uint32_t before_nf = nf, before_ns = ns;
    // change_limits finds the new limits in config_info and gets the old ones as arguments, so
    // that it can put them back when the answer is N.
    config_info.max_files = 500;
    config_info.max_subdirs = 50;
    config_info.max_disks = 5;

    platform_feed_input("N");
    EXPECT_EQ(change_limits(100, 20, 10), 1);
    EXPECT_NE(platform_take_output().find("Size limits cannot be changed with a database in "
                                          "core."),
              std::string::npos);
    EXPECT_EQ(config_info.max_files, 100);
    EXPECT_EQ(config_info.max_subdirs, 20);
    EXPECT_EQ(config_info.max_disks, 10);
    // The same pointer shows that the tables were not released and rebuilt.
    EXPECT_EQ(file_table, table);
    EXPECT_EQ(nv, 3);
    EXPECT_EQ(nf, before_nf);
    EXPECT_EQ(ns, before_ns);
    EXPECT_STREQ(file_table[find_file("F")].comment, "third");
}

TEST_F(DatabaseTest, ChangeLimitsAnsweredYesReallocates) {
    build_three_disks();
    config_info.max_files = 500;
    config_info.max_subdirs = 50;
    config_info.max_disks = 5;
    platform_feed_input("Y");
    EXPECT_EQ(change_limits(100, 20, 10), 0);
    EXPECT_NE(platform_take_output().find("Freeing previously used space"), std::string::npos);
    EXPECT_EQ(alloc_files, 500);
    EXPECT_EQ(alloc_subdirs, 50);
    EXPECT_EQ(alloc_disks, 5);
    EXPECT_EQ(nv, 0);
    EXPECT_EQ(nf, 0);
    EXPECT_EQ(ns, 1);
    EXPECT_STREQ(subdir_table[0].path, "Root");
}

TEST_F(DatabaseTest, ChangeLimitsWithoutDisksAsksNothing) {
    config_info.max_files = 300;
    EXPECT_EQ(change_limits(100, 20, 10), 0); // reading a key here would throw
    EXPECT_EQ(alloc_files, 300);
    EXPECT_EQ(ns, 1);
    EXPECT_EQ(platform_take_output().find("Size limits"), std::string::npos);
}

TEST_F(DatabaseTest, ChangeLimitsAllocationFailureOtherKeyGoesBack) {
    config_info.max_files = 16000;
    // 100000 bytes give about 6 bytes for each of 16000 entries, less than the two text pointers
    // and the size of one entry need, so the file table cannot be allocated.
    core_set_budget(base_in_use + 100000);
    platform_feed_input("x");
    // Returns 2, as opposed to 1 for a declined change. The old tables are gone by then, which the
    // null pointer and the core figure below confirm.
    EXPECT_EQ(change_limits(100, 20, 10), 2);
    std::string out = platform_take_output();
    // The prompt is looked up in three pieces and their order compared, so anything the screen
    // output holds between them does not matter.
    const size_t p1 = out.find("Not enough memory.  Try again with smaller limits, ");
    const size_t p2 = out.find("ESC to abort");
    const size_t p3 = out.find(" (back to DOS), any other key to continue: ");
    ASSERT_NE(p1, std::string::npos);
    ASSERT_NE(p2, std::string::npos);
    ASSERT_NE(p3, std::string::npos);
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, p3);
    EXPECT_EQ(out.find("hit any key"), std::string::npos);
    EXPECT_EQ(file_table, nullptr);
    EXPECT_EQ(alloc_files, 0);
    EXPECT_EQ(core_in_use(), base_in_use);
}

TEST_F(DatabaseTest, ChangeLimitsAllocationFailureEscEndsProgram) {
    config_info.max_files = 16000;
    core_set_budget(base_in_use + 100000);
    platform_feed_input("\x1b");
    // The headless console turns the end of the program into an exception.
    try {
        change_limits(100, 20, 10);
        // Without this line a return after ESC would pass unnoticed, as no exception would reach
        // the check below.
        ADD_FAILURE() << "change_limits returned after ESC";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "exit 1");
    }
    EXPECT_EQ(file_table, nullptr);
}

} // namespace
