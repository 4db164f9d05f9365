// The add-disks command over FAT images (tests/fixtures/make_add_images.sh): recording a
// disk, dummy disks, the no-label menu, replacement with the carry-over of comments and
// categories, alternation of the indexing drives and changers; and the I command.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "shell/shell.h"

#include "image_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t DEFAULT_BUDGET = 16u << 20;

using image_fixture::count_of;
using image_fixture::shell_output;

class IndexingDiskadd : public ::testing::Test {
  protected:
    static fs::path images;

    static void SetUpTestSuite() {
        images = fs::temp_directory_path() / ("disklore_add_" + std::to_string(getpid()));
        std::string out;
        image_fixture::make_images("make_add_images.sh", images.string(), &out);
        ASSERT_TRUE(fs::exists(images / "full.img")) << out;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(images, ec);
    }

    void SetUp() override {
        platform_init_headless();
        config_program_defaults();
        console_chars_to_stream = false;
        setcolours(0);
        platform_take_output();
        saved_msgbuf = msgbuf;
        msgbuf = msgbuf_space;
        for (int k = 0; k < 2; ++k) {
            saved_root[k] = config_info.drive_root[k];
            saved_spec[k] = config_info.drive_spec[k];
            config_info.drive_root[k] = root[k];
            config_info.drive_spec[k] = spec[k];
            std::strcpy(root[k], "A:\\");
            std::strcpy(spec[k], "A:\\*.*");
        }
        config_info.max_files = 200;
        config_info.max_subdirs = 40;
        config_info.max_disks = 10;
        config_info.arc_extract = 1;
        release_tables();
        ASSERT_EQ(allocate_database(200, 40, 10), 0);
        db_modified = 0;
        curyear = 1989;
        curmonth = 4;
        curday = 23;
        readycheck = 1;
        map('A', {});
        map('B', {});
    }
    void TearDown() override {
        release_tables();
        core_set_budget(DEFAULT_BUDGET);
        map('A', {});
        map('B', {});
        msgbuf = saved_msgbuf;
        for (int k = 0; k < 2; ++k) {
            config_info.drive_root[k] = saved_root[k];
            config_info.drive_spec[k] = saved_spec[k];
        }
        platform_take_output();
    }

    // Puts these images into the drive (several make a changer; none unmaps it).
    void map(char letter, const std::vector<std::string>& media) {
        std::string var = std::string("DISKLORE_DRIVE_") + letter;
        std::string value;
        for (const std::string& m : media) {
            if (!value.empty()) value += ':';
            value += m.find('/') == std::string::npos ? (images / m).string() : m;
        }
        if (value.empty())
            unsetenv(var.c_str());
        else
            setenv(var.c_str(), value.c_str(), 1);
        drives_reinit();
        dos_diskreset();
    }
    // A private copy of an image, for the tests that write a label on it.
    std::string copy_of(const std::string& name) {
        fs::path copy = images / ("copy_" + name);
        fs::copy_file(images / name, copy, fs::copy_options::overwrite_existing);
        return copy.string();
    }

    // Runs the command on these keys; what it wrote. Every key must be used up.
    std::string add(const std::string& keys, int dummy = 0, int list_only = 0) {
        platform_feed_input(keys);
        try {
            diskadd(dummy, list_only);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << "ran out of keys: " << e.what() << "\n" << platform_take_output();
        }
        std::string out = platform_take_output();
        platform_feed_input("\x01");
        EXPECT_EQ(getkey(), 1) << "keys left over\n" << out;
        return out;
    }

