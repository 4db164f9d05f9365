// Running out of core at every point of every operation that allocates: each operation
// runs once with plenty of core, which gives its outcome and the least core it needs to
// reach that outcome, and then again under budgets spread from just above what is in use
// before it starts up to that need. After each run the tables must keep their invariants,
// releasing everything must give back every byte of core, a run that came out differently
// must have said that core ran out, and every out-of-core message of the operation must
// have been shown for some budget. A crash or a sanitizer report ends the test binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/config.h"
#include "config/config_file.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "database/database.h"
#include "database/dbfile.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "shell/diskcmds.h"
#include "shell/shell.h"

#include "image_fixture.h"

namespace fs = std::filesystem;

namespace {

// Far more keys than any run waits for: running out of them means a run kept asking.
const std::string plenty_of_keys(400, 'N');

// What a run that met a shortage of core shows somewhere on the screen.
const char* const low_core_texts[] = {"Out of memory in", "Out of core in", "Almost out of memory",
                                      "Warning, only", "Not enough memory."};

// Images built once per process. Only the process that built them removes them: the
// children that death tests fork end through exit() and run these destructors too.
struct owned_images {
    std::string path;
    pid_t owner = getpid();
    owned_images(const char* prefix, const char* script) {
        std::string dir = (fs::temp_directory_path() / (prefix + std::to_string(owner))).string();
        if (image_fixture::make_images(script, dir) == 0) path = dir;
    }
    ~owned_images() {
        if (getpid() == owner && !path.empty()) fs::remove_all(path);
    }
};
const std::string& scan_images() {
    static owned_images images("disklore_oom_scan_", "make_scan_images.sh");
    return images.path;
}
const std::string& add_images() {
    static owned_images images("disklore_oom_add_", "make_add_images.sh");
    return images.path;
}

// The first broken invariant of the in-core database, or "" when they all hold.
std::string invariant_fault() {
    char text[160];
    if (file_table == nullptr || subdir_table == nullptr || disk_table == nullptr ||
        work_index == nullptr) {
        if (file_table || subdir_table || disk_table || work_index) return "half-allocated tables";
        return nv == 0 && ns == 0 && nf == 0 ? "" : "counts without tables";
    }
    if (nv > alloc_disks || ns > alloc_subdirs || nf > alloc_files) {
        std::snprintf(text, sizeof text, "counts %u/%u/%u above tables %u/%u/%u", nv, ns, nf,
                      alloc_disks, alloc_subdirs, alloc_files);
        return text;
    }
    if (ns < 1 || subdir_table[0].path == nullptr || std::strcmp(subdir_table[0].path, "Root") ||
        subdir_table[0].disk != 0)
        return "no Root entry";
    for (uint32_t i = 1; i < ns; ++i) {
        const subdir_entry& s = subdir_table[i];
        if (s.path == nullptr || s.disk >= nv || s.disk < subdir_table[i - 1].disk) {
            std::snprintf(text, sizeof text, "subdirectory %u: path %s, disk %u of %u", i,
                          s.path ? s.path : "(null)", s.disk, nv);
            return text;
        }
    }
    uint16_t previous_disk = 0;
    for (uint32_t i = 0; i < nf; ++i) {
        const file_entry& e = file_table[i];
        uint32_t d = e.disk & DISK_MASK;
        bool ok = d < nv && d >= previous_disk;
        if (ok && (e.disk & ARC_MEMBER)) {
            const file_entry& arc = file_table[e.subdir];
            ok = e.subdir < i && !(arc.disk & ARC_MEMBER) && arc.disk == d;
        } else if (ok) {
            ok = e.subdir < ns && (e.subdir == 0 || subdir_table[e.subdir].disk == d);
        }
        if (!ok) {
            std::snprintf(text, sizeof text, "file %u (%s.%s): disk %04X subdir %u, nv %u ns %u", i,
                          e.name, e.ext, e.disk, e.subdir, nv, ns);
            return text;
        }
        previous_disk = d;
    }
    return "";
}

// Everything the tables hold, as one comparable text.
std::string snapshot() {
    if (file_table == nullptr) return "no tables";
    std::string s;
    char line[600];
    for (uint32_t i = 0; i < nv; ++i) {
        const disk_entry& d = disk_table[i];
        std::snprintf(line, sizeof line, "D[%.11s] %u %u %u %u %c\n", d.name, d.total_bytes,
                      d.free_bytes, d.file_count, d.subdir_count, d.bootable);
        s += line;
    }
    for (uint32_t i = 0; i < ns; ++i) {
        std::snprintf(line, sizeof line, "S %s %u\n",
                      subdir_table[i].path ? subdir_table[i].path : "(null)", subdir_table[i].disk);
        s += line;
    }
    for (uint32_t i = 0; i < nf; ++i) {
        const file_entry& f = file_table[i];
        std::snprintf(line, sizeof line, "F %s.%s %u %u %u %04X %u [%.40s] [%.40s]\n", f.name,
                      f.ext, f.date, f.time, f.size, f.disk, f.subdir, f.comment ? f.comment : "-",
                      f.category ? f.category : "-");
        s += line;
    }
    return s;
}

bool is_empty_database() {
    return file_table != nullptr && nv == 0 && nf == 0 && ns == 1 &&
           subdir_table[0].path != nullptr && std::strcmp(subdir_table[0].path, "Root") == 0;
}

struct outcome {
    std::string shown, state, fault, error;
    long long leaked = 0;
    size_t base = 0; // core in use when the operation began
};

// One operation under test. prepare runs with plenty of core and sets up the state the
// operation starts from; act runs under the budget and returns any state of its own
// (beyond the tables) that tells one outcome from another; finish releases everything.
struct operation {
    std::function<void()> prepare;
    std::function<std::string()> act;
    std::function<void()> finish;
    std::string keys = plenty_of_keys;
    // Checks of the operation's own on a run and what it left: "" when it is sound.
    std::function<std::string(const outcome&, bool clean)> check = [](const outcome&, bool) {
        return std::string();
    };
};

constexpr size_t PLENTY = SIZE_MAX;

outcome run_once(const operation& op, size_t spare) {
    outcome o;
    platform_init_headless(); // no keys left over, the default budget
    size_t start = core_in_use();
    op.prepare();
    o.base = core_in_use();
    platform_take_output();
    platform_feed_input(op.keys);
    core_set_budget(spare == PLENTY ? CORE_DEFAULT_BUDGET : o.base + spare);
    std::string own;
    try {
        own = op.act();
    } catch (const std::runtime_error& e) {
        o.error = e.what();
    }
    core_set_budget(CORE_DEFAULT_BUDGET);
    con_flush();
    o.shown = platform_take_output();
    o.fault = invariant_fault();
    o.state = snapshot() + own;
    op.finish();
    o.leaked = static_cast<long long>(core_in_use()) - static_cast<long long>(start);
    return o;
}

bool same_outcome(const outcome& a, const outcome& b) {
    return a.error.empty() && a.shown == b.shown && a.state == b.state;
}

bool mentions_low_core(const std::string& shown) {
    for (const char* t : low_core_texts)
        if (shown.find(t) != std::string::npos) return true;
    return false;
}

// Runs op with plenty of core, finds the least spare core that gives the same outcome,
// then runs it under budgets from no spare core up to that need. Returns the need.
size_t sweep(const operation& op, const std::vector<std::string>& messages, int steps = 1000) {
    outcome plenty = run_once(op, PLENTY);
    EXPECT_EQ(plenty.error, "") << plenty.shown;
    EXPECT_EQ(plenty.fault, "") << plenty.state;
    EXPECT_EQ(plenty.leaked, 0);
    EXPECT_FALSE(mentions_low_core(plenty.shown)) << plenty.shown;
    if (::testing::Test::HasFailure()) return 0;

    // Less core never gets further than more, so the boundary can be bisected.
    size_t lo = 0, hi = CORE_DEFAULT_BUDGET - plenty.base;
    if (same_outcome(run_once(op, 0), plenty)) {
        hi = 0;
    } else {
        while (hi - lo > 1) {
            size_t mid = lo + (hi - lo) / 2;
            (same_outcome(run_once(op, mid), plenty) ? hi : lo) = mid;
        }
    }
    const size_t need = hi;

    std::set<size_t> budgets = {0, 1, need};
    if (need > 0) budgets.insert(need - 1);
    for (int i = 0; i <= steps; ++i)
        budgets.insert(need * static_cast<size_t>(i) / static_cast<size_t>(steps));

    std::set<std::string> seen;
    for (size_t spare : budgets) {
        outcome o = run_once(op, spare);
        bool clean = same_outcome(o, plenty);
        SCOPED_TRACE("spare core " + std::to_string(spare) + " of " + std::to_string(need));
        EXPECT_EQ(o.error, "") << o.shown;
        EXPECT_EQ(o.fault, "") << o.shown << "\n" << o.state;
        EXPECT_EQ(o.leaked, 0) << o.shown;
        if (spare >= need) {
            EXPECT_TRUE(clean) << o.shown;
        }
        if (!clean) {
            EXPECT_TRUE(mentions_low_core(o.shown)) << "came out differently, silently\n"
                                                    << o.shown << "\n"
                                                    << o.state;
        }
        platform_init_headless();
        std::string own = op.check(o, clean);
        EXPECT_EQ(own, "") << o.shown;
        for (const std::string& m : messages)
            if (o.shown.find(m) != std::string::npos) seen.insert(m);
        if (::testing::Test::HasFailure()) break; // one faulty budget tells it all
    }
    for (const std::string& m : messages)
        EXPECT_TRUE(seen.count(m)) << "never shown: " << m;
    return need;
}

// The console, configuration and drives as the indexing tests set them up.
class CoreExhaustion : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_init_headless();
        // The drive texts are the test's own, so the defaults fill them in place.
        for (int k = 0; k < 2; ++k) {
            saved_root[k] = config_info.drive_root[k];
            saved_spec[k] = config_info.drive_spec[k];
            config_info.drive_root[k] = root[k];
            config_info.drive_spec[k] = spec[k];
        }
        config_program_defaults();
        config_startup_defaults(CORE_DEFAULT_BUDGET);
        freelist(config_info.exceptions);
        config_info.exceptions = nullptr;
        console_chars_to_stream = false;
        setcolours(0);
        outstream = dos_stdout();
        saved_msgbuf = msgbuf;
        msgbuf = msgbuf_space;
        std::memcpy(saved_categories, categories, sizeof categories);
        for (int i = 0; i < CATEGORY_COUNT; ++i) {
            categories[i] = category_space[i];
            category_space[i][0] = '\0';
        }
        std::strcpy(categories['U' - 'A'], "Utilities");
        release_tables();
        curyear = 1989;
        curmonth = 4;
        curday = 23;
        old_cwd = fs::current_path();
        dir = fs::temp_directory_path() /
              ("disklore_oom_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        load_named = 0;
        unsetenv("QELIDIR");
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        fs::remove_all(dir);
        release_tables();
        unsetenv("DISKLORE_DRIVE_A");
        drives_reinit();
        core_free(db_file_name);
        db_file_name = nullptr;
        core_set_budget(CORE_DEFAULT_BUDGET);
        msgbuf = saved_msgbuf;
        std::memcpy(categories, saved_categories, sizeof categories);
        for (int k = 0; k < 2; ++k) {
            config_info.drive_root[k] = saved_root[k];
            config_info.drive_spec[k] = saved_spec[k];
        }
        platform_init_headless();
    }

