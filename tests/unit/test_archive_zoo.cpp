// The ZOO reader against lsar's listing of archives written from the published layout,
// its damaged copies, and the scan of a directory drive holding them; and PAK and ARK
// archives (records after the end mark, header types 10 and 11) through the ARC reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/text.h"
#include "database/database.h"
#include "indexing/archives/archive.h"
#include "indexing/indexing.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"

#include "archive_fixture.h"
#include "image_fixture.h"

namespace {

namespace fs = std::filesystem;
using image_fixture::dos_date;
using image_fixture::dos_time;

// Checks the ZOO and ARC readers on a set of archives that a script builds once, on first use, and
// that the tests then share. Reader tests go through listing_of, which picks the reader by
// extension and returns its listing, to be compared with lsar's parsed output, with fixed
// expectations or with a prefix of the names read from GOOD.ZOO. Scan tests instead copy archives
// to a directory standing in for drive B, append an archive's entry to the global file table and
// let read_arc_members add the members behind it. An empty directory path means a tool is missing,
// and the fixture then skips the test.
const std::string& zoo_dir() {
    static image_fixture::image_set images("disklore_zoo_", "make_zoo_archives.sh",
                                           {"arc", "timeout", "lsar"});
    return images.path;
}

// A file that cannot be opened is recorded as a test failure and gives an untouched listing, so
// the caller's own checks still run.
archive_listing listing_of(const std::string& path, size_t max_members = 1000) {
    archive_listing l;
    archive_file a;
    a.f = std::fopen(path.c_str(), "rb");
    if (a.f == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return l;
    }
    a.size = fs::file_size(path);
    // The match is case-sensitive and on the last four characters: anything not ending in ".ZOO",
    // such as TYPES.PAK, goes to the ARC reader. A new ZOO fixture therefore needs the capital
    // extension.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ZOO") == 0)
        read_zoo_listing(a, max_members, l);
    else
        read_arc_listing(a, max_members, l);
    std::fclose(a.f);
    return l;
}

// A std::string must not be built from a null pointer, so a listing without a reason gives "".
// Tests can then compare and print the reason directly, but cannot tell null from an empty text.
std::string why_of(const archive_listing& l) {
    return l.why != nullptr ? l.why : "";
}

// One member as lsar -L shows it (deleted ones included).
struct peer_member {
    std::string name; // the name part
    uint32_t size = 0;
    uint16_t date = 0, time = 0;
    bool deleted = false;
    // The -1 stays when lsar prints no system for the member, and the attribute check then expects
    // the plain 20h.
    int system = -1, permissions = 0;
};

// Parses "  Key: value" lines. Each Name line opens a new member, and the keys after it fill that
// member until the next Name.
std::vector<peer_member> lsar_listing(const std::string& path) {
    std::vector<peer_member> out;
    std::istringstream in(image_fixture::tool_output("lsar -L '" + path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        // rfind with position 0 is a prefix test: only lines indented by two spaces and holding a
        // colon are fields. It also ensures that the colon is at index 2 or later, so colon - 2
        // below cannot wrap.
        if (line.rfind("  ", 0) != 0 || colon == std::string::npos) continue;
        std::string key = line.substr(2, colon - 2);
        // The line is split at its first colon only, so the colons within a time of day stay in
        // the value.
        std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
        if (key == "Name") {
            out.emplace_back();
            // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the
            // whole name.
            out.back().name = value.substr(value.find_last_of('/') + 1);
        }
        // Fields ahead of the first Name belong to no member, and back() on an empty vector would
        // be undefined.
        if (out.empty()) continue;
        peer_member& m = out.back();
        int y, mo, d, h, mi, s;
        if (key == "Size") m.size = static_cast<uint32_t>(std::stoul(value));
        if (key == "Last modified" &&
            std::sscanf(value.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
            // Packed as DOS does it, years from 1980 and seconds halved: 1991-05-17 13:45:30 gives
            // 11 << 9 | 5 << 5 | 17 = 16B1h and 13 << 11 | 45 << 5 | 15 = 6DAFh.
            m.date = static_cast<uint16_t>((y - 1980) << 9 | mo << 5 | d);
            m.time = static_cast<uint16_t>(h << 11 | mi << 5 | s / 2);
        }
        if (key == "ZooIsDeleted") m.deleted = value == "Yes";
        if (key == "ZooSystem") m.system = std::stoi(value);
        if (key == "ZooPermissions") m.permissions = std::stoi(value);
    }
    return out;
}

class ZooArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (zoo_dir().empty()) GTEST_SKIP() << "arc, timeout or lsar missing";
    }
    std::string path(const std::string& name) const { return zoo_dir() + "/" + name; }
};

TEST_F(ZooArchiveTest, MembersAsLsarListsThemLessTheDeleted) {
    for (const char* name : {"GOOD.ZOO", "OLD.ZOO"}) {
        SCOPED_TRACE(name);
        std::vector<peer_member> peer = lsar_listing(path(name));
        ASSERT_FALSE(peer.empty());
        archive_listing l = listing_of(path(name));
        EXPECT_EQ(l.status, ARCHIVE_OK) << why_of(l);
        EXPECT_STREQ(l.kind, "ZOO");
        size_t i = 0;
        for (const peer_member& p : peer) {
            // Skipped without advancing i, which counts the reader's members only. The check after
            // the loop then catches members the reader lists beyond the peer's.
            if (p.deleted) continue;
            ASSERT_LT(i, l.members.size()) << p.name;
            const archive_member& m = l.members[i++];
            EXPECT_EQ(m.name, p.name);
            EXPECT_FALSE(m.utf8);
            EXPECT_EQ(m.size, p.size) << p.name;
            EXPECT_EQ(m.date, p.date) << p.name;
            EXPECT_EQ(m.time, p.time) << p.name;
            // 27h keeps the archive, system, hidden and read-only bits. Permissions of any system
            // but 1 are not taken as DOS attributes, so 20h is expected there.
            EXPECT_EQ(m.attr, p.system == 1 ? (p.permissions & 0x27) : 0x20) << p.name;
        }
        EXPECT_EQ(i, l.members.size());
    }
    // What the peer's listing must have shown: the long name's last part, the deleted
    // member left out, the MS-DOS attributes.
    archive_listing l = listing_of(path("GOOD.ZOO"));
    EXPECT_EQ(names_of(l),
              (std::vector<std::string>{"README.TXT", "A Long File Name.text", "SYS.COM"}));
    ASSERT_EQ(l.members.size(), 3u);
    EXPECT_EQ(l.members[2].attr, 0x27);
    EXPECT_EQ(l.members[0].attr, 0x20);
}

TEST_F(ZooArchiveTest, StopsAtTheRoomGiven) {
    archive_listing l = listing_of(path("GOOD.ZOO"), 2);
    EXPECT_EQ(names_of(l), (std::vector<std::string>{"README.TXT", "A Long File Name.text"}));
    // Stopping at the limit is no damage: the status stays OK although a third member was left
    // unread.
    EXPECT_EQ(l.status, ARCHIVE_OK);
}

// GOOD.ZOO cut at every entry, inside each entry's fixed and variable parts and inside
// each member's data: the members whose entries were whole stay.
TEST_F(ZooArchiveTest, CutCopiesKeepTheWholeEntries) {
    struct entry_at {
        uint64_t at, size;
        bool deleted;
    };
    std::vector<entry_at> entries;
    std::istringstream in(image_fixture::slurp(path("dmg/entries.txt")));
    std::string word;
    entry_at e{};
    int deleted = 0;
    // Each line holds a word, the entry's offset, its size and a 0 or 1 for deleted. The search
    // below needs the offsets in ascending order.
    while (in >> word >> e.at >> e.size >> deleted) {
        e.deleted = deleted != 0;
        entries.push_back(e);
    }
    ASSERT_EQ(entries.size(), 5u); // four members and the end marker
    const std::vector<std::string> good = names_of(listing_of(path("GOOD.ZOO")));

    int cuts = 0;
    for (const fs::directory_entry& f : fs::directory_iterator(path("dmg"))) {
        const std::string file = f.path().filename().string();
        if (file.rfind("CUT", 0) != 0) continue;
        SCOPED_TRACE(file);
        ++cuts;
        // The cut's offset follows "CUT" in the file name; stoull stops at the first character
        // that is not a digit.
        const uint64_t cut = std::stoull(file.substr(3));
        // The entry the cut falls in or after, and what it leaves of it.
        size_t k = 0;
        // Ends with k at the last entry that starts at or before the cut. A cut exactly at an
        // entry's start belongs to that entry, not to the data before it.
        while (k + 1 < entries.size() && entries[k + 1].at <= cut)
            ++k;
        const entry_at& hit = entries[k];
        size_t kept = 0;
        for (size_t j = 0; j < k; ++j)
            kept += !entries[j].deleted;
        std::string why;
        // The order of these tests matters. With an entry at 100 of size 60 and the next at 200, a
        // cut at 100 leaves nothing of the entry, one at 130 cuts it short, and one from 160 to
        // 199 leaves it whole with data missing. The end marker is tested before the size rule,
        // since ten of its bytes are enough. A deleted member's data is not checked, so the error
        // comes from the next entry, which lies past the cut.
        if (cut == hit.at)
            why = "directory entry outside the file";
        else if (k + 1 == entries.size()) // the end marker: its first ten bytes will do
            why = cut - hit.at < 10 ? "directory entry cut short" : "";
        else if (cut < hit.at + hit.size)
            why = "directory entry cut short";
        else if (hit.deleted)
            why = "directory entry outside the file";
        else {
            why = "member data outside the file";
            ++kept;
        }
        archive_listing l = listing_of(f.path().string());
        EXPECT_EQ(l.status, why.empty() ? ARCHIVE_OK : ARCHIVE_DAMAGED);
        EXPECT_EQ(why_of(l), why);
        EXPECT_EQ(names_of(l), std::vector<std::string>(good.begin(), good.begin() + kept));
    }
    // Without this the test would pass with no cut copies in the directory.
    EXPECT_GT(cuts, 15);
}

TEST_F(ZooArchiveTest, BrokenChainsEndTheReading) {
    struct chain_case {
        const char* file;
        size_t kept;
        archive_status status;
        const char* why;
    };
    // The kept count is a prefix length of GOOD.ZOO's three listed names; a larger one would run
    // past the end of the vector.
    const chain_case cases[] = {
        {"BACK.ZOO", 2, ARCHIVE_DAMAGED, "directory chain loops"},
        {"SELF.ZOO", 1, ARCHIVE_DAMAGED, "directory chain loops"},
        {"OUTSIDE.ZOO", 1, ARCHIVE_DAMAGED, "directory entry outside the file"},
        {"FIRSTOUT.ZOO", 0, ARCHIVE_DAMAGED, "directory entry outside the file"},
        {"BADTAG.ZOO", 1, ARCHIVE_DAMAGED, "bad directory entry tag"},
        {"BADTYPE.ZOO", 1, ARCHIVE_DAMAGED, "unknown directory entry type"},
        // A variable part of 65535 bytes in a file of a few hundred.
        {"BIGVAR.ZOO", 0, ARCHIVE_DAMAGED, "directory entry cut short"},
        {"NOTZOO.ZOO", 0, ARCHIVE_NOT_FOUND, ""},
    };
    const std::vector<std::string> good = names_of(listing_of(path("GOOD.ZOO")));
    for (const chain_case& c : cases) {
        SCOPED_TRACE(c.file);
        archive_listing l = listing_of(path(std::string("dmg/") + c.file));
        EXPECT_EQ(l.status, c.status);
        EXPECT_EQ(why_of(l), c.why);
        EXPECT_EQ(names_of(l), std::vector<std::string>(good.begin(), good.begin() + c.kept));
    }
}

// Bytes that are no ZOO archive at all, whatever the name says.
TEST_F(ZooArchiveTest, NotAZooArchive) {
    const fs::path dir = fs::path(zoo_dir()) / "plain";
    fs::create_directories(dir);
    // An empty file, the bare tag, the opening text followed by zeros only, and the first 30 bytes
    // of a good archive. The zeros are added as a std::string because a literal would end at its
    // first NUL.
    const std::string texts[] = {"", "ZOO", "ZOO 2.10 Archive.\x1a" + std::string(30, '\0'),
                                 image_fixture::slurp(path("GOOD.ZOO")).substr(0, 30)};
    int n = 0;
    for (const std::string& t : texts) {
        SCOPED_TRACE(n);
        const std::string file = (dir / ("P" + std::to_string(n++) + ".ZOO")).string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read.
        std::ofstream(file, std::ios::binary) << t;
        archive_listing l = listing_of(file);
        EXPECT_EQ(l.status, ARCHIVE_NOT_FOUND);
        EXPECT_TRUE(l.members.empty());
    }
}

// PAK's records after the end mark are never read, and its crushed and distilled
// headers (types 10 and 11) are headers like any other; ARK the same.
TEST_F(ZooArchiveTest, PakAndArkThroughTheArcReader) {
    for (const char* name : {"TRAILER.PAK", "TYPES.PAK", "TYPES.ARK"}) {
        SCOPED_TRACE(name);
        archive_listing l = listing_of(path(name));
        EXPECT_EQ(l.status, ARCHIVE_OK) << why_of(l);
        ASSERT_EQ(l.members.size(), 2u);
        EXPECT_EQ(l.members[0].name, "ALPHA.TXT");
        EXPECT_EQ(l.members[0].size, 19u);
        EXPECT_EQ(l.members[0].date, dos_date(1990, 10, 10));
        EXPECT_EQ(l.members[0].time, dos_time(10, 10, 10));
        EXPECT_EQ(l.members[1].name, "BETA.DAT");
        EXPECT_EQ(l.members[1].size, 4u);
        EXPECT_EQ(l.members[1].date, dos_date(1991, 11, 11));
        EXPECT_EQ(l.members[1].time, dos_time(11, 11, 12));
    }
}

using scanned = expected_member;

class ZooScanTest : public ZooArchiveTest {
  protected:
    void SetUp() override {
        ZooArchiveTest::SetUp();
        // A skip in the base SetUp returns from that function only, so without this check the
        // setup would go on with an empty fixture path.
        if (IsSkipped()) return;
        ASSERT_EQ(image_fixture::begin_scan(100, 20, 10), 0);
        drive = fs::path(zoo_dir()) / ("drive" + std::to_string(getpid()));
        fs::create_directories(drive);
        setenv("DISKLORE_DRIVE_B", drive.c_str(), 1);
        // The drives are set up again after the variable changes, here and in TearDown. The output
        // taken next is dropped so that the first case compares only its own messages.
        drives_reinit();
        platform_take_output();
    }
    void TearDown() override {
        // An empty path means SetUp stopped before or at begin_scan, so there is no scan to end.
        if (!drive.empty()) {
            image_fixture::end_scan();
            unsetenv("DISKLORE_DRIVE_B");
            drives_reinit();
        }
    }
    fs::path drive;
};

TEST_F(ZooScanTest, MembersFollowTheirArchiveWithTheMessageOfItsStatus) {
    const scanned readme = {"README", "TXT", 12, dos_date(1991, 5, 17), dos_time(13, 45, 30)};
    const scanned alpha = {"ALPHA", "TXT", 19, dos_date(1990, 10, 10), dos_time(10, 10, 10)};
    const scanned beta = {"BETA", "DAT", 4, dos_date(1991, 11, 11), dos_time(11, 11, 12)};
    struct scan_case {
        const char* copy_of; // under the fixtures' directory
        const char* archive; // the name on the drive
        std::vector<scanned> members;
        std::vector<const char*> lines; // the lines shown, in order
    };
    // The long name shows how an alias is made: "A Long File Name.text" loses its spaces, is put
    // in capitals and cut to six letters plus "~1", with three letters of extension, giving
    // ALONGF~1.TEX.
    const scan_case cases[] = {
        {"GOOD.ZOO",
         "GOOD.ZOO",
         {readme,
          {"ALONGF~1", "TEX", 10, dos_date(2001, 9, 9), dos_time(1, 46, 40)},
          {"SYS", "COM", 3, dos_date(1999, 12, 31), dos_time(23, 59, 58)}},
         {}},
        {"dmg/SELF.ZOO",
         "SELF.ZOO",
         {readme},
         {"Damaged ZOO archive B:\\SELF.ZOO\r\n", "  (directory chain loops)\r\n"}},
        {"dmg/NOTZOO.ZOO", "NOTZOO.ZOO", {}, {"B:\\NOTZOO.ZOO is not a ZOO archive\r\n"}},
        {"TYPES.PAK", "TYPES.PAK", {alpha, beta}, {}},
        {"TRAILER.PAK", "TRAILER.PAK", {alpha, beta}, {}},
        {"TYPES.ARK", "TYPES.ARK", {alpha, beta}, {}},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.archive);
        fs::copy_file(path(c.copy_of), drive / c.archive, fs::copy_options::overwrite_existing);
        // Each case starts from an emptied database, then appends the disk's ID entry and the
        // archive's entry. The archive must come last, as its members are expected right behind
        // it.
        free_database();
        nv = 2;
        file_entry id{};
        std::strcpy(id.ext, "ID");
        id.disk = nv;
        ASSERT_EQ(append_file(id), 0);
        file_entry archive{};
        splitname(c.archive, archive.name, archive.ext);
        archive.disk = nv;
        ASSERT_EQ(append_file(archive), 0);
        // Taken before the members are read, because nf grows with each one appended.
        const uint32_t at = static_cast<uint32_t>(nf - 1);

        EXPECT_EQ(read_arc_members("B:\\*.*", c.archive), 0);
        std::string shown;
        for (const char* line : c.lines)
            shown += line;
        EXPECT_EQ(platform_take_output(), shown);
        // A fatal failure inside a helper returns from the helper only; this macro makes it end
        // the test as well.
        ASSERT_NO_FATAL_FAILURE(expect_members(at, c.members));
    }
}

} // namespace