    static std::string name_of(uint16_t d) { return std::string(disk_table[d].name, 11); }
    static std::string label_of(const std::string& image) {
        return shell_output("MTOOLS_SKIP_CHECK=1 mlabel -s -i '" + image + "' ::");
    }
    // The entry of that name and extension on disk d (and, for a member, its archive).
    static int find(uint16_t d, const char* name, const char* ext, bool member = false) {
        for (uint32_t i = 0; i < nf; ++i) {
            const file_entry& e = file_table[i];
            if ((e.disk & DISK_MASK) == d && ((e.disk & ARC_MEMBER) != 0) == member &&
                std::strcmp(e.name, name) == 0 && std::strcmp(e.ext, ext) == 0)
                return i;
        }
        return -1;
    }
    static int find_subdir_id(uint16_t d, const char* path) {
        for (uint32_t i = 0; i < nf; ++i) {
            const file_entry& e = file_table[i];
            if ((e.disk & DISK_MASK) == d && is_id_entry(e) && e.subdir != 0 &&
                std::strcmp(subdir_table[e.subdir].path, path) == 0)
                return i;
        }
        return -1;
    }
    static std::string text(const char* p) { return p ? p : "<null>"; }

    char* saved_msgbuf = nullptr;
    char msgbuf_space[MSGBUF_SIZE] = {};
    char* saved_root[2] = {};
    char* saved_spec[2] = {};
    char root[2][4] = {};
    char spec[2][8] = {};
};
fs::path IndexingDiskadd::images;

// ---- one disk recorded ---------------------------------------------------------------

TEST_F(IndexingDiskadd, LabelledDiskIsRecordedWithCountsSpaceDateAndTree) {
    map('A', {"full.img"});
    std::string out = add(" q");

    ASSERT_EQ(nv, 1);
    const disk_entry& d = disk_table[0];
    EXPECT_EQ(name_of(0), "WORKDISK   ");
    EXPECT_EQ(d.file_count, 4); // README.TXT, NOEXT, COMMAND.COM, DATA.BIN
    EXPECT_EQ(d.subdir_count, 2);
    EXPECT_EQ(d.total_bytes, 2847u * 512); // 1440 KB: 2847 one-sector clusters
    EXPECT_EQ(d.free_bytes, 1447424u);     // as mdir reports it
    EXPECT_EQ(d.date_indexed, (1989 - 1980) * 512 + 4 * 32 + 23);
    EXPECT_EQ(d.bootable, 'Y'); // COMMAND.COM in \SUB only
    EXPECT_EQ(db_modified, 1);
    EXPECT_EQ(current_drive, 1);

    // The disk's run: its ID entry first, then the tree depth first.
    ASSERT_EQ(nf, 7);
    EXPECT_TRUE(is_id_entry(file_table[0]));
    EXPECT_EQ(file_table[0].subdir, 0);
    EXPECT_EQ(find(0, "COMMAND", "COM"), 4);
    EXPECT_STREQ(subdir_table[file_table[4].subdir].path, "\\SUB");
    EXPECT_NE(out.find("Hit SPACE bar to read next disk from drive A, any other key if done: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Volume name: WORKDISK   "), std::string::npos) << out;
}

TEST_F(IndexingDiskadd, CommandComOnlyInsideAnArchiveIsNotBootable) {
    map('A', {"arcboot.img"});
    add(" q");
    ASSERT_EQ(nv, 1);
    EXPECT_GE(find(0, "COMMAND", "COM", true), 0); // the member is recorded
    EXPECT_EQ(disk_table[0].bootable, 'N');
    EXPECT_EQ(disk_table[0].file_count, 3); // TOOLS.ARC, its member, README.TXT
}

TEST_F(IndexingDiskadd, DummyDiskHasOnlyItsIdEntry) {
    map('A', {"full.img"});
    std::string out = add(" q", 1);

    EXPECT_NE(out.find("Making dummy entries into database (file names not entered)"),
              std::string::npos)
        << out;
    ASSERT_EQ(nv, 1);
    ASSERT_EQ(nf, 1);
    EXPECT_TRUE(is_id_entry(file_table[0]));
    EXPECT_EQ(ns, 1);
    const disk_entry& d = disk_table[0];
    EXPECT_EQ(name_of(0), "WORKDISK   ");
    EXPECT_EQ(d.file_count, 1);
    EXPECT_EQ(d.subdir_count, 0);
    EXPECT_EQ(d.bootable, '?');
    EXPECT_EQ(d.free_bytes, 1447424u);
}

