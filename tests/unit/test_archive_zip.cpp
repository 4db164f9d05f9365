// The ZIP reader against the listings of Info-ZIP's zipinfo and bsdtar, on archives they
// made: members from the central directory (ZIP64 too, and behind a program), damaged
// copies read from their local headers, and the scan's entries and messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/text.h"
#include "indexing/archives/archive.h"
#include "platform/drives/drives.h"

#include "archive_fixture.h"
#include "image_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string& zip_dir() {
    static image_fixture::image_set images("disklore_zip_", "make_zip_archives.sh",
                                           {"zip", "zipinfo", "bsdtar"});
    return images.path;
}

// The reader's listing of a file, read as the scan reads it: by offset within its size.
archive_listing listing_of(const std::string& path, bool sfx, size_t max_members = 1000) {
    archive_listing l;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return l;
    }
    archive_file a;
    a.f = f;
    a.size = fs::file_size(path);
    read_zip_listing(a, max_members, sfx, l);
    std::fclose(f);
    return l;
}

// A member as a peer lists it; has_time and has_attr where the listing shows them.
struct peer_member {
    std::string name;
    uint32_t size = 0;
    uint16_t date = 0, time = 0;
    uint8_t attr = 0x20;
};

std::string name_part(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// zipinfo -T -l: "-rw-a--  3.0 fat  14 tx  14 stor 19910517.134530 README.TXT"; the
// DOS attributes from the permissions where the host is fat.
std::vector<peer_member> zipinfo_members(const std::string& list) {
    std::vector<peer_member> out;
    std::istringstream in(image_fixture::slurp(list));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string perms, version, host, tx, method, when, csize;
        uint32_t size = 0;
        if (!(f >> perms >> version >> host >> size >> tx >> csize >> method >> when)) continue;
        if (when.size() != 15 || when[8] != '.') continue;
        std::string path;
        std::getline(f >> std::ws, path);
        if (path.empty() || path.back() == '/') continue;
        peer_member m;
        m.name = name_part(path);
        m.size = size;
        const int y = std::stoi(when.substr(0, 4)), mo = std::stoi(when.substr(4, 2)),
                  d = std::stoi(when.substr(6, 2)), h = std::stoi(when.substr(9, 2)),
                  mi = std::stoi(when.substr(11, 2)), s = std::stoi(when.substr(13, 2));
        m.date = uint16_t((y - 1980) << 9 | mo << 5 | d);
        m.time = uint16_t(h << 11 | mi << 5 | s / 2);
        if (host == "fat") {
            m.attr = 0;
            if (perms[2] != 'w') m.attr |= 0x01;
            if (perms[4] == 'a') m.attr |= 0x20;
            if (perms[5] == 'h') m.attr |= 0x02;
            if (perms[6] == 's') m.attr |= 0x04;
        }
        out.push_back(m);
    }
    return out;
}

// bsdtar -tvf: names and sizes ("-rw-r--r--  0 0 0  14 May 17  1991 README.TXT").
std::vector<peer_member> bsdtar_members(const std::string& list) {
    std::vector<peer_member> out;
    std::istringstream in(image_fixture::slurp(list));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string perms, links, user, group, month, day, year, path;
        uint32_t size = 0;
        if (!(f >> perms >> links >> user >> group >> size >> month >> day >> year)) continue;
        std::getline(f >> std::ws, path);
        if (perms[0] == 'd') continue;
        peer_member m;
        m.name = name_part(path);
        m.size = size;
        out.push_back(m);
    }
    return out;
}

class ZipReader : public ::testing::Test {
  protected:
    void SetUp() override {
        if (zip_dir().empty()) GTEST_SKIP() << "zip, zipinfo or bsdtar missing";
    }
    static std::string at(const std::string& name) { return zip_dir() + "/" + name; }
};

