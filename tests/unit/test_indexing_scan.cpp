// Directory scan of a disk: the whole-disk recording checked against what mtools and
// arc report about the same image, the listing mode, hidden and system entries, the
// file and subdirectory limits, low core and Ctrl-Break.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"

#include "image_fixture.h"

namespace {

const std::string& image_dir() {
    static image_fixture::image_set images(
        "disklore_scan_", "make_scan_images.sh",
        {"mkfs.fat", "mcopy", "mdir", "mattrib", "arc", "faketime"});
    return images.path;
}

using image_fixture::count_of;
using image_fixture::tool_output;

struct expected_entry {
    std::string name, ext;
    uint32_t size = 0;
    uint16_t date = 0;
    uint16_t hhmm = 0; // time without the seconds: hours * 64 + minutes
    bool member = false;
    bool id = false;
    std::string dir; // "" root, "\UTILS" ...; for members, the archive's directory
};

uint16_t dos_date(int y, int m, int d) {
    return static_cast<uint16_t>((y - 1980) * 512 + m * 32 + d);
}

// One directory as `mdir -/ -a` shows it, in directory order.
struct mdir_entry {
    std::string name, ext, key; // key: the path mattrib uses for it
    bool dir = false;
    uint32_t size = 0;
    uint16_t date = 0, hhmm = 0;
};

std::map<std::string, std::vector<mdir_entry>> parse_mdir(const std::string& text) {
    std::map<std::string, std::vector<mdir_entry>> dirs;
    std::istringstream in(text);
    std::string line, current;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("Directory for ::", 0) == 0) {
            current = line.substr(16); // "/" or "/UTILS/DEEP"
            if (current == "/") current.clear();
            dirs[current];
            inside = true;
            continue;
        }
        if (!inside || line.size() < 40 || line[0] == ' ') continue;
        mdir_entry e;
        auto trim = [](std::string s) {
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            return s;
        };
        e.name = trim(line.substr(0, 8));
        e.ext = trim(line.substr(9, 3));
        if (e.name == "." || e.name == "..") continue;
        std::istringstream rest(line.substr(12));
        std::string size, date, time, longname;
        rest >> size >> date >> time;
        std::getline(rest, longname);
        while (!longname.empty() && longname.front() == ' ')
            longname.erase(0, 1);
        longname = trim(longname);
        e.dir = size == "<DIR>";
        if (!e.dir) e.size = static_cast<uint32_t>(std::stoul(size));
        e.date = dos_date(std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2)),
                          std::stoi(date.substr(8, 2)));
        size_t colon = time.find(':');
        e.hhmm = static_cast<uint16_t>(std::stoi(time.substr(0, colon)) * 64 +
                                       std::stoi(time.substr(colon + 1)));
        std::string shown =
            longname.empty() ? e.name + (e.ext.empty() ? "" : "." + e.ext) : longname;
        e.key = current + "/" + shown;
        dirs[current].push_back(e);
    }
    return dirs;
}

// Paths (as mattrib writes them, without "::") that carry the hidden or system bit.
std::set<std::string> hidden_or_system(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("::");
        if (at == std::string::npos) continue;
        std::string flags = line.substr(0, at);
        if (flags.find('H') != std::string::npos || flags.find('S') != std::string::npos)
            out.insert(line.substr(at + 2));
    }
    return out;
}

