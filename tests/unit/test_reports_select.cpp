// The selection of file entries: the option line, the value prompts, each criterion and
// its null rules, the messages of the failures, and the release of every criterion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "reports/reports.h"

#include "core_tables_fixture.h"

namespace {

// Resumes the search one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The tests use it where a prompt must appear an exact number of times, which a
// plain find cannot tell.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Disks and directories are chosen so that a wrong reading shows: the archive X.ARC is
// file 3 while subdirectory 3 is \DOSX, so a member read as if its link were a directory
// lands in the wrong place.
class ReportsSelect : public CoreTablesFixture {
  protected:
    // The entries made here are the numbers that the expected lists below refer to, so a call
    // inserted in the middle shifts them. Directory numbers start at 1; a link of 0 stands for the
    // root, which is why the answer "root" selects files 0, 1 and 8.
    void SetUp() override {
        CoreTablesFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the code would go on to fill tables that may not have been set up.
        if (HasFatalFailure()) return;
        add_disk("ABC        ");
        add_disk("ABCDEF     ");
        add_disk("XABCY      ");
        add_disk("OTHER      ");
        add_subdir("\\DOS", 0);       // 1
        add_subdir("\\DOS\\UTIL", 0); // 2
        add_subdir("\\DOSX", 1);      // 3
        add_subdir("\\GAMES", 3);     // 4
        // index name ext disk subdir size date comment category
        add_file("", "ID", 0, 0, 0, 0, "DISK ONE", nullptr);                   // 0
        // The dates sit around the limits that the date cases type: 10143 is 12/31/99, 10273 is
        // 1/1/00, 10277 is 1/5/00 and 10278 is 1/6/00. A range from 1/1/00 to 1/5/00 must
        // therefore take files 1 and 5 and leave out 2 and 6.
        add_file("README", "TXT", 0, 0, 100, 10273, "hello world", "DOCS");    // 1
        // At 1000000 this entry lies exactly on the default maximum size and must pass, while file
        // 4, one larger, must not.
        add_file("COMMAND", "COM", 0, 1, 1000000, 10143, nullptr, nullptr);    // 2
        add_file("X", "ARC", 0, 2, 5000, 0, nullptr, nullptr);                 // 3
        // With ARC_MEMBER set in disk, subdir holds the index of the archive's entry instead of a
        // directory number. This member therefore belongs to file 3 and lies in \DOS\UTIL through
        // it.
        add_file("A", "DOC", 0 | ARC_MEMBER, 3, 1000001, 0, nullptr, nullptr); // 4
        add_file("B", "TXT", 0 | ARC_MEMBER, 3, 99, 10277, nullptr, nullptr);  // 5
        add_file("GAME", "EXE", 3, 4, 2000000, 10278, "Fun game", "GAMES");    // 6
        add_file("TOOL", "ARC", 1, 3, 5001, 0, nullptr, nullptr);              // 7
        add_file("NOEXT", "", 2, 0, 0, 0, nullptr, nullptr);                   // 8
        add_file("C", "DOC", 1 | ARC_MEMBER, 7, 300, 0, nullptr, nullptr);     // 9
        // A list of two nodes for option 8: the first drops GAME.EXE by its extension, the second
        // drops COMMAND.COM by its full name. Both must be reached, so a walk that stops at the
        // first node leaves file 2 in the result.
        exceptions[0] = {"*", "EXE", &exceptions[1]};
        exceptions[1] = {"COMMAND", "COM", nullptr};
        config_info.exceptions = exceptions;
        skip_id_entries = 0;
        sel_option_count = 0;
        // Discards output pending from the setup, so that a test that does not restart the
        // platform reads only what its own call wrote.
        platform_take_output();
    }
    // The exception nodes are members of this fixture, so the global pointer to them is cleared
    // before they are destroyed; otherwise it would dangle into the next test.
    void TearDown() override {
        config_info.exceptions = nullptr;
        CoreTablesFixture::TearDown();
    }
    // Appends at nf, so the order of the calls gives the entries their indexes. The name and ext
    // must fit their fields with the terminator. A null comment or category stays null, which the
    // criteria treat as having none; other texts are copied with core_strdup, so the entry does
    // not point at the caller's string.
    void add_file(const char* name, const char* ext, uint32_t disk, uint32_t subdir, uint32_t size,
                  uint16_t date, const char* comment, const char* category) {
        file_entry& f = file_table[nf++];
        std::memset(&f, 0, sizeof f);
        std::strcpy(f.name, name);
        std::strcpy(f.ext, ext);
        f.disk = disk;
        f.subdir = subdir;
        f.size = size;
        f.date = date;
        f.comment = comment ? core_strdup(comment) : nullptr;
        f.category = category ? core_strdup(category) : nullptr;
    }
    filespec exceptions[2];
};

// One whole dialogue with select_files. Where typed ends in a space after the last Enter, that
// space answers a "hit any key" message; cases that end on an empty answer or ESC have none
// because they stop without such a wait.
struct select_case {
    const char* typed; // the option line and the answers, Enter included
    int result;
    std::vector<uint32_t> chosen; // checked when the result is 0
    const char* shown;            // a text that must appear, or nullptr
    int skip_ids = 0;
};

const char* const no_match = "No files match selection criteria - hit any key";

// Several criteria must all hold: "9,10" leaves 3 and 7, the archives without their members. In
// "4,15" with skip_ids, comment * gives 0, 1 and 6, the ID entry 0 is skipped, and the empty
// category rejection drops nothing, so 1 and 6 remain. Directory \DOSX gives 7 and its member 9,
// but not 4 and 5, whose link 3 is a file index. A minimum of 2000000 with the default maximum of
// 1000000 leaves nothing, not even GAME.EXE with exactly that size.
const select_case select_cases[] = {
    // the option line
    {"\r", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "Selecting..."},
    {"\r", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, nullptr, 1},
    {"0\r", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, nullptr},
    {"0 3\rabc\r", 0, {0, 1, 2, 3, 4, 5}, "Enter disk name: "},
    {"0,3\rabc\r", 0, {0, 1, 2, 3, 4, 5}, nullptr},
    {"3X\rabc\r", 0, {0, 1, 2, 3, 4, 5}, nullptr},
    {" ,, 3 ,\rabc\r", 0, {0, 1, 2, 3, 4, 5}, nullptr},
    {"1,1\r*.TXT\r\r ", 1, {}, "Duplicate selection option 1 - hit any key"},
    {"16\r ", 1, {}, "Illegal selection option 16 - hit any key"},
    {"-2\r ", 1, {}, "Illegal selection option -2 - hit any key"},
    {"99999\r ", 1, {}, "Illegal selection option 32767 - hit any key"},
    {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 0 0\r ", 1, {}, "Too many selection options"},
    {"1,X\r ", 1, {}, "Error, bad selection option X - hit any key"},
    {" , ,\r ", 1, {}, "What? - hit any key"},
    {"\x1b", 1, {}, "*** Command aborted ***"},
    // file specs
    {"1\r*.TXT\r\r", 0, {1, 5}, "Enter file selection specs (one per line):"},
    {"1\r*\r\r", 0, {8}, nullptr},
    {"1\r\r", 1, {}, nullptr},
    {"1\rA.*\r\x1b", 1, {}, nullptr},
    {"11\r*.TXT\r*.ARC\r\r", 0, {0, 2, 4, 6, 8, 9}, nullptr},
    // directories, ARC members by their archive's directory
    {"2\r\\DOS\r", 0, {2}, "Enter subdirectory name (with leading \\): "},
    {"2\r\\DOS*\r", 0, {2, 3, 4, 5, 7, 9}, nullptr},
    {"2\r\\DOS\\UTIL\r", 0, {3, 4, 5}, nullptr},
    {"2\r\\DOSX\r", 0, {7, 9}, nullptr},
    {"2\rroot\r", 0, {0, 1, 8}, nullptr},
    {"2\r\r", 1, {}, nullptr},
    {"12\r\\DOS*\r", 0, {0, 1, 6, 8}, "Enter subdirectory rejection name (with leading \\):"},
    // disks
    {"3\rABC*\r", 0, {0, 1, 2, 3, 4, 5, 7, 9}, nullptr},
    {"3\r*ABC\r", 0, {0, 1, 2, 3, 4, 5, 7, 8, 9}, nullptr},
    {"3\rNOSUCH\r ", 1, {}, no_match},
    {"3\r\r", 1, {}, nullptr},
    {"13\rABC\r", 0, {6, 7, 8, 9}, "Enter disk rejection name: "},
    {"3,2\rabc\r\\DOS\\UTIL\r", 0, {3, 4, 5}, nullptr},
    // dates: both ends pass; 1/1/00 is 10273
    {"6\r1/1/00\r1/5/00\r", 0, {1, 5}, "Enter latest date (MM/DD/YY): "},
    {"6\r1/2/00\r1/5/00\r", 0, {5}, nullptr},
    {"6\rX\r1/1/00\r", 0, {1}, nullptr}, // unreadable: 0/0/00, 10240
    {"6\r1/1/00\r\r", 1, {}, nullptr},
    // sizes: both ends pass; the defaults reject above 1000000
    {"7\r100\r5000\r", 0, {1, 3, 9}, "Enter minimum file size: : 0"},
    {"7\r\r\r", 0, {0, 1, 2, 3, 5, 7, 8, 9}, "Enter maximum file size: : 1000000"},
    {"7\r2000000\r\r ", 1, {}, no_match},
    // exceptions, members, archives
    {"8\r", 0, {0, 1, 3, 4, 5, 7, 8, 9}, "Configured exceptions will be excluded"},
    {"9\r", 0, {0, 1, 2, 3, 6, 7, 8}, "Members of ARC files will be excluded"},
    {"10\r", 0, {3, 4, 5, 7, 9}, "Only ARC files and members will be included"},
    {"9,10\r", 0, {3, 7}, nullptr},
    // comments and categories: an empty answer matches only entries without one
    {"4\r\r", 0, {2, 3, 4, 5, 7, 8, 9}, "Enter comment (* matches any, return matches none): "},
    {"4\r*\r", 0, {0, 1, 6}, nullptr},
    {"4\r*WORLD\r", 0, {1}, nullptr},
    {"4\r\x1b", 1, {}, nullptr},
    {"14\r\r", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, nullptr},
    {"14\r*\r", 0, {2, 3, 4, 5, 7, 8, 9}, "Enter comment to reject"},
    {"5\r\r", 0, {0, 2, 3, 4, 5, 7, 8, 9}, "Enter category (* matches any"},
    {"5\rGAMES\r", 0, {6}, nullptr},
    {"15\rGAMES\r", 0, {0, 1, 2, 3, 4, 5, 7, 8, 9}, nullptr},
    {"15\r*\r", 0, {0, 2, 3, 4, 5, 7, 8, 9}, nullptr},
    {"4,15\r*\r\r", 0, {1, 6}, nullptr, 1},
};

TEST_F(ReportsSelect, SelectionCases) {
    // Taken after the fixture has made its own allocations, so the comparison in the loop sees
    // only what a selection failed to give back.
    const size_t before = core_in_use();
    for (const select_case& c : select_cases) {
        platform_init_headless();
        // Set for every case, so a case that skips ID entries does not affect the one after it.
        skip_id_entries = static_cast<uint16_t>(c.skip_ids);
        std::string out;
        int result = on_keys(
            c.typed, [] { return select_files(0); }, &out);
        EXPECT_EQ(result, c.result) << c.typed << "\n" << out;
        // The list is compared only after a success; the failing cases leave chosen empty without
        // claiming anything about the selection.
        if (c.result == 0) {
            EXPECT_EQ(selection(), c.chosen) << c.typed;
        }
        if (c.shown) {
            EXPECT_NE(out.find(c.shown), std::string::npos) << c.typed << "\n" << out;
        }
        // Checked after failures and aborts as well as successes, since criteria may already be
        // partly built when a later prompt is abandoned, as in "1\rA.*\r" followed by ESC. The
        // pointers must also be null, so that a later call does not find released lists.
        EXPECT_EQ(core_in_use(), before) << c.typed;
        EXPECT_EQ(criteria.select_specs, nullptr) << c.typed;
        EXPECT_EQ(criteria.disk_pattern, nullptr) << c.typed;
        EXPECT_EQ(criteria.comment_reject, nullptr) << c.typed;
    }
}

TEST_F(ReportsSelect, MenuAndPromptTexts) {
    platform_feed_input("0 3\rabc\r");
    ASSERT_EQ(select_files(0), 0);
    std::string out = screen_text(platform_take_output());
    EXPECT_NE(out.find("Available selection options (11 through 15 are rejection options):\n"
                       "   (1)1 - file names and extensions 6 - date range\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Enter list of desired options, 0 or RETURN for all files, "),
              std::string::npos);
    // The 0 in "0 3" adds no prompt and does not cancel the 3. A third "Enter " would mean that an
    // option which was not chosen had asked for a value.
    EXPECT_EQ(count_of(out, "Enter "), 2u) << out; // the option line and the disk name only
}

// A prompt written as a line takes its answer on the next row; the others on its own.
TEST_F(ReportsSelect, AnswersFollowTheirPrompts) {
    // The expected texts include the line breaks, because the place of the answer is what is
    // tested: "Enter disk name: ABC" stays on one row, while the directory rejection prompt has
    // its answer below it. The disk name is typed in lower case and shown in capitals.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"1\rA.*\r\r", "Enter file selection specs (one per line):\nFilespec: A.*"},
        {"2\r\\DOS\r", "Enter subdirectory name (with leading \\): \\DOS\n"},
        {"3\rabc\r", "Enter disk name: ABC\n"},
        {"4\r*\r", "Enter comment (* matches any, return matches none): *\n"},
        {"5\r*\r", "Enter category (* matches any, return matches none): *\n"},
        {"6\r1/1/00\r1/5/00\r",
         "Enter earliest date (MM/DD/YY): 1/1/00\nEnter latest date (MM/DD/YY): 1/5/00\n"},
        {"11\rA.*\r\r", "Enter file rejection specs (one per line):\nFilespec: A.*"},
        {"12\r\\DOS\r", "Enter subdirectory rejection name (with leading \\):\n\\DOS\n"},
        {"13\rabc\r", "Enter disk rejection name: ABC\n"},
        {"14\rX\r", "Enter comment to reject (* matches any, return matches none):\nX\n"},
        {"15\rX\r", "Enter category to reject (* matches any, return matches none):\nX\n"},
        {"8,9\r",
         "Configured exceptions will be excluded\nMembers of ARC files will be excluded\n"},
    };
    for (const auto& c : cases) {
        platform_init_headless();
        platform_feed_input(c.typed);
        // The result is ignored here; only the text on the screen is compared.
        select_files(0);
        std::string out = screen_text(platform_take_output());
        EXPECT_NE(out.find(c.shown), std::string::npos) << c.typed << "\n" << out;
    }
}

// The longest answers each line holds: 78 characters of options, 59 of a directory,
// 19 of a comment; what is typed beyond is not taken.
TEST_F(ReportsSelect, LongestAnswers) {
    // The backslash and 58 letters make exactly 59 characters, so one more typed letter falls
    // outside the line.
    const std::string path = "\\" + std::string(58, 'P');
    const std::string comment(19, 'C');
    add_subdir(path.c_str(), 0);                                           // 5
    // The link 5 is the directory added just above, and this entry becomes file 10. It alone has
    // the long directory, comment and category, so a list of just 10 shows that the answer was
    // kept to its last character.
    add_file("LONG", "TXT", 0, 5, 1, 1, comment.c_str(), comment.c_str()); // 10
    // In the first case 75 blanks and "0,3" make 78 characters, so the deciding 3 is the very last
    // one; if it were lost, only the 0 would remain and all files would be selected. The cases
    // with an extra X must give the same list as the full-length answer, which they can do only if
    // the X is dropped.
    const struct {
        std::string typed;
        std::vector<uint32_t> chosen;
    } cases[] = {
        {std::string(75, ' ') + "0,3\rabc\r", {0, 1, 2, 3, 4, 5, 10}},
        {"2\r" + path + "\r", {10}},
        {"2\r" + path + "X\r", {10}},
        {"12\r" + path + "\r", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"4\r" + comment + "\r", {10}},
        {"5\r" + comment + "X\r", {10}},
        {"3\rABCDEF     X\r", {7, 9}}, // the twelfth character is not taken
    };
    for (const auto& c : cases) {
        platform_init_headless();
        platform_feed_input(c.typed);
        int result = select_files(0);
        std::string out = screen_text(platform_take_output());
        EXPECT_EQ(result, 0) << c.typed << "\n" << out;
        EXPECT_EQ(selection(), c.chosen) << c.typed << "\n" << out;
    }
}

// Sixteen numbers fit on the option line: the seventeenth is one too many.
TEST_F(ReportsSelect, SixteenOptionsFit) {
    // Option 16 is illegal on purpose: its message shows that the line got past the count check,
    // which a line with too many numbers does not.
    platform_feed_input("16 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r ");
    EXPECT_EQ(select_files(0), 1);
    std::string out = screen_text(platform_take_output());
    EXPECT_NE(out.find("Illegal selection option 16"), std::string::npos) << out;
    EXPECT_EQ(out.find("Too many"), std::string::npos) << out;
}

// The repeated option is noticed only when its turn comes, after the first 1 has asked for its
// specs. The keys therefore answer one spec list, ended by an empty line, and then the error
// message. The missing "Selecting..." shows that the failure comes before the files are gone
// through.
TEST_F(ReportsSelect, DuplicateAsksTheFirstOnce) {
    platform_feed_input("1,1\r*.TXT\r\r ");
    EXPECT_EQ(select_files(0), 1);
    std::string out = screen_text(platform_take_output());
    EXPECT_EQ(count_of(out, "Enter file selection specs"), 1u) << out;
    EXPECT_EQ(count_of(out, "Selecting..."), 0u);
}

// The line begins with a valid 1, which would ask for specs if options were acted on as they were
// read. No such prompt may appear, so the seventeen numbers are counted before the first one is
// carried out.
TEST_F(ReportsSelect, TooManyOptionsAsksNothing) {
    platform_feed_input("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 0 0\r ");
    EXPECT_EQ(select_files(0), 1);
    std::string out = screen_text(platform_take_output());
    EXPECT_EQ(out.find("Enter file selection specs"), std::string::npos) << out;
}

// Bell for the errors of the option line, none for the empty result.
TEST_F(ReportsSelect, MessageBells) {
    struct bell_case {
        const char* typed;
        bool bell;
    };
    const bell_case cases[] = {{"16\r ", true}, {"1,X\r ", true}, {"3\rNOSUCH\r ", false}};
    for (const bell_case& c : cases) {
        platform_init_headless();
        platform_feed_input(c.typed);
        EXPECT_EQ(select_files(0), 1);
        std::string out = screen_text(platform_take_output());
        // Compares in both directions: a missing bell fails the first two cases, and an unwanted
        // one fails the third.
        EXPECT_EQ(out.find('\a') != std::string::npos, c.bell) << c.typed << "\n" << out;
    }
}

// An argument of 1 takes the options from sel_options and sel_option_count instead of showing the
// menu, but the values behind them are still asked for.
TEST_F(ReportsSelect, ReusedOptionsAskValuesAgain) {
    sel_options[0] = 3;
    sel_option_count = 1;
    platform_feed_input("abc\r");
    EXPECT_EQ(select_files(1), 0);
    std::string out = screen_text(platform_take_output());
    EXPECT_EQ(out.find("Available selection options"), std::string::npos);
    EXPECT_NE(out.find("Enter disk name: "), std::string::npos);
    EXPECT_EQ(selection(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));

    // Reuse with nothing recorded ends in the same message as an option line of separators only;
    // the space fed here answers it.
    sel_option_count = 0;
    platform_feed_input(" ");
    EXPECT_EQ(select_files(1), 1);
    EXPECT_NE(screen_text(platform_take_output()).find("What?"), std::string::npos);
}

// The value is (year - 80) * 512 + month * 32 + day, and two-digit years below 80 count as 20xx.
// So 1/1/00 is 20 * 512 + 32 + 1 = 10273, and the 79 in 06/15/79 becomes 179. Day 33 keeps only
// its low five bits and becomes 1. Parts that are not read stay 0, so an empty text gives year 100
// with month and day 0, which is 10240.
TEST_F(ReportsSelect, ConvertDate) {
    struct date_case {
        const char* text;
        uint16_t value;
    };
    const date_case cases[] = {
        {"1/1/00", 10273},
        {"12/31/99", (99 - 80) * 512 + 12 * 32 + 31},
        {"1/1/80", 32 + 1},
        {"06/15/79", (179 - 80) * 512 + 6 * 32 + 15},
        {"1/33/90", 10 * 512 + 32 + 1}, // the day is kept to its five bits
        {"12", (100 - 80) * 512 + 12 * 32},
        {"", (100 - 80) * 512},
        {"X/1/90", (100 - 80) * 512}, // nothing read past the first failure
    };
    for (const date_case& c : cases)
        EXPECT_EQ(convert_date(c.text), c.value) << c.text;
}

// Every allocation of the option line, the prompts and the lists, under every budget
// from just above what is in use up to plenty: each run ends, gives back all it took.
TEST_F(ReportsSelect, ShortOfCoreReleasesEverything) {
    // The answers narrow the list to one file. *.TXT and B.* together give 1 and 5, \DOS* removes
    // 1, which is in the root, disk ABC keeps 5, and rejecting any comment keeps it too because it
    // has none.
    const std::string script = "1,2,3,14\r*.TXT\rB.*\r\r\\DOS*\rabc\r*\r";
    int completed = 0, short_of_core = 0;
    // Steps of 4 bytes move the point of failure through the allocations of the dialogue, from no
    // spare core at all up to 1196 bytes.
    for (size_t extra = 0; extra < 1200; extra += 4) {
        platform_init_headless();
        const size_t before = core_in_use();
        core_set_budget(before + extra);
        SCOPED_TRACE(extra);
        std::string out;
        int result = on_keys(
            script + std::string(20, ' '), [] { return select_files(0); }, &out);
        EXPECT_EQ(core_in_use(), before) << extra;
        if (result == 0) {
            ++completed;
            EXPECT_EQ(selection(), (std::vector<uint32_t>{5})) << extra;
        } else {
            ++short_of_core;
            // A run that stops early must say why; any other failure under a small budget is an
            // error of the test.
            EXPECT_NE(out.find("Out of memory in"), std::string::npos) << extra << "\n" << out;
        }
    }
    // Both outcomes must have occurred. Otherwise the range of budgets no longer spans the need of
    // the dialogue, and the loop would pass without testing one of the two paths.
    EXPECT_GT(completed, 0);
    EXPECT_GT(short_of_core, 0);
}

} // namespace

