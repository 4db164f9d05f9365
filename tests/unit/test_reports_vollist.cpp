// The volume listing (V, ^V) on the headless console: the order of the disks, the lines
// written to a report file with their comments, page breaks and headers, the export
// records, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core.h"
#include "report_fixture.h"

namespace {

using reporttest::crlf_lines;
using reporttest::ReportFixture;
namespace fs = std::filesystem;

// The DOS date word: years since 1980 from bit 9 up, the month in bits 5 to 8, the day in the low
// five. packed(1988, 9, 7) is 8 * 512 + 9 * 32 + 7 = 4391. A year before 1980 would wrap, as the
// arithmetic is unsigned.
uint16_t packed(unsigned year, unsigned month, unsigned day) {
    return uint16_t(((year - 1980) << 9) | (month << 5) | day);
}

// Each test fills the tables through disk(), runs vollist on keys fed in advance, and compares the
// lines of VOL.TXT or the captured screen text.
class ReportsVollist : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        set_limits(100, 20, 40);
        // The hour appears in the page header, so it is pinned for the expected header lines to
        // match.
        curhour = 14;
        vol_sort_order = 0;
    }
    void TearDown() override {
        // Tests may leave the budget lowered; restoring it here covers them even when a fatal
        // assertion ends the test early.
        core_set_budget(CORE_DEFAULT_BUDGET);
        ReportFixture::TearDown();
    }

    // Adds one disk and returns its index in disk_table. An ID entry is asked for only when there
    // is a comment or a category, so a disk without either has no entry in file_table at all. An
    // empty string still counts as a text, since only the pointers are tested.
    uint16_t disk(const char* name, uint32_t free_bytes, uint16_t date,
                  const char* comment = nullptr, const char* category = nullptr) {
        uint16_t d = add_disk(name, comment || category);
        disk_table[d].free_bytes = free_bytes;
        disk_table[d].date_indexed = date;
        if (comment || category) {
            // The texts go into the last entry of file_table, so this relies on add_disk having
            // just appended the ID entry there.
            file_table[nf - 1].comment = comment ? core_strdup(comment) : nullptr;
            file_table[nf - 1].category = category ? core_strdup(category) : nullptr;
        }
        return d;
    }

    // V with the sort key and the comment answer, to VOL.TXT; answers for the headers
    // (and margin) questions, or the export separator.
    std::vector<std::string> listing(const std::string& key, const std::string& comments,
                                     const std::string& output = "DVOL.TXT\rN") {
        // The report of an earlier call must not be read as the result of this one.
        fs::remove(dir / "VOL.TXT");
        // All answers are queued before the command runs, in the order it asks: sort key,
        // comments, destination. With the default output that is D for a disk file, its name ended
        // by a carriage return, and N for no headers.
        platform_feed_input(key + comments + output);
        vollist(0);
        shown = output_text();
        return crlf_lines(dbtest::read_bytes(dir / "VOL.TXT"));
    }
    // In listing() the parameter named output hides the fixture's output(), so the call is made
    // through this second name.
    std::string output_text() { return output(); }

    // The names, in the order listed.
    std::vector<std::string> names(const std::vector<std::string>& lines) {
        // Names are padded to 11 characters, so the first 11 of a line are the name. Header and
        // title lines would be taken as names too, hence the callers list without headers.
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.size() >= 11) out.push_back(l.substr(0, 11));
        return out;
    }
    // Screen text of the last run, kept so that a failing check can print it.
    std::string shown;
};