// The members `arc v` lists for an archive file on the host.
std::vector<expected_entry> arc_members(const std::string& host_path) {
    static const std::map<std::string, int> months = {
        {"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4},  {"May", 5},  {"Jun", 6},
        {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}};
    std::vector<expected_entry> out;
    std::istringstream in(tool_output("arc v '" + host_path + "'"));
    std::string line;
    bool table = false;
    while (std::getline(in, line)) {
        if (line.rfind("====", 0) == 0) {
            table = true;
            continue;
        }
        if (!table || line.empty() || line[0] == ' ') continue;
        std::istringstream f(line);
        std::string name, length, stowage, sf, now, dd, mon, yy, time;
        if (!(f >> name >> length >> stowage >> sf >> now >> dd >> mon >> yy >> time)) continue;
        expected_entry e;
        size_t dot = name.find('.');
        e.name = name.substr(0, dot);
        e.ext = dot == std::string::npos ? "" : name.substr(dot + 1);
        e.size = static_cast<uint32_t>(std::stoul(length));
        int year = std::stoi(yy);
        e.date = dos_date(year >= 80 ? 1900 + year : 2000 + year, months.at(mon), std::stoi(dd));
        size_t colon = time.find(':');
        int hour = std::stoi(time.substr(0, colon)) % 12 + (time.back() == 'p' ? 12 : 0);
        e.hhmm = static_cast<uint16_t>(hour * 64 + std::stoi(time.substr(colon + 1, 2)));
        e.member = true;
        out.push_back(e);
    }
    return out;
}

// What recording the whole image must give, from the tools' view of it: the disk ID
// entry, then each directory's files (each archive followed by its members), then each
// subdirectory's ID entry and its tree, depth first in directory order.
struct expectation {
    std::vector<expected_entry> files;
    std::vector<std::string> subdirs; // in table order, from index 1
};

void expect_dir(const std::string& image,
                const std::map<std::string, std::vector<mdir_entry>>& dirs,
                const std::set<std::string>& skip, const std::string& dir, expectation& x) {
    std::string dos_dir = dir;
    for (char& c : dos_dir)
        if (c == '/') c = '\\';
    const auto& list = dirs.at(dir);
    for (const mdir_entry& e : list) {
        if (e.dir || skip.count(e.key)) continue;
        expected_entry f{e.name, e.ext, e.size, e.date, e.hhmm, false, false, dos_dir};
        x.files.push_back(f);
        if (e.ext == "ARC") {
            std::string host = image_dir() + "/member.arc";
            tool_output("mcopy -n -i '" + image + "' '::" + e.key + "' '" + host + "'");
            for (expected_entry m : arc_members(host)) {
                m.dir = dos_dir;
                x.files.push_back(m);
            }
        }
    }
    for (const mdir_entry& e : list) {
        if (!e.dir || skip.count(e.key)) continue;
        std::string sub = dir + "/" + e.name;
        std::string dos_sub = dos_dir + "\\" + e.name;
        x.subdirs.push_back(dos_sub);
        expected_entry id;
        id.ext = "ID";
        id.id = true;
        id.dir = dos_sub;
        x.files.push_back(id);
        expect_dir(image, dirs, skip, sub, x);
    }
}

expectation expect_image(const std::string& image) {
    auto dirs = parse_mdir(tool_output("mdir -/ -a -i '" + image + "' ::/"));
    auto skip = hidden_or_system(tool_output("mattrib -/ -i '" + image + "' ::/"));
    expectation x;
    expected_entry disk_id;
    disk_id.ext = "ID";
    disk_id.id = true;
    x.files.push_back(disk_id);
    expect_dir(image, dirs, skip, "", x);
    return x;
}

class IndexingScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (image_dir().empty()) GTEST_SKIP() << "mkfs.fat, mtools, arc or faketime missing";
        ASSERT_EQ(image_fixture::begin_scan(3000, 600, 10), 0);
        image = image_dir() + "/scan.img";
        setenv("DISKLORE_DRIVE_A", image.c_str(), 1);
        drives_reinit();
        platform_take_output();
    }
    void TearDown() override {
        image_fixture::end_scan();
        unsetenv("DISKLORE_DRIVE_A");
        drives_reinit();
    }

    // What the add-disks command does before the walk: disk nv, its ID entry, Root.
    void begin_disk() {
        nv = 0;
        file_entry id{};
        std::strcpy(id.ext, "ID");
        id.disk = nv;
        ASSERT_EQ(append_file(id), 0);
        current_subdir = 0;
    }

    std::string image;
};

