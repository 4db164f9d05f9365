// Nothing the user saved is lost: the database save and the configuration write keep
// the old file under its own name through every failure and at every moment of the
// replacement, temporary names never take a user's file, a catalogue that loads can
// always be saved into one that loads, add-disks stops cleanly at a full file table,
// and names from data are shown as their glyphs.
#include "dbfile_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "console/lineedit.h"
#include "indexing/indexing.h"

#include "image_fixture.h"
#include "safety_fixture.h"

namespace {

using namespace dbtest;

size_t files_in(const fs::path& d) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(d), fs::directory_iterator()));
}

std::set<std::string> names_in(const fs::path& d) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(d))
        out.insert(e.path().filename().string());
    return out;
}

using safety::file_size_limit;
using safety::small_disk;

// The calls of the safe replacement as the platform sees them, and a fault to inject.
struct fs_calls {
    std::vector<std::string> trace;
    std::set<std::string> fail; // "create", "commit", ...: these calls fail
    std::function<void(const std::string&)> at_each;
};
fs_calls* calls = nullptr;

int record_call(const char* call, const char* path) {
    if (calls == nullptr) return 0;
    calls->trace.push_back(call);
    if (calls->at_each) calls->at_each(call);
    (void)path;
    return calls->fail.count(call) ? DOSERR_WRITE_FAULT : 0;
}

struct hooked_calls {
    fs_calls state;
    hooked_calls() {
        calls = &state;
        dos_set_fs_hook(record_call);
    }
    ~hooked_calls() {
        dos_set_fs_hook(nullptr);
        calls = nullptr;
    }
};

class DataSafety : public DbFileFixture {
  protected:
    // Two disks worth saving, and enough padding that the file is a few KB.
    void build_catalogue() {
        build_sample();
        while (nf < 60)
            add_file("PAD", "TXT", 1, 0, std::string(100, char('a' + nf % 26)).c_str());
    }
    // Saves SAFE.DIR and returns its bytes: the "previous file" of the tests.
    std::string saved_once(uint16_t make_bak) {
        config_info.make_bak = make_bak;
        bool exists = fs::exists(dir / "SAFE.DIR");
        std::string shown = save_as("SAFE", make_bak || !exists ? "" : "Y");
        EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
        db_modified = 1;
        file_table[3].size = 4242; // a change worth saving
        return read_bytes(dir / "SAFE.DIR");
    }
};

// ---- the database save -------------------------------------------------------------

// A write that fails part way: the previous file is under its own name afterwards, the
// messages come in their order, and nothing the save made is left behind.
TEST_F(DataSafety, FailedSaveLeavesThePreviousFileUnderItsName) {
    for (uint16_t make_bak : {1, 0}) {
        SCOPED_TRACE(make_bak);
        build_catalogue();
        std::string old_file = saved_once(make_bak);
        std::set<std::string> before = names_in(dir);
        std::string shown;
        {
            file_size_limit limit(1024);
            shown = save_as("SAFE", make_bak ? " " : "Y ");
        }
        EXPECT_EQ(read_bytes(dir / "SAFE.DIR"), old_file);
        EXPECT_EQ(db_modified, 1);
        size_t saving = shown.find("Saving to file SAFE.DIR...");
        size_t failed = shown.find("Error writing file");
        ASSERT_NE(saving, std::string::npos) << shown;
        ASSERT_NE(failed, std::string::npos) << shown;
        EXPECT_LT(saving, failed);
        EXPECT_EQ(shown.find("Ready"), std::string::npos);
        if (make_bak) {
            size_t renamed = shown.find("Old file renamed SAFE.BAK");
            EXPECT_LT(renamed, saving) << shown;
            EXPECT_EQ(read_bytes(dir / "SAFE.BAK"), old_file);
            before.insert("SAFE.BAK");
        }
        EXPECT_EQ(names_in(dir), before);
        free_database();
        allocate_database(100, 20, 10);
        fs::remove(dir / "SAFE.DIR");
        fs::remove(dir / "SAFE.BAK");
    }
}

