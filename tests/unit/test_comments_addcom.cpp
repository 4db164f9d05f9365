// The comment editor driven by keys on the headless console, in colour direct video so
// the form can be read back from video memory: the edit line (word moves, the 64-character
// limit, insert and overtype), the Alt+letter categories, what PF5, PF1 to PF3, PF6 and
// PF7 do to the entries and the copy buffer, the walk through the list, and the form.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "comments/comments.h"
#include "dbfile_fixture.h"
#include "platform/terminal/video.h"
#include "reports/reports.h"

namespace {

using dbtest::DbFileFixture;

// Keys as a terminal sends them.
const std::string F1 = "\x1bOP", F2 = "\x1bOQ", F3 = "\x1bOR", F4 = "\x1bOS", F5 = "\x1b[15~",
                  F6 = "\x1b[17~", F7 = "\x1b[18~", F8 = "\x1b[19~", F9 = "\x1b[20~",
                  F10 = "\x1b[21~", HOME = "\x1b[H", END = "\x1b[F", LEFT = "\x1b[D",
                  RIGHT = "\x1b[C", INS = "\x1b[2~", DEL = "\x1b[3~", BS = "\x7f",
                  CLEFT = "\x1b[1;5D", CRIGHT = "\x1b[1;5C", CEND = "\x1b[1;5F", ENTER = "\r",
                  CTRL_ENTER = "\n", ALT_F1 = "\x1b[1;3P", SHIFT_F1 = "\x1b[1;2P", CTRL_R = "\x12";

// Alt with a letter reaches the editor as ESC followed by the letter itself, so alt('b') is the
// two bytes 0x1b and 'b'.
std::string alt(char letter) {
    return std::string("\x1b") + letter;
}

// RETURN at the option line and at the sort line: every entry, in table order.
const std::string ALL = "\r\r";

// Each test starts from known screen settings, sort keys and categories, all of them globals that
// outlast a test. The helpers then follow one path: build_three fills the tables, run feeds the
// keys to addcom, and the test reads back file_table, the console output or the video memory.
class CommentEditor : public DbFileFixture {
  protected:
    void SetUp() override {
        DbFileFixture::SetUp();
        config_info.screen_mode = 2;
        // Must be the segment that mem() reads, or the form tests would look at memory the editor
        // never drew to.
        config_info.screen_segment = SEG_COLOR;
        config_info.color = 1;
        config_info.snow_check = 0;
        config_info.ibm_pf_layout = 0;
        setcolours(0);
        skip_id_entries = 0;
        help_shown = 0;
        sort_keys[0] = 0;
        sort_key_count = 1;
        for (int k = 0; k < CATEGORY_COUNT; ++k) {
            // The category table is pointed at the fixture's own cleared arrays, so letters other
            // than B and G stand for an empty text. The Alt+q case depends on that.
            std::memset(category_space[k], 0, CATEGORY_SIZE);
            categories[k] = category_space[k];
        }
        std::strcpy(categories['B' - 'A'], "Business");
        std::strcpy(categories['G' - 'A'], "Games");
    }
    // next_case also calls this in the middle of a test, so it has to leave a state from which
    // SetUp can start again. The budget comes first because some tests lower it.
    void TearDown() override {
        core_set_budget(CORE_DEFAULT_BUDGET);
        config_program_defaults();
        setcolours(0);
        help_shown = 0;
        // The selection and the sort keys live for the whole run: leave them as found.
        sort_keys[0] = 0;
        sort_dirs[0] = 0;
        sort_key_count = 0;
        sel_option_count = 0;
        DbFileFixture::TearDown();
    }

    // WORK: its ID entry (0), README.TXT (1), GAME.EXE (2, with texts), LETTER.DOC (3).
    void build_three() {
        // README.TXT and LETTER.DOC have no texts while GAME.EXE has both, so a test can tell
        // copying from the entry itself from copying out of the copy buffer. Adding the disk makes
        // its ID entry, which is why the files start at 1.
        uint16_t d = add_disk("WORK");
        add_file("README", "TXT", d, 0);
        add_file("GAME", "EXE", d, 0, "old note", "Old cat");
        add_file("LETTER", "DOC", d, 0);
    }

