// STUBGEN: the inserted ID entries, DUMMY_EN.TRY records, archive references, the
// header patch, and every refusal and error of the run, on files made by the save code.
#include "dbfile_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <tuple>
#include <vector>

#include "safety_fixture.h"

// The utility's code lives beside its main(), outside the library the tests link.
#include "stubgen/stubgen.cpp"

namespace {

using namespace dbtest;

class Stubgen : public DbFileFixture {
  protected:
    // Runs STUBGEN with the typed answers; returns the exit status, output in `shown`.
    int run(const std::string& keys) {
        platform_init_headless(); // drops keys a previous run left unread
        platform_feed_input(keys);
        int status = stubgen_run();
        shown = output();
        return status;
    }
    bool said(const std::string& text) const { return shown.find(text) != std::string::npos; }

    // Disk OLDSTYLE was catalogued before ID entries existed; DUMMY is a dummy disk;
    // MODERN has its ID entries; SUBONLY has files in a subdirectory only.
    void build_old_catalogue() {
        uint16_t d0 = add_disk("OLDSTYLE", false);
        uint16_t util = add_subdir("\\UTIL", d0, false);
        uint16_t sub = add_subdir("\\UTIL\\SUB", d0, false);
        add_file("ROOT1", "TXT", d0, 0, std::string(254, 'r').c_str());
        uint16_t arc = add_file("TOOLS", "ARC", d0, util);
        add_member("A", d0, arc);
        add_member("B", d0, arc);
        add_file("C", "TXT", d0, util, "caf\xE9");
        add_file("D", "TXT", d0, sub);
        add_file("E", "TXT", d0, util); // back in \UTIL after \UTIL\SUB
        uint16_t d1 = add_disk("DUMMY", false);
        disk_table[d1].bootable = '?';
        add_file("DUMMY_EN", "TRY", d1, 0, "box 3", "Games");
        uint16_t d2 = add_disk("MODERN", true);
        uint16_t s2 = add_subdir("\\X", d2, true);
        add_file("F", "TXT", d2, s2);
        uint16_t d3 = add_disk("SUBONLY", false);
        uint16_t s3 = add_subdir("\\ONLY", d3, false);
        add_file("G", "TXT", d3, s3);
        config_info.make_bak = 0;
        save_as("IN");
        ASSERT_TRUE(fs::exists(dir / "IN.DIR"));
    }

    std::string shown;
};

using entry = std::tuple<std::string, std::string, unsigned, unsigned>;

std::vector<entry> file_list() {
    std::vector<entry> out;
    for (uint32_t i = 0; i < nf; ++i)
        out.emplace_back(file_table[i].name, file_table[i].ext, file_table[i].disk,
                         file_table[i].subdir);
    return out;
}

std::set<std::string> names_in(const fs::path& d) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(d))
        out.insert(e.path().filename().string());
    return out;
}

TEST_F(Stubgen, InsertsIdEntriesAndKeepsArchiveReferences) {
    build_old_catalogue();
    std::string input_before = read_bytes(dir / "IN.DIR");
    ASSERT_EQ(run("IN.DIR\rOUT.DIR\r"), 0) << shown;
    EXPECT_TRUE(
        said("\x1b[H\x1b[2JSTUBGEN - DISKLORE database modification utility version 3.3 \n"))
        << shown;
    EXPECT_TRUE(said("Standard version for most MS/PC-DOS machines\n"));
    EXPECT_TRUE(said("Enter name of input database: "));
    EXPECT_TRUE(said("4 disks, 5 subdirectories, 12 files\n")) << shown;
    EXPECT_TRUE(said("Enter name for output database: "));
    EXPECT_TRUE(said("6 .ID entries made\n** Done **\n")) << shown;
    EXPECT_EQ(read_bytes(dir / "IN.DIR"), input_before);

    std::string out = read_bytes(dir / "OUT.DIR");
    EXPECT_EQ(out.substr(0, 14), "DISKLORE\n3.32\n");
    EXPECT_EQ(out.substr(18, 2), le16(18));

    set_limits(100, 20, 10);
    std::string loaded = load_from("OUT");
    EXPECT_TRUE(loaded.find("Ready") != std::string::npos) << loaded;
    const unsigned M = ARC_MEMBER;
    std::vector<entry> expect = {
        {"", "ID", 0, 0},   {"ROOT1", "TXT", 0, 0}, {"", "ID", 0, 1},   {"TOOLS", "ARC", 0, 1},
        {"A", "DOC", M, 3}, {"B", "DOC", M, 3},     {"C", "TXT", 0, 1}, {"", "ID", 0, 2},
        {"D", "TXT", 0, 2}, {"", "ID", 0, 1},       {"E", "TXT", 0, 1}, {"", "ID", 1, 0},
        {"", "ID", 2, 0},   {"", "ID", 2, 3},       {"F", "TXT", 2, 3}, {"", "ID", 3, 0},
        {"", "ID", 3, 4},   {"G", "TXT", 3, 4},
    };
    EXPECT_EQ(file_list(), expect);
    // Members still name their archive; the dummy record became the disk's ID entry
    // with its texts; long comments and CP437 letters are copied as they are.
    EXPECT_STREQ(file_table[file_table[4].subdir].name, "TOOLS");
    EXPECT_STREQ(file_table[11].comment, "box 3");
    EXPECT_STREQ(file_table[11].category, "Games");
    EXPECT_EQ(std::string(file_table[1].comment), std::string(254, 'r'));
    EXPECT_STREQ(file_table[6].comment, "caf\xE9");
    EXPECT_EQ(file_table[0].comment, nullptr);
    EXPECT_EQ(file_table[0].category, nullptr);
    EXPECT_EQ(disk_table[1].bootable, '?');
}

