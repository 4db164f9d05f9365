// The file listing and its output: date parts, export fields, page headers, and whole
// listings written to a report file on the headless console.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "report_fixture.h"

namespace {

using reporttest::crlf_pieces;
using reporttest::ReportFixture;
using reporttest::set_print_flags;
namespace fs = std::filesystem;

// What a piece of report code writes to outstream.
template <typename F> std::string captured(F&& write) {
    // outstream is the global that the report code prints through, so the helper swaps in a
    // temporary file and puts the old stream back before it returns. The callable has to return
    // normally, since a throw would leave outstream on the temporary file.
    FILE* saved = outstream;
    FILE* f = std::tmpfile();
    outstream = f;
    write();
    // C requires a flush or a reposition between writing a stream and reading it back; the rewind
    // also takes the reading to the first byte.
    std::fflush(f);
    std::rewind(f);
    std::string out;
    // The character is held in an int so that a byte of 0xFF stays distinct from EOF.
    for (int c; (c = std::fgetc(f)) != EOF;)
        out += static_cast<char>(c);
    std::fclose(f);
    outstream = saved;
    return out;
}

// Fixture for listing tests that go through the whole command. Each test starts with the ten print
// flags on and one sort key, 0, then narrows the columns to those it checks.
class ReportsListing : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        set_print_flags(1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
        sort_keys[0] = 0;
        sort_key_count = 1;
    }

    // P of every entry, unsorted, to REPORT.TXT; headers as answered. The lines of the
    // file, split at CR LF.
    std::vector<std::string> print_to_file(bool headers) {
        // Any earlier report is deleted first, so a run that writes nothing cannot pass on the
        // previous run's lines.
        fs::remove(dir / "REPORT.TXT");
        // Answers are typed ahead in the order of the prompts: an empty selection, an empty sort
        // key, D with the file name, then the headers answer. A prompt added or moved in
        // file_report shifts every answer after it.
        platform_feed_input(std::string("\r\rDREPORT.TXT\r") + (headers ? "Y" : "N"));
        file_report(2);
        // The screen text is drained and dropped here, so a test's next output() holds only what
        // was shown after this run.
        output();
        // A report that ends in CR LF yields an empty last piece, which is why many expected lists
        // below close with "".
        return crlf_pieces(dbtest::read_bytes(dir / "REPORT.TXT"));
    }

    // Packs a DOS date and time: years since 1980 above bit 9, month above bit 5, day in the low
    // five bits. For 7 September 1988 that is 4096 + 288 + 7 = 4391. Seconds are stored halved, so
    // an odd second comes back one lower. Values are not range-checked, and one too large spills
    // into the next field. The entry is returned so the call can wrap add_file.
    uint16_t dated(uint16_t entry, unsigned year, unsigned month, unsigned day, unsigned h,
                   unsigned m, unsigned s) {
        file_table[entry].date = uint16_t(((year - 1980) << 9) | (month << 5) | day);
        file_table[entry].time = uint16_t((h << 11) | (m << 5) | (s / 2));
        return entry;
    }
};

TEST_F(ReportsListing, SplitDateInEveryStyle) {
    add_disk("WORK", false);
    uint16_t e = dated(add_file("A", "B", 0, 0), 1988, 9, 7, 13, 4, 58);
    date_parts p = split_date(e);
    EXPECT_EQ(p.day, 7);
    EXPECT_EQ(p.month, 9);
    EXPECT_EQ(p.year, 88);
    EXPECT_EQ(p.hours, 13);
    EXPECT_EQ(p.minutes, 4);
    EXPECT_EQ(p.seconds, 58);

    struct style_case {
        uint16_t style;
        uint16_t order[3];
        const char* line; // the date and time columns as listed
    };
    // Styles 0, 1 and 2 order the parts as month-day-year, day-month-year and year-month-day.
    // Style 3 has the order of style 1 but prints the month as three letters between dashes.
    const style_case cases[] = {
        {0, {9, 7, 88}, "   9/ 7/88  13:04:58"},
        {1, {7, 9, 88}, "   7/ 9/88  13:04:58"},
        {2, {88, 9, 7}, "  88/ 9/ 7  13:04:58"},
        {3, {7, 9, 88}, "   7-Sep-88  13:04:58"},
    };
    // With just date, time and seconds on, a line is the 12-column name and extension followed
    // directly by the text in the table.
    set_print_flags(0, 0, 1, 1, 1, 0, 0, 0, 0, 0);
    for (const style_case& c : cases) {
        SCOPED_TRACE(c.style);
        config_info.date_style = c.style;
        // The function takes no argument, so the style must be in config_info before the call.
        apply_date_style();
        uint16_t out[3];
        order_date(p, out);
        EXPECT_EQ(out[0], c.order[0]);
        EXPECT_EQ(out[1], c.order[1]);
        EXPECT_EQ(out[2], c.order[2]);
        std::vector<std::string> lines = print_to_file(false);
        // Stops the test on an empty report, where lines[0] would read past the end of the vector.
        ASSERT_GE(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("A        B  ") + c.line);
    }
}