TEST_F(ZipReader, ListsWhatThePeersList) {
    struct zip_case {
        const char* file;
        bool sfx;
        const char* list; // zipinfo's, or bsdtar's (names and sizes only)
        bool bsdtar;
    };
    const zip_case cases[] = {
        {"plain.zip", false, "plain.list", false},
        {"dosmade.zip", false, "dosmade.list", false},
        {"zip64.zip", false, "zip64.list", false},
        {"stream64.zip", false, "stream64.list", false},
        {"bsdtar.zip", false, "bsdtar.list", true},
        // The end record whose comment reaches the end, beyond the last kilobyte, not the
        // false one in its comment; and one followed by other bytes.
        {"comment.zip", false, "plain.list", false},
        {"trailing.zip", false, "plain.list", false},
        // Behind a program, with its offsets adjusted by zip -A and without.
        {"sfx.exe", true, "plain.list", false},
        {"sfx_raw.exe", true, "plain.list", false},
    };
    for (const zip_case& c : cases) {
        SCOPED_TRACE(c.file);
        const archive_listing l = listing_of(at(c.file), c.sfx);
        EXPECT_EQ(l.status, ARCHIVE_OK) << (l.why ? l.why : "");
        EXPECT_STREQ(l.kind, "ZIP");
        const std::vector<peer_member> peer =
            c.bsdtar ? bsdtar_members(at(c.list)) : zipinfo_members(at(c.list));
        ASSERT_FALSE(peer.empty());
        ASSERT_EQ(l.members.size(), peer.size());
        const bool dos = std::strcmp(c.file, "dosmade.zip") == 0;
        for (size_t i = 0; i < peer.size(); ++i) {
            SCOPED_TRACE(peer[i].name);
            const archive_member& m = l.members[i];
            // zipinfo shows a DOS archive's names converted from the OEM code page.
            if (!dos || m.name.find('\xc3') == std::string::npos) {
                EXPECT_EQ(m.name, peer[i].name);
            }
            EXPECT_EQ(m.size, peer[i].size);
            if (c.bsdtar) continue;
            EXPECT_EQ(m.date, peer[i].date);
            EXPECT_EQ(m.time, peer[i].time);
            EXPECT_EQ(m.attr, peer[i].attr);
        }
    }
}

TEST_F(ZipReader, DirectoriesAreLeftOutAndEncryptedAndStoredMembersStay) {
    const archive_listing l = listing_of(at("plain.zip"), false);
    EXPECT_EQ(names_of(l),
              (std::vector<std::string>{"README.TXT", "BIG.DAT", "longfilename_one.txt",
                                        "longfilename_two.txt", "caf\xc3\xa9.txt", "STORED.BIN",
                                        "SECRET.TXT"}));
    // Info-ZIP leaves the UTF-8 flag off on Linux; bsdtar sets it.
    ASSERT_EQ(l.members.size(), 7u);
    EXPECT_FALSE(l.members[4].utf8);
    const archive_listing b = listing_of(at("bsdtar.zip"), false);
    ASSERT_EQ(b.members.size(), 5u);
    EXPECT_EQ(b.members[4].name, "caf\xc3\xa9.txt");
    EXPECT_TRUE(b.members[4].utf8);
    EXPECT_FALSE(b.members[0].utf8);
    // The ZIP64 extra field holds the size where the classic field says FFFFFFFFh.
    const archive_listing s = listing_of(at("stream64.zip"), false);
    ASSERT_EQ(s.members.size(), 1u);
    EXPECT_EQ(s.members[0].name, "-");
    EXPECT_EQ(s.members[0].size, 8u);
}

TEST_F(ZipReader, StopsAtTheRoomGiven) {
    for (const char* file : {"plain.zip", "damaged/cut_end.zip"}) {
        SCOPED_TRACE(file);
        const archive_listing l = listing_of(at(file), false, 3);
        EXPECT_EQ(names_of(l),
                  (std::vector<std::string>{"README.TXT", "BIG.DAT", "longfilename_one.txt"}));
    }
}