TEST_F(Stubgen, CompleteFileIsCopiedWithOnlyTheVersionChanged) {
    build_sample(); // every disk and subdirectory starts with its ID entry
    save_as("FULL");
    ASSERT_EQ(run("FULL.DIR\rCOPY.DIR\r"), 0) << shown;
    EXPECT_FALSE(said(".ID entries made"));
    std::string in = read_bytes(dir / "FULL.DIR");
    in.replace(9, 4, "3.32");
    EXPECT_EQ(read_bytes(dir / "COPY.DIR"), in);
}

TEST_F(Stubgen, OtherVersionTextsAreAcceptedAndWrittenAs332) {
    std::string file = std::string("DISKLORE\n3.3\n") + le16(1) + le16(1) + le16(1) +
                       "ONE        " + std::string(14, '\0') + "N" + le16(0) + "Root\n" +
                       std::string("X\0\0\0\0\0\0\0\0TXT\0", 13) + std::string(12, '\0') + " C" +
                       "cat\n";
    dbtest::write_bytes(dir / "V33.DIR", file);
    ASSERT_EQ(run("V33.DIR\rOUT.DIR\r"), 0) << shown;
    EXPECT_TRUE(said("1 .ID entries made"));
    std::string out = read_bytes(dir / "OUT.DIR");
    EXPECT_EQ(out.substr(0, 14), "DISKLORE\n3.32\n");
    EXPECT_EQ(out.substr(18, 2), le16(2)); // nf
    EXPECT_EQ(out.substr(out.size() - 6), " Ccat\n");
}

