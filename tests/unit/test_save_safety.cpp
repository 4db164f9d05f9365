// How the catalogue and the configuration reach their files: temporary names that never
// run out (what killed saves left is cleared, a user's file of such a name kept), a
// failure to make the temporary file told by its name and reason, saves through a
// symbolic link to its target, the file's permissions and owner kept, and writes that
// are interrupted or make no progress.
#include "dbfile_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>

#include "config/config_file.h"

#include "safety_fixture.h"

namespace {

using namespace dbtest;

std::set<std::string> names_in(const fs::path& d) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(d))
        out.insert(e.path().filename().string());
    return out;
}

unsigned mode_of(const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

// The hundred and one temporary names of BASE.
std::vector<std::string> temp_names(const std::string& base) {
    std::vector<std::string> out = {base + ".$$$"};
    for (int i = 0; i < 100; ++i) {
        char ext[8];
        std::snprintf(ext, sizeof ext, ".$%02d", i);
        out.push_back(base + ext);
    }
    return out;
}

class SaveSafety : public DbFileFixture {
  protected:
    // A catalogue saved once as NAME.DIR (make_bak as set), then changed; the old bytes.
    std::string saved_once(const std::string& name) {
        build_sample();
        std::string shown = save_as(name, fs::exists(dir / (name + ".DIR")) ? "Y" : "");
        EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
        std::string old_file = read_bytes(dir / (name + ".DIR"));
        change();
        return old_file;
    }
    static void change() {
        file_table[3].size = 4242;
        db_modified = 1;
    }
    // The bytes a save of the database as it stands gives, made beside the tests' files.
    std::string reference_bytes() {
        fs::create_directories(dir / "REF");
        std::string name = db_file_name != nullptr ? db_file_name : "";
        uint16_t bak = config_info.make_bak;
        config_info.make_bak = 0;
        save_as("REF\\REF", fs::exists(dir / "REF" / "REF.DIR") ? "Y" : "");
        config_info.make_bak = bak;
        core_free(db_file_name);
        db_file_name = name.empty() ? nullptr : core_strdup(name.c_str());
        db_modified = 1;
        std::string bytes = read_bytes(dir / "REF" / "REF.DIR");
        fs::remove_all(dir / "REF");
        return bytes;
    }
    // What a save killed while writing leaves: the start of a file, under the mark.
    void plant_stale(const fs::path& p) {
        write_bytes(p, "DISKLORE\n3.38\n");
        chmod(p.c_str(), S_IWUSR);
    }
};

// ---- temporary names ---------------------------------------------------------------

// Every temporary name taken: by what killed saves left (cleared, and the save goes
// through), by the user's own files (kept; the save is refused naming the temporary
// file and why), or by a file another run is writing now (kept).
TEST_F(SaveSafety, TemporaryNamesNeverRunOut) {
    struct temp_case {
        const char* what;
        bool stale;  // the names hold marked files, else the user's plain ones
        bool locked; // a live run holds the first of them
        bool saved;
    } cases[] = {
        {"left by killed saves", true, false, true},
        {"the user's files", false, false, false},
        {"one being written by another run", true, true, true},
    };
    for (const temp_case& c : cases) {
        for (uint16_t make_bak : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (make_bak ? ", .BAK" : ""));
            config_info.make_bak = make_bak;
            std::string old_file = saved_once("CAT");
            std::vector<std::string> temps = temp_names("CAT");
            for (const std::string& t : temps) {
                if (c.stale)
                    plant_stale(dir / t);
                else
                    write_bytes(dir / t, "my notes " + t);
            }
            int held = -1;
            if (c.locked) {
                held = open((dir / temps[0]).c_str(), O_WRONLY);
                ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
            }
            std::string shown =
                save_as("CAT", std::string(make_bak ? "" : "Y") + (c.saved ? "" : " "));
            if (held >= 0) close(held);

            std::set<std::string> left = names_in(dir);
            if (c.saved) {
                EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
                EXPECT_EQ(db_modified, 0);
                EXPECT_NE(read_bytes(dir / "CAT.DIR"), old_file);
                // Nothing of the killed saves is left; the file being written stays.
                std::set<std::string> want = {"CAT.DIR"};
                if (make_bak) want.insert("CAT.BAK");
                if (c.locked) want.insert(temps[0]);
                EXPECT_EQ(left, want);
            } else {
                EXPECT_NE(shown.find("Unable to open file CAT.$$$ for output (all temporary "
                                     "names are taken)"),
                          std::string::npos)
                    << shown;
                EXPECT_EQ(db_modified, 1);
                EXPECT_EQ(read_bytes(dir / "CAT.DIR"), old_file);
                for (const std::string& t : temps)
                    EXPECT_EQ(read_bytes(dir / t), "my notes " + t) << t;
            }
            if (make_bak) {
                EXPECT_EQ(read_bytes(dir / "CAT.BAK"), old_file);
            }
            free_database();
            allocate_database(100, 20, 10);
            for (const auto& e : fs::directory_iterator(dir))
                fs::remove(e.path());
        }
    }
}