// Options 9 and 10 know archives of every kind: an archive named as one with or without
// members, and a program only when members follow it.
TEST_F(ReportsSelect, ArchiveOptionsTakeEveryKind) {
    // The links 10 and 12 below are the indexes of the archive entries added just before their
    // members, so these calls must keep their order.
    add_file("DOCS", "ZIP", 2, 0, 400, 0, nullptr, nullptr);              // 10
    add_file("NOTE", "TXT", 2 | ARC_MEMBER, 10, 12, 0, nullptr, nullptr); // 11
    add_file("SETUP", "EXE", 2, 0, 900, 0, nullptr, nullptr);             // 12
    add_file("SFX", "TXT", 2 | ARC_MEMBER, 12, 5, 0, nullptr, nullptr);   // 13
    add_file("PLAIN", "COM", 2, 0, 30, 0, nullptr, nullptr);              // 14
    add_file("EMPTY", "LZH", 2, 0, 1, 0, nullptr, nullptr);               // 15
    // Option 10 takes SETUP.EXE (12) because file 13 links to it, and EMPTY.LZH (15) by its
    // extension alone, but neither PLAIN.COM (14) nor GAME.EXE (6), which have no members. Option
    // 9 drops just the members 4, 5, 9, 11 and 13, and keeps the archives themselves.
    for (const select_case& c :
         {select_case{"10\r", 0, {3, 4, 5, 7, 9, 10, 11, 12, 13, 15}, nullptr},
          select_case{"9\r", 0, {0, 1, 2, 3, 6, 7, 8, 10, 12, 14, 15}, nullptr}}) {
        platform_init_headless();
        std::string out;
        EXPECT_EQ(on_keys(
                      c.typed, [] { return select_files(0); }, &out),
                  0)
            << out;
        EXPECT_EQ(selection(), c.chosen) << c.typed;
    }
}