TEST_F(Stubgen, RefusalsEndWithStatusOne) {
    build_sample();
    save_as("GOOD");
    dbtest::write_bytes(dir / "ZIP.DIR", "PK\x03\x04 archive\n");
    dbtest::write_bytes(dir / "R1.DIR",
                        std::string("DISKLORE\n1.00\n") + le16(0) + le16(1) + le16(0));
    struct refusal {
        const char* what;
        std::string keys;
        std::vector<std::string> lines;
    } cases[] = {
        {"no input name", "\r", {"Need a file name!\n"}},
        {"ESC at the input name", "\x1b", {"*** Command aborted ***", "Need a file name!\n"}},
        {"missing input", "NONE.DIR\r", {"Can't open file\n"}},
        {"foreign input", "ZIP.DIR\r", {"Not a DISKLORE database!\n"}},
        {"release 1",
         "R1.DIR\r",
         {"This is a release 1 database.  It must be loaded and resaved by\n"
          "any DISKLORE 2.xx or 3.xx version to convert it to a form which this\n"
          "routine can handle.\nBad version\n"}},
        {"no output name", "GOOD.DIR\r\r", {"Need an output file name\n"}},
        {"output is the input", "GOOD.DIR\rgood.dir\r", {"File already exists\n"}},
        {"output cannot be made",
         "GOOD.DIR\rC:\\NO\\DIR\\X.DIR\r",
         {"Can't open output file C:\\NO\\DIR\\X.$$$ (no such file or directory)\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.keys), 1);
        for (const auto& line : c.lines)
            EXPECT_TRUE(said(line)) << shown;
        EXPECT_FALSE(said("** Done **"));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST_F(Stubgen, DamagedInputIsAReadError) {
    build_old_catalogue();
    std::string good = read_bytes(dir / "IN.DIR");
    const size_t subdirs_at = 20 + 4 * 26;
    struct damage {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in the counts", good.substr(0, 16)},
        {"count word FFFFh", good.substr(0, 14) + le16(0xFFFF) + good.substr(16)},
        {"cut in a disk", good.substr(0, 40)},
        {"subdirectory word FFFFh",
         good.substr(0, subdirs_at) + le16(0xFFFF) + good.substr(subdirs_at + 2)},
        {"cut in the file records", good.substr(0, good.size() - 30)},
        {"cut before the last category flag", good.substr(0, good.size() - 1)},
        {"flag byte FFh", good.substr(0, good.size() - 1) + "\xFF"},
        {"over-long lines to the end", good.substr(0, subdirs_at) + std::string(5000, 'x')},
        // Every file has the Root record: without it the file is damaged, not empty.
        {"no Root record", good.substr(0, 14) + le16(0) + le16(0) + le16(0)},
        {"disks but no Root record",
         good.substr(0, 14) + le16(1) + le16(0) + le16(0) + good.substr(20, 26)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dbtest::write_bytes(dir / "BAD.DIR", c.bytes);
        fs::remove(dir / "OUT.DIR");
        EXPECT_NE(run("BAD.DIR\rOUT.DIR\r"), 0);
        EXPECT_TRUE(said("Error reading input file\n")) << shown;
        EXPECT_FALSE(said("** Done **"));
        // Nothing of a copy that stopped part way is left, under any name.
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"BAD.DIR", "IN.DIR"}));
    }
}

// Indices that point outside the file's own tables, and records out of the order the
// loader keeps (each disk's records in one run): what the loader refuses, STUBGEN does
// not copy either.
TEST_F(Stubgen, BadIndexOrOrderIsAReadError) {
    struct damage {
        const char* what;
        void (*spoil)();
    } cases[] = {
        {"subdirectory on a missing disk", [] { subdir_table[2].disk = 4; }},
        {"Root on a missing disk", [] { subdir_table[0].disk = 9; }},
        {"file on a missing disk", [] { file_table[nf - 1].disk = 4; }},
        {"member on a missing disk", [] { file_table[3].disk = 4 | ARC_MEMBER; }},
        {"file in a missing subdirectory", [] { file_table[0].subdir = 5; }},
        {"member pointing at itself", [] { file_table[2].subdir = 2; }},
        {"member of a member", [] { file_table[3].subdir = 2; }},
        // Out of the order the loader keeps: the output would not load either.
        {"a disk's records after another disk's",
         [] { file_table[nf - 1].subdir = 0, file_table[nf - 1].disk = 0; }},
        {"file in another disk's subdirectory", [] { file_table[nf - 1].subdir = 1; }},
        {"subdirectories out of disk order", [] { subdir_table[ns - 1].disk = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_limits(100, 20, 10);
        fs::remove(dir / "IN.DIR");
        build_old_catalogue();
        c.spoil();
        save_as("BAD");
        fs::remove(dir / "OUT.DIR");
        EXPECT_EQ(run("BAD.DIR\rOUT.DIR\r"), 1);
        EXPECT_TRUE(said("Error reading input file\n")) << shown;
        EXPECT_FALSE(said("** Done **"));
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"BAD.DIR", "IN.DIR"}));
        fs::remove(dir / "BAD.DIR");
    }
    // The same catalogue unspoilt goes through.
    set_limits(100, 20, 10);
    fs::remove(dir / "IN.DIR");
    fs::remove(dir / "OUT.DIR");
    build_old_catalogue();
    EXPECT_EQ(run("IN.DIR\rOUT.DIR\r"), 0) << shown;
}

// A write that fails at any point (in the records, at the last flush) is told as a write
// error before anything else is claimed, and leaves no output under any name: the next
// run with room finds no "existing" file in its way.
TEST_F(Stubgen, WriteFailureLeavesNoOutput) {
    build_old_catalogue();
    const size_t whole = read_bytes(dir / "IN.DIR").size();
    for (rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{whole}}) {
        SCOPED_TRACE(limit);
        int status;
        {
            safety::file_size_limit full(limit);
            status = run("IN.DIR\rOUT.DIR\r");
        }
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(said("Error writing output file\n")) << shown;
        EXPECT_FALSE(said(".ID entries made")) << shown;
        EXPECT_FALSE(said("Error positioning")) << shown;
        EXPECT_FALSE(said("** Done **"));
        EXPECT_EQ(names_in(dir), std::set<std::string>{"IN.DIR"});
    }
    ASSERT_EQ(run("IN.DIR\rOUT.DIR\r"), 0) << shown;
    EXPECT_TRUE(said("6 .ID entries made\n** Done **\n")) << shown;
}