// With the first temporary name free, what killed saves left under later names still
// goes, in either case of the host's name; what only looks like one stays: a user's
// file, a marked file of another name, a directory, the name of another catalogue.
TEST_F(SaveSafety, LeftoversUnderLaterNamesGoAndNothingElse) {
    config_info.make_bak = 0;
    std::string old_file = saved_once("CAT");
    plant_stale(dir / "CAT.$37");
    plant_stale(dir / "cat.$99");
    plant_stale(dir / "CAT.$00");
    write_bytes(dir / "CAT.$50", "my notes");
    plant_stale(dir / "CAT.$A1");
    plant_stale(dir / "CAT.$");
    plant_stale(dir / "DOG.$12");
    fs::create_directory(dir / "CAT.$12");
    std::string shown = save_as("CAT", "Y");
    EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
    EXPECT_NE(read_bytes(dir / "CAT.DIR"), old_file);
    std::set<std::string> want = {"CAT.DIR", "CAT.$50", "CAT.$A1", "CAT.$", "DOG.$12", "CAT.$12"};
    EXPECT_EQ(names_in(dir), want);
    EXPECT_EQ(read_bytes(dir / "CAT.$50"), "my notes");
}

// The configuration file is written the same way: stale temporary files go.
TEST_F(SaveSafety, ConfigurationFindsATemporaryName) {
    write_config("SETUP.CNF");
    std::string old_file = read_bytes(dir / "SETUP.CNF");
    ASSERT_FALSE(old_file.empty());
    for (const std::string& t : temp_names("SETUP"))
        plant_stale(dir / t);
    config_info.page_lines = 33;
    platform_feed_input(" ");
    write_config("SETUP.CNF");
    std::string shown = output();
    EXPECT_EQ(shown.find("Unable"), std::string::npos) << shown;
    EXPECT_NE(read_bytes(dir / "SETUP.CNF"), old_file);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"SETUP.CNF"});
}

// A temporary file that cannot be made is named in the message, with the reason, for
// the catalogue and the configuration: in a directory the user may not write (root
// may), and on a read-only file system (which only root can mount here).
TEST_F(SaveSafety, TemporaryFileThatCannotBeMadeIsNamed) {
    struct cause {
        const char* what;
        bool needs_root;
        const char* reason;
    } causes[] = {{"read-only directory", false, "permission denied"},
                  {"read-only file system", true, "read-only file system"}};
    for (const cause& c : causes) {
        SCOPED_TRACE(c.what);
        fs::path ro = dir / "RO";
        fs::create_directories(ro);
        bool root = geteuid() == 0;
        bool mounted = false;
        if (c.needs_root != root) {
            std::printf("skipped: %s %s\n", c.what, root ? "is no bar to root" : "needs root");
            continue;
        }
        if (c.needs_root) {
            std::string cmd = "mount -t tmpfs -o ro tmpfs '" + ro.string() + "' 2>/dev/null";
            mounted = std::system(cmd.c_str()) == 0;
            if (!mounted) {
                std::printf("skipped: %s, cannot mount a tmpfs here\n", c.what);
                continue;
            }
        } else {
            chmod(ro.c_str(), 0555);
        }
        build_sample();
        config_info.make_bak = 0;
        std::string shown = save_as("RO\\CAT", " ");
        platform_feed_input(" ");
        write_config("RO\\SETUP.CNF");
        std::string config_shown = output();
        std::set<std::string> left = names_in(ro);
        if (mounted)
            std::system(("umount '" + ro.string() + "'").c_str());
        else
            chmod(ro.c_str(), 0755);

        EXPECT_NE(shown.find(std::string("Unable to open file RO\\CAT.$$$ for output (") +
                             c.reason + ")"),
                  std::string::npos)
            << shown;
        EXPECT_EQ(db_modified, 0); // as it was: nothing was saved
        EXPECT_NE(config_shown.find(std::string("Unable to open RO\\SETUP.$$$ (") + c.reason +
                                    "), configuration info not saved"),
                  std::string::npos)
            << config_shown;
        EXPECT_TRUE(left.empty());
        free_database();
        allocate_database(100, 20, 10);
        fs::remove_all(ro);
    }
}

