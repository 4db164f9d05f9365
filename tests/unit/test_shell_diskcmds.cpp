// The menu dispatch of the disk commands and the push to DOS, on the headless console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/terminal/video.h"
#include "shell/commands.h"
#include "shell/diskcmds.h"
#include "shell/shell.h"

namespace {

// Drives the disk commands of the menu on a headless console: a test queues keystrokes, calls
// run_menu_command() or the function under test, then checks the captured text and the globals
// left behind. The fixture builds a small database in the shared disk_table, nv and db_modified,
// so SetUp has to reset them before each test. Keys must be queued before the call, since the
// command reads them while it runs. platform_take_output() hands over what was printed, and
// calling it at the end of SetUp keeps start-up text out of a test's checks.
class ShellDiskcmds : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        config_program_defaults();
        config_info.snow_check = 0;
        config_info.raw_mode = 0;
        // Both drives get the same root and file spec. The pointers lead into this fixture object,
        // so TearDown sets them back to null before the object goes away.
        for (int d = 0; d < 2; ++d) {
            config_info.drive_root[d] = root[d];
            config_info.drive_spec[d] = spec[d];
        }
        // Allocated by the first test that finds it null and kept for later ones; TearDown does
        // not free it.
        if (msgbuf == nullptr) msgbuf = static_cast<char*>(core_calloc(MSGBUF_SIZE));
        outstream = dos_stdout();
        setcolours(0);
        ASSERT_EQ(allocate_database(50, 10, 5), 0);
        nv = 0;
        db_modified = 0;
        const char* saved = getenv("COMSPEC");
        had_comspec = saved != nullptr;
        // Copied into a string because a later setenv() may invalidate the pointer getenv()
        // returned.
        if (saved) old_comspec = saved;
        platform_take_output();
    }
    void TearDown() override {
        free_database();
        if (had_comspec)
            setenv("COMSPEC", old_comspec.c_str(), 1);
        else
            unsetenv("COMSPEC");
        config_info.drive_root[0] = config_info.drive_root[1] = nullptr;
        config_info.drive_spec[0] = config_info.drive_spec[1] = nullptr;
        config_program_defaults();
        setcolours(0);
        platform_take_output();
    }
    // The name must be exactly 11 characters, padded with blanks: the 12 bytes copied then include
    // the terminating NUL, which the string comparisons below rely on.
    void add_disk(const char* padded) {
        std::memset(&disk_table[nv], 0, sizeof(disk_entry));
        std::memcpy(disk_table[nv].name, padded, 12);
        ++nv;
    }
    char root[2][4] = {"A:\\", "A:\\"};
    char spec[2][7] = {"A:\\*.*", "A:\\*.*"};
    bool had_comspec = false;
    std::string old_comspec;
};

TEST_F(ShellDiskcmds, DirectoryListingAbortedKeepsTheMenu) {
    platform_feed_input("\x1b");
    EXPECT_EQ(run_menu_command(4), MENU_KEEP);
    EXPECT_NE(platform_take_output().find("Hit return for all files on disk A, or enter path "
                                          "and file spec"),
              std::string::npos);
}

struct rename_case {
    int key;
    const char* typed; // what the user types, Enter included
    const char* shown;
    const char* first_name_after;
    int modified;
};

TEST_F(ShellDiskcmds, RenameCases) {
    // 'N' folds typed names to upper case, so "work" finds WORK and "work2" is stored as "WORK2"
    // plus six blanks. Key 14 (Ctrl-N) takes them as typed: "work" is not found, while "Mixed"
    // keeps its case. An empty new name changes nothing.
    const rename_case cases[] = {
        {'N', "work\rwork2\r", "Name changed to WORK2       in database.", "WORK2      ", 1},
        {'N', "work\rwork\r", "That name already exists in the database", "WORK       ", 0},
        {'N', "work\rgames\r", "That name already exists in the database", "WORK       ", 0},
        {'N', "floppy\r", "Not found in database", "WORK       ", 0},
        {14, "work\r", "Not found in database", "WORK       ", 0},
        {14, "WORK\rMixed\r", "Name changed to Mixed       in database.", "Mixed      ", 1},
        {'N', "work\r\r", "Enter new disk name: ", "WORK       ", 0},
    };
    for (const rename_case& c : cases) {
        // Resetting the count makes add_disk() refill slots 0 and 1, so no case sees an earlier
        // rename.
        nv = 0;
        db_modified = 0;
        add_disk("WORK       ");
        add_disk("GAMES      ");
        platform_feed_input(c.typed);
        EXPECT_EQ(run_menu_command(c.key), MENU_KEEP);
        std::string out = platform_take_output();
        EXPECT_NE(out.find(c.shown), std::string::npos) << c.typed << "\n" << out;
        EXPECT_STREQ(disk_table[0].name, c.first_name_after) << c.typed;
        EXPECT_STREQ(disk_table[1].name, "GAMES      ") << c.typed;
        EXPECT_EQ(db_modified, c.modified) << c.typed;
        EXPECT_EQ(out.find(" - hit any key"), std::string::npos) << c.typed;
    }
}

