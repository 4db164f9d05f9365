// The configuration file: the exact bytes written from the defaults, the read-back, and
// what a damaged, missing or unwritable file leaves behind and says.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "config/config.h"
#include "config/config_file.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "shell/shell.h"

namespace {

namespace fs = std::filesystem;

// The output with the escape sequences taken out: the text as the user reads it.
std::string shown() {
    // Taking the output also empties the capture, so each call sees only what was printed since
    // the last one.
    const std::string out = platform_take_output();
    std::string text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\x1b') {
            text += out[i];
            continue;
        }
        // Stops just before the first letter after the ESC. For ESC [ 2 J it steps over "[" and
        // "2", the next statement lands on "J" and the loop's own step passes it. A sequence cut
        // off at the end simply ends the loop. The cast matters because isalpha is undefined for
        // negative char values.
        while (i + 1 < out.size() && !std::isalpha(static_cast<unsigned char>(out[i + 1])))
            ++i;
        ++i; // the final letter
    }
    return text;
}

// Low byte first, whatever the host's byte order: 3000 is 0BB8h and gives B8h 0Bh. Bits above the
// 16th are dropped.
std::string le16(unsigned v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// Low word first, so 65536 gives the words 0 and 1, in bytes 00 00 01 00.
std::string le32(uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// The file as the format describes it, from its parts; the defaults give the 185 bytes.
// The wide form has its own first line and the three limits in 32 bits.
struct file_parts {
    // Both first lines are 10 bytes long, so every offset up to the numbers is the same in both
    // forms. The wide limits then add 2 bytes each, which moves everything after them by 6.
    bool wide = false;
    std::string drives = "AA";
    std::string categories[CATEGORY_COUNT] = {};
    // The two literals join to 20 characters. The first has 11, so index 11, which the tests
    // change for print_size, is the first one of the second literal.
    std::string flags = "NNNYNYNNYNN"
                        "YYYYYYYYY";
    // The first three are the limits in file order: files, disks, subdirectories. That is not the
    // order allocate_database takes them in. Index 5 is the date style.
    uint32_t numbers[11] = {3000, 300, 600, 80, 60, 0, 0, 0, 0, 25, 80};
    unsigned colours[12] = {0, 1, 0, 0, 7, 7, 0, 0, 0, 0, 7, 0};
    std::string exceptions = "COMMAND\nCOM\n";

    file_parts() {
        categories['B' - 'A'] = "Business";
        categories['G' - 'A'] = "Games";
        categories['U' - 'A'] = "Utilities";
        categories['W' - 'A'] = "Word Processing";
    }
    // Builds the expected bytes without calling write_config, so an error in the writer cannot
    // hide in the expectation. Default sizes: 10 for the first line, 2 drives, 63 categories, 20
    // flags, 10 reserved flags, 22 numbers, 20 reserved bytes, 24 colours, 12 exceptions and 2
    // closing LFs, together 185.
    std::string bytes() const {
        std::string s = (wide ? "QELconf32\n" : "QELconfig\n") + drives;
        // An unnamed category still writes its LF, so the position in the list alone tells which
        // letter a name belongs to.
        for (const std::string& c : categories)
            s += c + "\n";
        s += flags + std::string(10, 'N');
        for (int i = 0; i < 11; ++i)
            s += wide && i < 3 ? le32(numbers[i]) : le16(numbers[i]);
        s += std::string(20, '\0');
        for (unsigned n : colours)
            s += le16(n);
        // Each exception is a name line followed by an extension line, and two LFs close the list,
        // also when it is empty.
        return s + exceptions + "\n\n";
    }
};

// Runs each test on its own buffers and its own directory. The program's globals are pointed at
// arrays inside the fixture, so TearDown has to detach them before the object is destroyed.
class ConfigFile : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        saved_msgbuf = msgbuf;
        msgbuf = msgbuf_space;
        // Only the pointers are saved. The texts they point to stay untouched, because the loop
        // below gives every category a buffer of the fixture.
        std::memcpy(saved_categories, categories, sizeof categories);
        for (int i = 0; i < CATEGORY_COUNT; ++i) {
            categories[i] = category_space[i];
            category_space[i][0] = '\0';
        }
        std::strcpy(categories['B' - 'A'], "Business");
        std::strcpy(categories['G' - 'A'], "Games");
        std::strcpy(categories['U' - 'A'], "Utilities");
        std::strcpy(categories['W' - 'A'], "Word Processing");
        for (int d = 0; d < 2; ++d) {
            config_info.drive_root[d] = root_space[d];
            config_info.drive_spec[d] = spec_space[d];
        }
        outstream = dos_stdout();
        readycheck = 0;
        config_program_defaults();
        config_startup_defaults(CORE_DEFAULT_BUDGET);
        setcolours(0);

        // Process number and test name keep tests that run at the same time out of each other's
        // files. Removing the directory first clears what an aborted run with the same name may
        // have left.
        dir = fs::temp_directory_path() /
              ("config_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "TEST.CNF").string();
        // Drops whatever the setup printed, since tests compare the output from here on, one of
        // them with an empty string.
        platform_take_output();
    }
    void TearDown() override {
        fs::remove_all(dir);
        // The list is released before its head is cleared; the other way round its entries would
        // stay counted as core in use.
        freelist(config_info.exceptions);
        config_info.exceptions = nullptr;
        // These point into root_space and spec_space, which end with the fixture.
        for (int d = 0; d < 2; ++d)
            config_info.drive_root[d] = config_info.drive_spec[d] = nullptr;
        config_program_defaults();
        setcolours(0);
        std::memcpy(categories, saved_categories, sizeof categories);
        msgbuf = saved_msgbuf;
        core_set_budget(CORE_DEFAULT_BUDGET);
    }

    // Binary mode keeps every byte as it is. A file that cannot be opened reads as an empty
    // string.
    std::string read_file() const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write_file(const std::string& bytes) const {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string file;
    fs::path dir;
    char msgbuf_space[MSGBUF_SIZE] = {};
    char category_space[CATEGORY_COUNT][CATEGORY_SIZE] = {};
    char root_space[2][4] = {"A:\\", "A:\\"};
    char spec_space[2][7] = {"A:\\*.*", "A:\\*.*"};
    char* saved_msgbuf = nullptr;
    char* saved_categories[CATEGORY_COUNT] = {};
};

// Compares the writer with the independent description, then reads the file and writes it again:
// the same bytes the second time show that the reading lost nothing.
TEST_F(ConfigFile, DefaultsWriteTheDescribedFileAndReadBackUnchanged) {
    write_config(file.c_str());
    EXPECT_EQ(platform_take_output(), "");
    std::string got = read_file();
    const std::string want = file_parts().bytes();
    ASSERT_EQ(want.size(), 185u);
    EXPECT_EQ(got, want);
    // The landmarks of the layout.
    EXPECT_EQ(got.substr(75, 3), "NNN");
    // The numbers start at 105: 12 bytes up to the drives, 63 of categories, 20 flags and 10
    // reserved ones. With 22 bytes of numbers and 20 reserved, the colours follow at 147 and the
    // exceptions at 171.
    EXPECT_EQ(got.substr(105, 2), le16(3000));
    EXPECT_EQ(got.substr(147, 4), le16(0) + le16(1));
    EXPECT_EQ(got.substr(171, 8), "COMMAND\n");

    ASSERT_EQ(getconf(file.c_str()), 0);
    EXPECT_NE(shown().find("Configuration initialized from file " + file), std::string::npos);
    write_config(file.c_str());
    EXPECT_EQ(read_file(), want);
}

TEST_F(ConfigFile, EveryFieldRoundTrips) {
    // The file holds one letter per drive, which goes into both the root and the file pattern, so
    // the two are changed together here.
    config_info.drive_root[0][0] = config_info.drive_spec[0][0] = 'B';
    config_info.drive_root[1][0] = config_info.drive_spec[1][0] = 'D';
    std::strcpy(categories[0], "Twenty-two characters!");
    categories['B' - 'A'][0] = '\0';
    config_info.arc_extract = 1;
    config_info.print_size = 0;
    config_info.max_files = 16379;
    config_info.date_style = 3;
    config_info.screen_mode = 2;
    config_info.screen_segment = 0xB800;
    config_info.color_bg[3] = 5;
    // Leaves an empty list, to show that it is written as just the two closing LFs and comes back
    // as a null head.
    freelist(config_info.exceptions);
    config_info.exceptions = nullptr;
    write_config(file.c_str());
    const std::string written = read_file();
    // No exceptions: the two closing LF bytes follow the colour table at once.
    EXPECT_EQ(written.substr(written.size() - 4), le16(5) + "\n\n");

    // Moves the settings away from the written ones, and brings the default exception back, so
    // that the checks below can only pass on values getconf really read. The next two lines do the
    // same by hand.
    config_startup_defaults(CORE_DEFAULT_BUDGET);
    categories[0][0] = 'X';
    config_info.screen_mode = 0;
    ASSERT_EQ(getconf(file.c_str()), 0);
    EXPECT_EQ(std::string(config_info.drive_root[0]), "B:\\");
    EXPECT_EQ(std::string(config_info.drive_spec[1]), "D:\\*.*");
    EXPECT_STREQ(categories[0], "Twenty-two characters!");
    EXPECT_STREQ(categories['B' - 'A'], "");
    EXPECT_EQ(config_info.arc_extract, 1);
    EXPECT_EQ(config_info.print_size, 0);
    EXPECT_EQ(config_info.max_files, 16379);
    EXPECT_EQ(config_info.date_style, 3);
    EXPECT_EQ(config_info.screen_mode, 2);
    EXPECT_EQ(config_info.color_bg[3], 5);
    EXPECT_EQ(config_info.exceptions, nullptr);
    write_config(file.c_str());
    EXPECT_EQ(read_file(), written);
}

// A file whose every section differs from the defaults, so each field shows whether it
// was read before the damage.
file_parts changed_parts() {
    file_parts p;
    p.drives = "BC";
    p.categories[0] = "Alpha";
    p.flags[11] = 'N'; // print_size
    p.numbers[0] = 1234;
    p.colours[4] = 3; // color_fg[0]
    p.exceptions = "FIRST\nTXT\nSECOND\nDOC\n";
    return p;
}

// Cuts or alters the file at each section and checks that getconf returns 1, keeps the sections it
// had reached and leaves the later ones at their earlier values.
TEST_F(ConfigFile, DamagedFilesKeepWhatWasReadAndSwitchToDosCalls) {
    const std::string whole = changed_parts().bytes();
    file_parts wide_parts = changed_parts();
    wide_parts.wide = true;
    const std::string wide = wide_parts.bytes();
    const size_t categories_end = 12 + 63 + 5; // "Alpha" added to the 63 default bytes
    // With "Alpha" the categories end at 80, so the flags end at 100, the numbers start at 110,
    // the colours at 152 and the exceptions at 176. A new field in the format has to be added to
    // these sums as well.
    const size_t flags_end = categories_end + 20;
    const size_t numbers_start = flags_end + 10;
    const size_t colours_start = numbers_start + 42;
    const size_t exceptions_start = colours_start + 24;
    struct Case {
        const char* what;
        std::string bytes;
        // 1 drives, 2 categories, 3 flags, 4 numbers, 5 colours, 6 old exception list
        // released, 7 first new exception
        int sections_read;
    };
    // The count is cumulative, and a section cut halfway counts if the field checked for it came
    // before the cut. A cut 15 flags in is past print_size at index 11, so it counts as 3; a wide
    // file cut 3 bytes into its first 4-byte limit has no number yet and stays at 3 too.
    const Case cases[] = {
        {"empty file", "", 0},
        {"cut in the magic line", whole.substr(0, 5), 0},
        {"wrong magic", "QELconfXg\n" + whole.substr(10), 0},
        {"cut after the drives", whole.substr(0, 12), 1},
        {"cut in the categories", whole.substr(0, 12 + 6 + 3), 2},
        {"cut after the categories", whole.substr(0, categories_end), 2},
        {"cut in the flags", whole.substr(0, categories_end + 15), 3},
        {"cut in the reserved flags", whole.substr(0, flags_end + 3), 3},
        {"cut in the numbers", whole.substr(0, numbers_start + 5), 4},
        {"cut in the reserved numbers", whole.substr(0, colours_start - 1), 4},
        {"short colour table", whole.substr(0, colours_start + 23), 5},
        {"cut after the colour table", whole.substr(0, exceptions_start), 6},
        {"cut in the exceptions", whole.substr(0, exceptions_start + 8), 6},
        {"only the last LF missing", whole.substr(0, whole.size() - 1), 7},
        {"a byte FFh as drive letter", whole.substr(0, 10) + "\xff" + whole.substr(11), 0},
        {"wide, cut in the limits", wide.substr(0, numbers_start + 3), 3},
        {"wide, cut after the limits", wide.substr(0, numbers_start + 12), 4},
        {"wide, short colour table", wide.substr(0, colours_start + 6 + 23), 5},
        {"wide, only the last LF missing", wide.substr(0, wide.size() - 1), 7},
        // Only the classic first line is read on its first 8 characters.
        {"wide first line with another ninth character", "QELconf3X\n" + wide.substr(10), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back the drives, flags, limits and exception list the previous case changed. The
        // category, colour and screen fields are set by hand below, to values that differ from
        // what the file or the error path gives.
        config_startup_defaults(CORE_DEFAULT_BUDGET);
        categories[0][0] = '\0';
        config_info.color_fg[0] = 7;
        config_info.screen_mode = 1;
        config_info.screen_segment = 0xB000;
        write_file(c.bytes);
        // The error message waits for a key, so one is queued before the call.
        platform_feed_input(" ");
        EXPECT_EQ(getconf(file.c_str()), 1);
        const std::string out = shown();
        EXPECT_NE(out.find("\x07"), std::string::npos);
        EXPECT_NE(out.find("Error reading configuration file " + file), std::string::npos);
        EXPECT_NE(out.find("possibly created by a previous version of DISKLORE? - hit any key"),
                  std::string::npos);
        EXPECT_EQ(config_info.screen_mode, 0);

        const int n = c.sections_read;
        EXPECT_EQ(config_info.drive_root[0][0], n >= 1 ? 'B' : 'A');
        EXPECT_EQ(config_info.drive_spec[1][0], n >= 1 ? 'C' : 'A');
        EXPECT_STREQ(categories[0], n >= 2 ? "Alpha" : "");
        EXPECT_EQ(config_info.print_size, n >= 3 ? 0 : 1);
        EXPECT_EQ(config_info.max_files, n >= 4 ? 1234 : 3000);
        EXPECT_EQ(config_info.color_fg[0], n >= 5 ? 3 : 7);
        // The old list is released once the colour table is complete, before the first new entry
        // is stored. A file ending in between, or inside the first entry as in "FIRST", LF, "TX",
        // leaves no exceptions at all.
        if (n == 6) {
            EXPECT_EQ(config_info.exceptions, nullptr);
        } else {
            ASSERT_NE(config_info.exceptions, nullptr);
            EXPECT_STREQ(config_info.exceptions->name, n >= 7 ? "FIRST" : "COMMAND");
        }
    }
}

// Odd values that getconf accepts with result 0 instead of treating the file as damaged.
TEST_F(ConfigFile, LenientReadings) {
    struct Case {
        const char* what;
        std::string bytes;
        uint16_t print_size, date_style;
    };
    file_parts lower_y;
    lower_y.flags[11] = 'y';
    file_parts style7;
    style7.numbers[5] = 7;
    file_parts ninth;
    std::string any_ninth = ninth.bytes();
    any_ninth[8] = '!';
    const Case cases[] = {
        {"flag y reads as 0", lower_y.bytes(), 0, 0},
        {"date style 7 becomes 0", style7.bytes(), 1, 0},
        {"only 8 characters of the magic count", any_ninth, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config_startup_defaults(CORE_DEFAULT_BUDGET);
        // Neither the default nor the expected value, so the 0 checked below must come from the
        // reading.
        config_info.date_style = 2;
        write_file(c.bytes);
        EXPECT_EQ(getconf(file.c_str()), 0);
        EXPECT_EQ(config_info.print_size, c.print_size);
        EXPECT_EQ(config_info.date_style, c.date_style);
        // The order of the date parts has to follow the style: style 0 puts the month first.
        EXPECT_EQ(date_order[0], DATE_MONTH);
        platform_take_output();
    }
}

// A file not written by the dialog may hold table sizes the database cannot take. A
// classic file is held to the classic bound, as every version reads it; a wide one to
// the ceiling of each limit. The Root needs a subdirectory slot in both.
TEST_F(ConfigFile, TableSizesAreKeptWithinTheDialogBounds) {
    struct Case {
        bool wide;
        uint32_t files, disks, subdirs;
        uint32_t want_files, want_disks, want_subdirs;
    };
    const Case cases[] = {
        {false, 65534, 32768, 0, 16379, 16379, 1},
        {false, 16380, 40000, 20000, 16379, 16379, 16379},
        {false, 16379, 1, 1, 16379, 1, 1},
        {false, 0, 0, 2, 0, 0, 2},
        {true, MAX_FILES_LIMIT + 1, MAX_DISKS_LIMIT + 1, MAX_SUBDIRS_LIMIT + 1, MAX_FILES_LIMIT,
         MAX_DISKS_LIMIT, MAX_SUBDIRS_LIMIT},
        {true, 0xFFFFFFFF, 0xFFFFFFFF, 0, MAX_FILES_LIMIT, MAX_DISKS_LIMIT, 1},
        {true, 20000, 20000, 20000, 20000, 20000, 20000},
        {true, 5, 0, 16379, 5, 0, 16379},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.wide << " " << c.files << " " << c.disks << " " << c.subdirs);
        file_parts p;
        p.wide = c.wide;
        p.numbers[0] = c.files;
        p.numbers[1] = c.disks;
        p.numbers[2] = c.subdirs;
        write_file(p.bytes());
        ASSERT_EQ(getconf(file.c_str()), 0);
        EXPECT_EQ(config_info.max_files, c.want_files);
        EXPECT_EQ(config_info.max_disks, c.want_disks);
        EXPECT_EQ(config_info.max_subdirs, c.want_subdirs);
        EXPECT_EQ(config_info.printer_width, 80); // the numbers after the limits in step
        EXPECT_EQ(config_info.screen_columns, 80);
        platform_take_output();
    }
    // A damaged file keeps the sizes read before the damage, bounded all the same.
    file_parts p;
    p.numbers[1] = 50000;
    write_file(p.bytes().substr(0, 109));
    platform_feed_input(" ");
    EXPECT_EQ(getconf(file.c_str()), 1);
    EXPECT_EQ(config_info.max_disks, 16379);
    platform_take_output();
}

// Limits the classic numbers hold are written in the classic form, byte for byte; a
// larger one makes the file wide. Either form reads back exactly and writes the same.
TEST_F(ConfigFile, LimitsChooseTheFormAndReadBackExactly) {
    struct Case {
        uint32_t files, disks, subdirs;
        bool wide;
    };
    const Case cases[] = {
        {16379, 16379, 16379, false},
        {0, 0, 1, false},
        {16380, 300, 600, true},
        {3000, 16380, 600, true},
        {3000, 300, 16380, true},
        {65536, 32768, 65535, true}, // words 0, 8000h and FFFFh in 16 bits
        {131071, 1, 1, true},        // a low word of FFFFh is a number, not the end
        {MAX_FILES_LIMIT, MAX_DISKS_LIMIT, MAX_SUBDIRS_LIMIT, true},
    };
    // One limit above 16379 is enough to widen all three: 3000, 16380 and 600 are each written in
    // 4 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " " << c.disks << " " << c.subdirs);
        config_info.max_files = c.files;
        config_info.max_disks = c.disks;
        config_info.max_subdirs = c.subdirs;
        write_config(file.c_str());
        file_parts want;
        want.wide = c.wide;
        want.numbers[0] = c.files;
        want.numbers[1] = c.disks;
        want.numbers[2] = c.subdirs;
        const std::string written = read_file();
        EXPECT_EQ(written, want.bytes());
        // A reader of the classic form compares these and refuses the file at once.
        EXPECT_EQ(written.compare(0, 8, "QELconfig", 8) != 0, c.wide);

        config_startup_defaults(CORE_DEFAULT_BUDGET);
        ASSERT_EQ(getconf(file.c_str()), 0);
        EXPECT_EQ(config_info.max_files, c.files);
        EXPECT_EQ(config_info.max_disks, c.disks);
        EXPECT_EQ(config_info.max_subdirs, c.subdirs);
        write_config(file.c_str());
        EXPECT_EQ(read_file(), written);
        platform_take_output();
    }
}

// Unlike a damaged file, a missing one leaves every setting checked here as it was, but it still
// returns 1 and asks for a key.
TEST_F(ConfigFile, MissingFileChangesNothingAndWaitsWithoutBell) {
    config_info.max_files = 77;
    platform_feed_input(" ");
    EXPECT_EQ(getconf(file.c_str()), 1);
    const std::string out = shown();
    EXPECT_NE(out.find("Configuration file " + file +
                       " not found, configuration unchanged - hit any key"),
              std::string::npos);
    EXPECT_EQ(out.find('\x07'), std::string::npos);
    EXPECT_EQ(config_info.max_files, 77);
    ASSERT_NE(config_info.exceptions, nullptr);
    EXPECT_STREQ(config_info.exceptions->name, "COMMAND");
}

TEST_F(ConfigFile, NoCoreForAnExceptionKeepsTheListAsFarAsRead) {
    file_parts p;
    p.exceptions = "ONE\nA\nTWO\nB\nTHREE\nC\n";
    write_file(p.bytes());
    // Releasing the default entry makes room for exactly one new one.
    core_set_budget(core_in_use());
    platform_feed_input(" ");
    EXPECT_EQ(getconf(file.c_str()), 1);
    core_set_budget(CORE_DEFAULT_BUDGET);
    EXPECT_NE(shown().find("Out of memory in getconf - hit any key"), std::string::npos);
    ASSERT_NE(config_info.exceptions, nullptr);
    EXPECT_STREQ(config_info.exceptions->name, "ONE");
    // The entry that failed must not leave a dangling link behind: the list ends properly after
    // the last one stored.
    EXPECT_EQ(config_info.exceptions->next, nullptr);
}

TEST_F(ConfigFile, WriteFailuresAreReported) {
    struct Case {
        const char* what;
        std::string name;
        const char* message;
    };
    const std::string missing_dir = (dir / "NODIR" / "X.CNF").string();
    // The message names the file with the extension $$$, because that is the one write_config
    // tries to create beside the target.
    const std::string missing_temp = (dir / "NODIR" / "X.$$$").string();
    const Case cases[] = {
        {"disk full", "/dev/full", "Error writing configuration file - hit any key"},
        {"cannot create", missing_dir,
         "Unable to open %t (no such file or directory), configuration info not saved - hit "
         "any key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each failure ends in a prompt that takes one key, so every pass queues its own.
        platform_feed_input(" ");
        write_config(c.name.c_str());
        std::string message = c.message;
        // The path holds the process number and is known only at run time, so the table carries %t
        // and the real name goes in here.
        if (size_t at = message.find("%t"); at != std::string::npos)
            message.replace(at, 2, missing_temp);
        const std::string out = shown();
        EXPECT_NE(out.find(message), std::string::npos) << out;
        EXPECT_NE(out.find('\x07'), std::string::npos);
    }
    // A blank in the name: refused before anything is created.
    const std::string blank = (dir / "A B.CNF").string();
    platform_feed_input(" ");
    write_config(blank.c_str());
    EXPECT_FALSE(fs::exists(blank));
}

} // namespace