TEST_F(ReportsListing, YearsPast1999AndIllegalMonths) {
    // 2007: two digits; month 13 and month 0 are not months.
    date_parts late = split_dos_date(uint16_t((27 << 9) | (13 << 5) | 31));
    // The year field holds 27, and 1980 + 27 = 2007, of which the last two digits remain. Month 13
    // fits the four-bit field and is handed on as stored; the check on its range is in month_name.
    EXPECT_EQ(late.year, 7);
    EXPECT_EQ(late.month, 13);
    EXPECT_EQ(late.day, 31);
    EXPECT_STREQ(month_name(13), "illegal month");
    EXPECT_STREQ(month_name(0), "illegal month");
    EXPECT_STREQ(month_name(1), "January");
    EXPECT_STREQ(month_name(12), "December");

    add_disk("WORK", false);
    uint16_t e = add_file("A", "B", 0, 0);
    // Month 0 can be stored in a table entry, so the listing has to print something for it.
    file_table[e].date = uint16_t((8 << 9) | (0 << 5) | 3);
    set_print_flags(0, 0, 1, 0, 0, 0, 0, 0, 0, 0);
    config_info.date_style = 3;
    apply_date_style();
    // The month column takes the first three letters of whatever month_name returns: "Sep" for
    // September, and here "ill" from "illegal month".
    EXPECT_EQ(print_to_file(false)[0], "A        B     3-ill-88");
}

TEST_F(ReportsListing, ExportFieldsQuoteOnlyWhenNeeded) {
    struct field_case {
        char sep;
        const char* text;
        const char* written;
    };
    // The separator is written before the text, even when the text is null or empty. Quotes are
    // added when the text holds the current separator or a quote mark, and inner quote marks are
    // then doubled. A comma needs no quoting when the separator is a tab, as the last row shows.
    const field_case cases[] = {
        {',', nullptr, ","},
        {',', "", ","},
        {',', "plain text", ",plain text"},
        {',', "one, two", ",\"one, two\""},
        {',', "say \"hi\"", ",\"say \"\"hi\"\"\""},
        {' ', "plain", " plain"},
        {' ', "two words", " \"two words\""},
        {'\t', "a\tb", "\t\"a\tb\""},
        {'\t', "a, b", "\ta, b"},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.written);
        // put_export_field reads the separator from this global, so it is set before each call.
        field_sep = c.sep;
        EXPECT_EQ(captured([&] { put_export_field(c.text, 0); }), c.written);
    }
}

TEST_F(ReportsListing, PageHeaderTitlesFollowThePrintSettings) {
    struct header_case {
        int flags[10]; // dup size date time seconds volume subdir arc comment category
        uint16_t style;
        const char* titles;
    };
    // The date heading depends on the time flag: "Last updated" with a time, the shorter "Updated"
    // without. Seconds without a time add nothing, and a time without a date gets no heading, as
    // the third and last rows show.
    const header_case cases[] = {
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         0,
         "  File name      Size     Last updated     Disk volume Subdirectory"},
        {{0, 1, 1, 1, 0, 1, 0, 0, 0, 0}, 0, "  File name     Size    Last updated   Disk volume"},
        {{0, 0, 1, 0, 1, 0, 1, 0, 0, 0}, 0, "  File name    Updated Subdirectory"},
        {{0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 3, "  File name    Updated "},
        {{0, 0, 0, 1, 1, 0, 0, 0, 0, 0}, 3, "  File name "},
    };
    // page_header is called directly here, so the state that a report's prompts would have set is
    // filled in by hand.
    destination = 'D';
    headers_wanted = 1;
    margin = 0;
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.titles);
        const int* f = c.flags;
        set_print_flags(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]);
        config_info.date_style = c.style;
        // Both counters are passed by address. The header prints the current page number and then
        // advances it, and sets lines to the number of lines it used, here the title and the
        // column headings.
        int page = 1, lines = 0;
        std::string out = captured([&] { page_header(0, 2, &page, &lines); });
        EXPECT_EQ(page, 2);
        EXPECT_EQ(lines, 2);
        std::string expected =
            "        DISKLORE Listing  9:05  September 7, 1988              page 1\n";
        // The captured text ends its lines in a bare line feed, unlike the report file, which is
        // split at CR LF.
        EXPECT_EQ(out, expected + c.titles + "\n");
    }
}