    // Runs C with these keys; the keys must be used up exactly, and none more asked for.
    std::string run(const std::string& keys) {
        // Drops what was written before this run, so the returned text belongs to this run alone.
        output();
        platform_feed_input(keys);
        // Running out of keys arrives as an exception. Turning it into a test failure lets the
        // table loops go on with their remaining cases and still hands back the output so far.
        try {
            addcom();
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << "the editor wanted more keys than given: " << e.what();
        }
        return output();
    }

    // A fresh fixture for the next case of a table.
    void next_case() {
        // GoogleTest sets a fixture up once per test, not once per table row. Ending with SetUp
        // leaves the fixture ready for the TearDown that the framework makes after the last row.
        TearDown();
        SetUp();
    }

    // What typing these keys on the first file (README.TXT) stores with PF5.
    void edit_first(const std::string& keys) {
        // ALL answers the two prompts and F4 skips the disk's ID entry, so the keys land on entry
        // 1. F5 stores them and moves on to GAME.EXE, where F10 leaves the editor.
        build_three();
        run(ALL + F4 + keys + F5 + F10);
    }
    // A null pointer becomes "(null)" while an empty string stays empty, so an expected "(null)"
    // proves that no text is attached at all.
    static std::string text_of(const char* s) { return s ? s : "(null)"; }