TEST_F(IndexingDiskadd, LowCoreAfterADiskIsReportedAndTheCommandGoesOn) {
    map('A', {"diskA1.img", "diskA2.img"});
    core_set_budget(core_in_use() + 4000); // a dummy disk takes no lasting core
    std::string out = add("  q", 1);
    EXPECT_EQ(nv, 2);
    EXPECT_EQ(count_of(out, "Warning, only 4000 bytes of core left"), 2) << out;
}

TEST_F(IndexingDiskadd, ListOnlyShowsTheTreeAndRecordsNothing) {
    map('A', {"full.img"});
    std::string out = add("", 0, 1);
    EXPECT_EQ(nv, 0);
    EXPECT_EQ(nf, 0);
    EXPECT_EQ(db_modified, 0);
    EXPECT_EQ(out.find("Hit SPACE bar"), std::string::npos) << out;
    EXPECT_NE(out.find("Volume label is WORKDISK"), std::string::npos) << out;
    EXPECT_NE(out.find("DATA.BIN"), std::string::npos) << out;
}

// ---- the no-label menu ----------------------------------------------------------------

TEST_F(IndexingDiskadd, EnteredNameIsPaddedAndNotWritten) {
    std::string image = copy_of("nolabel.img");
    map('A', {image});
    std::string out = add(" Eshort\rq");

    EXPECT_NE(out.find("No volume name found, enter"), std::string::npos) << out;
    EXPECT_NE(out.find("Enter option L,E,D,ENTER: "), std::string::npos) << out;
    EXPECT_NE(out.find("Enter name for this disk: "), std::string::npos) << out;
    ASSERT_EQ(nv, 1);
    EXPECT_EQ(name_of(0), "SHORT      ");
    EXPECT_NE(out.find("Name used but not written to disk"), std::string::npos) << out;
    EXPECT_NE(label_of(image).find("has no label"), std::string::npos) << label_of(image);
}

TEST_F(IndexingDiskadd, WrittenLabelNamesTheDiskAndIsOnTheImage) {
    std::string image = copy_of("nolabel.img");
    map('A', {image});
    std::string out = add(" Lfresh\rq");

    ASSERT_EQ(nv, 1);
    EXPECT_EQ(name_of(0), "FRESH      ");
    EXPECT_EQ(out.find("Name used but not written to disk"), std::string::npos) << out;
    EXPECT_NE(label_of(image).find("Volume label is FRESH"), std::string::npos) << label_of(image);
}

// Answers that record nothing: some end the command, some ask for a disk again from the
// same drive (the space-bar prompt for drive A shows once more).
TEST_F(IndexingDiskadd, NoLabelAnswersThatRecordNothing) {
    struct answer {
        const char* keys;
        int prompts; // space-bar prompts seen
        const char* shown;
    };
    const answer cases[] = {
        {" \r", 1, ""},                             // ENTER skips and ends
        {" X", 1, ""},                              // any other key likewise
        {" E\x1b", 1, "*** Command aborted ***"},   // ESC at the name ends
        {" E\rq", 2, "Enter name for this disk: "}, // empty name: same drive again
        {" Dq", 2, "README.TXT"},                   // listed, then same drive again
        {" \x04q", 2, "README.TXT"},                // ^D lists too
        {" L\r", 1, "Enter desired volume name: "}, // no label typed: ends
    };
    for (const answer& c : cases) {
        SCOPED_TRACE(c.keys);
        map('A', {"nolabel.img"});
        map('B', {"full.img"}); // would be read if the drive had switched
        std::strcpy(root[1], "B:\\");
        std::strcpy(spec[1], "B:\\*.*");
        std::string out = add(c.keys);
        EXPECT_EQ(nv, 0);
        EXPECT_EQ(nf, 0);
        EXPECT_EQ(db_modified, 0);
        EXPECT_EQ(count_of(out, "read next disk from drive A"), c.prompts) << out;
        EXPECT_EQ(count_of(out, "from drive B"), 0) << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    }
}

// ---- replacement ------------------------------------------------------------------------