// The same on a real full disk, where only the flush of the stream's buffer fails.
TEST_F(Stubgen, FullDiskLeavesNoOutput) {
    build_old_catalogue();
    safety::small_disk disk(dir);
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    fs::copy_file(dir / "IN.DIR", disk.mnt / "IN.DIR");
    fs::current_path(disk.mnt);
    drives_reinit();
    disk.fill(100);
    EXPECT_EQ(run("IN.DIR\rOUT.DIR\r"), 1);
    EXPECT_TRUE(said("Error writing output file\n")) << shown;
    EXPECT_FALSE(said(".ID entries made")) << shown;
    EXPECT_EQ(names_in(disk.mnt), (std::set<std::string>{"FILLER", "IN.DIR"}));
    fs::remove(disk.mnt / "FILLER");
    EXPECT_EQ(run("IN.DIR\rOUT.DIR\r"), 0) << shown;
    EXPECT_TRUE(said("** Done **")) << shown;
    fs::current_path(dir);
    drives_reinit();
}

// A FIFO given as the input or the output is refused at once, whether or not another
// process holds its other end, and nothing is written into it.
TEST_F(Stubgen, FifoNamesAreRefusedWithoutWaiting) {
    build_old_catalogue();
    ASSERT_EQ(mkfifo((dir / "PIPE.DIR").c_str(), 0600), 0);
    struct fifo_case {
        const char* what;
        std::string keys;
        int other_end; // 0 none, else the flags the test opens the other end with
        const char* refusal;
    } cases[] = {
        {"input, no writer", "PIPE.DIR\r", 0, "Can't open file\n"},
        {"input, a silent writer", "PIPE.DIR\r", O_RDWR, "Can't open file\n"},
        {"output, no reader", "IN.DIR\rPIPE.DIR\r", 0,
         "Can't open output file PIPE.DIR (permission denied)\n"},
        {"output, a reader", "IN.DIR\rPIPE.DIR\r", O_RDONLY,
         "Can't open output file PIPE.DIR (permission denied)\n"},
    };
    for (const fifo_case& c : cases) {
        SCOPED_TRACE(c.what);
        int other = c.other_end ? open((dir / "PIPE.DIR").c_str(), c.other_end | O_NONBLOCK) : -1;
        int status;
        {
            safety::watchdog guard;
            status = run(c.keys);
        }
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(said(c.refusal)) << shown;
        if (other >= 0) {
            char byte;
            EXPECT_LE(read(other, &byte, 1), 0) << "data went into the FIFO";
            close(other);
        }
        EXPECT_TRUE(fs::is_fifo(dir / "PIPE.DIR"));
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"IN.DIR", "PIPE.DIR"}));
    }
}