// The disks are added in an order that no sort key gives, and with ties: MID, ZED and BETA2 share
// 500 bytes free, MID and ZED share a date, and so do ALPHA and BETA2.
TEST_F(ReportsVollist, CompareVolumesInEachOrder) {
    disk("MID", 500, packed(1990, 5, 5));
    disk("ALPHA", 100, packed(1991, 1, 1));
    disk("ZED", 500, packed(1990, 5, 5));
    disk("BETA", 900, packed(1989, 1, 1));
    disk("BETA2", 500, packed(1991, 1, 1));
    struct order_case {
        const char* key;
        std::vector<std::string> order;
    };
    // Key 0 sorts by name; 1 by free space, most first (900, the three of 500 by name, then 100);
    // 2 by date, newest first; U in either case keeps the order of entry.
    const order_case cases[] = {
        {"0", {"ALPHA      ", "BETA       ", "BETA2      ", "MID        ", "ZED        "}},
        {"1", {"BETA       ", "BETA2      ", "MID        ", "ZED        ", "ALPHA      "}},
        {"2", {"ALPHA      ", "BETA2      ", "MID        ", "ZED        ", "BETA       "}},
        {"U", {"MID        ", "ALPHA      ", "ZED        ", "BETA       ", "BETA2      "}},
        {"u", {"MID        ", "ALPHA      ", "ZED        ", "BETA       ", "BETA2      "}},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(names(listing(c.key, "N")), c.order) << shown;
    }
    // Ties by name in both directions, and a disk with itself.
    vol_sort_order = 1;
    // compare_volumes takes pointers to disk indices, as a sort of the order array passes them.
    // MID was added first and ZED third, and they tie on both free space and date, so only the
    // name can decide.
    uint32_t mid = 0, zed = 2;
    EXPECT_LT(compare_volumes(&mid, &zed), 0);
    EXPECT_GT(compare_volumes(&zed, &mid), 0);
    EXPECT_EQ(compare_volumes(&mid, &mid), 0);
    vol_sort_order = 2;
    EXPECT_LT(compare_volumes(&mid, &zed), 0);
    EXPECT_EQ(compare_volumes(&zed, &zed), 0);
}

TEST_F(ReportsVollist, DiskLinesInEveryDateStyle) {
    uint16_t d = disk("WORK", 1457664, packed(1988, 9, 7));
    disk_table[d].total_bytes = 1474560;
    disk_table[d].file_count = 112;
    disk_table[d].subdir_count = 12;
    disk_table[d].bootable = 'Y';
    struct style_case {
        uint16_t style;
        const char* line;
    };
    // The date field of style 3 is one character longer to the right, and the gap before the
    // bootable flag shrinks by one, so the line is 72 wide in each style.
    const style_case cases[] = {
        {0, "WORK           1457664      1474560      112       12     9/ 7/88      Y"},
        {1, "WORK           1457664      1474560      112       12     7/ 9/88      Y"},
        {2, "WORK           1457664      1474560      112       12    88/ 9/ 7      Y"},
        {3, "WORK           1457664      1474560      112       12     7-Sep-88     Y"},
    };
    for (const style_case& c : cases) {
        SCOPED_TRACE(c.style);
        config_info.date_style = c.style;
        apply_date_style();
        std::vector<std::string> lines = listing("0", "N");
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        EXPECT_EQ(lines[0].size(), 72u);
    }
}

TEST_F(ReportsVollist, RefusalsEndTheCommandBeforeAnyOutput) {
    disk("WORK", 1, 1);
    struct refusal_case {
        const char* keys;
        const char* message; // nullptr: none
    };
    // In ASCII, / comes just before 0 and 3 just after 2, so these two keys test both edges of the
    // accepted digits. ESC ends the command without a message.
    const refusal_case cases[] = {
        {"3 ", "Invalid sort option"},
        {"/ ", "Invalid sort option"},
        {"\x1b", nullptr},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.keys);
        fs::remove(dir / "VOL.TXT");
        platform_feed_input(c.keys);
        vollist(0);
        shown = output_text();
        EXPECT_NE(shown.find("Enter option 0,1,2,U, ESC to abort: "), std::string::npos);
        if (c.message) {
            EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        }
        EXPECT_EQ(shown.find("Print comments?"), std::string::npos) << shown;
        EXPECT_FALSE(fs::exists(dir / "VOL.TXT"));
    }
    // Out of core for the order array: nothing more is asked.
    core_set_budget(core_in_use());
    // The budget equals the core already in use, so not one more byte can be had. The key 0 is
    // valid, which takes the command past the sort question to the allocation that fails.
    platform_feed_input("0 ");
    vollist(0);
    shown = output_text();
    EXPECT_NE(shown.find("Out of core in routine vollist"), std::string::npos);
    EXPECT_EQ(shown.find("Print comments?"), std::string::npos);
}

