// The duplicate, unique and backup reports (U, ^U, B) run whole on the headless console
// and written to a report file: which entries each one lists, its questions and refusals,
// and its page layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_fixture.h"

namespace {

using reporttest::crlf_lines;
using reporttest::ReportFixture;
namespace fs = std::filesystem;

// One file of a case: the size tells the entries apart in the listing.
struct file_spec {
    const char* name;
    const char* ext;
    uint16_t disk;
    unsigned day;  // of March 1990
    unsigned hour; // :00
    uint32_t size;
    bool member = false; // an ARC member of the disk's X.ARC
};

class ReportsDupes : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        set_limits(200, 20, 10);
        reporttest::set_print_flags(0, 1, 0, 0, 0, 1, 0, 0, 0, 0);
        skip_id_entries = 1;
    }
    void TearDown() override {
        skip_id_entries = 0;
        ReportFixture::TearDown();
    }

    // Disks ONE, TWO and THREE (each with its ID entry and an archive X.ARC), then the
    // files of the case in the order given.
    void build(const std::vector<file_spec>& files) {
        uint16_t archive[3];
        for (const char* name : {"ONE", "TWO", "THREE"}) {
            uint16_t d = add_disk(name);
            archive[d] = add_file("X", "ARC", d, 0);
            file_table[archive[d]].size = 9000 + d;
            file_table[archive[d]].date = date_of(1 + d, 0);
            file_table[archive[d]].time = 0;
        }
        for (const file_spec& s : files) {
            uint32_t e = s.member ? add_member(s.name, s.disk, archive[s.disk])
                                  : add_file(s.name, s.ext, s.disk, 0);
            std::strcpy(file_table[e].ext, s.ext);
            file_table[e].date = date_of(s.day, s.hour);
            file_table[e].time = uint16_t(s.hour << 11);
            file_table[e].size = s.size;
        }
    }
    static uint16_t date_of(unsigned day, unsigned) { return uint16_t((10 << 9) | (3 << 5) | day); }

    // Runs the report with the typed answers, the destination a headerless disk file, and
    // returns the listed lines.
    std::vector<std::string> report(int kind, const std::string& answers,
                                    const std::string& headers = "N") {
        fs::remove(dir / "REPORT.TXT");
        platform_feed_input(answers + "DREPORT.TXT\r" + headers);
        file_report(kind);
        shown = output();
        if (!fs::exists(dir / "REPORT.TXT")) return {"(no report)"};
        return crlf_lines(dbtest::read_bytes(dir / "REPORT.TXT"));
    }
    // A report that ends before it asks for the destination: what the screen showed.
    std::string refused(int kind, const std::string& answers) {
        fs::remove(dir / "REPORT.TXT");
        platform_feed_input(answers);
        file_report(kind);
        EXPECT_FALSE(fs::exists(dir / "REPORT.TXT"));
        return shown = output();
    }
    std::string shown;
};

struct twin_case {
    const char* what;
    std::vector<file_spec> files;
    bool require_date;
    std::vector<std::string> duplicates; // U
    std::vector<std::string> unique;     // ^U
};