// Where the file system cannot give the old file a second name it is renamed to .BAK,
// and a failure after that renames it back.
TEST_F(DataSafety, RenamedBackupComesBackAfterAFailure) {
    build_catalogue();
    std::string old_file = saved_once(1);
    hooked_calls hook;
    struct fault {
        const char* call;
        const char* message;
    } faults[] = {{"create", "Unable to open file SAFE.$$$ for output (input/output error)"},
                  {"commit", "Error writing file"},
                  {"replace", "Unable to rename SAFE.$$$ as SAFE.DIR, new file not saved"}};
    for (const fault& f : faults) {
        SCOPED_TRACE(f.call);
        // No second names, as on a file system without them; then the fault.
        hook.state.fail = {"link", f.call};
        std::string shown = save_as("SAFE", " ");
        EXPECT_NE(shown.find("Old file renamed SAFE.BAK"), std::string::npos) << shown;
        EXPECT_NE(shown.find(f.message), std::string::npos) << shown;
        EXPECT_EQ(read_bytes(dir / "SAFE.DIR"), old_file);
        EXPECT_FALSE(fs::exists(dir / "SAFE.BAK"));
        EXPECT_EQ(names_in(dir), std::set<std::string>{"SAFE.DIR"});
        EXPECT_EQ(db_modified, 1);
    }
}

