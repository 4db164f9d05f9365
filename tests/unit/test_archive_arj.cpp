// The ARJ reader against arj's own listings of the archives it made, its damaged
// copies, self-extractors and programs without an archive, and the members a scan
// appends after an ARJ archive on a directory drive.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "indexing/archives/archive.h"
#include "platform/drives/drives.h"

#include "image_fixture.h"

namespace {

const std::string& fixture_dir() {
    static image_fixture::image_set set("disklore_arj_", "make_arj_archives.sh",
                                        {"arj", "timeout"});
    return set.path;
}

// The directories the script stored: arj lists them like files.
const std::set<std::string> directories = {"SUB", "SUB/DEEPER", "EMPTY"};

struct listed {
    std::string name; // the name part
    uint32_t size;
    uint16_t date, time;
};

// The files in what "arj v" showed: each "NNN) path" line, then the revision, the host,
// the original and compressed sizes, the ratio and the date and time modified.
std::vector<listed> peer_listing(const std::string& lst) {
    std::vector<listed> out;
    std::istringstream in(image_fixture::slurp(lst));
    std::string line, path;
    while (std::getline(in, line)) {
        if (line.size() > 5 && line.compare(3, 2, ") ") == 0 &&
            line.find_first_not_of("0123456789") == 3) {
            path = line.substr(5);
            continue;
        }
        unsigned size = 0;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        if (path.empty() || std::sscanf(line.c_str(), " %*d %*s %u %*u %*s %d-%d-%d %d:%d:%d",
                                        &size, &y, &mo, &d, &h, &mi, &s) != 7)
            continue;
        if (directories.count(path) == 0) {
            y += y < 80 ? 2000 : 1900;
            const size_t slash = path.find_last_of('/');
            out.push_back({slash == std::string::npos ? path : path.substr(slash + 1), size,
                           uint16_t((y - 1980) << 9 | mo << 5 | d),
                           uint16_t(h << 11 | mi << 5 | s / 2)});
        }
        path.clear();
    }
    return out;
}

archive_listing read_file(const std::string& path, bool sfx, size_t max_members = 1000) {
    archive_listing l;
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr) return l;
    archive_file a;
    a.f = f;
    a.size = std::filesystem::file_size(path);
    read_arj_listing(a, max_members, sfx, l);
    std::fclose(f);
    return l;
}

std::vector<std::string> names_of(const archive_listing& l) {
    std::vector<std::string> n;
    for (const archive_member& m : l.members)
        n.push_back(m.name);
    return n;
}