TEST_F(ShellDiskcmds, RemoveByNameThenEnter) {
    add_disk("WORK       ");
    add_disk("GAMES      ");
    // E folds the name to upper case and removes GAMES; Ctrl-E (5) looks for "games" as typed. The
    // last, empty Enter ends the command.
    platform_feed_input("Egames\r\x05games\r\r");
    EXPECT_EQ(run_menu_command('R'), MENU_KEEP);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("Volume GAMES       deleted"), std::string::npos) << out;
    EXPECT_NE(out.find("Volume games       not found in database"), std::string::npos) << out;
    ASSERT_EQ(nv, 1);
    EXPECT_STREQ(disk_table[0].name, "WORK       ");
    EXPECT_EQ(db_modified, 1);
    // the DOS screen mode draws the menu again after R
    EXPECT_EQ(menushown, 0);
}

TEST_F(ShellDiskcmds, RemoveInDirectVideoLeavesTheMenuFlagAlone) {
    config_info.screen_mode = 2;
    config_info.screen_segment = SEG_COLOR;
    setcolours(0);
    add_disk("WORK       ");
    // Set to 1 beforehand so that a command clearing the flag would show. The lone Enter ends R
    // without removing a disk.
    menushown = 1;
    platform_feed_input("\r");
    EXPECT_EQ(run_menu_command('R'), MENU_KEEP);
    EXPECT_EQ(menushown, 1);
    EXPECT_EQ(nv, 1);
}

// The segment is both the setting and the value video_selected() must report after the shell; for
// mode 0 that is 0.
struct shell_case {
    uint16_t mode, segment;
};

class ShellPushToDos : public ShellDiskcmds, public ::testing::WithParamInterface<shell_case> {};

// The shell gives the screen back; afterwards the direct-video modes must show their
// buffer again, and the DOS mode must stay with the console.
TEST_P(ShellPushToDos, ScreenComesBackAfterTheShell) {
    config_info.screen_mode = GetParam().mode;
    config_info.screen_segment = GetParam().segment;
    setcolours(0);
    // This program exits at once with success, so the test needs no typed EXIT.
    setenv("COMSPEC", "/bin/true", 1);
    menushown = 1;
    EXPECT_EQ(run_menu_command('S'), MENU_REDRAW);
    EXPECT_EQ(video_selected(), GetParam().segment);
    EXPECT_EQ(menushown, 0);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("Loading secondary copy of COMMAND.COM, type EXIT to return to "
                       "DISKLORE\r\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Unable to load"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, ShellPushToDos,
                         ::testing::Values(shell_case{0, 0}, shell_case{1, SEG_MONO},
                                           shell_case{2, SEG_COLOR}));

TEST_F(ShellDiskcmds, PushToDosWithAMissingShell) {
    setenv("COMSPEC", "/nonexistent/command.com", 1);
    // Answers the "hit any key" pause that follows the failed load.
    platform_feed_input(" ");
    EXPECT_EQ(run_menu_command('S'), MENU_REDRAW);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("\x1b[25;1H"), std::string::npos) << out; // on the bottom row
    EXPECT_NE(out.find("Unable to load COMMAND.COM"), std::string::npos) << out;
    EXPECT_NE(out.find(" - hit any key"), std::string::npos) << out;
    // The search starts at the message, so a bell sounded earlier would not count.
    EXPECT_EQ(out.find('\x07', out.find("Unable")), std::string::npos); // no bell
}

// A function key at the instructions notice must not leave its scan code behind to
// answer the next start-up question.
TEST_F(ShellDiskcmds, InstructionsTakeAWholeFunctionKey) {
    // F1 arrives as the three bytes ESC O P. They must be consumed as one key, leaving 'y' for
    // dos_conin() below.
    platform_feed_input("\x1bOPy"); // F1, then the answer to the next question
    showinstructions();
    fflush(outstream);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("Hit any key to continue...\r\n\r\n\r\n\r\n"), std::string::npos) << out;
    EXPECT_EQ(dos_conin(), 'y');
}

} // namespace