// On a real full disk the failure is told as a write error even when the whole file
// fits the stream's buffer and only its flush fails.
TEST_F(DataSafety, FullDiskSaysErrorWritingFile) {
    small_disk disk(dir);
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    fs::current_path(disk.mnt);
    drives_reinit();
    build_sample();
    for (uint16_t make_bak : {1, 0}) {
        SCOPED_TRACE(make_bak);
        config_info.make_bak = make_bak;
        save_as("FULL", make_bak ? "" : "Y");
        std::string old_file = read_bytes(disk.mnt / "FULL.DIR");
        ASSERT_FALSE(old_file.empty());
        disk.fill(100); // less room than the file needs, more than nothing
        db_modified = 1;
        std::string shown = save_as("FULL", make_bak ? " " : "Y ");
        EXPECT_NE(shown.find("Error writing file"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Error closing file"), std::string::npos) << shown;
        EXPECT_EQ(read_bytes(disk.mnt / "FULL.DIR"), old_file);
        EXPECT_EQ(db_modified, 1);
        EXPECT_FALSE(fs::exists(disk.mnt / "FULL.$$$"));
        fs::remove(disk.mnt / "FILLER");
        fs::remove(disk.mnt / "FULL.BAK");
    }
    fs::current_path(dir);
    drives_reinit();
}

// At every step of the replacement a complete file is under the catalogue's name: the
// old one up to the replacing rename, the new one after it; the new file is committed
// before the rename and the directory after it. A fault at any step (a crash there)
// leaves the old file.
TEST_F(DataSafety, CatalogueIsUnderItsNameAtEveryStep) {
    for (uint16_t make_bak : {0, 1}) {
        SCOPED_TRACE(make_bak);
        build_catalogue();
        std::string old_file = saved_once(make_bak);
        std::string answers = make_bak ? "" : "Y";
        hooked_calls hook;
        bool replaced = false;
        hook.state.at_each = [&](const std::string& call) {
            std::string now = read_bytes(dir / "SAFE.DIR");
            if (!replaced) {
                EXPECT_EQ(now, old_file) << "at " << call;
            } else {
                EXPECT_EQ(now.substr(0, 9), "DISKLORE\n") << "at " << call;
                EXPECT_NE(now, old_file) << "at " << call;
            }
            if (call == "replace") replaced = true;
        };
        std::string shown = save_as("SAFE", answers);
        EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
        std::vector<std::string> want = {"create", "commit", "replace", "commitdir"};
        if (make_bak) want.insert(want.begin(), "link");
        EXPECT_EQ(hook.state.trace, want);
        std::string new_file = read_bytes(dir / "SAFE.DIR");
        if (make_bak) {
            EXPECT_EQ(read_bytes(dir / "SAFE.BAK"), old_file);
        }

        // A fault at each step before the file is in place.
        hook.state.at_each = nullptr;
        for (const char* step : {"create", "commit", "replace"}) {
            SCOPED_TRACE(step);
            hook.state.fail = {step};
            db_modified = 1;
            save_as("SAFE", make_bak ? " " : "Y ");
            EXPECT_EQ(read_bytes(dir / "SAFE.DIR"), new_file);
            EXPECT_EQ(db_modified, 1);
            EXPECT_EQ(files_in(dir), make_bak ? 2u : 1u);
        }
        free_database();
        allocate_database(100, 20, 10);
        fs::remove(dir / "SAFE.DIR");
        fs::remove(dir / "SAFE.BAK");
    }
}

// Files of the temporary names belong to the user: they are neither deleted nor
// overwritten, and the save still goes through.
TEST_F(DataSafety, TemporaryNamesNeverTakeAUsersFile) {
    const std::vector<std::string> precious = {"REPORT.$$$", "REPORT.$$O", "REPORT.$$P",
                                               "REPORT.$$_", "REPORT.$00", "report.$01"};
    for (uint16_t make_bak : {0, 1}) {
        SCOPED_TRACE(make_bak);
        for (const std::string& p : precious)
            write_bytes(dir / p, "my precious notes " + p);
        build_sample();
        config_info.make_bak = make_bak;
        save_as("REPORT");
        db_modified = 1;
        std::string shown = save_as("REPORT", make_bak ? "" : "Y");
        EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
        EXPECT_EQ(read_bytes(dir / "REPORT.DIR").substr(0, 9), "DISKLORE\n");
        for (const std::string& p : precious)
            EXPECT_EQ(read_bytes(dir / p), "my precious notes " + p) << p;
        EXPECT_EQ(files_in(dir), precious.size() + (make_bak ? 2u : 1u));
        free_database();
        allocate_database(100, 20, 10);
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove(e.path());
    }
}

// The name is written as its glyphs: a form feed or tab in it is no highlight markup.
TEST_F(DataSafety, SavingAndLoadingLinesShowNamesAsGlyphs) {
    const std::string name = "\x0CHI\x09LO.DIR";
    build_sample();
    config_info.make_bak = 0;
    output();
    putfield(static_cast<int>(name.size()), name.c_str(), 1);
    std::string glyphs = output();
    ASSERT_FALSE(glyphs.empty());
    db_file_name = core_strdup(name.c_str());
    std::string shown = save_as("");
    EXPECT_NE(shown.find("Saving to file " + glyphs + "..."), std::string::npos) << shown;
    shown = load_from("");
    EXPECT_NE(shown.find("Loading from " + glyphs + "..."), std::string::npos) << shown;
    EXPECT_EQ(nv, 2);
}

// A FIFO as the catalogue's name is refused at once for G and W, whether or not another
// process holds its other end: the catalogue in core stays, nothing goes into the FIFO.
TEST_F(DataSafety, FifoAsTheCatalogueNameIsRefusedWithoutWaiting) {
    build_sample();
    config_info.make_bak = 0;
    ASSERT_NE(save_as("GOOD").find("Ready"), std::string::npos);
    ASSERT_EQ(mkfifo((dir / "PIPE.DIR").c_str(), 0600), 0);
    struct fifo_case {
        const char* what;
        bool load;
        int other_end; // 0 none, else the flags the test opens the other end with
        const char* refusal;
    } cases[] = {
        {"G, no writer", true, 0, "File PIPE.DIR not found"},
        {"G, a silent writer", true, O_RDWR, "File PIPE.DIR not found"},
        {"W, no reader", false, 0, "Unable to open file PIPE.DIR for output"},
        {"W, a reader", false, O_RDONLY, "Unable to open file PIPE.DIR for output"},
    };
    for (const fifo_case& c : cases) {
        SCOPED_TRACE(c.what);
        int other = c.other_end ? open((dir / "PIPE.DIR").c_str(), c.other_end | O_NONBLOCK) : -1;
        db_modified = 0;
        std::string shown;
        {
            safety::watchdog guard;
            shown = c.load ? load_from("PIPE", " ") : save_as("PIPE", " ");
        }
        EXPECT_NE(shown.find(c.refusal), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Ready"), std::string::npos) << shown;
        EXPECT_EQ(nv, 2);
        if (other >= 0) {
            char byte;
            EXPECT_LE(read(other, &byte, 1), 0) << "data went into the FIFO";
            close(other);
        }
        EXPECT_TRUE(fs::is_fifo(dir / "PIPE.DIR"));
        EXPECT_EQ(names_in(dir), (std::set<std::string>{"GOOD.DIR", "PIPE.DIR"}));
    }
}

// ---- loading keeps the tables in the order remove_disk relies on -------------------

// Records out of disk order are a damaged file: loaded, a remove would write a file
// that no longer loads.
TEST_F(DataSafety, RecordsOutOfDiskOrderAreRefused) {
    struct layout {
        const char* what;
        const char* keys; // for the error messages: one more in the file records
        std::function<void()> build;
    } cases[] = {
        {"file records of two disks interleaved", "  ",
         [this] {
             uint16_t a = add_disk("ONE");
             uint16_t b = add_disk("TWO");
             uint16_t arc = add_file("PACK", "ARC", b, 0);
             add_member("IN", b, arc);
             add_file("LATE", "TXT", a, 0);
         }},
        {"subdirectories out of disk order", " ",
         [this] {
             uint16_t a = add_disk("ONE");
             uint16_t b = add_disk("TWO");
             add_subdir("\\B", b, false);
             add_subdir("\\A", a, false);
         }},
        {"file in another disk's subdirectory", "  ",
         [this] {
             uint16_t a = add_disk("ONE");
             uint16_t sub = add_subdir("\\A", a);
             uint16_t b = add_disk("TWO");
             add_file("STRAY", "TXT", b, sub);
         }},
        {"member of another disk's archive", "  ",
         [this] {
             uint16_t a = add_disk("ONE");
             uint16_t arc = add_file("PACK", "ARC", a, 0);
             uint16_t b = add_disk("TWO");
             add_member("STRAY", b, arc);
         }},
        // Readers would take the first member's archive index for a subdirectory.
        {"member of a member", "  ",
         [this] {
             uint16_t a = add_disk("ONE");
             uint16_t arc = add_file("PACK", "ARC", a, 0);
             uint16_t in = add_member("IN", a, arc);
             add_member("DEEP", a, in);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_limits(100, 20, 10);
        c.build();
        config_info.make_bak = 0;
        save_as("ODD", fs::exists(dir / "ODD.DIR") ? "Y" : "");
        std::string shown = load_from("ODD", c.keys);
        EXPECT_NE(shown.find("Error reading database"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Ready"), std::string::npos) << shown;
        expect_empty_database();
    }
}

// Whatever disk is removed from a catalogue that loaded, the saved file loads again and
// every member still names its archive.
TEST_F(DataSafety, RemovingAnyDiskLeavesAFileThatLoads) {
    auto build = [this] {
        set_limits(100, 20, 10);
        for (const char* disk : {"ONE", "TWO", "THREE"}) {
            uint16_t d = add_disk(disk);
            uint16_t sub = add_subdir("\\SUB", d);
            uint16_t arc = add_file("PACK", "ARC", d, sub);
            add_member("M1", d, arc);
            add_member("M2", d, arc);
            add_file("PLAIN", "TXT", d, 0);
        }
        config_info.make_bak = 0;
        save_as("ALL", fs::exists(dir / "ALL.DIR") ? "Y" : "");
    };
    for (const char* gone : {"ONE        ", "TWO        ", "THREE      "}) {
        SCOPED_TRACE(gone);
        build();
        ASSERT_NE(load_from("ALL").find("Ready"), std::string::npos);
        ASSERT_EQ(remove_disk(gone, "deleted"), 0);
        save_as("LESS", fs::exists(dir / "LESS.DIR") ? "Y" : "");
        std::string shown = load_from("LESS");
        EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
        EXPECT_EQ(nv, 2);
        for (uint32_t i = 0; i < nf; ++i)
            if (file_table[i].disk & ARC_MEMBER) {
                EXPECT_STREQ(file_table[file_table[i].subdir].name, "PACK");
            }
    }
}

// ---- the configuration file ----------------------------------------------------------

class ConfigSafety : public DataSafety {
  protected:
    void SetUp() override {
        DataSafety::SetUp();
        for (int d = 0; d < 2; ++d) {
            saved_root[d] = config_info.drive_root[d];
            saved_spec[d] = config_info.drive_spec[d];
            config_info.drive_root[d] = root[d];
            config_info.drive_spec[d] = spec[d];
        }
    }
    void TearDown() override {
        for (int d = 0; d < 2; ++d) {
            config_info.drive_root[d] = saved_root[d];
            config_info.drive_spec[d] = saved_spec[d];
        }
        DataSafety::TearDown();
    }
    char root[2][4] = {"A:\\", "B:\\"};
    char spec[2][7] = {"A:\\*.*", "B:\\*.*"};
    char* saved_root[2] = {};
    char* saved_spec[2] = {};
};

// A failed write keeps the old configuration file whole; the next start reads it.
TEST_F(ConfigSafety, FailedWriteKeepsTheOldFile) {
    config_info.max_files = 1234;
    write_config("DISKLORE.CNF");
    std::string old_file = read_bytes(dir / "DISKLORE.CNF");
    ASSERT_GT(old_file.size(), 100u);
    config_info.max_files = 2000;
    output();
    platform_feed_input(" ");
    {
        file_size_limit limit(100);
        write_config("DISKLORE.CNF");
    }
    EXPECT_NE(output().find("Error writing configuration file"), std::string::npos);
    EXPECT_EQ(read_bytes(dir / "DISKLORE.CNF"), old_file);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"DISKLORE.CNF"});
    ASSERT_EQ(getconf("DISKLORE.CNF"), 0);
    EXPECT_EQ(config_info.max_files, 1234);

    // And a successful write replaces it, leaving no other file.
    config_info.max_files = 2000;
    write_config("DISKLORE.CNF");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"DISKLORE.CNF"});
    ASSERT_EQ(getconf("DISKLORE.CNF"), 0);
    EXPECT_EQ(config_info.max_files, 2000);
}

TEST_F(ConfigSafety, FullDiskKeepsTheOldFile) {
    small_disk disk(dir);
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    fs::current_path(disk.mnt);
    drives_reinit();
    write_config("DISKLORE.CNF");
    std::string old_file = read_bytes(disk.mnt / "DISKLORE.CNF");
    ASSERT_GT(old_file.size(), 100u);
    disk.fill(50);
    config_info.max_files = 2000;
    output();
    platform_feed_input(" ");
    write_config("DISKLORE.CNF");
    EXPECT_NE(output().find("Error writing configuration file"), std::string::npos);
    EXPECT_EQ(read_bytes(disk.mnt / "DISKLORE.CNF"), old_file);
    EXPECT_EQ(names_in(disk.mnt), (std::set<std::string>{"DISKLORE.CNF", "FILLER"}));
    fs::current_path(dir);
    drives_reinit();
}

// A device is written to, never replaced by a file.
TEST_F(ConfigSafety, DeviceIsWrittenNotReplaced) {
    output();
    platform_feed_input(" ");
    write_config("/dev/full");
    // Written to and failing (or refused as a device): either way told, never replaced.
    std::string shown = output();
    EXPECT_TRUE(shown.find("Error writing configuration file") != std::string::npos ||
                shown.find("Unable to open /dev/full") != std::string::npos)
        << shown;
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    write_config("NUL");
    EXPECT_EQ(output(), "");
}

// ---- add-disks at a full file table -------------------------------------------------

class FullTable : public ConfigSafety {
  protected:
    static fs::path images;
    static void SetUpTestSuite() {
        images = fs::temp_directory_path() / ("disklore_full_" + std::to_string(getpid()));
        fs::create_directories(images);
        // VOL1 to VOL4: four files each; DEEP: one root file and a subdirectory.
        std::string script = "set -e; cd '" + images.string() +
                             "'; export MTOOLS_SKIP_CHECK=1 TZ=UTC;"
                             " for f in A B C D; do echo $f > $f.TXT; done;"
                             " for v in 1 2 3 4; do mkfs.fat -C --invariant -F 12 -n VOL$v"
                             " -i 12345678 vol$v.img 360 >/dev/null;"
                             " mcopy -m -i vol$v.img A.TXT B.TXT C.TXT D.TXT ::/; done;"
                             " mkfs.fat -C --invariant -F 12 -n DEEP -i 12345678 deep.img 360"
                             " >/dev/null; mcopy -m -i deep.img A.TXT ::/; mmd -i deep.img"
                             " ::/SUB; mcopy -m -i deep.img B.TXT ::/SUB/";
        int status = 0;
        std::string out = image_fixture::shell_output(script, &status);
        have_images = status == 0;
        if (!have_images) std::fprintf(stderr, "%s\n", out.c_str());
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(images, ec);
    }
    void SetUp() override {
        ConfigSafety::SetUp();
        if (!have_images) GTEST_SKIP() << "mtools or mkfs.fat missing";
        std::strcpy(root[1], "A:\\");
        std::strcpy(spec[1], "A:\\*.*");
        readycheck = 1;
        curyear = 1990;
        curmonth = 1;
        curday = 2;
    }
    void TearDown() override {
        unsetenv("DISKLORE_DRIVE_A");
        drives_reinit();
        ConfigSafety::TearDown();
    }
    void changer(const std::vector<std::string>& media) {
        std::string value;
        for (const std::string& m : media)
            value += (value.empty() ? "" : ":") + (images / m).string();
        setenv("DISKLORE_DRIVE_A", value.c_str(), 1);
        drives_reinit();
        dos_diskreset();
    }
    std::string add(const std::string& keys) {
        output();
        platform_feed_input(keys);
        try {
            diskadd(0, 0);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "ran out of keys: " << e.what() << "\n" << output();
        }
        return output();
    }
    // Each disk has its ID entry first and counts its files (ID entries aside) exactly.
    void expect_whole_disks() {
        for (uint32_t d = 0, i = 0; d < nv; ++d) {
            SCOPED_TRACE(disk_table[d].name);
            ASSERT_LT(i, nf);
            EXPECT_TRUE(is_id_entry(file_table[i]) && file_table[i].disk == d &&
                        file_table[i].subdir == 0);
            uint16_t files = 0;
            for (; i < nf && (file_table[i].disk & DISK_MASK) == d; ++i)
                if (!is_id_entry(file_table[i])) ++files;
            EXPECT_EQ(disk_table[d].file_count, files);
        }
    }
    static bool have_images;
};
fs::path FullTable::images;
bool FullTable::have_images = false;

// The table fills during VOL3: VOL3 keeps what was read, and VOL4 is not begun.
TEST_F(FullTable, AddStopsWhenTheTableIsFull) {
    set_limits(12, 10, 10);
    config_info.max_files = 12;
    changer({"vol1.img", "vol2.img", "vol3.img", "vol4.img"});
    // Space for each disk, a key for each limit message; the last space finds it full.
    std::string shown = add("   x ");
    EXPECT_EQ(nv, 3) << shown;
    EXPECT_EQ(nf, 11);
    expect_whole_disks();
    EXPECT_EQ(disk_table[2].file_count, 0);
    EXPECT_EQ(image_fixture::count_of(shown, "Reached limit of 12 files"), 2u) << shown;
    EXPECT_EQ(shown.find("Volume name: VOL4"), std::string::npos) << shown;
    config_info.make_bak = 0;
    save_as("FULL");
    EXPECT_NE(load_from("FULL").find("Ready"), std::string::npos);
}

// A subdirectory recorded without its ID entry once the table is full: the disk's count
// of files stays what was recorded instead of wrapping below zero.
TEST_F(FullTable, CountsDoNotWrapAtTheLimit) {
    set_limits(7, 10, 10);
    config_info.max_files = 7;
    changer({"vol1.img", "deep.img"});
    std::string shown = add("  x x");
    ASSERT_EQ(nv, 2) << shown;
    EXPECT_EQ(disk_table[1].subdir_count, 1);
    EXPECT_EQ(disk_table[1].file_count, 0) << shown;
    expect_whole_disks();
}

} // namespace