    uint8_t* mem() { return video_memory(SEG_COLOR); }
    // A cell is two bytes, the character and then its attribute, and a row of 80 cells is 160
    // bytes. Row 2, column 9 has its character at 2 * 160 + 18 = 338 and its attribute at 339.
    char ch(int row, int col) { return static_cast<char>(mem()[row * 160 + col * 2]); }
    uint8_t at(int row, int col) { return mem()[row * 160 + col * 2 + 1]; }
    std::string row_text(int row, int from = 0, int n = 80) {
        std::string s;
        for (int c = from; c < from + n; ++c)
            s += ch(row, c);
        return s;
    }
    std::string trimmed(int row, int from = 0) {
        std::string s = row_text(row, from, 80 - from);
        // On a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the result
        // is the empty string.
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    char category_space[CATEGORY_COUNT][CATEGORY_SIZE] = {};
};

// The keys are typed on README.TXT, which has no texts, so comment and category are exactly what
// the editor stored.
struct edit_case {
    const char* what;
    std::string keys;
    std::string comment;
    std::string category;
};

TEST_F(CommentEditor, EditLineKeys) {
    const std::string a63(63, 'a'), a64(64, 'a');
    // The line starts empty and in overtype mode, which is why rows that insert send INS first.
    // Stored text loses its trailing blanks: in "ctrl-end cuts at the cursor" Ctrl-right stops at
    // column 6, the cut leaves "hello " and "hello" is stored. In the full-line insert, 63 a's and
    // a Z make 64 characters, so the inserted Q pushes the Z out.
    const edit_case cases[] = {
        {"overtype types at the end", "abc", "abc", "(null)"},
        {"overtype replaces in the middle", "abcd" + HOME + RIGHT + "XY", "aXYd", "(null)"},
        {"insert pushes the rest right", "world" + HOME + INS + "hello ", "hello world", "(null)"},
        {"right stops at the end, left at 0", "ab" + RIGHT + RIGHT + "c" + HOME + LEFT + "X", "Xbc",
         "(null)"},
        {"end after home", "abc" + HOME + END + "d", "abcd", "(null)"},
        {"ctrl-left from the end to the last word", "alpha beta gamma" + CLEFT + INS + "X",
         "alpha beta Xgamma", "(null)"},
        {"ctrl-left twice over double blanks", "one  two  three" + CLEFT + CLEFT + INS + "X",
         "one  Xtwo  three", "(null)"},
        {"ctrl-left inside a word to its start", "ab cd" + LEFT + CLEFT + INS + "X", "ab Xcd",
         "(null)"},
        {"ctrl-left over leading blanks to 0", "  x" + LEFT + CLEFT + INS + "Y", "Y  x", "(null)"},
        {"ctrl-left at 0 stays", "ab" + HOME + CLEFT + INS + "X", "Xab", "(null)"},
        {"ctrl-right to the next word", "alpha beta gamma" + HOME + CRIGHT + INS + "X",
         "alpha Xbeta gamma", "(null)"},
        {"ctrl-right on the last word goes to the end", "alpha beta" + HOME + CRIGHT + CRIGHT + "X",
         "alpha betaX", "(null)"},
        {"del removes at the cursor", "abcd" + HOME + DEL, "bcd", "(null)"},
        {"del at the end does nothing", "ab" + DEL + "c", "abc", "(null)"},
        {"backspace removes before the cursor", "abcd" + LEFT + BS, "abd", "(null)"},
        {"backspace at 0 does nothing", "ab" + HOME + BS + "X", "Xb", "(null)"},
        {"ctrl-end cuts at the cursor", "hello world" + HOME + CRIGHT + CEND, "hello", "(null)"},
        {"ctrl-end then typing appends", "abcdef" + LEFT + LEFT + CEND + "Z", "abcdZ", "(null)"},
        {"trailing blanks are not stored", "note   ", "note", "(null)"},
        {"a line of blanks stores nothing", "   ", "(null)", "(null)"},
        {"the 65th character is refused", a64 + "b", a64, "(null)"},
        {"insert into a full line drops its last character", a63 + "Z" + HOME + INS + "Q",
         "Q" + a63, "(null)"},
        {"overtype at 64 is refused after a full line", a64 + HOME + END + "x", a64, "(null)"},
        {"control characters are kept", "a\x01\tb", "a\x01\tb", "(null)"},
        {"ctrl-enter only beeps", "a" + CTRL_ENTER + "b", "ab", "(null)"},
        {"enter toggles to the category at its end", "note" + ENTER + "cat", "note", "cat"},
        {"enter back to the comment at its end", "ab" + ENTER + "c" + ENTER + "d", "abd", "c"},
        {"an empty comment with a category", ENTER + "only", "(null)", "only"},
    };
    for (const edit_case& c : cases) {
        edit_first(c.keys);
        EXPECT_EQ(text_of(file_table[1].comment), c.comment) << c.what;
        EXPECT_EQ(text_of(file_table[1].category), c.category) << c.what;
        // The next row needs README.TXT without texts again and the editor's mode back at its
        // start.
        next_case();
    }
}

TEST_F(CommentEditor, TheRefusedCharacterBeeps) {
    build_three();
    // Exactly at the limit. This also shows that storing and leaving do not beep, so the beep in
    // the second half comes from the 65th character.
    std::string out = run(ALL + F4 + std::string(64, 'a') + F5 + F10);
    EXPECT_EQ(out.find('\a'), std::string::npos) << "64 characters fit without a beep";
    next_case();
    build_three();
    out = run(ALL + F4 + std::string(65, 'a') + F5 + F10);
    EXPECT_NE(out.find('\a'), std::string::npos);
}

TEST_F(CommentEditor, AltLetterAppendsItsCategory) {
    const std::string a60(60, 'a'), a62(62, 'a'), a63(63, 'a');
    // The separator is a comma and a blank, and the line holds 64 characters. After 60 a's it
    // brings the line to 62, leaving room for "Ga". After 62 it fills the line, the x is refused,
    // and the trailing blank is dropped on storing. After 63 it does not fit, so the one free
    // place takes the B.
    const edit_case cases[] = {
        {"after a category, with a comma", ENTER + "Games" + alt('b'), "(null)", "Games, Business"},
        {"on an empty category, alone", ENTER + alt('b'), "(null)", "Business"},
        {"from the comment line it goes to the category", "note" + alt('g'), "note", "Games"},
        {"two letters in a row", alt('g') + alt('b'), "(null)", "Games, Business"},
        {"typing goes on after it", alt('b') + "!", "(null)", "Business!"},
        {"an empty letter still adds the separator", ENTER + "Games" + alt('q') + "x", "(null)",
         "Games, x"},
        {"only what fits into 64", ENTER + a60 + alt('g'), "(null)", a60 + ", Ga"},
        {"62 characters take the separator and nothing more", ENTER + a62 + alt('b') + "x",
         "(null)", a62 + ","},
        {"Alt with a digit only beeps", "a" + alt('1') + "b", "ab", "(null)"},
        {"63 characters take no separator", ENTER + a63 + alt('b'), "(null)", a63 + "B"},
    };
    for (const edit_case& c : cases) {
        edit_first(c.keys);
        EXPECT_EQ(text_of(file_table[1].comment), c.comment) << c.what;
        EXPECT_EQ(text_of(file_table[1].category), c.category) << c.what;
        next_case();
    }
}

TEST_F(CommentEditor, StoreCopyAndDelete) {
    struct pf_case {
        const char* what;
        std::string keys; // from README.TXT on; GAME.EXE has "old note" / "Old cat"
        // In each pair the first text is the comment and the second the category.
        std::string readme[2], game[2], letter[2];
    };
    // Storing also fills the copy buffer, but an empty line leaves both the entry's text and the
    // buffer's text alone. In "an empty comment keeps the copy buffer's comment", GAME.EXE is
    // stored with the category alone, so it keeps "old note" and PF3 on LETTER.DOC still finds
    // "first". PF1 and PF2 turn to the buffer when the entry has no such text of its own.
    const pf_case cases[] = {
        {"PF5 stores and advances",
         "first" + ENTER + "cat" + F5 + F4 + F4,
         {"first", "cat"},
         {"old note", "Old cat"},
         {"(null)", "(null)"}},
        {"PF4 skips without storing",
         "typed" + F4 + F4 + F4,
         {"(null)", "(null)"},
         {"old note", "Old cat"},
         {"(null)", "(null)"}},
        {"PF10 leaves what is typed unstored",
         "typed",
         {"(null)", "(null)"},
         {"old note", "Old cat"},
         {"(null)", "(null)"}},
        {"PF1 takes the entry's own comment, not the copy buffer",
         "first" + F5 + F1 + " too" + F5 + F1 + F5,
         {"first", "(null)"},
         {"old note too", "Old cat"},
         {"old note too", "(null)"}},
        {"PF2 takes the copy buffer when the entry has none",
         ENTER + "cat" + F5 + F4 + F2 + "2" + F5,
         {"(null)", "cat"},
         {"old note", "Old cat"},
         {"(null)", "cat2"}},
        {"PF3 copies both and lands on the comment",
         "c" + ENTER + "k" + F5 + F4 + F3 + "!" + F5,
         {"c", "k"},
         {"old note", "Old cat"},
         {"c!", "k"}},
        {"an empty comment keeps the copy buffer's comment",
         "first" + F5 + ENTER + "cat2" + F5 + F3 + F5,
         {"first", "(null)"},
         {"old note", "cat2"},
         {"first", "cat2"}},
        {"PF6 and PF7 delete the entry's texts",
         F4 + F6 + F7 + F4 + F4,
         {"(null)", "(null)"},
         {"(null)", "(null)"},
         {"(null)", "(null)"}},
        {"PF6 on an entry without a comment does nothing",
         F6 + F7 + F4 + F6 + F4 + F4,
         {"(null)", "(null)"},
         {"(null)", "Old cat"},
         {"(null)", "(null)"}},
        {"PF8 walks back to the entry before",
         F4 + F4 + F8 + F4 + "back" + F5,
         {"(null)", "(null)"},
         {"back", "Old cat"},
         {"(null)", "(null)"}},
        {"PF8 twice walks forward again",
         F8 + F8 + F4 + "fwd" + F5,
         {"(null)", "(null)"},
         {"fwd", "Old cat"},
         {"(null)", "(null)"}},
        {"Ctrl-R shows the same entry with empty lines",
         "lost" + CTRL_R + "kept" + F5,
         {"kept", "(null)"},
         {"old note", "Old cat"},
         {"(null)", "(null)"}},
    };
    for (const pf_case& c : cases) {
        build_three();
        // F10 serves two ends: it leaves the form, or, when the keys have walked past the last
        // entry, it answers the message shown there.
        run(ALL + F4 + c.keys + F10);
        EXPECT_EQ(text_of(file_table[1].comment), c.readme[0]) << c.what;
        EXPECT_EQ(text_of(file_table[1].category), c.readme[1]) << c.what;
        EXPECT_EQ(text_of(file_table[2].comment), c.game[0]) << c.what;
        EXPECT_EQ(text_of(file_table[2].category), c.game[1]) << c.what;
        EXPECT_EQ(text_of(file_table[3].comment), c.letter[0]) << c.what;
        EXPECT_EQ(text_of(file_table[3].category), c.letter[1]) << c.what;
        // The ID entry is skipped before the case's keys begin, so none of them may change it.
        EXPECT_EQ(file_table[0].comment, nullptr) << c.what;
        next_case();
    }
}

TEST_F(CommentEditor, TheDiskIdEntryTakesTheDiskComment) {
    build_three();
    run(ALL + "the work disk" + F5 + F10);
    EXPECT_EQ(text_of(file_table[0].comment), "the work disk");
    EXPECT_TRUE(db_modified);
}

// Nothing is typed or stored here, yet showing one entry is enough to set db_modified. An abort
// before the form leaves it clear, as AbortedSelectionOrSortEndsAtOnce checks.
TEST_F(CommentEditor, EveryEntryShownMarksTheDatabase) {
    build_three();
    run(ALL + F10);
    EXPECT_TRUE(db_modified);
}

TEST_F(CommentEditor, EndsOfTheList) {
    struct end_case {
        const char* what;
        std::string keys;
        bool message;
    };
    // The list has four entries, 0 to 3, so four skips run off its end and one skip backwards from
    // entry 0 runs off its start. The blank answers the message; cases ended by F10 have no
    // message to answer.
    const end_case cases[] = {
        {"PF8 then PF4 on the first entry leaves the list", F8 + F4 + " ", true},
        {"past the last entry", F4 + F4 + F4 + F4 + " ", true},
        {"PF10 ends without the message", F4 + F10, false},
        {"ESC beeps and stays", "\x1b" + CTRL_ENTER + F10, false},
    };
    for (const end_case& c : cases) {
        build_three();
        std::string out = run(ALL + c.keys);
        EXPECT_EQ(out.find("No more files match specification") != std::string::npos, c.message)
            << c.what;
        // This other message belongs to selections by names alone, where the editor asks for new
        // names instead of ending.
        EXPECT_EQ(out.find("No more matching files."), std::string::npos) << c.what;
        next_case();
    }
}

TEST_F(CommentEditor, NamesOnlyAsksAgainWithTheSameSort) {
    build_three();
    // Becomes entry 4, after the four that build_three made.
    add_file("ALPHA", "TXT", 0, 0);
    // *.TXT sorted by name, backwards: README then ALPHA; then *.DOC, then ESC.
    std::string out = run("1\r*.TXT\r\r-1\r" + F4 + "a" + F5 + "*.DOC\r\r" + "l" + F5 + "\x1b\r");
    EXPECT_EQ(text_of(file_table[4].comment), "a");
    EXPECT_EQ(text_of(file_table[3].comment), "l");
    EXPECT_EQ(file_table[1].comment, nullptr);
    EXPECT_NE(out.find("No more matching files."), std::string::npos);
    EXPECT_NE(out.find("No more files match specification"), std::string::npos);
    // The "-1" typed at the sort line is kept as key 1 and direction -1. The second list used it
    // without a new sort prompt.
    EXPECT_EQ(sort_keys[0], 1);
    EXPECT_EQ(sort_dirs[0], -1);
}

TEST_F(CommentEditor, ANewListStartsForwardInTheSameInsertMode) {
    build_three();
    // *.TXT: README alone; insert on, backwards, off its start. Then GAME and LETTER.
    run("1\r*.TXT\r\r\r" + INS + F8 + F4 + "*.EXE\r*.DOC\r\r" + "ab" + HOME + "X" + F5 + "z" + F5 +
        "\x1b\r");
    EXPECT_EQ(file_table[1].comment, nullptr);
    // The X is typed at the start of "ab". Overtype would have given "Xb".
    EXPECT_EQ(text_of(file_table[2].comment), "Xab") << "insert mode is kept";
    // Still running backwards, storing on GAME.EXE would have left the list before LETTER.DOC was
    // reached.
    EXPECT_EQ(text_of(file_table[3].comment), "z") << "the new list runs forward";
}

TEST_F(CommentEditor, OnlyASelectionByNamesAloneAsksAgain) {
    struct selection_case {
        const char* what;
        std::string selection; // option line and its values, up to the form
        int shown;             // entries the selection leaves
    };
    // The counts follow from the four entries: *.TXT leaves README.TXT, rejecting *.EXE leaves the
    // other three, and the disk name leaves all four.
    const selection_case cases[] = {
        {"names and another option", "1,9\r*.TXT\r\r", 1},
        {"names rejected", "11\r*.EXE\r\r", 3},
        {"a disk name", "3\rWORK\r", 4},
    };
    for (const selection_case& c : cases) {
        build_three();
        std::string walk;
        for (int k = 0; k < c.shown; ++k)
            walk += F4;
        // The added RETURN answers the sort line, one F4 per selected entry walks off the end, and
        // the blank answers the closing message. A wrong count in the table would put the keys out
        // of step with the prompts.
        std::string out = run(c.selection + "\r" + walk + " ");
        EXPECT_NE(out.find("No more files match specification"), std::string::npos) << c.what;
        EXPECT_EQ(out.find("No more matching files."), std::string::npos) << c.what;
        next_case();
    }
}

TEST_F(CommentEditor, AbortedSelectionOrSortEndsAtOnce) {
    // The first ESC comes at the option line, the second at the sort line after a plain RETURN.
    // Neither reaches the form, so the database stays unmarked.
    for (const char* keys : {"\x1b", "\r\x1b"}) {
        build_three();
        run(keys);
        EXPECT_FALSE(db_modified);
        next_case();
    }
}

TEST_F(CommentEditor, OutOfCore) {
    build_three();
    // Room for the option and sort lines, not for the four buffers.
    size_t before = core_in_use();
    // The four buffers take 4 * 65 = 260 bytes, more than the 150 left here. The blank in the keys
    // answers the error message.
    core_set_budget(before + 150);
    std::string out = run(ALL + " ");
    EXPECT_NE(out.find("Out of memory in addcom"), std::string::npos);
    EXPECT_FALSE(db_modified);
    // Whatever was allocated before the failure has been given back.
    EXPECT_EQ(core_in_use(), before);
    next_case();

    // The buffers fit, a stored comment does not: the entry keeps its text.
    build_three();
    // Measured again, since next_case has rebuilt the tables and the earlier figure no longer
    // applies.
    before = core_in_use();
    // The 260 bytes of buffers fit, but the 30 left over cannot hold 40 characters and their
    // terminator.
    core_set_budget(before + 4 * 65 + 30);
    out = run(ALL + F4 + F4 + std::string(40, 'x') + F5 + " ");
    EXPECT_NE(out.find("Out of memory in addcom"), std::string::npos);
    // The old text may be released once its replacement has been allocated, not before.
    EXPECT_EQ(text_of(file_table[2].comment), "old note");
    EXPECT_EQ(core_in_use(), before);
}

// ---- the form --------------------------------------------------------------------------

TEST_F(CommentEditor, FormOfAnArcMember) {
    // The subdirectory gets an ID entry of its own, so the archive is entry 2 and the member entry
    // 3. That is why it takes three skips to reach the member.
    uint16_t d = add_disk("WORK");
    uint16_t util = add_subdir("\\UTIL", d);
    uint16_t arc = add_file("TOOLS", "ARC", d, util);
    uint16_t member = add_member("READ", d, arc);
    // An entry's texts come from the core allocator, which has to be able to free them later, so a
    // literal must not be assigned directly.
    file_table[member].comment = core_strdup("member note");
    file_table[member].category = core_strdup("Docs");
    // Shown: ID of WORK, ID of \UTIL, TOOLS.ARC, READ.DOC.
    run(ALL + F4 + F4 + F4 + "new" + ENTER + "kat" + F10);

    EXPECT_EQ(row_text(0, 14, 17), "Add comments menu");
    EXPECT_EQ(row_text(2, 0, 21), "Disk id: WORK        ");
    EXPECT_EQ(row_text(2, 21, 13), "File name:   ");
    EXPECT_EQ(row_text(2, 34, 8), "READ.DOC");
    EXPECT_EQ(row_text(2, 47, 11), "[TOOLS.ARC]");
    EXPECT_EQ(trimmed(3), "Subdirectory:  \\UTIL");
    EXPECT_EQ(trimmed(5), "Copy buffer:");
    EXPECT_EQ(trimmed(8), "Current file:member note");
    EXPECT_EQ(trimmed(9), "             Docs");
    EXPECT_EQ(trimmed(11), "New comment: new");
    EXPECT_EQ(trimmed(12), "   category: kat");
    // Labels in normal text, fields in the highlight, status labels in their own.
    EXPECT_EQ(at(2, 0), normattr);
    EXPECT_EQ(at(2, 9), hiattr);
    EXPECT_EQ(at(2, 34), hiattr);
    EXPECT_EQ(at(8, 13), hiattr);
    EXPECT_EQ(at(11, 13), hiattr);
    EXPECT_EQ(at(12, 0), normattr);
    EXPECT_EQ(row_text(24, 44, 20), " Searching  forward ");
    EXPECT_EQ(row_text(24, 67, 12), " INSERT OFF ");
    EXPECT_EQ(at(24, 44), statattr);
    EXPECT_EQ(at(24, 78), statattr);
    // The cell just left of the status label, to catch an attribute that spills over its edge.
    EXPECT_EQ(at(24, 43), normattr);
    // The cursor stood after "kat" on the category line.
    EXPECT_EQ(cursoroff, (12 * 80 + 16) * 2);
}

TEST_F(CommentEditor, EditLineEchoOnTheForm) {
    build_three();
    // The comment goes from "abcdef" to "bcdef", then "XYbcdef" with insert on, then "XYbcde"
    // after the backspace at the end. On the category line HOME and Ctrl-End clear "kat" before
    // the z. F10 stores nothing, but the form stays in video memory to be read.
    run(ALL + "abcdef" + HOME + DEL + INS + "XY" + END + BS + ENTER + "kat" + HOME + CEND + "z" +
        F10);
    EXPECT_EQ(trimmed(11), "New comment: XYbcde");
    EXPECT_EQ(trimmed(12), "   category: z");
    EXPECT_EQ(at(11, 14), hiattr);
}

TEST_F(CommentEditor, FormOfADiskIdEntry) {
    build_three();
    run(ALL + F10);
    // An ID entry has an empty name, so the field starts with the dot.
    EXPECT_EQ(row_text(2, 34, 4), ".ID ");
    EXPECT_EQ(trimmed(3), "Subdirectory:  Root");
    // The offset counts bytes at two per cell: (11 * 80 + 13) * 2 = 1786, the cell right after the
    // label "New comment: ".
    EXPECT_EQ(cursoroff, (11 * 80 + 13) * 2);
}

TEST_F(CommentEditor, StatusLabelsFollowTheKeys) {
    build_three();
    run(ALL + INS + F8 + F10);
    // Both direction texts are 20 characters wide and both insert texts 12, so a new label covers
    // the old one completely.
    EXPECT_EQ(row_text(24, 44, 20), " Searching backward ");
    EXPECT_EQ(row_text(24, 67, 12), " INSERT  ON ");
}

TEST_F(CommentEditor, DeletedTextsAndCopyBufferOnTheForm) {
    build_three();
    // F5 on README.TXT fills the copy buffer and moves to GAME.EXE, whose two texts F6 and F7 then
    // delete. The form shows the marks in their place, while the buffer keeps its texts.
    run(ALL + F4 + "c1" + ENTER + "k1" + F5 + F6 + F7 + F10);
    EXPECT_EQ(trimmed(5), "Copy buffer: c1");
    EXPECT_EQ(trimmed(6), "             k1");
    EXPECT_EQ(trimmed(8), "Current file:(deleted)");
    EXPECT_EQ(trimmed(9), "             (deleted)");
}

TEST_F(CommentEditor, LongTextsStayOnTheirRows) {
    uint16_t d = add_disk("WORK");
    std::string path = "\\" + std::string(100, 'P');
    uint16_t deep = add_subdir(path.c_str(), d);
    add_file("LONG", "TXT", d, deep, std::string(200, 'c').c_str(), std::string(90, 'k').c_str());
    run(ALL + F4 + F4 + F1 + F10);
    // The path has 101 characters, of which 64 fit from column 15 to column 78. Column 79 has to
    // stay blank.
    EXPECT_EQ(row_text(3, 15, 64), path.substr(0, 64));
    EXPECT_EQ(ch(3, 79), ' ');
    EXPECT_EQ(row_text(8, 13, 66), std::string(66, 'c'));
    EXPECT_EQ(ch(8, 79), ' ');
    // The 200-character comment must be cut at its row's end. If it ran on, it would show in the
    // label columns of the category row.
    EXPECT_EQ(row_text(9, 0, 13), std::string(13, ' '));
    EXPECT_EQ(row_text(9, 13, 66), std::string(66, 'k'));
    EXPECT_EQ(trimmed(10), "");
    // PF1 takes at most 64 characters of a longer comment.
    EXPECT_EQ(trimmed(11, 13), std::string(64, 'c'));
    EXPECT_EQ(trimmed(12), "   category:");
}

TEST_F(CommentEditor, PfHelpInBothLayouts) {
    // Pads the left half so that the right half starts at column 40, as on the screen.
    auto pair = [](const char* first, const char* second) {
        std::string row = first;
        row.resize(40, ' ');
        return row + second;
    };
    const std::string enter =
        pair("ENTER  - comment/category toggle", "INSERT  - insert/overtype toggle");
    const std::string alt_pf1 = pair("Alt-PF1 - toggle help", "Ctrl-END - delete to end");
    struct layout_case {
        uint16_t ibm;
        std::string rows[7];
    };
    const layout_case cases[] = {
        {0,
         {pair("PF 1 - copy comment", "PF 6 - delete comment"),
          pair("PF 2 - copy category", "PF 7 - delete category"),
          pair("PF 3 - copy both", "PF 8 - change search direction"),
          pair("PF 4 - skip to next", "PF 9 - view file"),
          pair("PF 5 - add comment and advance", "PF10 - return to main menu"), enter, alt_pf1}},
        {1,
         {pair("PF 1 - copy comment", "PF 2 - delete comment"),
          pair("PF 3 - copy category", "PF 4 - delete category"),
          pair("PF 5 - copy both", "PF 6 - change search direction"),
          pair("PF 7 - skip to next", "PF 8 - view file"),
          pair("PF 9 - add comment and advance", "PF10 - return to main menu"), enter, alt_pf1}},
    };
    for (const layout_case& c : cases) {
        // Set on each pass, because SetUp in next_case puts the layout back to 0.
        config_info.ibm_pf_layout = c.ibm;
        build_three();
        run(ALL + F10);
        // Rows 14, 22 and 23 frame the seven help rows, so the blank checks catch help drawn one
        // row too high or too long.
        EXPECT_EQ(trimmed(14), "") << c.ibm;
        for (int r = 0; r < 7; ++r)
            EXPECT_EQ(trimmed(15 + r), c.rows[r]) << "layout " << c.ibm << " row " << 15 + r;
        EXPECT_EQ(trimmed(22), "");
        EXPECT_EQ(trimmed(23), "");
        EXPECT_EQ(at(15, 0), normattr);
        next_case();
    }
}

TEST_F(CommentEditor, IbmLayoutKeysActByPosition) {
    // With the IBM layout F2 is delete comment and F9 stores.
    config_info.ibm_pf_layout = 1;
    build_three();
    // Two F7 skip the ID entry and README.TXT, F2 deletes the comment of GAME.EXE, the third F7
    // moves to LETTER.DOC, and F9 stores the x there. That was the last entry, so the blank
    // answers the message.
    run(ALL + F7 + F7 + F2 + F7 + "x" + F9 + " ");
    EXPECT_EQ(file_table[2].comment, nullptr);
    EXPECT_EQ(text_of(file_table[2].category), "Old cat");
    EXPECT_EQ(text_of(file_table[3].comment), "x");
}

TEST_F(CommentEditor, HelpToggleLastsBetweenRuns) {
    build_three();
    run(ALL + ALT_F1 + F10);
    EXPECT_EQ(help_shown, 1);
    // No toggle key is sent this time, so the hidden PF-key help can come from nothing but the
    // kept help_shown.
    run(ALL + F10);
    EXPECT_EQ(help_shown, 1);
    // rfind with position 0 tests for a prefix: it returns 0 when the row starts with "PF 1" and
    // npos otherwise.
    EXPECT_NE(trimmed(15).rfind("PF 1", 0), 0u) << "the PF-key help is not shown";
    run(ALL + SHIFT_F1 + F10);
    EXPECT_EQ(help_shown, 0);
    EXPECT_EQ(trimmed(15).rfind("PF 1", 0), 0u);
}

TEST_F(CommentEditor, LowCoreWarning) {
    build_three();
    // The budget is a total, so it is set from what the tables already use. The 3000 bytes beyond
    // that are low enough for the warning but ample for the editor's 260 bytes of buffers.
    core_set_budget(core_in_use() + 3000);
    run(ALL + F10);
    std::string row = trimmed(0, 34);
    EXPECT_EQ(row.rfind("Warning, only ", 0), 0u) << row;
    // The number itself is not checked, since it depends on what the editor has allocated by then.
    EXPECT_NE(row.find(" bytes of core left"), std::string::npos) << row;
    core_set_budget(CORE_DEFAULT_BUDGET);
    run(ALL + F10);
    // With the normal budget back, the next run must leave this part of the title row blank.
    EXPECT_EQ(trimmed(0, 34), "");
}

} // namespace