// ---- links, permissions and owners -------------------------------------------------

// A catalogue reached through a symbolic link (relative, absolute, a chain of two) is
// saved into the link's target: the link stays a link, the .BAK is made beside the
// target, and nothing is left beside the link.
TEST_F(SaveSafety, SaveGoesThroughALinkToItsTarget) {
    struct link_case {
        const char* what;
        bool absolute;
        bool chain;
    } cases[] = {{"relative", false, false}, {"absolute", true, false}, {"chain", false, true}};
    for (const link_case& c : cases) {
        for (uint16_t make_bak : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (make_bak ? ", .BAK" : ""));
            config_info.make_bak = make_bak;
            fs::create_directories(dir / "REAL");
            build_sample();
            std::string old_file = reference_bytes();
            write_bytes(dir / "REAL" / "CATALOG.DIR", old_file);
            fs::path real = c.absolute ? dir / "REAL" / "CATALOG.DIR" : "REAL/CATALOG.DIR";
            fs::create_symlink(real, dir / "CAT.DIR");
            if (c.chain) fs::create_symlink("CAT.DIR", dir / "TWO.DIR");
            const char* typed = c.chain ? "TWO" : "CAT";
            change();
            std::string new_file = reference_bytes();

            std::string shown = save_as(typed, make_bak ? "" : "Y");
            EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
            EXPECT_TRUE(fs::is_symlink(dir / "CAT.DIR"));
            EXPECT_EQ(fs::read_symlink(dir / "CAT.DIR"), real);
            if (c.chain) {
                EXPECT_TRUE(fs::is_symlink(dir / "TWO.DIR"));
            }
            EXPECT_EQ(read_bytes(dir / "REAL" / "CATALOG.DIR"), new_file);
            std::set<std::string> beside_target = {"CATALOG.DIR"};
            if (make_bak) {
                beside_target.insert("CATALOG.BAK");
                EXPECT_EQ(read_bytes(dir / "REAL" / "CATALOG.BAK"), old_file);
                EXPECT_NE(shown.find("REAL\\CATALOG.BAK"), std::string::npos) << shown;
            }
            EXPECT_EQ(names_in(dir / "REAL"), beside_target);
            std::set<std::string> beside_link = {"CAT.DIR", "REAL"};
            if (c.chain) beside_link.insert("TWO.DIR");
            EXPECT_EQ(names_in(dir), beside_link);

            free_database();
            allocate_database(100, 20, 10);
            for (const auto& e : fs::directory_iterator(dir))
                fs::remove_all(e.path());
        }
    }
}

// A link whose target lies off the drive cannot be saved through: refused with the
// reason, the link and its target as they were.
TEST_F(SaveSafety, LinkLeavingTheDriveIsRefused) {
    fs::create_directories(dir / "DRIVE");
    fs::create_directories(dir / "OUTSIDE");
    write_bytes(dir / "OUTSIDE" / "X.DIR", "outside");
    fs::create_symlink(dir / "OUTSIDE" / "X.DIR", dir / "DRIVE" / "CAT.DIR");
    setenv("DISKLORE_DRIVE_D", (dir / "DRIVE").c_str(), 1);
    drives_reinit();
    build_sample();
    config_info.make_bak = 0;
    std::string shown = save_as("D:\\CAT", "Y");
    unsetenv("DISKLORE_DRIVE_D");
    EXPECT_NE(shown.find("Unable to open file D:\\CAT.DIR for output (invalid cross-device link)"),
              std::string::npos)
        << shown;
    EXPECT_TRUE(fs::is_symlink(dir / "DRIVE" / "CAT.DIR"));
    EXPECT_EQ(read_bytes(dir / "OUTSIDE" / "X.DIR"), "outside");
    EXPECT_EQ(names_in(dir / "DRIVE"), std::set<std::string>{"CAT.DIR"});
}

