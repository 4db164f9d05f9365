// Paths through a host directory as a tree walk uses them: the directories of a path
// entered by name at every step of the walk, each plain 8.3 name taken as typed and the
// whole path looked at once, and the same answers as a lookup of each component where a
// name is not there as typed (another case, an alias, a file, a link to nothing, "..").
#include "platform/drives/drives.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "dos_listing.h"

namespace {

namespace fs = std::filesystem;
using dos_listing::list;
using dos_listing::names;

bool counting = false;
int path_stats = 0;

} // namespace

// Every stat by path name of the process comes here, the drive layer's included: a test
// counts how often a lookup goes to the file system.
extern "C" int stat(const char* path, struct stat* st) noexcept {
    if (counting) ++path_stats;
    return fstatat(AT_FDCWD, path, st, 0);
}

namespace {

class PlatformDirWalk : public ::testing::Test {
  protected:
    fs::path root;
    void SetUp() override {
        root = fs::temp_directory_path() / ("disklore_dirwalk_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        setenv("DISKLORE_DRIVE_D", root.c_str(), 1);
        drives_reinit();
    }
    void TearDown() override {
        counting = false;
        unsetenv("DISKLORE_DRIVE_D");
        drives_reinit();
        fs::remove_all(root);
    }
    void put(const fs::path& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << text;
    }
    // The stats by path one find first of spec makes.
    int stats_of(const std::string& spec) {
        path_stats = 0;
        counting = true;
        dos_dta dta;
        EXPECT_EQ(dos_findfirst(spec.c_str(), 0, &dta), 0) << spec;
        counting = false;
        return path_stats;
    }
};

// A walk lists each directory twice (its files, then its subdirectories), the second
// time from the listing kept: neither costs more the deeper the directory lies. Host
// names in lower case are looked up in their listings one by one, never tried as typed
// on the way, each in its directory kept open: no path is looked up from the root.
TEST_F(PlatformDirWalk, ADirectoryCostsTheSameToReachAtAnyDepth) {
    for (const char* level_name : {"D", "d"}) {
        SCOPED_TRACE(level_name);
        bool lower = level_name[0] == 'd';
        std::string rel = lower ? "lower" : "UPPER", spec = "D:\\" + std::string("UPPER");
        if (lower) spec = "D:\\LOWER";
        std::vector<std::string> specs;
        for (int level = 1; level <= 8; ++level) {
            rel += "/" + std::string(level_name) + std::to_string(level);
            spec += "\\D" + std::to_string(level);
            put(rel + "/FILE.TXT", "x");
            specs.push_back(spec + "\\*.*");
        }
        dos_diskreset();
        for (size_t i = 0; i < specs.size(); ++i) // each listed once, as the walk does
            stats_of(specs[i]);
        int shallow = stats_of(specs[0]), deep = stats_of(specs[7]);
        EXPECT_EQ(deep, shallow);
        // The drive's directory, and for names as typed the whole path.
        EXPECT_LE(shallow, lower ? 1 : 2);
    }
}

TEST_F(PlatformDirWalk, NamesNotThereAsTypedAreLookedUpOneByOne) {
    put("docs/sub/A.TXT", "a");
    put("README.TXT", "readme");
    put("T1/ONE.TXT", "1");
    put("t1/two.txt", "2"); // shown as T1~1: T1 is taken by the name shown as it is
    fs::create_symlink(root / "nowhere", root / "DANGLE");
    const int none = DOSERR_NO_MORE_FILES, bad_path = DOSERR_PATH_NOT_FOUND;
    struct {
        const char* spec;
        int error;
        std::vector<std::string> names;
    } cases[] = {
        {"D:\\DOCS\\SUB\\*.*", 0, {"A.TXT"}}, // host names in lower case
        {"D:\\T1\\*.*", 0, {"ONE.TXT"}},
        {"D:\\T1~1\\*.*", 0, {"TWO.TXT"}}, // an alias
        {"D:\\T1\\..\\T1~1\\*.*", 0, {"TWO.TXT"}},
        {"D:\\DOCS\\SUB\\..\\SUB\\*.*", 0, {"A.TXT"}},
        {"D:\\DOCS\\..\\*.TXT", 0, {"README.TXT"}},
        {"D:\\DOCS\\NOSUCH.TXT", none, {}},
        {"D:\\NOSUCH\\*.*", bad_path, {}},
        {"D:\\NOSUCH\\..\\*.TXT", bad_path, {}},
        {"D:\\README.TXT\\*.*", bad_path, {}}, // a file on the way
        {"D:\\README.TXT\\X\\*.*", bad_path, {}},
        {"D:\\DANGLE\\*.*", bad_path, {}}, // a link to nothing
        {"D:\\DOCS\\SUB\\A.TXT\\..\\*.*", bad_path, {}},
    };
    for (int pass = 0; pass < 2; ++pass) { // with no listing kept, then with them kept
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.spec) + (pass ? ", listings kept" : ""));
            int error = -1;
            EXPECT_EQ(names(list(c.spec, 0, &error)), c.names);
            EXPECT_EQ(error, c.error);
        }
        if (pass == 0) dos_diskreset();
    }
    // Names of files beyond the path: a path that leads nowhere, or a file not there.
    EXPECT_EQ(dos_exists("D:\\DOCS\\SUB\\A.TXT"), 1);
    EXPECT_EQ(dos_exists("D:\\T1~1\\TWO.TXT"), 1);
    EXPECT_EQ(dos_unlink("D:\\NOSUCH\\A.TXT"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_unlink("D:\\README.TXT\\A.TXT"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_unlink("D:\\DOCS\\NOSUCH.TXT"), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_unlink("D:\\DOCS\\SUB\\A.TXT"), 0);
    EXPECT_FALSE(fs::exists(root / "docs" / "sub" / "A.TXT"));
}

// Names that are 8.3 once upper-cased show as that, in DOS order, whatever their case;
// where two meet there, the one shown as it is keeps the name and the other is aliased.
// Aliases are numbered in host name order (its bytes unsigned), however alike the names.
TEST_F(PlatformDirWalk, NamesInAnyCaseShowInDosOrder) {
    using shown = std::vector<std::pair<std::string, std::string>>; // DOS name, host name
    struct {
        const char* what;
        std::vector<std::string> hosts;
        shown want;
    } cases[] = {
        {"lower case",
         {"b.txt", "a.txt", "c"},
         {{"A.TXT", "a.txt"}, {"B.TXT", "b.txt"}, {"C", "c"}}},
        {"mixed",
         {"b.txt", "A.TXT", "Zed.Doc", "c"},
         {{"A.TXT", "A.TXT"}, {"B.TXT", "b.txt"}, {"C", "c"}, {"ZED.DOC", "Zed.Doc"}}},
        {"one upper-cased as another",
         {"x.txt", "X.TXT", "y.txt"},
         {{"X.TXT", "X.TXT"}, {"X~1.TXT", "x.txt"}, {"Y.TXT", "y.txt"}}},
        {"an alias after a name the upper-cased one came before",
         {"a", "A", "AB"},
         {{"A", "A"}, {"AB", "AB"}, {"A~1", "a"}}},
        {"long names alike in their first bytes, aliased in host name order",
         {"longname-z.txt", "longname-\xc3\xa9.txt", "longname-a.txt", "longname-ab.txt"},
         {{"LONGNA~1.TXT", "longname-a.txt"},
          {"LONGNA~2.TXT", "longname-ab.txt"},
          {"LONGNA~3.TXT", "longname-z.txt"},
          {"LONGNA~4.TXT", "longname-\xc3\xa9.txt"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(root / "DIR");
        for (const std::string& h : c.hosts)
            put("DIR/" + h, h); // each file holds its host name
        dos_diskreset();
        shown got;
        for (const std::string& dos : names(list("D:\\DIR\\*.*", 0))) {
            FILE* f = dos_fopen(("D:\\DIR\\" + dos).c_str(), "r");
            got.emplace_back(dos, f ? dos_listing::slurp(f) : "<not opened>");
            if (f) std::fclose(f);
        }
        EXPECT_EQ(got, c.want);
    }
}

// A directory listed and kept is read again once it is not the one its path names: the
// directory itself or one on its path replaced, removed, or another name taking its DOS
// name. Nothing is waited for: no listing kept, and no name mapped, outlives the
// directory it came from. Host names as DOS shows them and in lower case.
TEST_F(PlatformDirWalk, ADirectoryReplacedBetweenTwoSearchesIsReadAgain) {
    struct tree {
        fs::path top;         // D:\TOP
        std::string mid, sub; // the host names of D:\TOP\MID and D:\TOP\MID\SUB
    };
    auto file = [](const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    };
    const int bad_path = DOSERR_PATH_NOT_FOUND;
    struct Case {
        const char* what;
        bool lower_only;
        std::function<void(const tree&)> change;
        int error;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"the directory searched, made again",
         false,
         [&](const tree& t) {
             fs::rename(t.top / t.mid / t.sub, t.top / t.mid / "was");
             file(t.top / t.mid / t.sub / "NEW.TXT", "new");
         },
         0,
         {"NEW.TXT"}},
        {"a directory on its path, made again",
         false,
         [&](const tree& t) {
             fs::rename(t.top / t.mid, t.top / "was");
             file(t.top / t.mid / t.sub / "NEW.TXT", "new");
         },
         0,
         {"NEW.TXT"}},
        {"a directory on its path removed",
         false,
         [](const tree& t) { fs::remove_all(t.top / t.mid); },
         bad_path,
         {}},
        {"a file in its place",
         false,
         [&](const tree& t) {
             fs::remove_all(t.top / t.mid / t.sub);
             file(t.top / t.mid / t.sub, "file");
         },
         bad_path,
         {}},
        {"a link to another directory in its place",
         false,
         [&](const tree& t) {
             fs::remove_all(t.top / t.mid / t.sub);
             fs::create_symlink(t.top.parent_path() / "elsewhere", t.top / t.mid / t.sub);
         },
         0,
         {"LINKED.TXT"}},
        {"a name beside one on its path that takes its DOS name",
         true,
         [&](const tree& t) {
             file(t.top / "MID" / "SUB" / "NEW.TXT", "new");
             // Coarse file system clocks may leave the directory's times as they were.
             struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, t.top.c_str(), later, 0), 0);
         },
         0,
         {"NEW.TXT"}},
    };
    const std::string spec = "D:\\TOP\\MID\\SUB\\*.*";
    for (bool lower : {false, true}) {
        for (const Case& c : cases) {
            if (c.lower_only && !lower) continue;
            SCOPED_TRACE(std::string(c.what) + (lower ? ", lower case" : ""));
            fs::remove_all(root);
            tree t = lower ? tree{root / "top", "mid", "sub"} : tree{root / "TOP", "MID", "SUB"};
            file(t.top / t.mid / t.sub / "OLD.TXT", "old");
            file(root / "elsewhere" / "LINKED.TXT", "linked");
            dos_diskreset();
            for (int search = 0; search < 2; ++search) // listed, then from the listing kept
                EXPECT_EQ(names(list(spec, 0)), std::vector<std::string>{"OLD.TXT"});
            c.change(t);
            int error = -1;
            EXPECT_EQ(names(list(spec, 0, &error)), c.names);
            EXPECT_EQ(error, c.error);
        }
    }
}

// ".." carries the times of the directory above, reached through its parent's listing
// or through a link from elsewhere: the real one above, not where the way in came from.
TEST_F(PlatformDirWalk, TheWayUpHasTheTimesOfTheDirectoryAbove) {
    put("top/sub/A.TXT", "a");
    put("far/deep/B.TXT", "b");
    fs::create_symlink(root / "far" / "deep", root / "top" / "link");
    fs::create_symlink(root / "top" / "sub", root / "lnk");
    const time_t top_time = 981201600, far_time = 1118145600; // 2001 and 2005, noon UTC
    for (auto [dir, t] : {std::pair{root / "top", top_time}, std::pair{root / "far", far_time}}) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    auto packed = [](time_t t) {
        uint16_t date, time;
        dos_pack_time(t, &date, &time);
        return std::pair{date, time};
    };
    struct {
        const char* spec;
        time_t above;
    } cases[] = {
        {"D:\\TOP\\SUB\\*.*", top_time},
        {"D:\\TOP\\LINK\\*.*", far_time},
        {"D:\\LNK\\*.*", top_time},
    };
    for (int pass = 0; pass < 2; ++pass) { // listed, then the paths' listings kept
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.spec) + (pass ? ", listings kept" : ""));
            std::vector<dos_listing::found> got = list(c.spec, ATTR_DIRECTORY);
            ASSERT_GE(got.size(), 2u);
            EXPECT_EQ(got[1].name, "..");
            EXPECT_EQ(std::pair(got[1].date, got[1].time), packed(c.above));
        }
    }
}