TEST_F(ReportsListing, LaterPagesStartWithAFormFeedUnlessPagesPause) {
    destination = 'D';
    headers_wanted = 1;
    margin = 3;
    config_info.printer_width = 60;
    set_print_flags(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // With a named database the title shows the file's base name in capitals with .DIR, so
    // C:\CAT\games becomes GAMES.DIR in place of DISKLORE.
    db_named = 1;
    db_file_name = core_strdup("C:\\CAT\\games");
    int page = 2, lines = 0;
    // The second argument is the report kind, numbered as for file_report. Kind 4 adds the line
    // "Duplicate files", which makes the header three lines long instead of two.
    std::string out = captured([&] { page_header(0, 4, &page, &lines); });
    // The form feed takes the place of one leading blank: "\f" and four blanks here, five blanks
    // in the paused header below.
    EXPECT_EQ(out, "\f    GAMES.DIR Listing  9:05  September 7, 1988      page 2\n"
                   "                    Duplicate files\n"
                   "     File name \n");
    EXPECT_EQ(lines, 3);
    config_info.page_pause = 1;
    out = captured([&] { page_header(0, 2, &page, &lines); });
    EXPECT_EQ(out.substr(0, 10), "     GAMES");
    // With headers off nothing is written, and lines still reads 2, as after the call before.
    headers_wanted = 0;
    EXPECT_EQ(captured([&] { page_header(0, 2, &page, &lines); }), "");
    EXPECT_EQ(lines, 2);
}

// A disk with its ID entry, a file whose comment fits, one whose comment does not.
class ReportsPlacement : public ReportsListing {
  protected:
    void SetUp() override {
        // The base SetUp switches every column on, so it has to run before the flags are narrowed
        // below.
        ReportsListing::SetUp();
        // The width of 40 puts the texts on both sides of the limit. README takes 12 + 2 + 20 = 34
        // columns with its comment and fits; LONG would take 12 + 2 + 27 = 41 and does not.
        config_info.printer_width = 40;
        set_print_flags(0, 0, 0, 0, 0, 0, 0, 0, 1, 1);
        add_disk("WORK");
        add_file("README", "TXT", 0, 0, "twenty characters ok", "Games");
        add_file("LONG", "DOC", 0, 0, "this comment is 27 chars ok", "Util");
        add_file("PLAIN", "", 0, 0);
    }
};

struct placement_case {
    uint16_t truncate, one_line;
    std::vector<std::string> lines;
};

TEST_F(ReportsPlacement, CommentsAndCategoriesInEveryMode) {
    // README's category would end at 34 + 2 + 7 = 43, so it moves down. LONG's comment line is 5 +
    // 27 + 2 + 6 = 40, so a line may fill the width exactly. With one_line off, comment and
    // category each take their own line even where they would fit. Truncation keeps one line per
    // entry and overrides one_line: README has room for two letters of its category, and LONG's
    // comment loses its last letter.
    const placement_case cases[] = {
        {0,
         1,
         {"WORK         ", "README   TXT  twenty characters ok", "     (Games)", "LONG     DOC",
          "     this comment is 27 chars ok  (Util)", "PLAIN       ", ""}},
        {0,
         0,
         {"WORK         ", "README   TXT", "     twenty characters ok", "     (Games)",
          "LONG     DOC", "     this comment is 27 chars ok", "     (Util)", "PLAIN       ", ""}},
        {1,
         1,
         {"WORK         ", "README   TXT  twenty characters ok  (Ga)",
          "LONG     DOC  this comment is 27 chars o", "PLAIN       ", ""}},
        {1,
         0,
         {"WORK         ", "README   TXT  twenty characters ok  (Ga)",
          "LONG     DOC  this comment is 27 chars o", "PLAIN       ", ""}},
    };
    for (const placement_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "truncate " << c.truncate << " one_line " << c.one_line);
        config_info.truncate_lines = c.truncate;
        config_info.one_line = c.one_line;
        EXPECT_EQ(print_to_file(false), c.lines);
    }
}