class ArjReader : public ::testing::Test {
  protected:
    void SetUp() override {
        if (fixture_dir().empty()) GTEST_SKIP() << "arj missing";
        // The archives and their listings were made in UTC; Unix times read the same.
        const char* tz = std::getenv("TZ");
        saved_tz = tz ? tz : "";
        had_tz = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string at(const char* name) const { return fixture_dir() + "/" + name; }

    std::string saved_tz;
    bool had_tz = false;
};

TEST_F(ArjReader, MembersAsArjListsThem) {
    struct peer_case {
        const char* archive;
        const char* listing;
        bool sfx;
        size_t files;
    };
    const peer_case cases[] = {
        {"DOS.ARJ", "DOS.lst", false, 4},
        {"UNIX.ARJ", "UNIX.lst", false, 5},
        {"ENC.ARJ", "ENC.lst", false, 2}, // garbled members are members
        // Each volume holds its own part: BIG.BIN in all four, at its part's size.
        {"VOL.ARJ", "VOL.lst", false, 2},
        {"VOL.A01", "VOL.A01.lst", false, 1},
        {"VOL.A02", "VOL.A02.lst", false, 1},
        {"VOL.A03", "VOL.A03.lst", false, 2},
        // The same archive behind a program.
        {"STUB.EXE", "DOS.lst", true, 4},
    };
    for (const peer_case& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::vector<listed> peer = peer_listing(at(c.listing));
        ASSERT_EQ(peer.size(), c.files);
        const archive_listing l = read_file(at(c.archive), c.sfx);
        EXPECT_EQ(l.status, ARCHIVE_OK) << (l.why ? l.why : "");
        EXPECT_STREQ(l.kind, "ARJ");
        ASSERT_EQ(l.members.size(), peer.size());
        for (size_t i = 0; i < peer.size(); ++i) {
            const archive_member& m = l.members[i];
            EXPECT_EQ(m.name, peer[i].name) << i;
            EXPECT_FALSE(m.utf8) << i;
            EXPECT_EQ(m.size, peer[i].size) << i;
            EXPECT_EQ(m.date, peer[i].date) << i;
            EXPECT_EQ(m.time, peer[i].time) << i;
        }
    }
}

// arj shows no attributes for an archive made on DOS: these are what it stored from the
// files' modes. An archive made elsewhere gives archive files.
TEST_F(ArjReader, AttributesOnlyFromDos) {
    const archive_listing dos = read_file(at("DOS.ARJ"), false);
    ASSERT_EQ(names_of(dos),
              (std::vector<std::string>{"DEEPER.TXT", "DEEP.BIN", "RO.TXT", "README.TXT"}));
    EXPECT_EQ(dos.members[2].attr, 0x21);
    EXPECT_EQ(dos.members[3].attr, 0x20);
    const archive_listing made_here = read_file(at("UNIX.ARJ"), false);
    ASSERT_EQ(made_here.members.size(), 5u);
    EXPECT_EQ(made_here.members[2].name, "RO.TXT");
    for (const archive_member& m : made_here.members)
        EXPECT_EQ(m.attr, 0x20) << m.name;
}

TEST_F(ArjReader, ProgramsCarryAnArchiveOrNothing) {
    struct sfx_case {
        const char* file;
        bool sfx;
        std::vector<std::string> names;
        archive_status status;
    };
    const sfx_case cases[] = {
        {"SFX.EXE", true, {"README.TXT"}, ARCHIVE_OK},
        {"STUB.EXE", false, {}, ARCHIVE_NOT_FOUND}, // named .ARJ, it must start with one
        {"PLAIN.EXE", true, {}, ARCHIVE_NOT_FOUND},
        {"FAR.EXE", true, {}, ARCHIVE_NOT_FOUND},
        {"PLAIN.COM", true, {}, ARCHIVE_NOT_FOUND},
        {"NOTARJ.ARJ", false, {}, ARCHIVE_NOT_FOUND},
        {"DOS.ARJ", true, {"DEEPER.TXT", "DEEP.BIN", "RO.TXT", "README.TXT"}, ARCHIVE_OK},
    };
    for (const sfx_case& c : cases) {
        SCOPED_TRACE(c.file);
        const archive_listing l = read_file(at(c.file), c.sfx);
        EXPECT_EQ(l.status, c.status);
        EXPECT_EQ(names_of(l), c.names);
    }
    const archive_listing sfx = read_file(at("SFX.EXE"), true);
    ASSERT_EQ(sfx.members.size(), 1u);
    EXPECT_EQ(sfx.members[0].size, 14u);
    EXPECT_EQ(sfx.members[0].date, (1991 - 1980) << 9 | 5 << 5 | 17);
    EXPECT_EQ(sfx.members[0].time, 13 << 11 | 45 << 5 | 15);
}

// Every damaged copy the script made: the members before the damage stay, with why.
TEST_F(ArjReader, DamagedCopiesKeepWhatCameBefore) {
    const std::vector<std::string> all = names_of(read_file(at("DOS.ARJ"), false));
    ASSERT_EQ(all.size(), 4u);
    std::istringstream in(image_fixture::slurp(at("damaged.txt")));
    std::string line;
    int copies = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, why;
        size_t kept = 0;
        fields >> file >> kept;
        std::getline(fields >> std::ws, why);
        SCOPED_TRACE(file);
        const archive_listing l = read_file(at(file.c_str()), false);
        EXPECT_EQ(l.status, ARCHIVE_DAMAGED);
        EXPECT_STREQ(l.why ? l.why : "", why.c_str());
        EXPECT_EQ(names_of(l), std::vector<std::string>(all.begin(), all.begin() + kept));
        ++copies;
    }
    EXPECT_GT(copies, 0);
}

