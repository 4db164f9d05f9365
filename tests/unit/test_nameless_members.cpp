// ARC members without a name: the reader takes such a header for damage, and the
// reports, the selection and the volume listing never take a member for an ID entry,
// even when a catalogue written before holds nameless members.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/dbformat.h"
#include "indexing/indexing.h"

#include "image_fixture.h"
#include "report_fixture.h"

namespace {

using dbtest::le16;
using dbtest::read_bytes;
using dbtest::write_bytes;
using image_fixture::count_of;

const std::string& image_dir() {
    static image_fixture::image_set images("disklore_nameless_", "make_nameless_arc.sh",
                                           {"mkfs.fat", "mcopy", "arc", "timeout"});
    return images.path;
}

std::string le32(uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// One member header of type 2 with its data; name holds the 13 name bytes as given.
std::string arc_member(const std::string& name, const std::string& data) {
    std::string h = "\x1a\x02" + name;
    h.resize(15, '\0');
    return h + le32(uint32_t(data.size())) + le16(0x1234) + le16(0x5678) + le16(0) +
           le32(uint32_t(data.size())) + data;
}

// A file record of the database file: the 25 fixed bytes, then the text flags.
std::string file_record(const char* name, const char* ext, uint16_t disk, uint16_t subdir,
                        const char* comment = nullptr) {
    std::string r(name);
    r.resize(9, '\0');
    std::string e(ext);
    e.resize(4, '\0');
    r += e + le16(0x1234) + le16(0x5678) + le32(77) + le16(disk) + le16(subdir);
    r += comment ? "C" + std::string(comment) + "\n" : std::string(" ");
    return r + " ";
}

std::string disk_record(const char* name) {
    std::string r(name);
    r.resize(11, ' ');
    return r + le32(362496) + le32(1024) + le16(3) + le16(1) + le16(0x1163) + "N";
}

class NamelessMembers : public reporttest::ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        config_info.arc_extract = 1;
        reporttest::set_print_flags(1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
        // Both indexing drives are A:.
        for (int k = 0; k < 2; ++k) {
            saved_root[k] = config_info.drive_root[k];
            saved_spec[k] = config_info.drive_spec[k];
            config_info.drive_root[k] = root;
            config_info.drive_spec[k] = spec;
        }
    }
    void TearDown() override {
        for (int k = 0; k < 2; ++k) {
            config_info.drive_root[k] = saved_root[k];
            config_info.drive_spec[k] = saved_spec[k];
        }
        unsetenv("DISKLORE_DRIVE_A");
        unsetenv("DISKLORE_DRIVE_B");
        ReportFixture::TearDown();
    }

    // Runs a command on these keys and returns what it showed; running out of keys is a
    // failure (the command waited for more than the test expects).
    template <typename F> std::string run(const std::string& keys, F command) {
        output();
        platform_feed_input(keys);
        try {
            command();
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << "ran out of keys: " << e.what() << "\n" << output();
        }
        return output();
    }

    // P over every entry, unsorted, to REPORT.TXT without headers: its lines.
    std::vector<std::string> print_all() {
        skip_id_entries = 0;
        run("\r\rDREPORT.TXT\rN", [] { file_report(2); });
        return reporttest::crlf_lines(read_bytes("REPORT.TXT"));
    }
    // F over every entry, to the screen.
    std::string find_all() {
        skip_id_entries = 0;
        return run("\r      ", [] { file_report(0); });
    }

    char root[4] = "A:\\";
    char spec[7] = "A:\\*.*";
    char* saved_root[2] = {};
    char* saved_spec[2] = {};
};

TEST_F(NamelessMembers, AHeaderWithoutANameIsDamageAndEndsTheArchive) {
    struct arc_case {
        const char* what;
        std::string second_name; // the 13 name bytes of the second member
    };
    const arc_case cases[] = {
        {"zeros", std::string(13, '\0')},
        {"extension only", ".TXT"},
        {"looks like an ID entry", ".ID"},
    };
    std::filesystem::path drive = dir / "drive";
    std::filesystem::create_directories(drive);
    setenv("DISKLORE_DRIVE_B", drive.c_str(), 1);
    drives_reinit();
    for (const arc_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(drive / "X.ARC", arc_member("FIRST.TXT", "abc") +
                                         arc_member(c.second_name, "defg") +
                                         arc_member("THIRD.TXT", "h") + "\x1a\x00");
        free_database();
        ns = 1;
        nv = 0;
        add_file("X", "ARC", 0, 0);
        output();
        EXPECT_EQ(read_arc_members("B:\\*.*", "X.ARC"), 0);
        std::string out = output();
        EXPECT_NE(out.find("Bad header in B:\\X.ARC\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("hit any key"), std::string::npos) << out;
        // The member before the damage stays; nothing after it is read.
        ASSERT_EQ(nf, 2);
        EXPECT_STREQ(file_table[1].name, "FIRST");
        EXPECT_EQ(file_table[1].disk, ARC_MEMBER);
    }
}

// An archive made by arc whose second header lost its name, catalogued with A.
TEST_F(NamelessMembers, CataloguedArchiveWithANamelessHeaderListsWithPAndF) {
    if (image_dir().empty()) GTEST_SKIP() << "mkfs.fat, mtools or arc missing";
    setenv("DISKLORE_DRIVE_A", (image_dir() + "/nameless.img").c_str(), 1);
    drives_reinit();
    dos_diskreset();
    std::string out = run(" q", [] { diskadd(0, 0); });
    EXPECT_NE(out.find("Bad header in A:\\NAMELESS.ARC"), std::string::npos) << out;

    ASSERT_EQ(nv, 1);
    std::vector<std::string> members;
    for (uint32_t i = 0; i < nf; ++i) {
        const file_entry& f = file_table[i];
        if (f.disk & ARC_MEMBER) members.push_back(std::string(f.name) + "." + f.ext);
    }
    ASSERT_EQ(members, std::vector<std::string>{"ONE.TXT"});
    EXPECT_EQ(disk_table[0].file_count, 3); // the archive, its member, README.TXT

    EXPECT_EQ(print_all(), (std::vector<std::string>{
                               "Volume label                               ARCDISK     Root",
                               "NAMELESS ARC      104   8/ 8/98   8:08:08  ARCDISK     Root",
                               "ONE      TXT        3   1/ 2/85   3:04:06  ARCDISK     "
                               "Root[NAMELESS.ARC]",
                               "README   TXT       14   5/17/91  13:45:30  ARCDISK     Root",
                           }));

    std::string shown = find_all();
    EXPECT_NE(shown.find("ONE      TXT"), std::string::npos) << shown;
    EXPECT_NE(shown.find("README   TXT"), std::string::npos) << shown;
}

// A catalogue as an older DISKLORE saved it, with nameless members: one whose archive
// is entry 0 (a disk without an ID entry), one named ".ID" whose archive index lies
// beyond the subdirectory table, and one with only an extension.
class LoadedNamelessMembers : public NamelessMembers {
  protected:
    void SetUp() override {
        NamelessMembers::SetUp();
        std::string db = std::string("DISKLORE\n3.38\n") + le16(2) + le16(2) + le16(8);
        db += disk_record("WORK") + disk_record("GAMES");
        db += le16(0) + "Root\n" + le16(0) + "\\UTIL\n";
        db += file_record("ARCH", "ARC", 0, 0);                      // 0
        db += file_record("", "", CLASSIC_MEMBER, 0, "member note"); // 1
        db += file_record("", "ID", 0, 1);                           // 2 \UTIL
        db += file_record("TOOLS", "ARC", 0, 1);                     // 3
        db += file_record("", "ID", CLASSIC_MEMBER, 3);              // 4
        db += file_record("", "TXT", CLASSIC_MEMBER, 3);             // 5
        db += file_record("", "ID", 1, 0, "games disk");             // 6
        db += file_record("ZORK", "DAT", 1, 0);                      // 7
        write_bytes("OLD.DIR", db);
        std::string out = load_from("OLD.DIR");
        ASSERT_NE(out.find("Ready"), std::string::npos) << out;
        ASSERT_EQ(nf, 8);
    }
};

TEST_F(LoadedNamelessMembers, PrintAndFindShowTheMembersAsFiles) {
    // Only the two real ID entries show as a subdirectory and a disk.
    EXPECT_EQ(print_all(), (std::vector<std::string>{
                               "ARCH     ARC       77   1/20/89  10:51:48  WORK        Root",
                               "                   77   1/20/89  10:51:48  WORK        "
                               "Root[ARCH.ARC]",
                               "     member note",
                               "Subdirectory                               WORK        \\UTIL",
                               "TOOLS    ARC       77   1/20/89  10:51:48  WORK        \\UTIL",
                               "         ID        77   1/20/89  10:51:48  WORK        "
                               "\\UTIL[TOOLS.ARC]",
                               "         TXT       77   1/20/89  10:51:48  WORK        "
                               "\\UTIL[TOOLS.ARC]",
                               "Volume label                               GAMES       Root  "
                               "games disk",
                               "ZORK     DAT       77   1/20/89  10:51:48  GAMES       Root",
                           }));

    std::string shown = find_all();
    EXPECT_EQ(count_of(shown, "[TOOLS.ARC]"), 2u) << shown;
    EXPECT_EQ(count_of(shown, "Subdirectory \\UTIL"), 0u) << shown;
}

TEST_F(LoadedNamelessMembers, DuplicateUniqueAndBackupReportsTakeTheMembersAsFiles) {
    skip_id_entries = 1;
    // Every file and member is unique, even the member named .ID beside the ID entries;
    // the ID entries of \UTIL and GAMES are left out.
    run("\r\rDUNIQUE.TXT\rN", [] { file_report(5); });
    EXPECT_EQ(reporttest::crlf_lines(read_bytes("UNIQUE.TXT")),
              (std::vector<std::string>{
                  "                   77   1/20/89  10:51:48  WORK        Root[ARCH.ARC]",
                  "     member note",
                  "         ID        77   1/20/89  10:51:48  WORK        \\UTIL[TOOLS.ARC]",
                  "         TXT       77   1/20/89  10:51:48  WORK        \\UTIL[TOOLS.ARC]",
                  "ARCH     ARC       77   1/20/89  10:51:48  WORK        Root",
                  "TOOLS    ARC       77   1/20/89  10:51:48  WORK        \\UTIL",
                  "ZORK     DAT       77   1/20/89  10:51:48  GAMES       Root",
              }));
    run("\r\rDDUPES.TXT\rN", [] { file_report(4); });
    EXPECT_EQ(read_bytes("DUPES.TXT"), "");

    run("WORK\r\rDBACKUP.TXT\rN", [] { file_report(3); });
    std::string backup = read_bytes("BACKUP.TXT");
    EXPECT_EQ(count_of(backup, "[TOOLS.ARC]"), 2u) << backup;
    EXPECT_EQ(count_of(backup, "[ARCH.ARC]"), 1u) << backup;
}

TEST_F(LoadedNamelessMembers, VolumeListingTakesTheDiskCommentFromTheDiskIdEntryOnly) {
    run("0YDVOLS.TXT\rN", [] { vollist(0); });
    std::vector<std::string> lines = reporttest::crlf_lines(read_bytes("VOLS.TXT"));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "GAMES             1024       362496        3        1    11/ 3/88      N",
                         "     games disk",
                         "WORK              1024       362496        3        1    11/ 3/88      N",
                     }));
}

} // namespace