// The new file has the old one's permissions (and, where the user may give it, its
// owner); a file new to the directory the permissions any new file gets.
TEST_F(SaveSafety, PermissionsAndOwnerAreKept) {
    for (unsigned mode : {0600u, 0640u, 0604u}) {
        for (uint16_t make_bak : {0, 1}) {
            SCOPED_TRACE(std::to_string(mode) + (make_bak ? ", .BAK" : ""));
            config_info.make_bak = make_bak;
            saved_once("CAT");
            chmod((dir / "CAT.DIR").c_str(), mode);
            bool as_root = geteuid() == 0;
            if (as_root) {
                ASSERT_EQ(chown((dir / "CAT.DIR").c_str(), 4321, 4322), 0);
            }
            std::string shown = save_as("CAT", make_bak ? "" : "Y");
            EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
            EXPECT_EQ(mode_of(dir / "CAT.DIR"), mode);
            if (as_root) {
                struct stat st;
                ASSERT_EQ(stat((dir / "CAT.DIR").c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, 4321u);
                EXPECT_EQ(st.st_gid, 4322u);
            }
            free_database();
            allocate_database(100, 20, 10);
            for (const auto& e : fs::directory_iterator(dir))
                fs::remove(e.path());
        }
    }
    mode_t mask = umask(022);
    build_sample();
    save_as("NEW");
    EXPECT_EQ(mode_of(dir / "NEW.DIR"), 0644u);
    write_config("NEW.CNF");
    EXPECT_EQ(mode_of(dir / "NEW.CNF"), 0644u);
    write_bytes(dir / "OLD.CNF", "");
    chmod((dir / "OLD.CNF").c_str(), 0600);
    write_config("OLD.CNF");
    EXPECT_EQ(mode_of(dir / "OLD.CNF"), 0600u);
    umask(mask);
}

// ---- writes ------------------------------------------------------------------------

// The write call under the streams: interrupted every other time and taking only a few
// bytes at once, or taking nothing at all. Counted, and stopped with EIO after enough
// calls that a save spinning on it fails instead of hanging the test.
struct write_fault {
    bool no_progress = false;
    long calls = 0;
    bool spun = false;
};
write_fault* fault = nullptr;

long faulty_write(int fd, const void* buf, size_t n) {
    if (++fault->calls > 200000) {
        fault->spun = true;
        errno = EIO;
        return -1;
    }
    if (fault->no_progress) return 0;
    if (fault->calls % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    return write(fd, buf, std::min<size_t>(n, 7));
}

struct faulty_writes {
    write_fault state;
    explicit faulty_writes(bool no_progress) {
        state.no_progress = no_progress;
        fault = &state;
        dos_set_write_call(faulty_write);
    }
    ~faulty_writes() {
        dos_set_write_call(nullptr);
        fault = nullptr;
    }
};

// A write that makes no progress fails the save (and the configuration write) at once;
// an interrupted one is retried, and the file is as any save makes it.
TEST_F(SaveSafety, InterruptedAndStuckWrites) {
    for (bool no_progress : {true, false}) {
        for (uint16_t make_bak : {0, 1}) {
            SCOPED_TRACE(std::string(no_progress ? "no progress" : "interrupted") +
                         (make_bak ? ", .BAK" : ""));
            config_info.make_bak = make_bak;
            std::string old_file = saved_once("CAT");
            std::string new_file = reference_bytes();
            write_config("SETUP.CNF");
            std::string old_config = read_bytes(dir / "SETUP.CNF");
            std::string shown, config_shown;
            long calls;
            {
                faulty_writes faults(no_progress);
                shown = save_as("CAT", std::string(make_bak ? "" : "Y") + (no_progress ? " " : ""));
                ++config_info.page_lines;
                platform_feed_input(no_progress ? " " : "");
                write_config("SETUP.CNF");
                config_shown = output();
                EXPECT_FALSE(faults.state.spun);
                calls = faults.state.calls;
            }
            if (no_progress) {
                EXPECT_LE(calls, 4);
                EXPECT_NE(shown.find("Error writing file"), std::string::npos) << shown;
                EXPECT_EQ(read_bytes(dir / "CAT.DIR"), old_file);
                EXPECT_EQ(db_modified, 1);
                EXPECT_NE(config_shown.find("Error writing configuration file"), std::string::npos)
                    << config_shown;
                EXPECT_EQ(read_bytes(dir / "SETUP.CNF"), old_config);
            } else {
                EXPECT_GT(calls, 10);
                EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
                EXPECT_EQ(read_bytes(dir / "CAT.DIR"), new_file);
                EXPECT_EQ(config_shown.find("Error"), std::string::npos) << config_shown;
                EXPECT_NE(read_bytes(dir / "SETUP.CNF"), old_config);
                EXPECT_EQ(read_bytes(dir / "SETUP.CNF").size(), old_config.size());
            }
            std::set<std::string> want = {"CAT.DIR", "SETUP.CNF"};
            if (make_bak) want.insert("CAT.BAK");
            EXPECT_EQ(names_in(dir), want);
            free_database();
            allocate_database(100, 20, 10);
            config_program_defaults();
            for (const auto& e : fs::directory_iterator(dir))
                fs::remove(e.path());
        }
    }
}

} // namespace
