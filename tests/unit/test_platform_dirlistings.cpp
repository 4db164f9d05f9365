// Directory drives list each directory once and keep the listing: the short aliases
// come out as a search from ~1 for every name gives them, and a kept listing never
// shows a directory as it was before a disk reset, a label write, or a file that the
// program itself made, wrote, renamed or deleted.
#include "platform/drives/drives.h"
#include "platform/dos.h"
#include "platform/drives/media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "image_fixture.h"

namespace fs = std::filesystem;

namespace {

// ---- aliases ----------------------------------------------------------------------------

bool reference_short_char(uint8_t c) {
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// The aliases as they were first made: for every long name the ~n loop starts at 1.
std::vector<std::string> reference_short_names(const std::vector<std::string>& hosts) {
    std::vector<std::string> dos(hosts.size());
    std::unordered_set<std::string> taken;
    for (size_t i = 0; i < hosts.size(); ++i)
        if (dosfs::is_ascii(hosts[i]) && dosfs::valid_short(hosts[i]) &&
            dosfs::upper(hosts[i]) == hosts[i] && taken.insert(hosts[i]).second)
            dos[i] = hosts[i];
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (!dos[i].empty()) continue;
        std::string up = dosfs::to_cp437(hosts[i]);
        if (dosfs::valid_short(up) && taken.insert(up).second) dos[i] = up;
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (!dos[i].empty()) continue;
        std::string up = dosfs::to_cp437(hosts[i]);
        size_t lead = up.find_first_not_of(". ");
        up = lead == std::string::npos ? "" : up.substr(lead);
        size_t dot = up.rfind('.');
        std::string base, ext;
        for (size_t k = 0; k < std::min(dot, up.size()); ++k)
            if (up[k] != '.' && up[k] != ' ')
                base += reference_short_char(uint8_t(up[k])) ? up[k] : '_';
        if (dot != std::string::npos)
            for (size_t k = dot + 1; k < up.size() && ext.size() < 3; ++k)
                if (up[k] != ' ') ext += reference_short_char(uint8_t(up[k])) ? up[k] : '_';
        if (base.empty()) base.assign(1, '_');
        for (unsigned n = 1;; ++n) {
            std::string tail = "~" + std::to_string(n);
            std::string cand = base.substr(0, 8 - tail.size()) + tail;
            if (!ext.empty()) cand += "." + ext;
            if (taken.insert(cand).second) {
                dos[i] = cand;
                break;
            }
        }
    }
    return dos;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(PlatformDirAliases, TrickyNamesKeepTheirAliases) {
    std::vector<std::string> hosts;
    std::vector<std::string> want;
    auto add = [&](const std::string& host, const std::string& dos) {
        hosts.push_back(host);
        want.push_back(dos);
    };
    // Twelve names with one cut base: ~9 is followed by ~10 on a base one shorter.
    for (int i = 1; i <= 12; ++i)
        add("abcdefghij" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt",
            i <= 9 ? "ABCDEF~" + std::to_string(i) + ".TXT"
                   : "ABCDE~" + std::to_string(i) + ".TXT");
    add("README.TXT", "README.TXT");     // shown as it is
    add("readme.txt", "README~1.TXT");   // 8.3 once upper-cased, but that name is taken
    add("notes.txt", "NOTES.TXT");       // 8.3 once upper-cased
    add("longfi~1.txt", "LONGFI~1.TXT"); // keeps its name before any alias is made
    add("longfilename.txt", "LONGFI~2.TXT");
    add("caf\xc3\xa9.txt", "CAF\x90.TXT");            // UTF-8 to CP437, upper case
    add("na\xc3\xafve file.txt", "NAIVEF~1.TXT");     // ï has no capital: loses the accent
    add("\xe6\x97\xa5\xe6\x9c\xac.text", "__~1.TEX"); // no CP437 glyph: '_'
    add(".profile", "PROFIL~1");
    add("...", "_~1");
    add("a.b.c", "AB~1.C");
    add(" spaced name", "SPACED~1");
    add("x.html", "X~1.HTM");
    add("a+b c.text", "A_BC~1.TEX");
    // The same table in name order, as a directory lists it.
    std::vector<size_t> order(hosts.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hosts[a] < hosts[b]; });
    std::vector<std::string> in_order, want_in_order;
    for (size_t i : order) {
        in_order.push_back(hosts[i]);
        want_in_order.push_back(want[i]);
    }
    std::vector<std::string> got = dosfs::short_names(in_order);
    for (size_t i = 0; i < in_order.size(); ++i)
        EXPECT_EQ(got[i], want_in_order[i]) << in_order[i];
    EXPECT_EQ(got, reference_short_names(in_order));
}

// Many names over a few cut bases and extensions, with 8.3 names that collide with the
// aliases: every alias as the search from ~1 gives it.
TEST(PlatformDirAliases, CollidingNamesAsTheSearchFromOneGivesThem) {
    std::mt19937 rng(1989);
    const char* const stems[] = {"longname", "longnamf",           "lo",      "report of may ",
                                 "x",        "\xc3\xa9t\xc3\xa9 ", "..dots.."};
    const char* const exts[] = {".txt", ".TXT", ".text", "", ".a.b", ".doc"};
    std::vector<std::string> hosts;
    for (int i = 0; i < 1500; ++i) {
        std::string name = stems[rng() % std::size(stems)];
        if (rng() % 4 == 0)
            name = "LONGNA~" + std::to_string(rng() % 30); // an 8.3 name in an alias's place
        else
            name += std::to_string(rng() % 2000);
        name += exts[rng() % std::size(exts)];
        hosts.push_back(name);
    }
    hosts = sorted(hosts);
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    std::vector<std::string> got = dosfs::short_names(hosts);
    EXPECT_EQ(got, reference_short_names(hosts));
    std::unordered_set<std::string> unique(got.begin(), got.end());
    EXPECT_EQ(unique.size(), got.size());
}

// ---- kept listings ----------------------------------------------------------------------

struct found {
    std::string name;
    uint32_t size;
    bool operator==(const found&) const = default;
};

void PrintTo(const found& f, std::ostream* os) {
    *os << f.name << ":" << f.size;
}

std::vector<found> list(const char* spec) {
    std::vector<found> r;
    dos_dta dta;
    for (int rc = dos_findfirst(spec, 0, &dta); rc == 0; rc = dos_findnext(&dta))
        r.push_back({dta.name, dta.size});
    return r;
}

// The listings are checked against nothing but the events that drop them, so a listing
// kept too long shows.
class PlatformDirListings : public ::testing::Test {
  protected:
    fs::path root;
    void SetUp() override {
        root = fs::temp_directory_path() / ("disklore_listings_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "SUB");
        put("A.TXT", "a");
        put("SUB/long file name.txt", "long");
        setenv("DISKLORE_DRIVE_D", root.c_str(), 1);
        drives_reinit();
        drives_set_listing_check(false);
    }
    void TearDown() override {
        drives_set_listing_check(true);
        unsetenv("DISKLORE_DRIVE_D");
        unsetenv("DISKLORE_DRIVE_A");
        drives_reinit();
        fs::remove_all(root);
    }
    void put(const fs::path& rel, const std::string& text) {
        std::ofstream(root / rel, std::ios::binary) << text;
    }
};

TEST_F(PlatformDirListings, ADiskResetShowsWhatChangedOutside) {
    EXPECT_EQ(list("D:\\*.*"), (std::vector<found>{{"A.TXT", 1}}));
    put("A.TXT", "grown");
    put("B.TXT", "new");
    fs::remove(root / "SUB" / "long file name.txt");
    dos_diskreset();
    EXPECT_EQ(list("D:\\*.*"), (std::vector<found>{{"A.TXT", 5}, {"B.TXT", 3}}));
    EXPECT_EQ(list("D:\\SUB\\*.*"), (std::vector<found>{}));
}

// Every call of the program that makes, writes, renames or deletes a file shows in the
// next listing of its directory, and in the lookups of names there.
TEST_F(PlatformDirListings, WhatTheProgramWritesShowsAtOnce) {
    auto write = [](const char* path, const char* mode, const std::string& text) {
        FILE* f = dos_fopen(path, mode);
        ASSERT_NE(f, nullptr) << path;
        std::fputs(text.c_str(), f);
        std::fclose(f);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<found> root, sub;
    };
    const Case cases[] = {
        {"a report written to a new file",
         [&] { write("D:\\REPORT.TXT", "wt", "one\ntwo\n"); },
         {{"A.TXT", 1}, {"REPORT.TXT", 10}},
         {{"LONGFI~1.TXT", 4}}},
        {"a file written over",
         [&] { write("D:\\A.TXT", "wb", "longer now"); },
         {{"A.TXT", 10}},
         {{"LONGFI~1.TXT", 4}}},
        {"a file of a long name written over",
         [&] { write("D:\\SUB\\LONGFI~1.TXT", "wb", "x"); },
         {{"A.TXT", 1}},
         {{"LONGFI~1.TXT", 1}}},
        {"rename",
         [] { EXPECT_EQ(dos_rename("D:\\A.TXT", "D:\\SUB\\MOVED.TXT"), 0); },
         {},
         {{"LONGFI~1.TXT", 4}, {"MOVED.TXT", 1}}},
        {"delete", [] { EXPECT_EQ(dos_unlink("D:\\SUB\\LONGFI~1.TXT"), 0); }, {{"A.TXT", 1}}, {}},
        {"create new, then committed",
         [] {
             FILE* f = dos_create_new("D:\\SUB\\NEW.$$$");
             ASSERT_NE(f, nullptr);
             std::fputs("12345", f);
             EXPECT_EQ(dos_commit(f), 0);
             std::fclose(f);
         },
         {{"A.TXT", 1}},
         {{"LONGFI~1.TXT", 4}, {"NEW.$$$", 5}}},
        {"replace",
         [] { EXPECT_EQ(dos_replace("D:\\A.TXT", "D:\\SUB\\LONGFI~1.TXT"), 0); },
         {},
         {{"LONGFI~1.TXT", 1}}},
        {"second name",
         [] { EXPECT_EQ(dos_link("D:\\A.TXT", "D:\\SUB\\A.BAK"), 0); },
         {{"A.TXT", 1}},
         {{"A.BAK", 1}, {"LONGFI~1.TXT", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(root / "SUB");
        put("A.TXT", "a");
        put("SUB/long file name.txt", "long");
        dos_diskreset();
        // Both directories listed, and a name in the long-named directory looked up.
        EXPECT_EQ(list("D:\\*.*").size(), 1u);
        EXPECT_EQ(list("D:\\SUB\\*.*").size(), 1u);
        EXPECT_EQ(dos_exists("D:\\SUB\\long file name.txt"), 1);
        c.change();
        EXPECT_EQ(list("D:\\*.*"), c.root);
        EXPECT_EQ(list("D:\\SUB\\*.*"), c.sub);
    }
}

// A search under way goes on over what it found, whatever is written meanwhile; the
// next search sees the change.
TEST_F(PlatformDirListings, ASearchUnderWayKeepsWhatItFound) {
    put("B.TXT", "b");
    dos_dta dta;
    ASSERT_EQ(dos_findfirst("D:\\*.*", 0, &dta), 0);
    EXPECT_STREQ(dta.name, "A.TXT");
    ASSERT_EQ(dos_unlink("D:\\B.TXT"), 0);
    ASSERT_EQ(dos_findnext(&dta), 0);
    EXPECT_STREQ(dta.name, "B.TXT");
    EXPECT_EQ(dos_findnext(&dta), DOSERR_NO_MORE_FILES);
    EXPECT_EQ(list("D:\\*.*"), (std::vector<found>{{"A.TXT", 1}}));
}

// With the check on, a name made outside shows without a reset once the directory's
// times have moved on.
TEST_F(PlatformDirListings, TheDirectorysOwnTimesAreChecked) {
    drives_set_listing_check(true);
    EXPECT_EQ(list("D:\\*.*"), (std::vector<found>{{"A.TXT", 1}}));
    put("B.TXT", "bb");
    // Coarse file system clocks may give the new name the old time: make it differ.
    struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, root.c_str(), later, 0), 0);
    EXPECT_EQ(list("D:\\*.*"), (std::vector<found>{{"A.TXT", 1}, {"B.TXT", 2}}));
}

// A label written on a FAT image is what the next search of the label finds, beside the
// files listed before it.
TEST_F(PlatformDirListings, ALabelWriteShowsInTheNextSearch) {
    if (!image_fixture::have("mkfs.fat") || !image_fixture::have("mcopy"))
        GTEST_SKIP() << "mkfs.fat / mtools missing";
    fs::path img = root / "label.img";
    fs::path file = root / "FILE.TXT";
    put("FILE.TXT", "data");
    int status = -1;
    std::string log = image_fixture::shell_output(
        "mkfs.fat -C -n OLDLABEL '" + img.string() + "' 1440 && MTOOLS_SKIP_CHECK=1 mcopy -i '" +
            img.string() + "' '" + file.string() + "' ::/",
        &status);
    ASSERT_EQ(status, 0) << log;
    setenv("DISKLORE_DRIVE_A", img.c_str(), 1);
    drives_reinit();
    auto label = [] {
        dos_dta dta;
        return dos_findfirst("A:\\*.*", ATTR_LABEL, &dta) == 0 ? std::string(dta.name) : "";
    };
    EXPECT_EQ(label(), "OLDLABEL");
    EXPECT_EQ(list("A:\\*.*"), (std::vector<found>{{"FILE.TXT", 4}}));
    uint8_t buf[88] = {};
    uint8_t* x = buf + 44;
    x[0] = 0xFF;
    x[6] = ATTR_LABEL;
    x[7] = 1;
    std::memcpy(x + 8, "OLDLABEL   ", 11);
    std::memcpy(x + 24, "NEW LABEL  ", 11);
    dos_setdta(buf);
    ASSERT_EQ(dos_fcb_rename(x), 0);
    EXPECT_EQ(label(), "NEW LABE.L"); // the 11 bytes as a name, as DOS shows them
    EXPECT_EQ(list("A:\\*.*"), (std::vector<found>{{"FILE.TXT", 4}}));
}

} // namespace