    // Tables of these sizes, the drive A holding these media, nothing else in core.
    void tables(uint16_t files, uint16_t subdirs, uint16_t disks) {
        config_info.max_files = files;
        config_info.max_subdirs = subdirs;
        config_info.max_disks = disks;
        config_info.arc_extract = 1;
        release_tables();
        ASSERT_EQ(allocate_database(files, subdirs, disks), 0);
        db_modified = 0;
        breakhit = 0;
        listing_lines = 0;
        readycheck = 1;
        for (int k = 0; k < 2; ++k) {
            std::strcpy(root[k], "A:\\");
            std::strcpy(spec[k], "A:\\*.*");
        }
    }
    static void drive_a(const std::string& media) {
        setenv("DISKLORE_DRIVE_A", media.c_str(), 1);
        drives_reinit();
        dos_diskreset();
    }
    // diskadd on these keys with plenty of core; every key must be used.
    static std::string add_disks(const std::string& keys) {
        platform_feed_input(keys);
        diskadd(0, 0);
        return platform_take_output();
    }
    static int find(const char* name, const char* ext, bool member = false) {
        for (uint32_t i = 0; i < nf; ++i) {
            const file_entry& e = file_table[i];
            if (((e.disk & ARC_MEMBER) != 0) == member && std::strcmp(e.name, name) == 0 &&
                std::strcmp(e.ext, ext) == 0)
                return i;
        }
        return -1;
    }
    static void release_all() {
        release_tables();
        core_free(db_file_name);
        db_file_name = nullptr;
    }