TEST_F(ReportsDupes, TwinsAreFoundOnTheSortedList) {
    const std::vector<std::string> archives = {"X        ARC    9000  ONE        ",
                                               "X        ARC    9001  TWO        ",
                                               "X        ARC    9002  THREE      "};
    const twin_case cases[] = {
        {"one entry", {{"A", "B", 0, 1, 1, 1}}, true, {}, {"A        B         1  ONE        "}},
        {"two copies with different dates, dates required",
         {{"A", "B", 0, 1, 1, 1}, {"C", "D", 0, 1, 1, 2}, {"A", "B", 1, 2, 1, 3}},
         true,
         {},
         {"A        B         1  ONE        ", "A        B         3  TWO        ",
          "C        D         2  ONE        "}},
        {"two copies with different dates, dates not required",
         {{"A", "B", 0, 1, 1, 1}, {"C", "D", 0, 1, 1, 2}, {"A", "B", 1, 2, 1, 3}},
         false,
         {"A        B         1  ONE        ", "A        B         3  TWO        "},
         {"C        D         2  ONE        "}},
        {"same day, other time, dates required",
         {{"A", "B", 0, 1, 1, 1}, {"A", "B", 1, 1, 2, 3}},
         true,
         {},
         {"A        B         1  ONE        ", "A        B         3  TWO        "}},
        {"equal date and time, different sizes",
         {{"A", "B", 1, 5, 5, 70}, {"A", "B", 0, 5, 5, 12}},
         true,
         {"A        B        12  ONE        ", "A        B        70  TWO        "},
         {}},
        {"three copies, the middle one the unique file's neighbour",
         {{"A", "B", 2, 1, 1, 3},
          {"A", "B", 0, 1, 1, 1},
          {"A", "C", 0, 1, 1, 5},
          {"A", "B", 1, 1, 1, 2}},
         true,
         {"A        B         1  ONE        ", "A        B         2  TWO        ",
          "A        B         3  THREE      "},
         {"A        C         5  ONE        "}},
        {"a pair, then another file",
         {{"A", "B", 0, 1, 1, 1}, {"A", "B", 1, 1, 1, 2}, {"B", "B", 0, 1, 1, 4}},
         true,
         {"A        B         1  ONE        ", "A        B         2  TWO        "},
         {"B        B         4  ONE        "}},
        {"an extension alone is not the same file",
         {{"A", "", 0, 1, 1, 1}, {"A", "B", 1, 1, 1, 2}},
         false,
         {},
         {"A                  1  ONE        ", "A        B         2  TWO        "}},
    };
    for (const twin_case& c : cases) {
        SCOPED_TRACE(c.what);
        release_tables();
        set_limits(200, 20, 10);
        build(c.files);
        const char* yes_no = c.require_date ? "Y" : "N";
        // The three archives X.ARC are copies too, unless their dates count.
        std::vector<std::string> dup = c.duplicates, uniq = c.unique;
        std::vector<std::string>& with_archives = c.require_date ? uniq : dup;
        with_archives.insert(with_archives.end(), archives.begin(), archives.end());
        EXPECT_EQ(report(4, std::string("\r") + yes_no), dup) << shown;
        EXPECT_EQ(report(5, std::string("\r") + yes_no), uniq) << shown;
    }
}

TEST_F(ReportsDupes, TheDateQuestionDefaultsToYesAndNothingInTheTablesChanges) {
    build({{"A", "B", 0, 1, 1, 1}, {"A", "B", 1, 2, 1, 3}});
    std::string before = snapshot();
    std::vector<std::string> lines = report(4, "1\rA.B\r\r\r");
    EXPECT_NE(shown.find("Require matching date and time before files are considered "
                         "duplicates: Y"),
              std::string::npos)
        << shown;
    EXPECT_EQ(lines, std::vector<std::string>{});
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ReportsDupes, ASelectionThatFailsEndsTheCommandWithoutAReport) {
    build({{"A", "B", 0, 1, 1, 1}});
    for (int kind : {3, 4, 5}) {
        SCOPED_TRACE(kind);
        std::string name = kind == 3 ? "ONE\r" : "";
        // A file pattern nothing matches, then the wait of its message.
        refused(kind, name + "1\rNONE.XYZ\r\r ");
        EXPECT_NE(shown.find("No files match selection criteria"), std::string::npos);
        EXPECT_EQ(shown.find("Require matching"), std::string::npos);
    }
}

TEST_F(ReportsDupes, DuplicateListingHasItsTitleAnd57LinesToAPage) {
    std::vector<file_spec> files;
    for (unsigned i = 0; i < 30; ++i) {
        files.push_back({"SAME", "TXT", 0, 1, 1, 100 + i});
        files.push_back({"SAME", "TXT", 1, 1, 1, 200 + i});
    }
    build(files);
    std::vector<std::string> lines = report(4, "1\rSAME.TXT\r\rY", "Y");
    ASSERT_GE(lines.size(), 65u);
    EXPECT_EQ(lines[0], "        DISKLORE Listing  9:05  September 7, 1988              page 1");
    EXPECT_EQ(lines[1], "                       Duplicate files");
    EXPECT_EQ(lines[2], "  File name     Size  Disk volume");
    EXPECT_EQ(lines[3], "SAME     TXT     100  ONE        ");
    EXPECT_EQ(lines[59], "SAME     TXT     226  TWO        ");
    EXPECT_EQ(lines[60], "\f       DISKLORE Listing  9:05  September 7, 1988              page 2");
    EXPECT_EQ(lines[61], "                       Duplicate files");
    EXPECT_EQ(lines[63], "SAME     TXT     227  TWO        ");
    EXPECT_EQ(lines.back(), "\f\r");

    std::vector<std::string> unique = report(5, "1\rSAME.TXT\r\rY", "Y");
    EXPECT_EQ(unique[1], "                        Unique files");
    EXPECT_EQ(unique.size(), 4u); // header, title, column titles, closing form feed
}

struct backup_case {
    const char* what;
    std::vector<file_spec> files;
    const char* selection; // typed after the disk name
    std::vector<std::string> listed;
};