// A disk line of the disks below: only the name and the free space differ.
std::string row(const char* name, unsigned free_bytes) {
    // A line is 72 characters for a name of at most 11, which fits with its terminator. The fixed
    // date is what the packed date 1 shows: year 1980, month 0, day 1.
    char line[80];
    std::snprintf(line, sizeof line, "%-11s%11u       362496        3        1     0/ 1/80      N",
                  name, free_bytes);
    return line;
}

TEST_F(ReportsVollist, CommentsOnTheLineOrTheirOwnAndPageBreaks) {
    const std::string long_comment = "a comment too long for the rest of the line";
    disk("A1", 9, 1, "ok");                          // 74 + 4 fits in 80
    disk("A2", 8, 1, long_comment.c_str());          // its own line
    disk("A3", 7, 1, nullptr, "cat");                // 74 + 7 does not fit
    disk("A4", 6, 1);                                // no ID entry at all
    disk("A5", 5, 1, long_comment.c_str(), "Games"); // comment moved, category follows it
    disk("A6", 4, 1, "no", "x");                     // the category does not fit after it
    uint16_t bare = add_disk("A7");                  // an ID entry without texts
    // Set by hand because disk() makes no ID entry when both texts are null, and this case needs
    // an entry with neither.
    disk_table[bare].free_bytes = 3;
    disk_table[bare].date_indexed = 1;
    config_info.page_lines = 6;
    std::vector<std::string> lines = listing("0", "Y", "DVOL.TXT\rY");
    const std::string header =
        "        DISKLORE Volume Listing 14:5  September 7, 1988          page ";
    const std::string titles =
        "  Volume     bytes free   bytes total   files   subdirs   indexed   bootable";
    // A disk that needs two lines and finds one left goes to the next page.
    const std::vector<std::string> expected = {
        header + "1",
        titles,
        row("A1", 9) + "  ok",
        row("A2", 8),
        "     " + long_comment,
        "\f" + header + "2",
        titles,
        row("A3", 7),
        "    (cat)",
        row("A4", 6),
        "\f" + header + "3",
        titles,
        row("A5", 5),
        "     " + long_comment + "  (Games)",
        row("A6", 4) + "  no",
        "    (x)",
        "\f" + header + "4",
        titles,
        row("A7", 3),
        "\f\r",
    };
    // Six lines a page, two of them header and titles. A1 and A2 with its comment fill five, so
    // A3, which needs two, moves on and page 1 stays one short. Page 3 is filled exactly: A5 and
    // A6 take two lines each.
    EXPECT_EQ(lines, expected);

    // Without comments every disk takes one line: four to a page.
    lines = listing("0", "N", "DVOL.TXT\rY");
    // Page 1 has six lines, page 2 has header, titles and three disks, and the closing form feed
    // makes twelve.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[5], row("A4", 6));
    EXPECT_EQ(lines[6], "\f" + header + "2");
    EXPECT_EQ(lines[10], row("A7", 3));
}

TEST_F(ReportsVollist, WithoutHeadersNoTitlesNoFormFeedsAndAMarginOnRequest) {
    for (int i = 0; i < 9; ++i)
        disk(("D" + std::to_string(i)).c_str(), 0, 0);
    // Nine disks would run over pages of four lines if paging were still in force without headers.
    config_info.page_lines = 4;
    std::vector<std::string> lines = listing("0", "N", "DVOL.TXT\rN");
    ASSERT_EQ(lines.size(), 9u);
    for (const std::string& l : lines)
        EXPECT_EQ(l[0], 'D') << l;

    config_info.left_margin = 3;
    config_info.page_lines = 60;
    lines = listing("0", "N", "DVOL.TXT\rYY");
    // Header, titles, nine disks and the closing form feed. The margin of 3 shifts headers as well
    // as disk lines: the header's 8 leading spaces become 11, the titles' 2 become 5.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0].substr(0, 20), "           DISKLORE ");
    EXPECT_EQ(lines[1].substr(0, 11), "     Volume");
    EXPECT_EQ(lines[2].substr(0, 5), "   D0");
}