// Every damaged copy keeps the members its local headers hold before the damage, in
// archive order, and says it is damaged.
TEST_F(ZipReader, DamagedCopiesKeepTheMembersBeforeTheDamage) {
    const std::vector<std::string> plain = names_of(listing_of(at("plain.zip"), false));
    const std::vector<std::string> bsd = names_of(listing_of(at("bsdtar.zip"), false));
    const std::vector<std::string> stream = {"-"};
    std::istringstream manifest(image_fixture::slurp(at("damaged.txt")));
    std::string file;
    size_t kept = 0, copies = 0;
    while (manifest >> file >> kept) {
        SCOPED_TRACE(file);
        ++copies;
        const archive_listing l = listing_of(at("damaged/" + file), false);
        const std::vector<std::string>& whole = file.rfind("bsdtar", 0) == 0  ? bsd
                                                : file.rfind("zip64", 0) == 0 ? stream
                                                                              : plain;
        ASSERT_LE(kept, whole.size());
        EXPECT_EQ(names_of(l), std::vector<std::string>(whole.begin(), whole.begin() + kept));
        if (fs::file_size(at("damaged/" + file)) == 0) {
            EXPECT_EQ(l.status, ARCHIVE_NOT_FOUND);
            continue;
        }
        EXPECT_EQ(l.status, ARCHIVE_DAMAGED);
        EXPECT_NE(l.why, nullptr);
        // Behind a program only a sound directory counts, read from where it lies.
        const archive_listing s = listing_of(at("damaged/" + file), true);
        if (s.status == ARCHIVE_NOT_FOUND) {
            EXPECT_TRUE(s.members.empty());
        }
        const std::vector<std::string> sfx_names = names_of(s);
        ASSERT_LE(sfx_names.size(), whole.size());
        EXPECT_EQ(sfx_names,
                  std::vector<std::string>(whole.begin(), whole.begin() + sfx_names.size()));
    }
    EXPECT_GT(copies, 30u);
}

TEST_F(ZipReader, SaysWhatIsDamaged) {
    struct why_case {
        const char* file;
        const char* why;
    };
    const why_case cases[] = {
        {"damaged/cut_end.zip", "no end of central directory"},
        {"damaged/offset_outside.zip", "central directory outside the file"},
        {"damaged/size_outside.zip", "central directory outside the file"},
        {"damaged/zip64_offset_outside.zip", "central directory outside the file"},
        {"damaged/offset_inside_wrong.zip", "no central directory where the end record says"},
        {"junk.zip", "no central directory where the end record says"},
        {"damaged/count_60000.zip", "more entries than the central directory holds"},
        {"damaged/zip64_million.zip", "more entries than the central directory holds"},
        {"damaged/second_central_unsigned.zip", "a central header without its signature"},
        {"damaged/name_past_directory.zip", "central directory cut short"},
    };
    for (const why_case& c : cases) {
        SCOPED_TRACE(c.file);
        const archive_listing l = listing_of(at(c.file), false);
        EXPECT_EQ(l.status, ARCHIVE_DAMAGED);
        EXPECT_STREQ(l.why, c.why);
    }
    // junk.zip is a program with an archive behind it: read from where its directory is.
    EXPECT_EQ(listing_of(at("junk.zip"), false).members.size(), 7u);
}

TEST_F(ZipReader, SpannedArchives) {
    // The last part of zip -s holds the whole directory.
    archive_listing l = listing_of(at("spanned.zip"), false);
    EXPECT_EQ(l.status, ARCHIVE_OK);
    EXPECT_EQ(names_of(l), (std::vector<std::string>{"NOISE.BIN", "README.TXT"}));
    l = listing_of(at("other_disk.zip"), false);
    EXPECT_EQ(l.status, ARCHIVE_ELSEWHERE);
    EXPECT_TRUE(l.members.empty());
    // The first part: its split marker, then a member whose data runs on.
    l = listing_of(at("spanned.z01"), false);
    EXPECT_EQ(l.status, ARCHIVE_DAMAGED);
    EXPECT_EQ(names_of(l), std::vector<std::string>{"NOISE.BIN"});
}