TEST_F(ReportsDupes, BackupsAreCopiesElsewhereOfTheSameDayOrLater) {
    const char* all = "9\r"; // ARC members left out, so the archives stand alone
    const backup_case cases[] = {
        {"a copy the same day, earlier in the day",
         {{"A", "B", 0, 5, 12, 1}, {"A", "B", 1, 5, 1, 2}},
         all,
         {}},
        {"a copy one day earlier",
         {{"A", "B", 0, 5, 12, 1}, {"A", "B", 1, 4, 23, 2}},
         all,
         {"A        B         1  ONE        "}},
        {"a later copy and an older one",
         {{"A", "B", 2, 1, 1, 3}, {"A", "B", 0, 5, 12, 1}, {"A", "B", 1, 9, 1, 2}},
         all,
         {}},
        {"copies only on the disk under test",
         {{"A", "B", 0, 5, 12, 1}, {"A", "B", 0, 4, 1, 2}, {"A", "C", 1, 9, 1, 4}},
         all,
         {"A        B         1  ONE        ", "A        B         2  ONE        "}},
        {"a newer copy on the disk under test does not back up an older one",
         {{"A", "B", 0, 5, 12, 1}, {"A", "B", 0, 9, 1, 2}, {"A", "B", 1, 6, 1, 3}},
         all,
         {"A        B         2  ONE        "}},
        {"other disks left out by the selection",
         {{"A", "B", 0, 5, 12, 1}, {"A", "B", 1, 9, 1, 2}, {"C", "D", 0, 1, 1, 4}},
         "3\rONE\r",
         {"A        B         1  ONE        ", "C        D         4  ONE        ",
          "X        ARC    9000  ONE        "}},
        {"other disks' files among the disk's own",
         {{"A", "B", 1, 5, 1, 2},
          {"AA", "B", 1, 5, 1, 5},
          {"B", "B", 0, 5, 1, 6},
          {"A", "B", 0, 5, 1, 1}},
         all,
         {"B        B         6  ONE        "}},
    };
    for (const backup_case& c : cases) {
        SCOPED_TRACE(c.what);
        release_tables();
        set_limits(200, 20, 10);
        build(c.files);
        std::vector<std::string> listed = c.listed;
        // X.ARC of ONE has an equally old copy on TWO, unless the selection hides TWO.
        EXPECT_EQ(report(3, std::string("ONE\r") + c.selection), listed) << shown;
    }
}

TEST_F(ReportsDupes, BackupTreatsArcMembersAsFiles) {
    build({{"M", "DOC", 0, 5, 1, 1, true},
           {"M", "DOC", 1, 5, 1, 2},
           {"P", "TXT", 0, 5, 1, 3},
           {"P", "TXT", 1, 5, 1, 4, true},
           {"Q", "DOC", 0, 5, 1, 5, true},
           {"Q", "DOC", 2, 1, 1, 6, true}});
    EXPECT_EQ(report(3, "ONE\r\r"), std::vector<std::string>{"Q        DOC       5  ONE        "})
        << shown;
    // Without the members, the plain file P.TXT has lost its backup and M.DOC is gone.
    EXPECT_EQ(report(3, "ONE\r9\r"), std::vector<std::string>{"P        TXT       3  ONE        "})
        << shown;
}

TEST_F(ReportsDupes, BackupDiskPromptAndTitle) {
    build({{"A", "B", 0, 5, 1, 1}});
    std::strcpy(disk_table[2].name, "low        ");
    struct prompt_case {
        const char* typed;
        bool found;
    };
    const prompt_case cases[] = {
        {"one", true},                         // typed in lower case, searched in capitals
        {"ONE        ", true},                 // padded already
        {"ON", false},                         // no wildcard or prefix matching
        {"ONE*", false},       {"low", false}, // a name with lower-case letters cannot be named
    };
    for (const prompt_case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<std::string> lines;
        if (c.found)
            lines = report(3, std::string(c.typed) + "\r\r", "Y");
        else
            refused(3, std::string(c.typed) + "\r ");
        // The message waits for a key: the menu drawn afterwards would hide it at once.
        EXPECT_EQ(shown.find("Disk not found in database") != std::string::npos, !c.found) << shown;
        EXPECT_EQ(shown.find(" - hit any key") != std::string::npos, !c.found) << shown;
        if (c.found) {
            ASSERT_GE(lines.size(), 4u);
            EXPECT_EQ(lines[1], "        Files on ONE         without current backups");
            EXPECT_EQ(lines[3], "A        B         1  ONE        ");
        } else {
            EXPECT_EQ(shown.find("Enter list of desired options"), std::string::npos);
        }
    }
    // ESC and an empty name end the command before anything else is asked.
    for (const char* typed : {"\x1b", "\r"}) {
        refused(3, typed);
        EXPECT_EQ(shown.find("Enter list of desired options"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Disk not found"), std::string::npos) << shown;
    }
}

} // namespace