TEST_F(ReportsPlacement, HeadersMarginAndTheClosingFormFeed) {
    // The margin counts against the printer width. LONG's comment and category shared a line of
    // exactly 40 columns without it; at 42 they no longer fit, so "(Util)" gets its own line.
    config_info.left_margin = 2;
    platform_feed_input("\r\rDREPORT.TXT\rYY");
    file_report(2);
    output();
    std::vector<std::string> lines = crlf_pieces(dbtest::read_bytes(dir / "REPORT.TXT"));
    // A report with headers closes with a form feed and a carriage return but no line feed, so its
    // last piece is "\f\r" and no empty piece follows.
    const std::vector<std::string> expected = {
        "    DISKLORE Listing  9:05  September 7, 1988      page 1",
        "    File name ",
        "  WORK         ",
        "  README   TXT  twenty characters ok",
        "       (Games)",
        "  LONG     DOC",
        "       this comment is 27 chars ok",
        "       (Util)",
        "  PLAIN       ",
        "\f\r",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ReportsPlacement, ExportSkipsIdEntriesAndQuotesTheVolume) {
    set_print_flags(1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    // The name keeps its padding to 11 characters, and the export writes those blanks inside the
    // quotes.
    std::strcpy(disk_table[0].name, "SAY \"HI\"   ");
    // The comma operator frees the old comment before the new copy is made and stored, so the
    // entry neither leaks the old text nor keeps a pointer to it.
    file_table[1].comment = (core_free(file_table[1].comment), core_strdup("a, \"b\""));
    // Entry 0 is the disk's ID entry, so entry 1 is README.
    dated(1, 1988, 9, 7, 13, 4, 58);
    // The character after E is the field separator, and the file name follows it.
    platform_feed_input("\r\rE,EXPORT.CSV\r");
    file_report(2);
    output();
    std::vector<std::string> lines = crlf_pieces(dbtest::read_bytes(dir / "EXPORT.CSV"));
    // Three files give three records, and the CR LF after the last one gives the empty fourth
    // piece. An exported ID entry would make it five.
    ASSERT_EQ(lines.size(), 4u);
    // Date and time are written as three fields each, in the order of the date style. The blank
    // third field is the duplicate flag, and the empty one after Root is the archive name of a
    // file that is in no archive.
    EXPECT_EQ(lines[0], "README,TXT, ,1017,9,7,88,13,4,58,\"SAY \"\"HI\"\"   \",Root,,\"a, "
                        "\"\"b\"\"\",Games");
    EXPECT_EQ(lines[3], "");
}

TEST_F(ReportsListing, IdEntriesArcMembersAndTheDuplicateFlag) {
    set_print_flags(1, 0, 0, 0, 0, 1, 1, 1, 0, 0);
    uint16_t a = add_disk("WORK");
    uint16_t util = add_subdir("\\UTIL", a);
    uint16_t arc = add_file("TOOLS", "ARC", a, util);
    add_member("READ", a, arc);
    uint16_t b = add_disk("GAMES");
    add_file("TOOLS", "ARC", b, 0);
    std::vector<std::string> lines = print_to_file(false);
    // TOOLS.ARC is on both disks, yet neither line has a star: the list is unsorted, and the flag
    // compares neighbours only. An archive member shows the directory of its archive, with the
    // archive's name in brackets.
    const std::vector<std::string> expected = {
        "Volume label   WORK        Root",
        "Subdirectory   WORK        \\UTIL",
        "TOOLS    ARC   WORK        \\UTIL",
        "READ     DOC   WORK        \\UTIL[TOOLS.ARC]",
        "Volume label   GAMES       Root",
        "TOOLS    ARC   GAMES       Root",
        "",
    };
    EXPECT_EQ(lines, expected);
    // Without the volume and subdirectory columns, the name of an ID entry moves into the file
    // name column in place of its title.
    set_print_flags(1, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    lines = print_to_file(false);
    EXPECT_EQ(lines[0], "WORK          ");
    EXPECT_EQ(lines[1], "\\UTIL         ");
    EXPECT_EQ(lines[3], "READ     DOC   [TOOLS.ARC]");
    EXPECT_EQ(lines[5], "TOOLS    ARC ");
}

// The text of a disk or subdirectory ID entry: titled only when the columns before the
// volume field leave room (or its own column is printed), cut or padded to that width.
TEST_F(ReportsListing, IdEntryTextsAtTheWidthBoundaries) {
    uint16_t a = add_disk("WORK");
    add_subdir("\\ABCDEFGH", a);              // 9 characters
    add_subdir("\\ABCDEFGHI", a);             // 10 characters
    add_subdir("\\UTIL\\VERYLONGNAME\\X", a); // 20 characters
    struct id_case {
        int flags[10]; // dup size date time seconds volume subdir arc comment category
        uint16_t style;
        std::vector<std::string> lines;
    };
    // The text must not be longer than the width: the subtraction is unsigned and would wrap to a
    // huge count.
    auto pad = [](std::string text, size_t width) { return text.append(width - text.size(), ' '); };
    // In the rows without a volume column the padded width is one more than the column count, for
    // the blank that ends the line: 23 columns give 24. A path is titled when its length plus 12
    // is below the column count, so at 22 columns 9 + 12 = 21 passes and 10 + 12 = 22 does not.
    const id_case cases[] = {
        // 12 + 1 + 10 = 23 columns: no title for the disk; both short paths are titled.
        {{1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
         0,
         {pad("WORK", 24), pad("Subdirectory \\ABCDEFGH", 24), pad("Subdirectory \\ABCDEFGHI", 24),
          pad("\\UTIL\\VERYLONGNAME\\X", 24)}},
        // Date style 3 makes it 24: above 23, so the disk is titled.
        {{1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
         3,
         {pad("Volume label WORK", 25), pad("Subdirectory \\ABCDEFGH", 25),
          pad("Subdirectory \\ABCDEFGHI", 25), pad("\\UTIL\\VERYLONGNAME\\X", 25)}},
        // 12 + 10 = 22: 10 + 12 is not below 22; 13 columns cut the long path.
        {{0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
         0,
         {pad("WORK", 23), pad("Subdirectory \\ABCDEFGH", 23), pad("\\ABCDEFGHI", 23),
          pad("\\UTIL\\VERYLONGNAME\\X", 23)}},
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0,
         {pad("WORK", 14), pad("\\ABCDEFGH", 14), pad("\\ABCDEFGHI", 14), "\\UTIL\\VERYLON "}},
        // 12 + 1 + 8 + 10 + 7 + 3 = 41 with the seconds.
        {{1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
         0,
         {pad("Volume label WORK", 42), pad("Subdirectory \\ABCDEFGH", 42),
          pad("Subdirectory \\ABCDEFGHI", 42), pad("Subdirectory \\UTIL\\VERYLONGNAME\\X", 42)}},
        // Their own columns printed: the title, blanks to the width, then the columns.
        {{0, 1, 1, 0, 0, 1, 1, 0, 0, 0},
         0,
         {pad("Volume label", 30) + "  WORK        Root",
          pad("Subdirectory", 30) + "  WORK        \\ABCDEFGH",
          pad("Subdirectory", 30) + "  WORK        \\ABCDEFGHI",
          pad("Subdirectory", 30) + "  WORK        \\UTIL\\VERYLONGNAME\\X"}},
    };
    for (const id_case& c : cases) {
        const int* f = c.flags;
        set_print_flags(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]);
        config_info.date_style = c.style;
        // Style 3 makes the date one column wider, so the style has to be applied before each
        // listing.
        apply_date_style();
        std::vector<std::string> lines = print_to_file(false);
        // Drops the empty piece after the last CR LF, so the rows of the table need not carry it.
        lines.pop_back();
        EXPECT_EQ(lines, c.lines);
    }
}

// Blank lines come only where the first key changes and stop at the end of the page.
TEST_F(ReportsListing, BlankLinesStopAtTheEndOfThePage) {
    set_print_flags(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Page 1 fills up with two header lines, three AAA files and one blank line. Page 2 holds two
    // header lines, BBB, two blank lines and CCC, again six.
    config_info.page_lines = 6;
    add_disk("WORK", false);
    for (const char* ext : {"CCC", "AAA", "BBB", "AAA", "AAA"})
        add_file("F", ext, 0, 0);
    platform_feed_input("\r2\rDREPORT.TXT\rY2\r");
    file_report(2);
    // The prompt offers 1 as its default for this key; the typed 2 replaces it.
    EXPECT_NE(output().find("first sort key changes? : 1"), std::string::npos);
    const std::string title = "DISKLORE Listing  9:05  September 7, 1988              page ";
    const std::vector<std::string> expected = {
        "        " + title + "1",
        "  File name ",
        "F        AAA",
        "F        AAA",
        "F        AAA",
        "", // one of the two: the page is full
        "\f       " + title + "2",
        "  File name ",
        "F        BBB",
        "",
        "",
        "F        CCC",
        "\f\r",
    };
    EXPECT_EQ(crlf_pieces(dbtest::read_bytes(dir / "REPORT.TXT")), expected);
}

// An entry whose comment and category take lines of their own is kept whole on a page;
// after a header those lines count too. On the printer with page pauses every page
// waits and none starts with a form feed; without them only the first page waits.
TEST_F(ReportsListing, PrinterPagesKeepEachEntryWhole) {
    set_print_flags(0, 0, 0, 0, 0, 0, 0, 0, 1, 1);
    config_info.one_line = 0;
    config_info.page_lines = 9; // the header and two entries of three lines
    add_disk("WORK", false);
    for (const char* name : {"F1", "F2", "F3", "F4", "F5", "F6"})
        add_file(name, "X", 0, 0, "note", "cat");
    const std::string printer = (dir / "PRINTER.TXT").string();
    // Sends printer output to a file. The variable belongs to the whole process, so it is unset at
    // the end; the checks in between are EXPECTs, which do not leave the test early.
    setenv("DISKLORE_PRN", printer.c_str(), 1);
    for (uint16_t pause : {0, 1}) {
        SCOPED_TRACE(pause);
        config_info.page_pause = pause;
        fs::remove(printer);
        // Each space answers one "Ready printer" wait: three pages with pauses, one without.
        platform_feed_input(pause ? "\r\rP   " : "\r\rP ");
        file_report(2);
        std::string shown = output();
        size_t waits = 0;
        // The step past each match keeps find from returning the same position again.
        for (size_t at = 0; (at = shown.find("Ready printer", at)) != std::string::npos; ++at)
            ++waits;
        EXPECT_EQ(waits, pause ? 3u : 1u) << shown;
        std::vector<std::string> expected;
        // Page p holds entries 2p - 1 and 2p, so page 2 has F3 and F4. Two header lines and two
        // entries use 8 of the 9 lines, and a third entry would need 11.
        for (int page = 1; page <= 3; ++page) {
            expected.push_back(std::string(page > 1 && !pause ? "\f       " : "        ") +
                               "DISKLORE Listing  9:05  September 7, 1988              page " +
                               std::to_string(page));
            expected.push_back("  File name ");
            for (int n = 2 * page - 1; n <= 2 * page; ++n) {
                expected.push_back("F" + std::to_string(n) + "       X  ");
                expected.push_back("     note");
                expected.push_back("     (cat)");
            }
        }
        // With pauses the file ends after the last entry, without the closing form feed.
        expected.push_back(pause ? "" : "\f\r");
        EXPECT_EQ(crlf_pieces(dbtest::read_bytes(printer)), expected);
    }
    unsetenv("DISKLORE_PRN");
}

// The default of the blank-line question follows the first key, whatever its direction.
TEST_F(ReportsListing, BlankLineDefaultByFirstKey) {
    set_print_flags(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    add_disk("WORK", false);
    add_file("F", "X", 0, 0);
    // Keys 2, 3, 4 and 7 offer one blank line and the others none. The pairs "-7,1" and "1,7" show
    // that later keys do not count.
    const struct {
        const char* keys;
        char shown;
    } cases[] = {{"1", '0'},  {"2", '1'},    {"3", '1'},  {"4", '1'}, {"5", '0'},
                 {"6", '0'},  {"7", '1'},    {"8", '0'},  {"9", '0'}, {"10", '0'},
                 {"-4", '1'}, {"-7,1", '1'}, {"1,7", '0'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        fs::remove(dir / "REPORT.TXT");
        platform_feed_input(std::string("\r") + c.keys + "\rDREPORT.TXT\rN\r");
        file_report(2);
        std::string shown = output();
        EXPECT_NE(shown.find(std::string("first sort key changes? : ") + c.shown),
                  std::string::npos)
            << shown;
    }
    // Export writes no blank lines and so does not ask.
    platform_feed_input("\r3\rE,EXPORT.CSV\r");
    file_report(2);
    // Key 3 would offer a default of 1 in a listing, so the missing question comes from the export
    // destination and not from the key.
    EXPECT_EQ(output().find("How many blank lines"), std::string::npos);
}

TEST_F(ReportsListing, AdjacentTwinsCarryTheFlag) {
    set_print_flags(1, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    add_disk("ONE", false);
    add_disk("TWO", false);
    add_file("SAME", "TXT", 0, 0);
    add_file("SAME", "TXT", 1, 0);
    add_file("SAME", "DOC", 1, 0);
    std::vector<std::string> lines = print_to_file(false);
    // The star goes to the later of two neighbours with the same name and extension, so the first
    // copy stays unmarked. SAME.DOC differs in its extension and gets none.
    EXPECT_EQ(lines[0], "SAME     TXT   ONE        ");
    EXPECT_EQ(lines[1], "SAME     TXT*  TWO        ");
    EXPECT_EQ(lines[2], "SAME     DOC   TWO        ");
}

TEST_F(ReportsListing, UnopenableFileAndFailedWritesEndTheReport) {
    add_disk("WORK", false);
    add_file("A", "B", 0, 0);
    platform_feed_input("\r\rDNODIR\\X.TXT\rN ");
    file_report(2);
    EXPECT_NE(output().find("Unable to open NODIR\\X.TXT for output"), std::string::npos);
    // After a failed report outstream has to be standard output again, or later text would go to
    // the wrong stream.
    EXPECT_EQ(outstream, dos_stdout());

    // /dev/full takes the open and fails the writes.
    drives_reinit();
    platform_feed_input("\r\rDC:\\DEV\\FULL\rYN ");
    std::string shown;
    file_report(2);
    shown = output();
    EXPECT_NE(shown.find("Output error (full disk?)"), std::string::npos) << shown;
    EXPECT_EQ(outstream, dos_stdout());
}

TEST_F(ReportsListing, BreakQuestionEndsOrGoesOn) {
    add_disk("WORK", false);
    for (int i = 0; i < 3; ++i)
        add_file("F", "X", 0, 0);
    set_print_flags(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // break_question acts only while breakhit is set. Answering N returns 0 and clears the flag,
    // so the second call returns 0 without reading a key.
    breakhit = 1;
    platform_feed_input("N");
    EXPECT_EQ(break_question(), 0);
    EXPECT_EQ(breakhit, 0);
    EXPECT_EQ(break_question(), 0);
    breakhit = 1;
    platform_feed_input("Y");
    EXPECT_EQ(break_question(), 1);
    EXPECT_NE(output().find("Abort printing (Y/N)? "), std::string::npos);

    // A Ctrl-C typed while the report runs stops it after the line it was seen on.
    dos_setbreakvec(breakhandler);
    // The N answers the headers question. The Ctrl-C behind it is found by the check between
    // lines, and Y then confirms the abort.
    platform_feed_input("\r\rDREPORT.TXT\rN\x03Y");
    file_report(2);
    EXPECT_NE(output().find("Abort printing (Y/N)? "), std::string::npos);
    // One of the three entries was written before the break was seen. The empty piece shows that
    // the line was finished with its CR LF.
    EXPECT_EQ(crlf_pieces(dbtest::read_bytes(dir / "REPORT.TXT")),
              (std::vector<std::string>{"F        X  ", ""}));
}

} // namespace