TEST_F(ZipReader, ProgramsAndOtherFilesWithoutAnArchive) {
    for (const char* file : {"prog.exe", "prog.com", "fake.exe", "notzip.zip",
                             "damaged/cut_end.zip", "other_disk.zip", "damaged/count_60000.zip"}) {
        SCOPED_TRACE(file);
        const archive_listing l = listing_of(at(file), true);
        EXPECT_EQ(l.status, ARCHIVE_NOT_FOUND);
        EXPECT_TRUE(l.members.empty());
    }
    for (const char* file : {"prog.exe", "notzip.zip"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(listing_of(at(file), false).status, ARCHIVE_NOT_FOUND);
    }
}

// The scan on a directory drive: the members' 8.3 names after the archive's entry, and
// what is said about each archive.
class ZipScan : public ZipReader {
  protected:
    void SetUp() override {
        ZipReader::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(image_fixture::begin_scan(100, 20, 10), 0);
        drive = fs::temp_directory_path() / ("disklore_zipscan_" + std::to_string(getpid()));
        fs::create_directories(drive);
        const char* copies[][2] = {
            {"sfx.exe", "SETUP.EXE"},      {"prog.exe", "PROG.EXE"},
            {"plain.zip", "PLAIN.ZIP"},    {"bsdtar.zip", "BSD.ZIP"},
            {"notzip.zip", "NOTZIP.ZIP"},  {"damaged/cut_end.zip", "CUT.ZIP"},
            {"other_disk.zip", "PART.ZIP"}};
        for (auto& c : copies)
            fs::copy_file(at(c[0]), drive / c[1], fs::copy_options::overwrite_existing);
        setenv("DISKLORE_DRIVE_B", drive.c_str(), 1);
        drives_reinit();
        platform_take_output();
    }
    void TearDown() override {
        if (drive.empty()) return;
        image_fixture::end_scan();
        unsetenv("DISKLORE_DRIVE_B");
        drives_reinit();
        fs::remove_all(drive);
    }
    // Reads the archive as the scan does right after appending its entry: the names of
    // the entries appended, and what was shown.
    std::vector<std::string> scan(const char* name, std::string* shown) {
        nf = 0;
        nv = 1;
        file_entry id{};
        std::strcpy(id.ext, "ID");
        id.disk = nv;
        EXPECT_EQ(append_file(id), 0);
        file_entry archive{};
        splitname(name, archive.name, archive.ext);
        archive.disk = nv;
        EXPECT_EQ(append_file(archive), 0);
        EXPECT_EQ(read_arc_members("B:\\*.*", name), 0);
        *shown = platform_take_output();
        std::vector<std::string> names;
        for (uint32_t i = 2; i < nf; ++i) {
            const file_entry& f = file_table[i];
            EXPECT_EQ(f.disk, 1 | ARC_MEMBER);
            EXPECT_EQ(f.subdir, 1);
            names.push_back(std::string(f.name) + "." + f.ext);
        }
        return names;
    }
    fs::path drive;
};

TEST_F(ZipScan, ProgramWithAnArchiveGainsItsMembersAndAnOrdinaryOneNothing) {
    std::string shown;
    const std::vector<std::string> plain = {"README.TXT",   "BIG.DAT",         "LONGFI~1.TXT",
                                            "LONGFI~2.TXT", "CAF\xc3\xa9.TXT", "STORED.BIN",
                                            "SECRET.TXT"};
    EXPECT_EQ(scan("SETUP.EXE", &shown), plain);
    EXPECT_EQ(shown, "");
    // BIG.DAT as zipinfo lists it.
    EXPECT_EQ(file_table[3].size, 5000u);
    EXPECT_EQ(file_table[3].date, (1990 - 1980) << 9 | 10 << 5 | 10);
    EXPECT_EQ(file_table[3].time, 10 << 11 | 10 << 5 | 5);

    EXPECT_EQ(scan("PROG.EXE", &shown), std::vector<std::string>{});
    EXPECT_EQ(shown, "");
}

TEST_F(ZipScan, NamesAndMessages) {
    struct scan_case {
        const char* archive;
        size_t members;
        const char* shown;
    };
    const scan_case cases[] = {
        {"PLAIN.ZIP", 7, ""},
        {"NOTZIP.ZIP", 0, "B:\\NOTZIP.ZIP is not a ZIP archive\r\n"},
        {"CUT.ZIP", 7, "Damaged ZIP archive B:\\CUT.ZIP\r\n  (no end of central directory)\r\n"},
        {"PART.ZIP", 0,
         "B:\\PART.ZIP is one part of a spanned archive: its directory is on another disk\r\n"},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.archive);
        std::string shown;
        EXPECT_EQ(scan(c.archive, &shown).size(), c.members);
        EXPECT_EQ(shown, c.shown);
    }
    // The UTF-8 name is taken as UTF-8: its alias spells the letter in code page 437.
    std::string shown;
    const std::vector<std::string> names = scan("BSD.ZIP", &shown);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[4], "CAF\x90.TXT");
}

} // namespace