TEST_F(ReportsVollist, ExportRecordsQuoteTheirTexts) {
    disk("SAY \"HI\"", 1024, packed(1990, 12, 31), "he said \"no\", twice", "Games");
    disk("PLAIN", 5, packed(1990, 1, 2));
    disk("CAT ONLY", 5, packed(1990, 1, 2), nullptr, "a,b");
    struct export_case {
        const char* comments;
        std::vector<std::string> records;
    };
    // The name is padded to 11 before its quotes are doubled, so SAY "HI" gets three spaces and
    // ends up 13 long between the outer quotes. With comments, a missing text is an empty quoted
    // field, which keeps the number of fields the same; without comments both fields are left out.
    const export_case cases[] = {
        {"Y",
         {"\"CAT ONLY   \",5,362496,3,1,1,2,90,N,\"\",\"a,b\"",
          "\"PLAIN      \",5,362496,3,1,1,2,90,N,\"\",\"\"",
          "\"SAY \"\"HI\"\"   \",1024,362496,3,1,12,31,90,N,\"he said \"\"no\"\", twice\","
          "\"Games\""}},
        {"N",
         {"\"CAT ONLY   \",5,362496,3,1,1,2,90,N", "\"PLAIN      \",5,362496,3,1,1,2,90,N",
          "\"SAY \"\"HI\"\"   \",1024,362496,3,1,12,31,90,N"}},
    };
    for (const export_case& c : cases) {
        SCOPED_TRACE(c.comments);
        EXPECT_EQ(listing("0", c.comments, "E,VOL.TXT\r"), c.records);
    }
}

TEST_F(ReportsVollist, CommentTableFitsWhenDisksOutnumberFiles) {
    set_limits(3, 20, 12);
    // On 80 columns the notes would move to lines of their own (74 + 8 is 82), and the index of a
    // line would no longer be that of its disk.
    config_info.printer_width = 100;
    // Numbering from 10 keeps the names at two digits, so sorting by name keeps the order of the
    // indices; D2 would come after D10.
    for (int i = 0; i < 12; ++i)
        disk(("D" + std::to_string(10 + i)).c_str(), 0, 0, nullptr);
    for (uint16_t i = 0; i < 3; ++i) {
        file_table[nf] = file_entry{};
        // The entries run against the disks: entry 0 belongs to disk 11, entry 2 to disk 9. A note
        // found through the wrong index would show on another line, and disk 8, without a note,
        // must end with its bootable flag.
        file_table[nf].disk = uint32_t(11 - i);
        file_table[nf].comment = core_strdup(("note " + std::to_string(i)).c_str());
        std::strcpy(file_table[nf].ext, "ID");
        ++nf;
    }
    std::vector<std::string> lines = listing("0", "Y");
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[11].substr(lines[11].size() - 8), "  note 0");
    EXPECT_EQ(lines[9].substr(lines[9].size() - 8), "  note 2");
    EXPECT_EQ(lines[8].back(), 'N');
}