    fs::path dir, old_cwd;
    char msgbuf_space[MSGBUF_SIZE] = {};
    char* saved_msgbuf = nullptr;
    char category_space[CATEGORY_COUNT][CATEGORY_SIZE] = {};
    char* saved_categories[CATEGORY_COUNT] = {};
    char* saved_root[2] = {};
    char* saved_spec[2] = {};
    char root[2][4] = {};
    char spec[2][8] = {};
};

// ---- indexing -------------------------------------------------------------------------

// The tree walk recording a whole disk: archives in the root and in a subdirectory,
// nested, empty and subdirectory-only directories; and the damaged archives.
TEST_F(CoreExhaustion, DirectoryWalkRecordingADisk) {
    if (scan_images().empty()) GTEST_SKIP() << "mkfs.fat, mtools, arc or faketime missing";
    for (const char* image : {"scan.img", "arcs.img"}) {
        SCOPED_TRACE(image);
        operation op;
        op.prepare = [&] {
            tables(3000, 600, 10);
            drive_a(scan_images() + "/" + image);
            file_entry id{};
            std::strcpy(id.ext, "ID");
            append_file(id);
            current_subdir = 0;
        };
        op.act = [] {
            qelifl("A:\\", 0);
            std::strcpy(disk_table[nv].name, "SCANDISK   ");
            ++nv; // the disk is counted only after its walk, as diskadd does
            return std::string();
        };
        op.finish = [] { release_all(); };
        std::vector<std::string> messages = {"Out of memory in FILEDIRX",
                                             "Out of memory in routine qelifl",
                                             "Almost out of memory, directory partially processed"};
        size_t need = sweep(op, messages);
        EXPECT_GE(need, 4096u);
    }
}

