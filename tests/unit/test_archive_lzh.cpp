// The LZH reader on archives built by make_lzh.py, against the listings of lha (lhasa)
// and lsar (unar); damaged copies; self-extractors; and the members a scan appends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "console/text.h"
#include "database/database.h"
#include "indexing/archives/archive.h"
#include "indexing/indexing.h"
#include "platform/drives/drives.h"

#include "image_fixture.h"

namespace {

using image_fixture::pipe_output;

const std::string& lzh_dir() {
    static image_fixture::image_set set("disklore_lzh_", "make_lzh_set.sh", {"lha", "lsar"});
    return set.path;
}

// The reader on one file of the set.
archive_listing read_file(const std::string& name, bool sfx = false, size_t max = 1000) {
    archive_listing l;
    const std::string path = lzh_dir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr) return l;
    std::fseek(f, 0, SEEK_END);
    archive_file a{f, static_cast<uint64_t>(std::ftell(f))};
    read_lzh_listing(a, max, sfx, l);
    std::fclose(f);
    return l;
}

struct peer_member {
    std::string name; // the whole stored path as the peer shows it
    uint32_t size = 0;
    std::string when; // YYYY-MM-DD HH:MM:SS (lsar) or empty (lha)
};

// lsar's JSON listing of the files (not directories), in archive order.
std::vector<peer_member> lsar_listing(const std::string& path) {
    const std::string out = pipe_output(
        "TZ=UTC lsar -j '" + path + "' | /usr/bin/python3 -c '" +
        "import json,sys\n"
        "for e in json.load(sys.stdin)[\"lsarContents\"]:\n"
        "    if not e.get(\"XADIsDirectory\"):\n"
        "        print(e[\"XADFileName\"], e[\"XADFileSize\"], e[\"XADLastModificationDate\"][:19],"
        " sep=\"\\t\")'");
    std::vector<peer_member> got;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        peer_member m;
        std::istringstream fields(line);
        std::string size;
        std::getline(fields, m.name, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, m.when, '\t');
        m.size = static_cast<uint32_t>(std::stoul(size));
        got.push_back(m);
    }
    return got;
}

// lha's listing of the files (not directories): names and sizes.
std::vector<peer_member> lha_listing(const std::string& path) {
    const std::string out = pipe_output("TZ=UTC lha v '" + path + "'");
    std::vector<peer_member> got;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '[') continue; // the OS column opens a member's line
        std::istringstream fields(line.substr(line.find(']') + 1));
        std::string packed, size, ratio, method, crc, month, day, year;
        fields >> packed >> size >> ratio >> method >> crc >> month >> day >> year;
        if (method == "-lhd-") continue;
        peer_member m;
        std::getline(fields >> std::ws, m.name);
        m.size = static_cast<uint32_t>(std::stoul(size));
        got.push_back(m);
    }
    return got;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string dos_when(uint16_t date, uint16_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9),
                  date >> 5 & 15, date & 31, time >> 11, time >> 5 & 63, (time & 31) * 2);
    return text;
}