TEST_F(IndexingScanTest, RecordsTheWholeDiskAsTheToolsSeeIt) {
    expectation x = expect_image(image);
    ASSERT_GT(x.files.size(), 15u) << "fixture parse failed";
    begin_disk();
    qelifl("A:\\", 0);
    std::string out = platform_take_output();

    ASSERT_EQ(ns, x.subdirs.size() + 1);
    EXPECT_STREQ(subdir_table[0].path, "Root");
    std::map<std::string, uint16_t> subdir_index = {{"", 0}};
    for (size_t s = 0; s < x.subdirs.size(); ++s) {
        EXPECT_EQ(subdir_table[s + 1].path, x.subdirs[s]) << s;
        EXPECT_EQ(subdir_table[s + 1].disk, 0);
        subdir_index[x.subdirs[s]] = static_cast<uint16_t>(s + 1);
    }

    ASSERT_EQ(nf, x.files.size()) << out;
    uint16_t last_archive = 0;
    for (size_t i = 0; i < nf; ++i) {
        const file_entry& f = file_table[i];
        const expected_entry& e = x.files[i];
        SCOPED_TRACE("entry " + std::to_string(i) + ": " + e.name + "." + e.ext);
        EXPECT_EQ(f.name, e.name);
        EXPECT_EQ(f.ext, e.ext);
        EXPECT_EQ(f.size, e.size);
        EXPECT_EQ(f.date, e.date);
        EXPECT_EQ(f.time >> 5, e.hhmm);
        EXPECT_EQ(f.comment, nullptr);
        EXPECT_EQ(f.category, nullptr);
        if (e.member) {
            EXPECT_EQ(f.disk, ARC_MEMBER);
            EXPECT_EQ(f.subdir, last_archive);
            EXPECT_EQ(file_table[f.subdir].subdir, subdir_index.at(e.dir));
        } else {
            EXPECT_EQ(f.disk, 0);
            EXPECT_EQ(f.subdir, subdir_index.at(e.dir));
            if (e.id) {
                EXPECT_EQ(f.time, 0);
            }
        }
        if (std::strcmp(f.ext, "ARC") == 0 && !e.member) last_archive = static_cast<uint16_t>(i);
    }

    // Seconds come from the directory entry too (mdir shows minutes only).
    for (size_t i = 0; i < nf; ++i) {
        if (std::strcmp(file_table[i].name, "README") == 0) {
            EXPECT_EQ(file_table[i].time, 13 * 2048 + 45 * 32 + 15);
        }
    }

    EXPECT_NE(out.find("No files found in A:\\ONLYDIRS\\*.*"), std::string::npos) << out;
    EXPECT_NE(out.find("No files found in A:\\EMPTYDIR\\*.*"), std::string::npos);
    EXPECT_EQ(out.find("No files found in A:\\UTILS"), std::string::npos);
    EXPECT_NE(out.find("A:\\NOTARC.ARC is not a SEA .ARC file"), std::string::npos);
    EXPECT_EQ(out.find("HIDDIR"), std::string::npos);
    EXPECT_EQ(out.find("SYSDIR"), std::string::npos);
    EXPECT_EQ(out.find("\a"), std::string::npos) << "no message may beep";
}

TEST_F(IndexingScanTest, HiddenSystemAndNonArcFilesAreHandledByName) {
    begin_disk();
    qelifl("A:\\", 0);
    std::set<std::string> names;
    int members = 0;
    for (uint32_t i = 0; i < nf; ++i) {
        names.insert(std::string(file_table[i].name) + "." + file_table[i].ext);
        if (file_table[i].disk & ARC_MEMBER) ++members;
    }
    for (const char* gone : {"HIDDEN.DAT", "IO.SYS"})
        EXPECT_FALSE(names.count(gone)) << gone;
    for (const char* kept : {"NOEXT.", "RO.TXT", "LONGFI~1.TXT", "COPY.ARX", "NOTARC.ARC",
                             "EMPTY.ARC", "GAMMA.", "ONE.TXT"})
        EXPECT_TRUE(names.count(kept)) << kept;
    EXPECT_EQ(members, 5); // TOOLS.ARC 3, UTILS\SUB.ARC 2; COPY.ARX is never opened
    // README.TXT of the hidden directory is not there: only the root's copy.
    int readmes = 0;
    for (uint32_t i = 0; i < nf; ++i)
        if (std::strcmp(file_table[i].name, "README") == 0) ++readmes;
    EXPECT_EQ(readmes, 1);
}

TEST_F(IndexingScanTest, ArcExtractionOffRecordsNoMembers) {
    config_info.arc_extract = 0;
    begin_disk();
    qelifl("A:\\", 0);
    std::string out = platform_take_output();
    bool tools = false;
    for (uint32_t i = 0; i < nf; ++i) {
        EXPECT_FALSE(file_table[i].disk & ARC_MEMBER) << i;
        if (std::strcmp(file_table[i].name, "TOOLS") == 0) tools = true;
    }
    EXPECT_TRUE(tools);
    EXPECT_EQ(out.find("is not a SEA"), std::string::npos);
}

TEST_F(IndexingScanTest, ListingShowsTheTreeAndRecordsNothing) {
    uint32_t before = nf, subdirs = ns;
    qelifl("A:\\", 1);
    std::string out = platform_take_output();
    EXPECT_EQ(nf, before);
    EXPECT_EQ(ns, subdirs);
    const char* in_order[] = {"A:\\*.*",
                              "  README.TXT",
                              "  NOEXT",
                              "  LONGFI~1.TXT",
                              "  TOOLS.ARC",
                              "A:\\UTILS\\*.*",
                              "  U1.TXT",
                              "A:\\UTILS\\DEEP\\*.*",
                              "  DEEPFILE.BIN",
                              "A:\\ONLYDIRS\\*.*",
                              "No files found in A:\\ONLYDIRS\\*.*",
                              "A:\\ONLYDIRS\\INNER\\*.*",
                              "  IN.TXT",
                              "No files found in A:\\EMPTYDIR\\*.*"};
    size_t at = 0;
    for (const char* text : in_order) {
        size_t next = out.find(text, at);
        ASSERT_NE(next, std::string::npos) << "missing or out of order: " << text << "\n" << out;
        at = next;
    }
    for (const char* hidden : {"HIDDEN.DAT", "IO.SYS", "HIDDIR", "SYSDIR", "ALPHA.TXT"})
        EXPECT_EQ(out.find(hidden), std::string::npos) << hidden;
}