// The add-disks command from the label to the warning after the disk.
TEST_F(CoreExhaustion, AddDisksRecordingADisk) {
    if (add_images().empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    operation op;
    op.prepare = [&] {
        tables(200, 40, 10);
        drive_a(add_images() + "/full.img");
    };
    op.keys = " " + plenty_of_keys;
    op.act = [] {
        diskadd(0, 0);
        return std::string();
    };
    op.finish = [] { release_all(); };
    sweep(op, {"Out of memory in FILEDIRX", "Out of memory in routine qelifl",
               "Almost out of memory, directory partially processed", "Warning, only"});

    // The D choice: the label and the tree listed, nothing recorded.
    op.keys = plenty_of_keys;
    op.act = [] {
        diskadd(0, 1);
        return std::string();
    };
    sweep(op, {"Out of memory in FILEDIRX", "Out of memory in routine qelifl"});
}

// A disk replacing its old generation inherits the texts; a text too large for the core
// left makes the copy fail after the walk has succeeded.
TEST_F(CoreExhaustion, ReplacementCarriesTextsOver) {
    if (add_images().empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    operation op;
    op.prepare = [&] {
        tables(200, 40, 10);
        drive_a(add_images() + "/same1.img:" + add_images() + "/same2.img");
        add_disks(" N");
        ASSERT_EQ(nv, 1);
        static const std::string big(6000, 'c');
        file_table[0].comment = core_strdup(big.c_str());
        file_table[0].category = core_strdup("Backup disk");
        file_table[find("TOP", "TXT")].category = core_strdup("Games");
        file_table[find("MEM", "DOC", true)].comment = core_strdup("member");
        file_table[find("LOOSE", "DOC")].comment = core_strdup("loose");
        db_modified = 0;
    };
    op.keys = " \r" + plenty_of_keys;
    op.act = [] {
        diskadd(0, 0);
        char text[64];
        std::snprintf(text, sizeof text, "modified %u drive %d\n", db_modified, current_drive);
        return std::string(text);
    };
    op.finish = [] { release_all(); };
    // The copy that fails ends the command at once: both generations stay, unmarked.
    op.check = [](const outcome& o, bool) {
        if (o.shown.find("in-core data for this disk garbaged") == std::string::npos)
            return std::string();
        if (image_fixture::count_of(o.state, "D[SAMEDISK   ]") != 2 ||
            o.state.find("modified 0 drive 0") == std::string::npos ||
            o.shown.find("replaced") != std::string::npos)
            return "after the failed copy:\n" + o.state;
        return std::string();
    };
    sweep(op, {"Out of core in diskadd, in-core data for this disk garbaged",
               "Out of memory in FILEDIRX", "Almost out of memory, directory partially processed"});
}

// The R command: the typed name, then the removal of a disk between two others, with
// its texts, at whatever core is left.
TEST_F(CoreExhaustion, RemovingADisk) {
    if (add_images().empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    operation op;
    op.prepare = [&] {
        tables(200, 40, 10);
        const std::string d = add_images() + "/";
        drive_a(d + "diskA1.img:" + d + "same1.img:" + d + "full.img");
        add_disks("   N");
        ASSERT_EQ(nv, 3);
        for (uint32_t i = 0; i < nf; ++i)
            file_table[i].comment = core_strdup("a comment");
        db_modified = 0;
    };
    op.keys = "ESAMEDISK\r\r" + plenty_of_keys;
    op.act = [] {
        remove_disks();
        return std::string();
    };
    op.finish = [] { release_all(); };
    sweep(op, {"Out of memory in getname"});

    // remove_disk itself needs no core at all.
    op.keys = plenty_of_keys;
    op.act = [] { return std::to_string(remove_disk("SAMEDISK   ", "deleted")); };
    EXPECT_EQ(sweep(op, {}), 0u);
}

// ---- the line editor ------------------------------------------------------------------

TEST_F(CoreExhaustion, GetnameAndGetList) {
    operation op;
    op.prepare = [] {};
    op.keys = "ONE.TXT\rtwo\r*.ARC\r\x2e\r\r" + plenty_of_keys;
    op.act = [] {
        std::string list;
        filespec* head = GET_LIST();
        for (filespec* f = head; f != nullptr; f = f->next)
            list += std::string(f->name) + "." + f->ext + ";";
        freelist(head);
        return list + (inputaborted ? " aborted" : "");
    };
    op.finish = [] {};
    sweep(op, {"Out of memory in getname", "Out of memory in GET_LIST"});

    // getname alone, with an Alt-letter category inserted.
    op.keys = std::string("My ") + '\0' + '\x16' + "\r" + plenty_of_keys;
    op.act = [] {
        char* answer = getname(30, 0);
        std::string got = answer ? answer : "(null)";
        core_free(answer);
        return got + (inputaborted ? " aborted" : "");
    };
    sweep(op, {"Out of memory in getname"});
}

// ---- the database file ------------------------------------------------------------------

class CoreExhaustionDbFile : public CoreExhaustion {
  protected:
    // Two disks with subdirectories, archive members, comments and categories, indexed
    // from the images so that the layout is the real one.
    void build_sample() {
        tables(200, 40, 10);
        const std::string d = add_images() + "/";
        drive_a(d + "full.img:" + d + "same2.img");
        std::string out = add_disks("  N");
        ASSERT_EQ(nv, 2) << out;
        for (uint32_t i = 0; i < nf; i += 2)
            file_table[i].comment = core_strdup(std::string(20 + i * 7, 'a' + i % 26).c_str());
        for (uint32_t i = 1; i < nf; i += 3)
            file_table[i].category = core_strdup("Utilities");
        readycheck = 0;
    }
    static std::string file_bytes(const char* name) { return image_fixture::slurp(name); }
};

TEST_F(CoreExhaustionDbFile, SaveWritesTheWholeFileOrNothing) {
    if (add_images().empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    std::string plenty_bytes;
    operation op;
    op.prepare = [&] {
        build_sample();
        fs::remove("OOM.DIR");
        fs::remove("OOM.BAK");
    };
    op.keys = "oom\r" + plenty_of_keys;
    op.act = [] {
        save_database();
        return "modified " + std::to_string(db_modified) + "\n";
    };
    op.finish = [] { release_all(); };
    op.check = [&](const outcome&, bool clean) {
        std::string bytes = file_bytes("OOM.DIR");
        if (clean && bytes != plenty_bytes) return std::string("a clean save wrote other bytes");
        if (!clean && fs::exists("OOM.DIR") && bytes != plenty_bytes)
            return std::string("a failed save left a partial file");
        return std::string();
    };
    outcome plenty = run_once(op, PLENTY);
    plenty_bytes = file_bytes("OOM.DIR");
    ASSERT_GT(plenty_bytes.size(), 200u) << plenty.shown;
    sweep(op, {"Out of memory in getname"});
}

TEST_F(CoreExhaustionDbFile, LoadGivesTheFileOrAnEmptyDatabase) {
    if (add_images().empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    build_sample();
    std::string full = snapshot();
    platform_feed_input("sample\r");
    save_database();
    ASSERT_NE(platform_take_output().find("Ready"), std::string::npos);
    release_all();

    operation op;
    op.prepare = [&] {
        tables(200, 40, 10);
        readycheck = 0;
    };
    op.keys = "sample\r" + plenty_of_keys;
    op.finish = [] { release_all(); };
    std::string fault;
    op.act = [&] {
        db_named = 0;
        getqel();
        if (snapshot() != full && !is_empty_database() && fault.empty())
            fault = "neither the file nor an empty database:\n" + snapshot();
        return "modified " + std::to_string(db_modified) + " named " + std::to_string(db_named);
    };
    sweep(op, {"Out of core in routine getqel, quit and restart recommended",
               "Out of memory in getname"});
    EXPECT_EQ(fault, "");
}

// ---- the tables and the configuration file ----------------------------------------------

// A change of the limits: the old tables go, the new ones are allocated whole or not at
// all, and the user is asked what to do.
TEST_F(CoreExhaustion, ReallocatingTheTables) {
    operation op;
    op.prepare = [&] {
        tables(100, 20, 10);
        config_info.max_files = 3000;
        config_info.max_subdirs = 600;
        config_info.max_disks = 300;
    };
    op.act = [] { return std::to_string(change_limits(100, 20, 10)); };
    op.finish = [] { release_all(); };
    sweep(op, {"Not enough memory.  Try again with smaller limits, "});
}

TEST_F(CoreExhaustion, ReadingTheConfigurationFile) {
    // Written from a configuration with a long exception list.
    filespec** tail = &config_info.exceptions;
    for (const char* name : {"COMMAND", "IBMBIO", "IBMDOS", "AUTOEXEC", "CONFIG", "README"}) {
        auto* node = static_cast<filespec*>(core_calloc(sizeof(filespec)));
        std::strcpy(node->name, name);
        std::strcpy(node->ext, "SYS");
        *tail = node;
        tail = &node->next;
    }
    config_info.max_files = 1234;
    readycheck = 0;
    write_config("OOM.CNF");
    freelist(config_info.exceptions);
    config_info.exceptions = nullptr;
    config_info.max_files = 3000;

    operation op;
    op.prepare = [] {
        config_info.exceptions = static_cast<filespec*>(core_calloc(sizeof(filespec)));
        std::strcpy(config_info.exceptions->name, "COMMAND");
        std::strcpy(config_info.exceptions->ext, "COM");
        config_info.max_files = 3000;
    };
    op.act = [] {
        std::string got =
            std::to_string(getconf("OOM.CNF")) + " " + std::to_string(config_info.max_files) + ":";
        for (filespec* f = config_info.exceptions; f != nullptr; f = f->next)
            got += std::string(f->name) + "." + f->ext + ";";
        return got;
    };
    op.finish = [] {
        freelist(config_info.exceptions);
        config_info.exceptions = nullptr;
    };
    sweep(op, {"Out of memory in getconf"});
}

} // namespace
