// Where a report goes: the page settings each destination gives, the questions of the
// disk and export files with their defaults, the answers that end the command, and the
// closing of the stream at the end of a report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "report_fixture.h"

namespace {

using reporttest::ReportFixture;
namespace fs = std::filesystem;

// Matched as an exact substring and counted in the captured output, so the wording and the
// trailing space have to follow the program's prompt.
const char* const MARGIN_QUESTION = "Do you want left margin allowance in disk file? (Y/N) ";
const char* const NAME_QUESTION = "Enter disk file name: ";

class ReportsOutput : public ReportFixture {
  protected:
    void TearDown() override {
        // The form-feed test sets this variable and does not clear it itself. Clearing it here
        // also covers a test that leaves early through a failed ASSERT, so the printer file does
        // not carry over into the next test.
        unsetenv("DISKLORE_PRN");
        ReportFixture::TearDown();
    }

    // The settings a report makes before it asks (printer page of 60 lines, 132
    // columns, a margin of `left`), then choose_output on these keys. The keys must be
    // read to the last one and no further: a Ctrl-A after them has to be left over.
    int choose(int force_screen, const std::string& keys, uint16_t left = 5) {
        page_length = 60;
        margin = left;
        line_width = 132;
        // A marker that is no separator used in the cases: a destination that leaves field_sep
        // alone still shows '?', while an export has to replace it.
        field_sep = '?';
        // Starts at 1 so that a successful choice has to clear it. The callers expect 0 after a
        // destination is set and 1 after an answer that ends the command.
        breakhit = 1;
        platform_feed_input(keys + "\x01");
        int result = -1;
        try {
            result = choose_output(force_screen);
        } catch (const std::runtime_error&) {
            ADD_FAILURE() << "more keys wanted than " << testing::PrintToString(keys);
            // -1 matches neither 0 (destination chosen) nor 1 (command ended), so the caller's
            // check fails as well.
            return -1;
        }
        EXPECT_EQ(getkey(), 1) << "keys left unread of " << testing::PrintToString(keys);
        return result;
    }
    // Counts matches that do not overlap, since the search resumes after the whole piece: "aa" in
    // "aaaa" gives 2. The piece must not be empty, or the position would never advance and the
    // loop would not end.
    static int count(const std::string& text, const std::string& piece) {
        int n = 0;
        for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size())
            ++n;
        return n;
    }
};