TEST_F(IndexingScanTest, ListingPausesEveryScreenful) {
    config_info.screen_lines = 5;
    platform_feed_input(std::string(20, ' '));
    qelifl("A:\\", 1);
    std::string out = platform_take_output();
    // 20 counted lines: 6 headings, 12 names, 2 "No files found"; the first pause comes
    // at line 5, then every 4 lines, since the count restarts at 1.
    EXPECT_EQ(count_of(out, "--More--"), 4u) << out;
    EXPECT_EQ(listing_lines, 4);
}

// The file limit withdraws the newest entry and ends the directory; every level that
// still has subdirectories shows the message again and keeps that subdirectory without
// its ID entry. Whatever was recorded is a prefix of the unlimited recording.
TEST_F(IndexingScanTest, FileLimitStopsEachLevelAndKeepsAPrefix) {
    begin_disk();
    qelifl("A:\\", 0);
    std::vector<file_entry> full(file_table, file_table + nf);

    struct limit_case {
        uint32_t max_files;
        size_t messages;
        std::vector<std::string> dirs;
    };
    const limit_case cases[] = {
        // Root files fill up; UTILS is entered without ID entry and the root ends.
        {5, 2, {"\\UTILS"}},
        // Inside UTILS: DEEP loses its ID entry, then the root's next subdirectory.
        {18, 2, {"\\UTILS", "\\UTILS\\DEEP", "\\ONLYDIRS"}},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE("max_files " + std::to_string(c.max_files));
        release_tables();
        config_info.max_files = c.max_files;
        ASSERT_EQ(allocate_database(c.max_files, 600, 10), 0);
        platform_feed_input(std::string(10, ' '));
        platform_take_output();
        begin_disk();
        qelifl("A:\\", 0);
        std::string out = platform_take_output();
        char msg[40];
        std::snprintf(msg, sizeof msg, "Reached limit of %d files", c.max_files);
        EXPECT_EQ(count_of(out, msg), c.messages) << out;
        ASSERT_EQ(nf, c.max_files - 1);
        for (uint32_t i = 0; i < nf; ++i) {
            EXPECT_STREQ(file_table[i].name, full[i].name) << i;
            EXPECT_STREQ(file_table[i].ext, full[i].ext) << i;
            EXPECT_EQ(file_table[i].subdir, full[i].subdir) << i;
        }
        std::vector<std::string> dirs;
        for (uint32_t s = 1; s < ns; ++s)
            dirs.push_back(subdir_table[s].path);
        EXPECT_EQ(dirs, c.dirs);
    }
}

TEST_F(IndexingScanTest, SubdirectoryLimitEndsTheWalkOfEachLevel) {
    release_tables();
    config_info.max_subdirs = 3; // Root and one more
    ASSERT_EQ(allocate_database(3000, 3, 10), 0);
    platform_feed_input(std::string(5, ' '));
    begin_disk();
    qelifl("A:\\", 0);
    std::string out = platform_take_output();
    EXPECT_EQ(count_of(out, "Reached limit of 3 subdirectories"), 2u) << out;
    ASSERT_EQ(ns, 2);
    EXPECT_STREQ(subdir_table[1].path, "\\UTILS");
    // UTILS's own files are read before DEEP is refused; nothing after it.
    EXPECT_STREQ(file_table[nf - 1].name, "TWO");
    EXPECT_EQ(file_table[nf - 1].disk, ARC_MEMBER);
}

TEST_F(IndexingScanTest, BreakBeforeRecordingReadsNothing) {
    begin_disk();
    breakhit = 1;
    qelifl("A:\\", 0);
    std::string out = platform_take_output();
    EXPECT_EQ(nf, 1);
    EXPECT_EQ(ns, 1);
    EXPECT_EQ(count_of(out, "No files found in A:\\*.*"), 1u) << out;
}