// Sizes are never trusted past the file and a header never read past 2600 bytes, so
// hand-made headers with the wildest fields end in damage, not in a long read.
TEST_F(ArjReader, HandMadeHeaders) {
    auto header = [](uint8_t type, uint32_t packed, const std::string& name) {
        std::string b(30, '\0');
        b[0] = 30;
        b[6] = static_cast<char>(type);
        for (int k = 0; k < 4; ++k)
            b[12 + k] = static_cast<char>(packed >> 8 * k);
        b += name + '\0' + '\0';
        const uint32_t crc = archive_crc32(reinterpret_cast<const uint8_t*>(b.data()), b.size());
        std::string h = "\x60\xea";
        h += static_cast<char>(b.size() & 0xFF);
        h += static_cast<char>(b.size() >> 8);
        h += b;
        for (int k = 0; k < 4; ++k)
            h += static_cast<char>(crc >> 8 * k);
        return h + std::string(2, '\0');
    };
    const std::string main = header(2, 0, "X.ARJ");
    const std::string end("\x60\xea\0\0", 4);
    struct hand_case {
        const char* what;
        std::string bytes;
        std::vector<std::string> names;
        archive_status status;
    };
    const hand_case cases[] = {
        {"empty", main + end, {}, ARCHIVE_OK},
        {"a name that is only a folder",
         main + header(0, 1, "DIR/") + "x" + header(0, 1, "A\\B.C") + "y" + end,
         {"B.C"},
         ARCHIVE_OK},
        {"labels and unknown types",
         main + header(4, 0, "LABEL") + header(9, 0, "ODD") + end,
         {},
         ARCHIVE_OK},
        {"four gigabytes of data",
         main + header(0, 0xFFFFFFFF, "BIG") + end,
         {"BIG"},
         ARCHIVE_DAMAGED},
        {"only the id", "\x60\xea", {}, ARCHIVE_DAMAGED},
        {"only a header size of 0", end, {}, ARCHIVE_DAMAGED},
        {"one byte", "\x60", {}, ARCHIVE_NOT_FOUND},
    };
    const std::string path = (std::filesystem::path(fixture_dir()) / "hand.arj").string();
    for (const hand_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::binary) << c.bytes;
        const archive_listing l = read_file(path, false);
        EXPECT_EQ(l.status, c.status);
        EXPECT_EQ(names_of(l), c.names);
    }
    std::filesystem::remove(path);
}

TEST_F(ArjReader, StopsAtTheRoomGiven) {
    const archive_listing l = read_file(at("DOS.ARJ"), false, 2);
    EXPECT_EQ(l.status, ARCHIVE_OK);
    EXPECT_EQ(names_of(l), (std::vector<std::string>{"DEEPER.TXT", "DEEP.BIN"}));
}

// Through the scan's own routine on a directory drive: the entries after the archive,
// their 8.3 names, and the messages.
class ArjScan : public ArjReader {
  protected:
    void SetUp() override {
        ArjReader::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(image_fixture::begin_scan(100, 20, 10), 0);
        setenv("DISKLORE_DRIVE_B", fixture_dir().c_str(), 1);
        drives_reinit();
        platform_take_output();
    }
    void TearDown() override {
        if (!fixture_dir().empty()) {
            image_fixture::end_scan();
            unsetenv("DISKLORE_DRIVE_B");
            drives_reinit();
        }
        ArjReader::TearDown();
    }
    uint16_t begin_archive(const char* name) {
        nf = 0;
        nv = 1;
        const uint16_t archive = image_fixture::begin_archive(name, 0);
        EXPECT_NE(archive, 0);
        return archive;
    }
};

TEST_F(ArjScan, MembersFollowTheirArchive) {
    struct scan_case {
        const char* archive;
        std::vector<std::string> entries; // NAME.EXT
        const char* message;              // the lines shown, or "" for none
    };
    const scan_case cases[] = {
        {"UNIX.ARJ", {"DEEPER.TXT", "DEEP.BIN", "RO.TXT", "README.TXT", "ALONGF~1.TEX"}, ""},
        {"BADCRC.ARJ",
         {"DEEPER.TXT"},
         "Damaged ARJ archive B:\\BADCRC.ARJ\r\n  (header CRC error)\r\n"},
        {"NOTARJ.ARJ", {}, "B:\\NOTARJ.ARJ is not an ARJ archive\r\n"},
        {"STUB.EXE", {"DEEPER.TXT", "DEEP.BIN", "RO.TXT", "README.TXT"}, ""},
        {"PLAIN.EXE", {}, ""},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.archive);
        const uint16_t archive = begin_archive(c.archive);
        EXPECT_EQ(read_arc_members("B:\\*.*", c.archive), 0);
        const std::string out = platform_take_output();
        std::vector<std::string> entries;
        for (uint32_t i = archive + 1; i < nf; ++i) {
            const file_entry& f = file_table[i];
            entries.push_back(std::string(f.name) + "." + f.ext);
            EXPECT_EQ(f.disk, 1 | ARC_MEMBER);
            EXPECT_EQ(f.subdir, archive);
        }
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(out, c.message);
    }
    // The long name's entry keeps what the archive says of it.
    begin_archive("UNIX.ARJ");
    ASSERT_EQ(read_arc_members("B:\\*.*", "UNIX.ARJ"), 0);
    ASSERT_EQ(nf, 7);
    EXPECT_EQ(file_table[6].size, 4u);
    EXPECT_EQ(file_table[6].date, (1995 - 1980) << 9 | 8 << 5 | 24);
    EXPECT_EQ(file_table[6].time, 12 << 11);
}

} // namespace