class ArchiveLzh : public ::testing::Test {
  protected:
    void SetUp() override {
        if (lzh_dir().empty()) GTEST_SKIP() << "lha or lsar missing";
        const char* tz = std::getenv("TZ");
        saved_tz = tz != nullptr ? tz : "";
        had_tz = tz != nullptr;
        set_tz("UTC");
    }
    void TearDown() override {
        if (scanning) {
            unsetenv("DISKLORE_DRIVE_B");
            drives_reinit();
            image_fixture::end_scan();
        }
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void set_tz(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    std::string saved_tz;
    bool had_tz = false;
    bool scanning = false;
};

// Names, sizes, dates and times as both peers list them; attributes as the archives
// store them (lsar shows the base header's byte only, which levels 1 and 2 leave at
// 20h).
TEST_F(ArchiveLzh, ListingsAgreeWithThePeers) {
    struct lzh_case {
        const char* file;
        bool sfx;
        std::vector<uint8_t> attrs;
    };
    const lzh_case cases[] = {
        {"LEVEL0.LZH", false, {0x20, 0x21, 0x27, 0x20}},
        // UNIX.C carries an MS-DOS attribute header, but was made on Unix.
        {"LEVEL1.LZH", false, {0x21, 0x20, 0x20, 0x20}},
        {"LEVEL2.LZH", false, {0x20, 0x20, 0x20, 0x21}},
        {"SFX.EXE", true, {0x21, 0x20}},
    };
    for (const lzh_case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = lzh_dir() + "/" + c.file;
        const archive_listing l = read_file(c.file, c.sfx);
        EXPECT_EQ(l.status, ARCHIVE_OK);
        EXPECT_STREQ(l.kind, "LZH");
        ASSERT_EQ(l.members.size(), c.attrs.size());
        const std::vector<peer_member> lha = lha_listing(path);
        ASSERT_EQ(lha.size(), l.members.size());
        // lsar knows no self-extractor but its own.
        const std::vector<peer_member> lsar = c.sfx ? lha : lsar_listing(path);
        ASSERT_EQ(lsar.size(), l.members.size());
        for (size_t i = 0; i < l.members.size(); ++i) {
            const archive_member& m = l.members[i];
            SCOPED_TRACE(m.name);
            EXPECT_FALSE(m.utf8);
            EXPECT_EQ(m.attr, c.attrs[i]);
            // lha lowers DOS names and shows FFh as '?': the name part ends its path.
            const std::string lha_name = lower(lha[i].name);
            ASSERT_GE(lha_name.size(), m.name.size());
            EXPECT_EQ(lha_name.substr(lha_name.size() - m.name.size()), lower(m.name));
            EXPECT_EQ(lha[i].size, m.size);
            if (c.sfx) continue;
            const std::string& full = lsar[i].name;
            EXPECT_EQ(full.substr(full.rfind('/') + 1), m.name);
            EXPECT_EQ(lsar[i].size, m.size);
            EXPECT_EQ(lsar[i].when, dos_when(m.date, m.time));
        }
    }
}

// Level 2 keeps the Unix time: the member gets the local time it stands for, while the
// DOS times of levels 0 and 1 stay as stored.
TEST_F(ArchiveLzh, Level2TimesAreLocal) {
    set_tz("EST5");
    const archive_listing l2 = read_file("LEVEL2.LZH");
    ASSERT_FALSE(l2.members.empty());
    EXPECT_EQ(dos_when(l2.members[0].date, l2.members[0].time), "2004-07-08 04:10:12");
    const archive_listing l0 = read_file("LEVEL0.LZH");
    ASSERT_FALSE(l0.members.empty());
    EXPECT_EQ(dos_when(l0.members[0].date, l0.members[0].time), "1991-05-17 12:34:56");
}

TEST_F(ArchiveLzh, DamageKeepsTheMembersBeforeIt) {
    struct damage_case {
        std::string file;
        archive_status status;
        std::vector<std::string> kept;
        const char* why;
    };
    std::vector<damage_case> cases = {
        {"BADSUM.LZH", ARCHIVE_DAMAGED, {"README.TXT"}, "header checksum wrong"},
        {"BADCRC.LZH", ARCHIVE_DAMAGED, {"readme.txt"}, "header CRC wrong"},
        // The header was sound: its member is known though its data is not all there.
        {"PASTEND.LZH",
         ARCHIVE_DAMAGED,
         {"FIRST.TXT", "INNER.COM"},
         "compressed size past the end of the file"},
        {"EXTLOOP1.LZH",
         ARCHIVE_DAMAGED,
         {"FIRST.TXT", "INNER.COM"},
         "an extended header too short to end"},
        {"EXTLOOP2.LZH", ARCHIVE_DAMAGED, {"readme.txt"}, "an extended header too short to end"},
        {"EXTPAST2.LZH", ARCHIVE_DAMAGED, {}, "extended header past its header"},
        {"EXTMANY.LZH", ARCHIVE_DAMAGED, {"FIRST.TXT"}, "too many extended headers"},
        {"LEVEL3.LZH", ARCHIVE_DAMAGED, {"README.TXT"}, "a header of an unknown level"},
        {"NOTLZH.LZH", ARCHIVE_NOT_FOUND, {}, nullptr},
    };
    // Every header cut inside, and cut at its start (the end mark lost with it); an
    // archive cut before its first header is no archive.
    const std::vector<std::vector<std::string>> members = {
        {"README.TXT", "GUIDE.DOC", "HIDDEN.SYS", "EMPTY.DAT"},
        {"FIRST.TXT", "", "INNER.COM", "A very long file name for level one.text", "UNIX.C"},
        {"readme.txt", "", "inner file.txt", "Another long name for level two.document",
         "DOSFILE.BAT"},
    };
    for (size_t level = 0; level < members.size(); ++level) {
        std::vector<std::string> kept;
        for (size_t k = 0; k < members[level].size(); ++k) {
            const std::string stem = "CUT" + std::to_string(level) + "_" + std::to_string(k);
            cases.push_back({stem + "_IN.LZH", ARCHIVE_DAMAGED, kept, "header cut short"});
            if (k == 0)
                cases.push_back({stem + "_AT.LZH", ARCHIVE_NOT_FOUND, kept, nullptr});
            else
                cases.push_back({stem + "_AT.LZH", ARCHIVE_DAMAGED, kept, "no end mark"});
            if (!members[level][k].empty()) kept.push_back(members[level][k]);
        }
    }
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.file);
        const archive_listing l = read_file(c.file);
        EXPECT_EQ(l.status, c.status);
        if (c.why == nullptr)
            EXPECT_EQ(l.why, nullptr);
        else
            EXPECT_STREQ(l.why, c.why);
        std::vector<std::string> names;
        for (const archive_member& m : l.members)
            names.push_back(m.name);
        EXPECT_EQ(names, c.kept);
    }
}