TEST_F(ReportsOutput, EachDestinationSetsItsPage) {
    struct Case {
        const char* what;
        int force_screen;
        std::string keys;
        uint16_t left_margin;
        char destination;
        uint16_t page_length, margin, line_width, headers, export_mode;
        char field_sep;
        int margin_questions; // how often the margin question was asked
    };
    // Keys run in the order of the questions. In "DREP.TXT\r\rN", D picks the disk, REP.TXT and
    // RETURN name the file, the second RETURN takes the default for headers (Y), and N refuses the
    // margin. For E the key after it is the separator itself, then comes the file name.
    const Case cases[] = {
        {"S: the screen whatever the printer settings", 0, "S", 5, 'S', 24, 0, 79, 1, 0, '?', 0},
        {"the answer is upper-cased", 0, "s", 5, 'S', 24, 0, 79, 1, 0, '?', 0},
        {"quick forms go to the screen unasked", 1, "", 5, 'S', 24, 0, 79, 1, 0, '?', 0},
        {"D, headers: the margin question defaults to Y", 0, "DREP.TXT\rY\r", 5, 'D', 60, 5, 132, 1,
         0, '?', 1},
        {"D, no headers: the margin question defaults to N", 0, "DREP.TXT\rN\r", 5, 'D', 60, 0, 132,
         0, 0, '?', 1},
        {"D, no headers but a margin", 0, "dREP.TXT\rNY", 5, 'D', 60, 5, 132, 0, 0, '?', 1},
        {"D, headers by default, no margin", 0, "DREP.TXT\r\rN", 5, 'D', 60, 0, 132, 1, 0, '?', 1},
        {"D without a left margin: no margin question", 0, "DREP.TXT\rY", 0, 'D', 60, 0, 132, 1, 0,
         '?', 0},
        {"E: comma", 0, "E,REP.CSV\r", 5, 'E', 60, 0, 63000, 0, 1, ',', 0},
        {"E: a blank", 0, "e REP.CSV\r", 5, 'E', 60, 0, 63000, 0, 1, ' ', 0},
        {"E: a tab", 0, "E\tREP.CSV\r", 5, 'E', 60, 0, 63000, 0, 1, '\t', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases write the same name. A file left by the previous case would bring up the
        // overwrite question, which would swallow keys meant for later questions.
        fs::remove(dir / "REP.TXT");
        fs::remove(dir / "REP.CSV");
        // Drops text captured earlier, so the counts below cover this case alone.
        output();
        EXPECT_EQ(choose(c.force_screen, c.keys, c.left_margin), 0);
        std::string shown = output();
        EXPECT_EQ(destination, c.destination);
        EXPECT_EQ(page_length, c.page_length);
        EXPECT_EQ(margin, c.margin);
        EXPECT_EQ(line_width, c.line_width);
        EXPECT_EQ(headers_wanted, c.headers);
        EXPECT_EQ(export_mode, c.export_mode);
        EXPECT_EQ(field_sep, c.field_sep);
        EXPECT_EQ(breakhit, 0);
        EXPECT_EQ(count(shown, MARGIN_QUESTION), c.margin_questions);
        EXPECT_EQ(count(shown, "Output to Printer, Screen, Disk or Export (P/S/D/E)? "),
                  1 - c.force_screen);
        if (c.destination == 'S') {
            EXPECT_EQ(outstream, dos_stdout());
        } else {
            EXPECT_NE(outstream, dos_stdout());
            EXPECT_TRUE(fs::exists(dir / (c.destination == 'D' ? "REP.TXT" : "REP.CSV")));
            // Closes the file and puts outstream back on the screen, which the check after the
            // branch relies on and the next case starts from.
            end_of_report();
        }
        EXPECT_EQ(outstream, dos_stdout());
    }
}

TEST_F(ReportsOutput, AnswersThatEndTheCommand) {
    struct Case {
        const char* what;
        std::string keys;
        bool what_shown; // the invalid-key response
    };
    // Where "What?" is expected, the last key answers that response: in "X " the space does so.
    // The ESC cases without it end the command at once, even with part of a name typed.
    const Case cases[] = {
        {"an unknown destination", "X ", true},
        {"RETURN at the destination", "\r ", true},
        {"ESC at the destination", "\x1b\x1b", true}, // the second ESC answers "What?"
        {"an empty file name", "D\r ", true},
        {"ESC at the file name", "DREP\x1b", false},
        {"ESC at the separator", "E\x1b", false},
        {"ESC at the export file name", "E;REP\x1b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        output();
        EXPECT_EQ(choose(0, c.keys), 1);
        std::string shown = output();
        EXPECT_EQ(shown.find("What?") != std::string::npos, c.what_shown) << shown;
        EXPECT_EQ(breakhit, 1);
        EXPECT_EQ(outstream, dos_stdout());
    }
    EXPECT_TRUE(fs::is_empty(dir)); // no file was created
}

TEST_F(ReportsOutput, ARefusedNameIsAskedAgain) {
    dbtest::write_bytes(dir / "OLD.TXT", "keep me");
    // D and OLD.TXT meet the existing file, N refuses to overwrite it, and NEW.TXT answers the
    // repeated name question. The last N declines headers, and RETURN then takes the margin
    // default.
    EXPECT_EQ(choose(0, "DOLD.TXT\rNNEW.TXT\rN\r"), 0);
    std::string shown = output();
    EXPECT_EQ(count(shown, NAME_QUESTION), 2);
    EXPECT_NE(shown.find("File OLD.TXT already exists, OK to overwrite it (Y/N)? "),
              std::string::npos);
    end_of_report();
    EXPECT_EQ(dbtest::read_bytes(dir / "OLD.TXT"), "keep me");
    EXPECT_TRUE(fs::exists(dir / "NEW.TXT"));
}

TEST_F(ReportsOutput, ADriveWithoutItsDiskIsCheckedBeforeTheFileIsMade) {
    fs::create_directories(dir / "b");
    // Only the directory b is created, not missing.img, so drive B points at an image that does
    // not exist. The drives are set up again after the variable changes, here and when it is
    // removed.
    setenv("DISKLORE_DRIVE_B", (dir / "b" / "missing.img").c_str(), 1);
    drives_reinit();
    readycheck = 1;
    // N gives the name up; asked again, ESC ends the command.
    EXPECT_EQ(choose(0, "DB:\\REP.TXT\rN\x1b"), 1);
    // Restored before the remaining checks. The choice above is tested with EXPECT, not ASSERT, so
    // a wrong result still reaches this cleanup.
    readycheck = 0;
    unsetenv("DISKLORE_DRIVE_B");
    drives_reinit();
    std::string shown = output();
    EXPECT_NE(shown.find("Error reading drive B:, is disk properly inserted?"), std::string::npos)
        << shown;
    EXPECT_EQ(outstream, dos_stdout());
}

TEST_F(ReportsOutput, TheEndOfAReportClosesWithAFormFeedOnlyWhenHeadersArePrinted) {
    struct Case {
        const char* what;
        std::string keys;
        uint16_t page_pause;
        const char* file;
        const char* content;
    };
    // The "\n" written by puttext arrives as "\r\n", and a closing form feed adds "\f\r". That
    // ending needs headers and page_pause at 0; the printer gets it without a headers question.
    const Case cases[] = {
        {"disk file with headers", "DREP.TXT\rY\r", 0, "REP.TXT", "line\r\n\f\r"},
        {"disk file without headers", "DREP.TXT\rN\r", 0, "REP.TXT", "line\r\n"},
        {"pages paused: the pages were fed by hand", "DREP.TXT\rY\r", 1, "REP.TXT", "line\r\n"},
        {"export never", "E,REP.CSV\r", 0, "REP.CSV", "line\r\n"},
        {"the printer", "P", 0, "PRN.OUT", "line\r\n\f\r"},
    };
    setenv("DISKLORE_PRN", (dir / "PRN.OUT").c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / c.file);
        config_info.page_pause = c.page_pause;
        // ASSERT because a failed choice leaves no report file open, and the text and the closing
        // below would go to the wrong stream.
        ASSERT_EQ(choose(0, c.keys), 0);
        puttext("line\n", 0);
        end_of_report();
        EXPECT_EQ(outstream, dos_stdout());
        // Read only after end_of_report, when the closing bytes have been written and the file is
        // closed.
        EXPECT_EQ(dbtest::read_bytes(dir / c.file), c.content);
    }
    output();
    ASSERT_EQ(choose(0, "S"), 0);
    // Fed after choose, which insists that no keys are left over. This one answers the "Hit any
    // key" prompt that ends a screen report.
    platform_feed_input("x");
    end_of_report();
    EXPECT_NE(output().find("Hit any key for main menu..."), std::string::npos);
}

} // namespace