// A ^C at the "--More--" pause of the first "No files found" line sets the break while
// recording: ONLYDIRS's own subdirectories are no longer read, but the walk goes on
// with the root's next subdirectory, entered with its ID entry and its own line.
TEST_F(IndexingScanTest, BreakWhileRecordingStillEntersTheRemainingSubdirectories) {
    config_info.screen_lines = 2;
    listing_lines = 1;
    platform_feed_input("\x03 ");
    begin_disk();
    qelifl("A:\\", 0);
    std::string out = platform_take_output();
    EXPECT_EQ(breakhit, 1);
    EXPECT_EQ(count_of(out, "--More--"), 2u) << out;
    std::vector<std::string> dirs;
    for (uint32_t s = 1; s < ns; ++s)
        dirs.push_back(subdir_table[s].path);
    EXPECT_EQ(dirs,
              (std::vector<std::string>{"\\UTILS", "\\UTILS\\DEEP", "\\ONLYDIRS", "\\EMPTYDIR"}));
    EXPECT_TRUE(is_id_entry(file_table[nf - 1]));
    EXPECT_EQ(file_table[nf - 1].subdir, ns - 1);
    size_t empty = out.find("No files found in A:\\EMPTYDIR\\*.*");
    EXPECT_NE(empty, std::string::npos) << out;
    EXPECT_GT(empty, out.find("No files found in A:\\ONLYDIRS\\*.*"));
}

void set_breakhit() {
    breakhit = 1;
}

// A Ctrl-C typed while the names go by is seen at the input-status check after the
// first name: the rest of the directory and every subdirectory are left out.
TEST_F(IndexingScanTest, BreakDuringListingStopsTheDescent) {
    dos_setbreakvec(set_breakhit);
    platform_feed_input("\x03");
    qelifl("A:\\", 1);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("  README.TXT"), std::string::npos) << out;
    EXPECT_EQ(out.find("NOEXT"), std::string::npos) << out;
    EXPECT_EQ(out.find("UTILS"), std::string::npos);
    EXPECT_EQ(out.find("No files found"), std::string::npos);
}

TEST_F(IndexingScanTest, LowCoreStopsTheDirectoryButKeepsTheEntry) {
    begin_disk();
    // After the walk's two buffers and the scan's result, just under 4096 bytes stay.
    core_set_budget(core_in_use() + 510 + 64 + 4000);
    platform_feed_input(std::string(40, ' '));
    qelifl("A:\\", 0);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("Almost out of memory, directory partially processed"), std::string::npos);
    EXPECT_STREQ(file_table[1].name, "README");
    // Only the first file of each directory read gets in.
    EXPECT_FALSE(std::strcmp(file_table[2].name, "NOEXT") == 0);
}

TEST_F(IndexingScanTest, OutOfCoreIsReportedByTheRoutineThatFailed) {
    struct oom_case {
        size_t spare;
        const char* messages[2];
    };
    const oom_case cases[] = {
        {100, {"Out of memory in routine qelifl", nullptr}},
        {520, {"Out of memory in FILEDIRX", "Out of memory in routine qelifl"}},
    };
    for (const oom_case& c : cases) {
        SCOPED_TRACE(c.spare);
        begin_disk();
        uint32_t before = nf;
        core_set_budget(core_in_use() + c.spare);
        platform_feed_input(std::string(4, ' '));
        qelifl("A:\\", 0);
        std::string out = platform_take_output();
        size_t at = 0;
        for (const char* m : c.messages) {
            if (m == nullptr) continue;
            size_t next = out.find(m, at);
            EXPECT_NE(next, std::string::npos) << m << "\n" << out;
            at = next == std::string::npos ? at : next;
        }
        EXPECT_EQ(nf, before);
        core_set_budget(CORE_DEFAULT_BUDGET);
        nf = 0;
    }
}

TEST_F(IndexingScanTest, FilesModeTellsFoundFromEmpty) {
    filedir_result* root = FILEDIRX("A:\\*.*", 0, 1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->found, 1);
    free_filedir(root);
    filedir_result* none = FILEDIRX("A:\\ONLYDIRS\\*.*", 0, 1);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->found, 0);
    free_filedir(none);
    filedir_result* dirs = FILEDIRX("A:\\*.*", 16, 0);
    ASSERT_NE(dirs, nullptr);
    std::vector<std::string> names;
    for (subdir_name* n = dirs->names; n; n = n->next)
        names.push_back(n->name);
    EXPECT_EQ(names, (std::vector<std::string>{"UTILS", "ONLYDIRS", "EMPTYDIR"}));
    free_filedir(dirs);
}

} // namespace
