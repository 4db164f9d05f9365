// ARC member extraction: the members recorded after their archive, unusual and damaged
// archives, and the limits that stop the directory scan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "console/text.h"
#include "database/database.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"

#include "archive_fixture.h"
#include "image_fixture.h"

namespace {

const std::string& image_dir() {
    static image_fixture::image_set images(
        "disklore_arc_", "make_scan_images.sh",
        {"mkfs.fat", "mcopy", "mdir", "mattrib", "arc", "faketime"});
    return images.path;
}

using image_fixture::dos_date;
using image_fixture::dos_time;

using member = expected_member;

class IndexingArcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (image_dir().empty()) GTEST_SKIP() << "mkfs.fat, mtools, arc or faketime missing";
        ASSERT_EQ(image_fixture::begin_scan(100, 20, 10), 0);
        setenv("DISKLORE_DRIVE_A", (image_dir() + "/arcs.img").c_str(), 1);
        setenv("DISKLORE_DRIVE_B", (image_dir() + "/src").c_str(), 1);
        drives_reinit();
        platform_take_output();
    }
    void TearDown() override {
        image_fixture::end_scan();
        unsetenv("DISKLORE_DRIVE_A");
        unsetenv("DISKLORE_DRIVE_B");
        drives_reinit();
    }

    // Disk nv's ID entry and, in a subdirectory, the archive's own entry as the scan
    // appends it just before the members are read.
    uint16_t begin_archive(const char* name) {
        nv = 2;
        const uint16_t archive = image_fixture::begin_archive(name, 3);
        EXPECT_NE(archive, 0);
        return archive;
    }
};

TEST_F(IndexingArcTest, UnusualAndDamagedArchives) {
    const member alpha = {"ALPHA", "TXT", 5000, dos_date(1990, 10, 10), dos_time(10, 10, 10)};
    const member beta = {"BETA", "DAT", 3000, dos_date(1991, 11, 11), dos_time(11, 11, 12)};
    struct arc_case {
        const char* archive;
        std::vector<member> members;
        const char* message; // the one line shown, or nullptr
        int result;
    };
    const arc_case cases[] = {
        // Type 1 keeps no uncompressed size: the compressed size stands for it.
        {"OLD.ARC",
         {{"OLDONE", "TXT", 37, 0x1234, 0x5678}, {"NEXT", "", 99, 0x2222, 0x3333}},
         nullptr,
         0},
        {"EMPTY.ARC", {}, nullptr, 0},
        {"NOTARC.ARC", {}, "A:\\NOTARC.ARC is not a SEA .ARC file", 0},
        // Cut inside the second member's data: its header was whole, so it stays.
        {"CUTDATA.ARC",
         {alpha, beta},
         "Found a bad header extracting info from A:\\CUTDATA.ARC",
         0},
        // Cut inside the second header: its name and half its size field were read.
        {"CUTHDR.ARC",
         {alpha, {"BETA", "DAT", 0, 0, 0}},
         "Found a bad header extracting info from A:\\CUTHDR.ARC",
         0},
        {"BADTYPE.ARC", {{"GOOD", "TXT", 3, 1, 2}}, "Bad header in A:\\BADTYPE.ARC", 0},
        {"NOEND.ARC",
         {{"LAST", "TXT", 3, 3, 4}},
         "Found a bad header extracting info from A:\\NOEND.ARC",
         0},
        {"JUNKEND.ARC",
         {{"FIRST", "TXT", 3, 5, 6}},
         "Found a bad header extracting info from A:\\JUNKEND.ARC",
         0},
        // The one failure that ends the directory scan.
        {"MISSING.ARC", {}, "Unable to open A:\\MISSING.ARC", 1},
    };
    for (const arc_case& c : cases) {
        SCOPED_TRACE(c.archive);
        nf = 0;
        uint16_t archive = begin_archive(c.archive);
        EXPECT_EQ(read_arc_members("A:\\*.*", c.archive), c.result);
        std::string out = platform_take_output();
        ASSERT_NO_FATAL_FAILURE(expect_members(archive, c.members));
        if (c.message == nullptr) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            // A plain line: no bell, no waiting.
            EXPECT_EQ(out.find('\a'), std::string::npos);
            EXPECT_EQ(out.find("hit any key"), std::string::npos);
        }
    }
}

TEST_F(IndexingArcTest, FileLimitInsideAnArchiveEndsTheDirectory) {
    release_tables();
    config_info.max_files = 4;
    ASSERT_EQ(allocate_database(4, 20, 10), 0);
    nv = 0;
    file_entry id{};
    std::strcpy(id.ext, "ID");
    ASSERT_EQ(append_file(id), 0);
    platform_feed_input(" ");
    filedir_result* r = FILEDIRX("A:\\*.*", 0, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->found, 1);
    free_filedir(r);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("Reached limit of 4 files"), std::string::npos) << out;
    // OLD.ARC comes first on the disk: its first member stays, the second is withdrawn,
    // and no later file is read.
    ASSERT_EQ(nf, 3);
    EXPECT_STREQ(file_table[1].name, "OLD");
    EXPECT_STREQ(file_table[2].name, "OLDONE");
}

TEST_F(IndexingArcTest, LowCoreAfterAMemberStops) {
    uint16_t archive = begin_archive("OLD.ARC");
    core_set_budget(core_in_use() + 4000);
    platform_feed_input(" ");
    EXPECT_EQ(read_arc_members("A:\\*.*", "OLD.ARC"), 1);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("Almost out of memory, directory partially processed"), std::string::npos)
        << out;
    EXPECT_NE(out.find(" - hit any key"), std::string::npos);
    ASSERT_EQ(nf, archive + 2);
    EXPECT_STREQ(file_table[nf - 1].name, "OLDONE");
}

// On a host-directory drive the archives are read through the same open; the members
// follow their archive and the .ARX copy of the same archive is never opened.
TEST_F(IndexingArcTest, MembersOfArchivesOnADirectoryDrive) {
    nv = 0;
    filedir_result* r = FILEDIRX("B:\\*.*", 0, 0);
    ASSERT_NE(r, nullptr);
    free_filedir(r);
    std::string out = platform_take_output();
    std::vector<std::string> after_tools, after_copy;
    for (uint32_t i = 0; i < nf; ++i) {
        if (!(file_table[i].disk & ARC_MEMBER)) continue;
        const file_entry& a = file_table[file_table[i].subdir];
        std::string n = std::string(file_table[i].name) + "." + file_table[i].ext;
        if (std::strcmp(a.name, "TOOLS") == 0) after_tools.push_back(n);
        if (std::strcmp(a.name, "COPY") == 0) after_copy.push_back(n);
        EXPECT_LT(file_table[i].subdir, i);
    }
    EXPECT_EQ(after_tools, (std::vector<std::string>{"ALPHA.TXT", "BETA.DAT", "GAMMA."}));
    EXPECT_TRUE(after_copy.empty());
    EXPECT_NE(out.find("B:\\NOTARC.ARC is not a SEA .ARC file"), std::string::npos) << out;
    EXPECT_NE(out.find("Bad header in B:\\BADTYPE.ARC"), std::string::npos);
}

} // namespace