// Five disks, two to a page.
class ReportsVollistPages : public ReportsVollist {
  protected:
    void SetUp() override {
        ReportsVollist::SetUp();
        for (int i = 0; i < 5; ++i)
            disk(("D" + std::to_string(i)).c_str(), 0, 1);
        // Header and titles leave room for two disks, so five disks make three pages of 4, 4 and 3
        // lines.
        config_info.page_lines = 4;
    }
    static int count_of(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    const std::string header =
        "        DISKLORE Volume Listing 14:5  September 7, 1988          page ";
    const std::string titles =
        "  Volume     bytes free   bytes total   files   subdirs   indexed   bootable";
};

TEST_F(ReportsVollistPages, PrinterWaitsOnceOrAtEveryPage) {
    const fs::path printer = dir / "PRINTER.OUT";
    // Printer output goes to a file in the test directory, where it can be read back.
    setenv("DISKLORE_PRN", printer.c_str(), 1);
    struct printer_case {
        uint16_t page_pause;
        const char* keys; // one key for each "Ready printer"
        int waits;
        const char* feed; // before the header of each later page
        std::vector<std::string> ending;
    };
    // Without page pauses one key starts the whole listing and form feeds part the pages. With
    // them each of the three pages waits for its own key, and no form feed is sent, not even at
    // the end.
    const printer_case cases[] = {
        {0, "0NP ", 1, "\f", {"\f\r"}},
        {1, "0NP   ", 3, "", {}},
    };
    for (const printer_case& c : cases) {
        SCOPED_TRACE(c.page_pause);
        config_info.page_pause = c.page_pause;
        fs::remove(printer);
        platform_feed_input(c.keys);
        vollist(0);
        shown = output_text();
        EXPECT_EQ(count_of(shown, "Ready printer"), c.waits) << shown;
        std::vector<std::string> expected = {
            header + "1",          titles, row("D0", 0), row("D1", 0),
            c.feed + header + "2", titles, row("D2", 0), row("D3", 0),
            c.feed + header + "3", titles, row("D4", 0)};
        expected.insert(expected.end(), c.ending.begin(), c.ending.end());
        EXPECT_EQ(crlf_lines(dbtest::read_bytes(printer)), expected);
    }
    // The environment belongs to the whole process, so the setting would otherwise outlast this
    // test.
    unsetenv("DISKLORE_PRN");

    // A disk file with page pauses: pages follow one another without form feeds.
    config_info.page_pause = 1;
    std::vector<std::string> lines = listing("0", "N", "DVOL.TXT\rY");
    // 4 + 4 + 3 lines with no closing form feed, and no keys are fed for waits, as a disk file has
    // none.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[4], header + "2");
    EXPECT_EQ(lines[10], row("D4", 0));
}

TEST_F(ReportsVollistPages, EveryEndReleasesTheOrderAndTheStream) {
    struct end_case {
        const char* what;
        const char* keys;
        const char* message;             // shown when the listing ends
        std::vector<std::string> report; // VOL.TXT, if written
    };
    // Three ways out: before a stream is opened, on a failed write (/dev/full on Linux refuses all
    // data for lack of space), and on a break during the listing.
    const end_case cases[] = {
        {"destination refused", "0NX ", "What?", {}},
        {"disk full", "0NDC:\\DEV\\FULL\rYN ", "Output error (full disk?)", {}},
        // Ctrl-C seen after the first line, then Y: the closing form feed still comes.
        {"break answered Y",
         "0NDVOL.TXT\rY\x03Y",
         "Abort printing (Y/N)? ",
         {header + "1", titles, row("D0", 0), "\f\r"}},
    };
    // The Ctrl-C in the last case needs this handler to ask whether to abort.
    dos_setbreakvec(breakhandler);
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.what);
        drives_reinit();
        fs::remove(dir / "VOL.TXT");
        // Measured afresh for each case, just before the command, so that an order array left
        // allocated shows as a difference afterwards.
        const size_t before = core_in_use();
        platform_feed_input(c.keys);
        vollist(0);
        shown = output_text();
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        EXPECT_EQ(core_in_use(), before);
        EXPECT_EQ(outstream, dos_stdout());
        // An empty report means the file is not looked at, not that it must be missing.
        if (!c.report.empty()) {
            EXPECT_EQ(crlf_lines(dbtest::read_bytes(dir / "VOL.TXT")), c.report);
        }
    }
}

} // namespace