TEST_F(ArchiveLzh, SelfExtractorsAndOrdinaryPrograms) {
    // Bytes in the program that name a method but make no sound header are passed over.
    archive_listing l = read_file("SFXFAKE.EXE", true);
    EXPECT_EQ(l.status, ARCHIVE_OK);
    ASSERT_EQ(l.members.size(), 2u);
    EXPECT_EQ(l.members[0].name, "FIRST.TXT");
    EXPECT_EQ(l.members[1].name, "README.TXT");
    for (const char* plain : {"PLAIN.EXE", "NOTLZH.LZH"}) {
        SCOPED_TRACE(plain);
        l = read_file(plain, true);
        EXPECT_EQ(l.status, ARCHIVE_NOT_FOUND);
        EXPECT_TRUE(l.members.empty());
    }
    // Read as an archive by its name, a self-extractor does not begin with a header.
    EXPECT_EQ(read_file("SFX.EXE", false).status, ARCHIVE_NOT_FOUND);
}

TEST_F(ArchiveLzh, StopsAtTheRoomGiven) {
    const archive_listing l = read_file("LEVEL2.LZH", false, 2);
    EXPECT_EQ(l.status, ARCHIVE_OK);
    ASSERT_EQ(l.members.size(), 2u);
    EXPECT_EQ(l.members[1].name, "inner file.txt");
}

// The members a scan appends after their archive on a directory drive, with their 8.3
// names, and the messages of a damaged archive and of a file that is none.
TEST_F(ArchiveLzh, ScanAppendsTheMembers) {
    scanning = true;
    ASSERT_EQ(image_fixture::begin_scan(100, 20, 10), 0);
    setenv("DISKLORE_DRIVE_B", lzh_dir().c_str(), 1);
    drives_reinit();
    struct scan_case {
        const char* file;
        std::vector<const char*> names; // NAME.EXT
        const char* message;            // what is shown, or "" for nothing
    };
    const scan_case cases[] = {
        {"LEVEL2.LZH", {"README.TXT", "INNERF~1.TXT", "ANOTHE~1.DOC", "DOSFILE.BAT"}, ""},
        {"SFX.EXE", {"FIRST.TXT", "README.TXT"}, ""},
        {"PLAIN.EXE", {}, ""},
        {"BADCRC.LZH",
         {"README.TXT"},
         "Damaged LZH archive B:\\BADCRC.LZH\r\n  (header CRC wrong)\r\n"},
        {"NOTLZH.LZH", {}, "B:\\NOTLZH.LZH is not an LZH archive\r\n"},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.file);
        nf = 0;
        nv = 1;
        file_entry id{};
        std::strcpy(id.ext, "ID");
        id.disk = nv;
        ASSERT_EQ(append_file(id), 0);
        file_entry archive{};
        splitname(c.file, archive.name, archive.ext);
        archive.disk = nv;
        ASSERT_EQ(append_file(archive), 0);
        const uint32_t at = static_cast<uint32_t>(nf - 1);
        platform_take_output();
        EXPECT_EQ(read_arc_members("B:\\*.*", c.file), 0);
        EXPECT_EQ(platform_take_output(), c.message);
        ASSERT_EQ(nf, at + 1 + c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) {
            const file_entry& e = file_table[at + 1 + i];
            std::string name = e.name;
            if (e.ext[0] != 0) name += std::string(".") + e.ext;
            EXPECT_EQ(name, c.names[i]);
            EXPECT_EQ(e.disk, 1 | ARC_MEMBER);
            EXPECT_EQ(e.subdir, at);
        }
        if (std::strcmp(c.file, "LEVEL2.LZH") == 0) {
            const file_entry& e = file_table[at + 1];
            EXPECT_EQ(e.size, 20u);
            EXPECT_EQ(dos_when(e.date, e.time), "2004-07-08 09:10:12");
        }
    }
}

} // namespace