// The copy must load: an input past the ceilings of the tables DISKLORE loads is
// refused before the output name; counts the input is too short for are damage, found
// before anything is sized by them; ID entries that would take the copy past the file
// ceiling are refused on the check, before any output exists. The input stays as it was.
TEST_F(Stubgen, InputsAndCopiesPastTheCeilingsAreRefused) {
    build_sample();
    FILE* f = std::fopen((dir / "WIDE.DIR").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(write_database(f, true), 0);
    std::fclose(f);
    const std::string wide = read_bytes(dir / "WIDE.DIR");
    const size_t nf_at = 29;     // after "W3.38" and the guard words
    const size_t files_at = 126; // header 33, two disks of 30, three subdirectories
    ASSERT_EQ(wide.substr(files_at, 13), std::string(9, '\0') + std::string("ID\0\0", 4));
    auto with_nf = [&](uint32_t n) {
        std::string bytes = wide;
        bytes.replace(nf_at, 4, le32(n));
        return bytes;
    };

    dbtest::write_bytes(dir / "HUGE.DIR", with_nf(MAX_FILES_LIMIT + 1));
    EXPECT_EQ(run("HUGE.DIR\rOUT.DIR\r"), 1);
    EXPECT_TRUE(said("2 disks, 3 subdirectories, 4000001 files\n")) << shown;
    EXPECT_TRUE(said("Database too large, has 4000001 files, 3 subdirectories, 2 disks\n"
                     "DISKLORE cannot load a database this large: no output written\n"))
        << shown;
    EXPECT_FALSE(said("Enter name for output database"));

    dbtest::write_bytes(dir / "SHORT.DIR", with_nf(MAX_FILES_LIMIT));
    platform_init_headless();
    core_set_budget(core_in_use() + 4096); // far less than the counts would size
    platform_feed_input("SHORT.DIR\rOUT.DIR\r");
    EXPECT_EQ(stubgen_run(), 1);
    shown = output();
    EXPECT_TRUE(said("Error reading input file\n")) << shown;
    EXPECT_FALSE(said("Out of memory")) << shown;
    core_set_budget(CORE_DEFAULT_BUDGET);

    // As long as its counts ask, the records past the first all zeros (a sparse file):
    // the ID entry the first record needs would take the copy past the ceiling.
    std::string full = with_nf(MAX_FILES_LIMIT);
    full.replace(files_at, 5, "FIRST"); // a file where the disk's ID entry was
    dbtest::write_bytes(dir / "FULL.DIR", full);
    fs::resize_file(dir / "FULL.DIR", files_at + uint64_t{MAX_FILES_LIMIT} * 31);
    EXPECT_EQ(run("FULL.DIR\rOUT.DIR\r"), 1);
    EXPECT_TRUE(said("Database too large, would have more than 4000000 files with the ID entries\n"
                     "DISKLORE cannot load a database this large: no output written\n"))
        << shown;
    EXPECT_EQ(read_bytes(dir / "WIDE.DIR"), wide);
    EXPECT_EQ(names_in(dir),
              (std::set<std::string>{"FULL.DIR", "HUGE.DIR", "SHORT.DIR", "WIDE.DIR"}));
}

// The output is written through the loop of the temporary files: interrupted writes
// are retried into the same bytes; a write that makes no progress fails the run.
TEST_F(Stubgen, InterruptedAndStuckWritesOfTheOutput) {
    build_old_catalogue();
    ASSERT_EQ(run("IN.DIR\rPLAIN.DIR\r"), 0) << shown;
    const std::string plain = read_bytes(dir / "PLAIN.DIR");
    static bool no_progress;
    static long calls;
    auto faulty = [](int fd, const void* buf, size_t n) -> long {
        if (++calls > 100000) {
            errno = EIO; // spinning: stopped, and told below
            return -1;
        }
        if (no_progress) return 0;
        if (calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        return write(fd, buf, n < 5 ? n : 5);
    };
    for (bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "no progress" : "interrupted");
        no_progress = stuck;
        calls = 0;
        dos_set_write_call(faulty);
        int status = run("IN.DIR\rOUT.DIR\r");
        dos_set_write_call(nullptr);
        EXPECT_LT(calls, 100000);
        if (stuck) {
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(said("Error writing output file\n")) << shown;
            EXPECT_FALSE(fs::exists(dir / "OUT.DIR"));
        } else {
            EXPECT_EQ(status, 0) << shown;
            EXPECT_EQ(read_bytes(dir / "OUT.DIR"), plain);
        }
        fs::remove(dir / "OUT.DIR");
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"IN.DIR", "PLAIN.DIR"}));
    }
}

TEST_F(Stubgen, AltLetterInANameOnlyBeeps) {
    build_sample();
    save_as("IN");
    // Alt-A arrives as ESC then the letter; with no category table it inserts nothing.
    ASSERT_EQ(run("IN\x1b"
                  "a.DIR\rOUT.DIR\r"),
              0)
        << shown;
    EXPECT_TRUE(said("\a"));
    EXPECT_TRUE(fs::exists(dir / "OUT.DIR"));
}

} // namespace