class IndexingDiskaddReplace : public IndexingDiskadd {
  protected:
    // The old generation of SAMEDISK in the table, with texts on some of its entries.
    void add_old_generation() {
        map('A', {"same1.img", "same2.img"});
        add(" q");
        ASSERT_EQ(nv, 1);
        set_texts(0, "disk comment", "Backup disk");
        set_texts(find_subdir_id(0, "\\DOCS"), "docs dir", nullptr);
        set_texts(find(0, "TOP", "TXT"), nullptr, "Games");
        set_texts(find(0, "NOTE", "TXT"), "the note", nullptr);
        set_texts(find(0, "MEM", "DOC", true), "member", "Text");
        set_texts(find(0, "LOOSE", "DOC"), "loose", nullptr);
        set_texts(find(0, "LOOSE2", "DOC"), "loose2", nullptr);
        db_modified = 0;
        platform_take_output();
    }
    static void set_texts(int i, const char* comment, const char* category) {
        ASSERT_GE(i, 0);
        if (comment) file_table[i].comment = core_strdup(comment);
        if (category) file_table[i].category = core_strdup(category);
    }
};

TEST_F(IndexingDiskaddReplace, EnterReplacesAndCarriesTextsToMatchingEntries) {
    add_old_generation();
    std::string out = add(" \rq"); // the second image, ENTER at the question

    EXPECT_NE(out.find("This volume is already in the database, replace it (Y/N)? "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Volume SAMEDISK    replaced"), std::string::npos) << out;
    ASSERT_EQ(nv, 1);
    EXPECT_EQ(name_of(0), "SAMEDISK   ");
    EXPECT_EQ(db_modified, 1);
    // Only the new generation is left: its NOTE.TXT has 9 bytes.
    int note = -1, root_note = -1;
    for (uint32_t i = 0; i < nf; ++i)
        if (std::strcmp(file_table[i].name, "NOTE") == 0)
            (file_table[i].subdir == 0 ? root_note : note) = i;
    ASSERT_GE(note, 0);
    ASSERT_GE(root_note, 0);
    EXPECT_STREQ(subdir_table[file_table[note].subdir].path, "\\DOCS");
    EXPECT_EQ(file_table[note].size, 9u);

    struct expected {
        int entry;
        const char* comment;
        const char* category;
    };
    const expected cases[] = {
        {0, "disk comment", "Backup disk"},                   // the disk's ID entry
        {find_subdir_id(0, "\\DOCS"), "docs dir", "<null>"},  // subdirectory ID entry
        {find(0, "TOP", "TXT"), "<null>", "Games"},           // unchanged file
        {note, "the note", "<null>"},                         // size and date changed
        {root_note, "<null>", "<null>"},                      // same name, other directory
        {find(0, "MEM", "DOC", true), "member", "Text"},      // member of the same archive
        {find(0, "LOOSE", "DOC", true), "loose", "<null>"},   // into the archive unchanged
        {find(0, "LOOSE2", "DOC", true), "<null>", "<null>"}, // into it with a new size
    };
    for (const expected& c : cases) {
        SCOPED_TRACE(c.comment);
        ASSERT_GE(c.entry, 0);
        EXPECT_EQ(text(file_table[c.entry].comment), c.comment);
        EXPECT_EQ(text(file_table[c.entry].category), c.category);
    }
}

TEST_F(IndexingDiskaddReplace, NoLeavesTheDatabaseUnchanged) {
    add_old_generation();
    uint32_t before_nf = nf, before_ns = ns;
    std::string out = add(" N");
    EXPECT_EQ(nv, 1);
    EXPECT_EQ(nf, before_nf);
    EXPECT_EQ(ns, before_ns);
    EXPECT_EQ(db_modified, 0);
    EXPECT_EQ(text(file_table[0].comment), "disk comment");
    EXPECT_EQ(file_table[find(0, "NOTE", "TXT")].size, 5u); // still the old generation
}

TEST_F(IndexingDiskaddReplace, OutOfCoreWhileCopyingKeepsBothDisks) {
    add_old_generation();
    // A comment far larger than what the walk needs: its copy is what fails.
    core_free(file_table[0].comment);
    file_table[0].comment = static_cast<char*>(core_alloc(60001));
    std::memset(file_table[0].comment, 'c', 60000);
    file_table[0].comment[60000] = 0;
    core_set_budget(core_in_use() + 30000);

    std::string out = add(" \rk");
    EXPECT_NE(out.find("Out of core in diskadd, in-core data for this disk garbaged"),
              std::string::npos)
        << out;
    ASSERT_EQ(nv, 2); // the new disk stays, the old one is not removed
    EXPECT_EQ(name_of(0), "SAMEDISK   ");
    EXPECT_EQ(name_of(1), "SAMEDISK   ");
    EXPECT_EQ(db_modified, 0);
    EXPECT_EQ(current_drive, 0);
    EXPECT_EQ(out.find("replaced"), std::string::npos) << out;
}

// ---- drives and changers ----------------------------------------------------------------

TEST_F(IndexingDiskadd, DisksAlternateBetweenTwoChangers) {
    map('A', {"diskA1.img", "diskA2.img"});
    map('B', {"diskB1.img", "diskA3.img"});
    std::strcpy(root[1], "B:\\");
    std::strcpy(spec[1], "B:\\*.*");
    std::string out = add("   q");

    ASSERT_EQ(nv, 3);
    EXPECT_EQ(name_of(0), "DISKA1     ");
    EXPECT_EQ(name_of(1), "DISKB1     ");
    EXPECT_EQ(name_of(2), "DISKA2     ");
    // The prompts name the drive each disk is asked from: A, B, A, then B for the end.
    std::vector<char> asked;
    const std::string prompt = "read next disk from drive ";
    for (size_t at = out.find(prompt); at != std::string::npos; at = out.find(prompt, at + 1))
        asked.push_back(out[at + prompt.size()]);
    EXPECT_EQ(asked, (std::vector<char>{'A', 'B', 'A', 'B'})) << out;
    EXPECT_EQ(drive_medium_name('A'), nullptr); // both of A's media used
    ASSERT_NE(drive_medium_name('B'), nullptr);
    EXPECT_EQ(std::string(drive_medium_name('B')), (images / "diskA3.img").string());
}

TEST_F(IndexingDiskadd, ChangerOfThreeIsCataloguedThenTheDriveIsEmpty) {
    map('A', {"diskA1.img", "diskA2.img", "diskA3.img"});
    std::string out = add("    N"); // the fourth space meets the empty drive

    ASSERT_EQ(nv, 3);
    EXPECT_EQ(name_of(0), "DISKA1     ");
    EXPECT_EQ(name_of(1), "DISKA2     ");
    EXPECT_EQ(name_of(2), "DISKA3     ");
    EXPECT_EQ(count_of(out, "read next disk from drive A"), 4) << out;
    EXPECT_NE(out.find("Error reading drive A:, is disk properly inserted?"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Hit Y to retry, N to cancel operation: "), std::string::npos) << out;
}

// ENTER at the no-label menu skips the disk: the command ends as before, and a changer
// puts its next medium in, so the next A reads that one. Every other way out of the
// menu leaves the unlabelled disk where it is.
TEST_F(IndexingDiskadd, SkippedUnlabelledDiskMakesWayForTheNextMedium) {
    struct skip_case {
        const char* keys;
        const char* medium_after; // what the drive holds when the command has ended
    };
    const skip_case cases[] = {
        {" \r", "diskA1.img"},
        {" X", "nolabel.img"},
        {" E\x1b", "nolabel.img"},
        {" L\r", "nolabel.img"},
    };
    for (const skip_case& c : cases) {
        SCOPED_TRACE(c.keys);
        map('A', {"nolabel.img", "diskA1.img"});
        add(c.keys);
        EXPECT_EQ(nv, 0);
        ASSERT_NE(drive_medium_name('A'), nullptr);
        EXPECT_EQ(fs::path(drive_medium_name('A')).filename(), c.medium_after);
    }
    // The next A after the skip reads the next disk; a skipped last disk leaves the
    // changer empty, and a single disk stays in its drive.
    map('A', {"nolabel.img", "diskA1.img"});
    add(" \r");
    add(" q");
    ASSERT_EQ(nv, 1);
    EXPECT_EQ(name_of(0), "DISKA1     ");
    map('A', {"diskA2.img", "nolabel.img"});
    add("  \r");
    EXPECT_EQ(drive_medium_name('A'), nullptr);
    map('A', {"nolabel.img"});
    add(" \r");
    EXPECT_NE(drive_medium_name('A'), nullptr);
}

TEST_F(IndexingDiskadd, SingleImageStaysInTheDrive) {
    map('A', {"full.img"});
    std::string out = add("  \rq"); // the same disk again, replaced by itself
    ASSERT_EQ(nv, 1);
    EXPECT_NE(out.find("Volume WORKDISK    replaced"), std::string::npos) << out;
    EXPECT_NE(drive_medium_name('A'), nullptr);
}

// With one disk recorded, a full table (as a loaded database may leave it) or a drive
// DOS does not know ends the command before anything is read.
TEST_F(IndexingDiskadd, CommandEndsAtLimitsAndInvalidDrive) {
    struct stop {
        const char* what;
        uint32_t max_disks;
        uint32_t max_files;
        const char* drive;
        const char* keys;
        const char* message;
    };
    const stop cases[] = {
        {"disk table full", 1, 200, "A:\\", "k", "Reached limit of 1 disks"},
        {"file table full", 10, 7, "A:\\", "k", "Reached limit of 7 files"},
        {"unmapped drive", 10, 200, "Q:\\", " k", "Invalid indexing drive mode letter Q:"},
    };
    for (const stop& c : cases) {
        SCOPED_TRACE(c.what);
        free_database();
        ASSERT_EQ(allocate_database(200, 40, 10), 0);
        config_info.max_disks = 10;
        config_info.max_files = 200;
        map('A', {"full.img"});
        std::strcpy(root[0], "A:\\");
        std::strcpy(spec[0], "A:\\*.*");
        add(" q");
        ASSERT_EQ(nv, 1);
        ASSERT_EQ(nf, 7);

        config_info.max_disks = c.max_disks;
        config_info.max_files = c.max_files;
        std::strcpy(root[0], c.drive);
        std::snprintf(spec[0], sizeof spec[0], "%s*.*", c.drive);
        readycheck = 0; // the unmapped drive must reach the free-space query
        db_modified = 0;
        std::string out = add(c.keys);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(nv, 1);
        EXPECT_EQ(nf, 7);
        EXPECT_EQ(db_modified, 0);
        readycheck = 1;
    }
}

// ---- the I command --------------------------------------------------------------------------

TEST_F(IndexingDiskadd, ChooseIndexingDrivesTakesLettersOnly) {
    struct choice {
        const char* keys;
        const char* first;
        const char* second;
        int rejected;
    };
    const choice cases[] = {
        {"\r\r", "A", "A", 0},  // ENTER keeps both
        {"bc", "B", "C", 0},    // lower case is upper-cased
        {"b1\rc", "B", "C", 2}, // a digit, then ENTER offers it again
        {"-d\r", "D", "A", 1},  // a dash is not a letter
    };
    for (const choice& c : cases) {
        SCOPED_TRACE(c.keys);
        std::strcpy(root[0], "A:\\");
        std::strcpy(spec[0], "A:\\*.*");
        std::strcpy(root[1], "A:\\");
        std::strcpy(spec[1], "A:\\*.*");
        platform_feed_input(c.keys);
        choose_indexing_drives();
        std::string out = platform_take_output();
        EXPECT_EQ(std::string(root[0]), std::string(c.first) + ":\\");
        EXPECT_EQ(std::string(spec[0]), std::string(c.first) + ":\\*.*");
        EXPECT_EQ(std::string(root[1]), std::string(c.second) + ":\\");
        EXPECT_EQ(std::string(spec[1]), std::string(c.second) + ":\\*.*");
        EXPECT_EQ(count_of(out, "Must be a letter"), c.rejected) << out;
        EXPECT_NE(out.find("Enter first disk drive to be used for diskette indexing? "),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("Enter second disk drive to be used for diskette indexing? "),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("Note: this does not change the logged drive"), std::string::npos);
        EXPECT_NE(out.find("(the drive used for Get/Write if not explicitly specified)."),
                  std::string::npos);
    }
}

} // namespace