// The directories kept open for a walk are all closed before the user is waited for,
// so that the disk can be unmounted; what was listed is still found, and a search under
// way goes on.
TEST_F(PlatformDirWalk, NoDirectoryStaysOpenWhileTheUserIsWaitedFor) {
    put("top/sub/A.TXT", "a");
    put("top/sub/B.TXT", "b");
    auto open_here = [this] {
        int n = 0;
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            fs::path to = fs::read_symlink(fd.path(), ec);
            if (!ec && to.string().rfind(root.string(), 0) == 0) ++n;
        }
        return n;
    };
    const std::vector<std::string> both = {"A.TXT", "B.TXT"};
    EXPECT_EQ(names(list("D:\\TOP\\SUB\\*.*", 0)), both);
    dos_dta dta;
    ASSERT_EQ(dos_findfirst("D:\\TOP\\SUB\\*.*", 0, &dta), 0);
    EXPECT_GT(open_here(), 0);
    drives_close_kept_dirs();
    EXPECT_EQ(open_here(), 0);
    ASSERT_EQ(dos_findnext(&dta), 0);
    EXPECT_STREQ(dta.name, "B.TXT");
    EXPECT_EQ(names(list("D:\\TOP\\SUB\\*.*", 0)), both);
    fs::remove(root / "top" / "sub" / "B.TXT");
    struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}}; // coarse clocks
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "top" / "sub").c_str(), later, 0), 0);
    EXPECT_EQ(names(list("D:\\TOP\\SUB\\*.*", 0)), std::vector<std::string>{"A.TXT"});
}

} // namespace
