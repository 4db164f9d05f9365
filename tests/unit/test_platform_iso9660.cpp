// ISO 9660 media, over images that genisoimage makes at test time (and copies of one
// with hand-made damage, tests/fixtures/make_iso_images.sh): every directory as DOS sees
// it against `isoinfo -l`, the label against `isoinfo -d`, find first/next, files and
// ARC members read, writes refused, changers mixed with FAT images, and damaged images
// that fail or list in part without hanging.
#include "platform/drives/iso9660.h"

#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "platform/drives/media.h" // the alias maker of directory drives

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "console/text.h"
#include "database/database.h"
#include "dos_listing.h"
#include "image_fixture.h"
#include "indexing/indexing.h"

namespace fs = std::filesystem;

namespace {

// The static is constructed on the first call, and later calls return the same path, so the tests
// share one set of images. A test that needs damage or writes makes its own copy. SetUp takes an
// empty path to mean that a tool is missing.
const std::string& iso_images() {
    static image_fixture::image_set images("disklore_iso_", "make_iso_images.sh",
                                           {"genisoimage", "isoinfo", "arc"});
    return images.path;
}

std::string iso(const char* name) {
    return iso_images() + "/" + name;
}

// Packs a DOS date: years since 1980 from bit 9, the month from bit 5, the day in the low five
// bits. 17 May 1991 is 11 << 9 | 5 << 5 | 17 = 0x16B1. The year must be 1980 or later, so callers
// clamp earlier ones first.
constexpr uint16_t dos_date(int y, int m, int d) {
    return uint16_t((y - 1980) << 9 | m << 5 | d);
}
// Packs a DOS time: the hour from bit 11, the minute from bit 5, and the seconds halved, so an odd
// second is lost. 13:45:30 becomes 13 << 11 | 45 << 5 | 15 = 0x6DAF.
constexpr uint16_t dos_time(int h, int m, int s) {
    return uint16_t(h << 11 | m << 5 | s / 2);
}

// ---- what isoinfo says ---------------------------------------------------------------

struct isoinfo_entry {
    std::string name; // as recorded: "README.TXT;1", "NOEXT.;1", "UTILS", "." and ".."
    uint8_t flags = 0;
    uint32_t size = 0;
    uint16_t date = 0; // day only: isoinfo shows no time
};

// Every directory of `isoinfo -l` ("/", "/UTILS/", "/UTILS/DEEP/"), entries in order.
std::map<std::string, std::vector<isoinfo_entry>> isoinfo_tree(const std::string& image) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::map<std::string, std::vector<isoinfo_entry>> tree;
    std::istringstream in(image_fixture::pipe_output("isoinfo -l -i '" + image + "'"));
    std::string line, dir;
    while (std::getline(in, line)) {
        // A heading starts a new directory; its path begins after the 21 characters of the prefix.
        // Entry lines that follow belong to this path until the next heading.
        if (line.rfind("Directory listing of ", 0) == 0) {
            dir = line.substr(21);
            // Indexing alone creates the key, so a directory with no entry lines still appears in
            // the tree.
            tree[dir];
            continue;
        }
        // Entry lines are known by their bracketed part. Blank lines and anything before the first
        // heading are skipped here.
        size_t open = line.find('['), close = line.find(']');
        if (dir.empty() || open == std::string::npos || close == std::string::npos) continue;
        std::istringstream head(line.substr(0, open));
        std::string perms, month;
        int n1, n2, n3, day, year;
        isoinfo_entry e;
        head >> perms >> n1 >> n2 >> n3 >> e.size >> month >> day >> year;
        // The search stops at 12 for an unknown month name, which would give month 13 and so a
        // date that fails the comparison rather than passing by luck.
        int m = 0;
        while (m < 12 && month != months[m])
            ++m;
        // A year before 1980 becomes 1 January 1980, the date the drive is expected to show for
        // it. Without the clamp the year field would be negative.
        e.date =
            dos_date(year < 1980 ? 1980 : year, year < 1980 ? 1 : m + 1, year < 1980 ? 1 : day);
        // Inside the brackets the block number is decimal and the flags are hexadecimal, hence the
        // change of base between the two reads: the text "28 02" gives block 28 and flags 2.
        std::istringstream ext(line.substr(open + 1, close - open - 1));
        unsigned block, flags;
        ext >> std::dec >> block >> std::hex >> flags;
        e.flags = uint8_t(flags);
        // The name starts after the bracket and two blanks, and the padding at its end is trimmed
        // below. Blanks inside a name would stay.
        e.name = line.substr(close + 3);
        while (!e.name.empty() && e.name.back() == ' ')
            e.name.pop_back();
        // Appending keeps the order of the listing, which the comparison with the drive relies on
        // when it pairs entries by index.
        tree[dir].push_back(e);
    }
    return tree;
}

// "README.TXT;1" as DOS shows it before any alias: "README.TXT"; "NOEXT.;1": "NOEXT".
std::string plain(const std::string& recorded) {
    // With no semicolon, find returns npos and substr keeps the whole name, so a directory such as
    // "UTILS" passes through unchanged.
    std::string s = recorded.substr(0, recorded.find(';'));
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Returns what follows the field on the first line that starts with it, so the caller must include
// the colon and blank, as in "Volume id: ". The text "<missing>" makes a comparison fail visibly
// if no line matches.
std::string isoinfo_field(const std::string& image, const std::string& field) {
    std::istringstream in(image_fixture::pipe_output("isoinfo -d -i '" + image + "'"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return line.substr(field.size());
    return "<missing>";
}

// ---- the DOS calls -------------------------------------------------------------------

using dos_listing::fcb_label;
using dos_listing::found;
using dos_listing::list;
using dos_listing::names;
using dos_listing::slurp;

const found& entry(const std::vector<found>& v, const std::string& name) {
    static const found missing{"<missing>", 0xFF, 0xFFFFFFFF, 0xFFFF, 0xFFFF};
    for (const found& f : v)
        if (f.name == name) return f;
    ADD_FAILURE() << name << " not found";
    return missing;
}

// ATTR_LABEL is left out on purpose: a search that asks for it yields the volume label, which
// would not match a list of files and directories.
constexpr uint16_t EVERYTHING = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;

// Creates or renames a volume label through an extended FCB and returns the call's status byte,
// 0xFF when refused. The first 44 bytes of buf are the transfer area, the rest the FCB. The name
// must supply 11 bytes, padded with blanks, since exactly 11 are copied.
uint8_t fcb_label_write(char drive, bool rename, const char* name) {
    uint8_t buf[88] = {};
    uint8_t* x = buf + 44;
    // 0xFF marks the FCB as extended, which moves the ordinary fields up by seven bytes: the
    // attribute is at 6, the drive at 7 and the name at 8. The mask turns the letter into a drive
    // number, 'A' (0x41) into 1.
    x[0] = 0xFF;
    x[6] = ATTR_LABEL;
    x[7] = uint8_t(drive & 0x1F);
    dos_setdta(buf);
    if (!rename) {
        std::memcpy(x + 8, name, 11);
        return dos_fcb_create(x);
    }
    // Eleven question marks match whatever label is there, so the old one need not be known. The
    // new name goes to offset 24, which is 17 in the ordinary FCB plus the seven bytes of the
    // extension.
    std::memset(x + 8, '?', 11);
    std::memcpy(x + 24, name, 11);
    return dos_fcb_rename(x);
}

// Counts calls of the critical error handler. SetUp clears it, and a test that expects errors from
// several images clears it again or allows for the running total.
int criticals = 0;
int count_critical() {
    ++criticals;
    return 0;
}

// The variable must be set before drives_reinit, which makes the new mapping take effect. Calling
// it again for the same letter swaps the image in the middle of a test. TearDown clears only A and
// B, so a test using another letter must unset it itself.
void map_drive(char letter, const std::string& value) {
    setenv((std::string("DISKLORE_DRIVE_") + letter).c_str(), value.c_str(), 1);
    drives_reinit();
}

std::string fault(char letter) {
    const char* why = drive_fault(uint8_t(letter), nullptr);
    return why ? why : "<none>";
}

class PlatformIso9660 : public ::testing::Test {
  protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running, but TearDown still runs,
    // so it must cope with a handler that was not installed.
    void SetUp() override {
        if (iso_images().empty()) GTEST_SKIP() << "genisoimage, isoinfo or arc missing";
        criticals = 0;
        dos_setcritvec(count_critical);
    }
    void TearDown() override {
        dos_setcritvec(nullptr);
        for (char c : {'A', 'B'})
            unsetenv((std::string("DISKLORE_DRIVE_") + c).c_str());
        // Comes after the variables are unset, so the next test starts without this one's mapping.
        drives_reinit();
    }
};

// ---- the reader alone ----------------------------------------------------------------

TEST_F(PlatformIso9660, ReaderTellsIsoFromOtherContentAndReadsTheDescriptor) {
    // Labels are the full 11-byte field, padded with blanks, so "LEVEL2" is followed by five of
    // them. The image without a terminator is expected to open like the whole ones.
    struct {
        const char* image;
        const char* label; // nullptr: none
    } cases[] = {{"level1.iso", "SHAREWARE C"},
                 {"level2.iso", "LEVEL2     "},
                 {"level3.iso", "LEVEL3     "},
                 {"noterm.iso", "SHAREWARE C"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        iso_volume v;
        ASSERT_EQ(iso_open(iso(c.image).c_str(), v), ISO_OK) << v.fault;
        EXPECT_EQ(v.fault, "");
        EXPECT_EQ(v.block_size, 2048u);
        EXPECT_EQ(std::to_string(v.volume_blocks), isoinfo_field(iso(c.image), "Volume size is: "));
        ASSERT_TRUE(v.has_label);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(v.label), 11), c.label);
        iso_close(v);
    }
    // Not an ISO: the FAT reader is asked next, and tells why itself.
    fs::path dir = fs::path(iso_images()) / "none";
    fs::create_directories(dir);
    // 40000 bytes reach past sector 16, which ends at 17 * 2048 = 34816. The file is therefore
    // refused for what it holds there and not for being short.
    std::ofstream(dir / "text.txt") << std::string(40000, 'x');
    for (std::string path : {(dir / "text.txt").string(), (dir / "missing.iso").string(),
                             std::string("/dev/null"), dir.string()}) {
        iso_volume v;
        EXPECT_EQ(iso_open(path.c_str(), v), ISO_NONE) << path;
        // A refusal must leave no descriptor in the volume, since these cases do not call
        // iso_close.
        EXPECT_EQ(v.fd, -1);
    }
    // From a descriptor: the volume owns it.
    iso_volume v;
    int fd = open(iso("level2.iso").c_str(), O_RDONLY);
    ASSERT_EQ(iso_open_fd(fd, v), ISO_OK);
    std::vector<iso_record> root;
    ASSERT_EQ(iso_list(v, v.root, root, nullptr), ISO_OK);
    ASSERT_EQ(root.size(), 5u);
    // The record carries both names: ident is the long one without its version, and entry.name is
    // the short alias that DOS programs see.
    EXPECT_EQ(root[0].ident, "A_LONG_FILE_NAME.DATA");
    EXPECT_STREQ(root[0].entry.name, "A_LONG~1.DAT");
    iso_close(v);
    // F_GETFD fails on a closed descriptor, which shows that iso_close closed the one handed over
    // to iso_open_fd.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// ---- the tree as DOS sees it -----------------------------------------------------------

// Every directory that isoinfo lists, found through DOS paths made of the names the
// drive shows: the same entries in the same order, with the names a directory drive
// would give these names, sizes, days, and attributes from the flags.
TEST_F(PlatformIso9660, EveryDirectoryAgreesWithIsoinfo) {
    for (const char* image : {"level1.iso", "level2.iso", "level3.iso"}) {
        SCOPED_TRACE(image);
        auto tree = isoinfo_tree(iso(image));
        ASSERT_GE(tree.size(), 2u);
        map_drive('A', iso(image));
        // Maps a path of isoinfo to the DOS path that reaches it, and grows as directories are
        // listed. The tree is a sorted map, and "/UTILS/" sorts before "/UTILS/DEEP/" as its
        // prefix, so a parent has been visited by the time its child comes up.
        std::map<std::string, std::string> dos_path = {{"/", "A:"}};
        for (const auto& [dir, entries] : tree) {
            SCOPED_TRACE(dir);
            ASSERT_TRUE(dos_path.count(dir)) << "listed before its parent";
            std::vector<std::string> idents;
            for (const isoinfo_entry& e : entries)
                if (e.name != "." && e.name != "..") idents.push_back(plain(e.name));
            // The aliases are made from all names of the directory at once, because a number
            // depends on the siblings: two long names with the same start become LONGFI~1 and
            // LONGFI~2.
            std::vector<std::string> aliases = dosfs::short_names(idents);
            std::vector<found> got = list(dos_path[dir] + "\\*.*", EVERYTHING);
            std::vector<std::string> want;
            if (dir != "/") want = {".", ".."};
            want.insert(want.end(), aliases.begin(), aliases.end());
            // This has to be an ASSERT: the loop below indexes entries by position, and unequal
            // lists would pair the wrong records or run off the end.
            ASSERT_EQ(names(got), want);
            // The listing of isoinfo starts with "." and ".." in the root as well, so there the
            // first name the drive shows belongs to entries[2].
            size_t k = dir == "/" ? 2 : 0; // the root shows no "." and ".."
            for (const found& f : got) {
                const isoinfo_entry& e = entries[k++];
                SCOPED_TRACE(e.name);
                EXPECT_EQ(f.size, e.size);
                EXPECT_EQ(f.date, e.date);
                // Flag bit 0 means hidden and bit 1 a directory, and a file is read-only by being
                // on a CD. Flags 3 give directory and hidden, 1 read-only and hidden, 0 read-only
                // alone.
                uint8_t attr = e.flags & 2 ? ATTR_DIRECTORY : ATTR_READONLY;
                if (e.flags & 1) attr |= ATTR_HIDDEN;
                EXPECT_EQ(f.attr, attr);
                // Records the way into each subdirectory, such as "/UTILS/" to "A:\UTILS". The "."
                // and ".." entries are directories too and must not be added as paths.
                if ((e.flags & 2) && f.name[0] != '.')
                    dos_path[dir + e.name + "/"] = dos_path[dir] + "\\" + f.name;
            }
        }
        // One path was added per subdirectory shown, plus the root, so equal counts mean that the
        // drive showed no directory unknown to isoinfo.
        EXPECT_EQ(dos_path.size(), tree.size());
        EXPECT_EQ(criticals, 0);
        EXPECT_EQ(fault('A'), "<none>");
    }
}

TEST_F(PlatformIso9660, NamesDatesAndTimesAsRecorded) {
    map_drive('A', iso("level1.iso"));
    auto root = list("A:\\*.*", EVERYTHING);
    EXPECT_EQ(names(root), (std::vector<std::string>{
                               "A_LONG_F.DAT", "BIG.DAT", "GAMES.ARC", "HIDDEN.DAT", "HIDDIR",
                               "MANY", "NOEXT", "PART1.DAT", "PART2.DAT", "README.TXT", "UTILS"}));
    EXPECT_EQ(entry(root, "README.TXT").date, dos_date(1991, 5, 17));
    EXPECT_EQ(entry(root, "README.TXT").time, dos_time(13, 45, 30));
    // 1975 is before DOS's dates begin.
    EXPECT_EQ(entry(root, "NOEXT").date, dos_date(1980, 1, 1));
    // The time of day goes with the date: an entry clamped to 1980 shows midnight.
    EXPECT_EQ(entry(root, "NOEXT").time, 0);
    EXPECT_EQ(entry(root, "HIDDIR").attr, ATTR_DIRECTORY | ATTR_HIDDEN);
    EXPECT_EQ(entry(root, "HIDDEN.DAT").attr, ATTR_READONLY | ATTR_HIDDEN);
    EXPECT_EQ(entry(root, "BIG.DAT").size, 20000u);

    // Level 2 names get the aliases of a directory drive; level 3 made five hours behind
    // UTC shows the local time recorded, the zone offset not applied.
    map_drive('A', iso("level2.iso"));
    auto level2 = list("A:\\*.*", EVERYTHING);
    EXPECT_EQ(names(level2), (std::vector<std::string>{"A_LONG~1.DAT", "LONGFI~1.TXT",
                                                       "LONGFI~2.TXT", "LONG_D~1", "SHORT.TXT"}));
    EXPECT_EQ(entry(level2, "SHORT.TXT").time, dos_time(13, 45, 30));
    // The path is in lower case and uses the alias of the directory, and both must still find it.
    // With attribute 0 the "." and ".." entries stay out of the result.
    EXPECT_EQ(names(list("a:\\long_d~1\\*.*", 0)), (std::vector<std::string>{"INSIDE~1.TXT"}));
    map_drive('A', iso("level3.iso"));
    auto level3 = list("A:\\*.*", EVERYTHING);
    EXPECT_EQ(names(level3), names(level2));
    EXPECT_EQ(entry(level3, "SHORT.TXT").date, dos_date(1991, 5, 17));
    EXPECT_EQ(entry(level3, "SHORT.TXT").time, dos_time(8, 45, 30));
    // 20:01:02 five hours behind UTC is 01:01:02 on 1 January 1991. Applying the zone would
    // therefore change the day and the year here, and not just the hour.
    EXPECT_EQ(entry(level3, "LONGFI~1.TXT").date, dos_date(1990, 12, 31));
    EXPECT_EQ(entry(level3, "LONGFI~1.TXT").time, dos_time(20, 1, 2));
}

TEST_F(PlatformIso9660, FindFirstAndNextFollowTheDosAttributeRules) {
    map_drive('A', iso("level1.iso"));
    // These files are read-only, yet a search with attribute 0 finds them; only hidden files and
    // directories have to be asked for.
    const std::vector<std::string> plain_files = {"A_LONG_F.DAT", "BIG.DAT",   "GAMES.ARC", "NOEXT",
                                                  "PART1.DAT",    "PART2.DAT", "README.TXT"};
    // Hidden and directory bits add entries to the plain files, while the label bit alone yields
    // just the label, from a subdirectory too. HIDDIR needs both bits to be listed, but its
    // contents can be reached by naming it.
    struct {
        std::string spec;
        uint16_t attr;
        std::vector<std::string> want;
    } cases[] = {
        {"A:\\*.*", 0, plain_files},
        {"A:\\*.*", ATTR_SYSTEM, plain_files},
        {"A:\\*.*",
         ATTR_HIDDEN,
         {"A_LONG_F.DAT", "BIG.DAT", "GAMES.ARC", "HIDDEN.DAT", "NOEXT", "PART1.DAT", "PART2.DAT",
          "README.TXT"}},
        {"A:\\*.*",
         ATTR_DIRECTORY,
         {"A_LONG_F.DAT", "BIG.DAT", "GAMES.ARC", "MANY", "NOEXT", "PART1.DAT", "PART2.DAT",
          "README.TXT", "UTILS"}},
        {"A:\\*.TXT", 0, {"README.TXT"}},
        {"A:\\P*.*", 0, {"PART1.DAT", "PART2.DAT"}},
        {"A:\\*.", 0, {"NOEXT"}},
        {"A:\\readme.txt", 0, {"README.TXT"}},
        {"A:\\UTILS\\DEEP\\*.*", ATTR_DIRECTORY, {".", "..", "DEEPFILE.BIN"}},
        {"A:\\UTILS\\DEEP\\..\\*.*", ATTR_DIRECTORY, {".", "..", "DEEP", "LIST.COM"}},
        {"A:\\HIDDIR\\*.*", 0, {"INSIDE.TXT"}},
        {"A:\\*.*", ATTR_LABEL, {"SHAREWAR.E C"}},
        {"A:\\UTILS\\*.*", ATTR_LABEL, {"SHAREWAR.E C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec + " attr " + std::to_string(c.attr));
        EXPECT_EQ(names(list(c.spec, c.attr)), c.want);
    }
    auto label = list("A:\\*.*", ATTR_LABEL);
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0].attr, ATTR_LABEL);
    // The FCB call gives the label as its raw 11 characters. Find first shows the same label split
    // like a file name, eight characters, a dot and three: "SHAREWAR.E C".
    EXPECT_EQ(fcb_label('A'), "SHAREWARE C");
    // A pattern without a match in a good directory reports no more files. A missing directory, or
    // a file used as one, reports that the path was not found.
    int err = 0;
    EXPECT_TRUE(list("A:\\*.XYZ", 0, &err).empty());
    EXPECT_EQ(err, DOSERR_NO_MORE_FILES);
    list("A:\\NOPE\\*.*", 0, &err);
    EXPECT_EQ(err, DOSERR_PATH_NOT_FOUND);
    list("A:\\README.TXT\\*.*", 0, &err);
    EXPECT_EQ(err, DOSERR_PATH_NOT_FOUND);
    // These are ordinary DOS errors and not faults of the medium, so the critical error handler
    // must not have been called.
    EXPECT_EQ(criticals, 0);
}

TEST_F(PlatformIso9660, LabelsAgreeWithIsoinfo) {
    for (const char* image : {"level1.iso", "level2.iso", "level3.iso"}) {
        SCOPED_TRACE(image);
        std::string id = isoinfo_field(iso(image), "Volume id: ");
        // Pads a short volume id with blanks and cuts a long one, giving the 11 characters of a
        // DOS label.
        id.resize(11, ' ');
        map_drive('A', iso(image));
        EXPECT_EQ(fcb_label('A'), id);
    }
}

TEST_F(PlatformIso9660, FilesReadAndSeekLikeFatFiles) {
    map_drive('A', iso("level1.iso"));
    FILE* f = dos_fopen("A:\\BIG.DAT", "rb");
    ASSERT_NE(f, nullptr);
    std::string data = slurp(f);
    ASSERT_EQ(data.size(), 20000u);
    // A single flag stands for 20000 comparisons, so a failure gives one message. As 2048 is no
    // multiple of 251, neighbouring sectors hold different bytes (sector 1 starts with 40), and
    // reading the wrong sector shows.
    bool same = true;
    for (size_t i = 0; i < data.size(); ++i)
        same = same && uint8_t(data[i]) == i % 251;
    EXPECT_TRUE(same);
    // 4099 is three bytes into the third sector, where the pattern gives 4099 % 251 = 83. The last
    // byte, at 19999, is 170, and the read after it must report the end of the file.
    ASSERT_EQ(std::fseek(f, 4099, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(f), 4099 % 251);
    ASSERT_EQ(std::fseek(f, -1, SEEK_END), 0);
    EXPECT_EQ(std::fgetc(f), 19999 % 251);
    EXPECT_EQ(std::fgetc(f), EOF);
    std::fclose(f);
    struct {
        const char* image;
        const char* path;
        const char* text;
    } cases[] = {{"level1.iso", "a:\\utils\\deep\\deepfile.bin", "deep"},
                 {"level1.iso", "A:\\HIDDIR\\INSIDE.TXT", "inside"},
                 {"level1.iso", "A:\\NOEXT", "no extension"},
                 {"level2.iso", "A:\\LONG_D~1\\INSIDE~1.TXT", "inside"},
                 {"level3.iso", "A:\\LONGFI~2.TXT", "two"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        map_drive('A', iso(c.image));
        // Both ways of opening must give the same bytes. Both streams are open at once, so neither
        // may disturb the other's position.
        for (FILE* g : {dos_fopen(c.path, "rb"), dos_fopen_medium(c.path)}) {
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(slurp(g), c.text);
            std::fclose(g);
        }
    }
    // The stream keeps its own descriptor: the disk may be changed while it is open.
    map_drive('A', iso("level1.iso"));
    f = dos_fopen("A:\\README.TXT", "rb");
    ASSERT_NE(f, nullptr);
    dos_diskreset();
    EXPECT_EQ(slurp(f), "hello from the CD");
    std::fclose(f);
    EXPECT_EQ(dos_fopen("A:\\MISSING.TXT", "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // A directory is not a file to these calls: it cannot be opened, and dos_exists answers 0 for
    // it.
    EXPECT_EQ(dos_fopen("A:\\UTILS", "rb"), nullptr);
    EXPECT_EQ(dos_exists("A:\\README.TXT"), 1);
    EXPECT_EQ(dos_exists("A:\\UTILS"), 0);
    EXPECT_EQ(criticals, 0);
}

TEST_F(PlatformIso9660, NothingIsWrittenNotEvenTheLabel) {
    // Works on a copy, so that a write that did get through could not spoil the image the other
    // tests share.
    fs::path copy = fs::path(iso_images()) / "writes.iso";
    fs::copy_file(iso("level1.iso"), copy, fs::copy_options::overwrite_existing);
    const std::string before = image_fixture::slurp(copy.string());
    map_drive('A', copy.string());
    EXPECT_EQ(fcb_label_write('A', false, "NEWLABEL   "), 0xFF);
    EXPECT_EQ(fcb_label_write('A', true, "RENAMED    "), 0xFF);
    EXPECT_EQ(fcb_label('A'), "SHAREWARE C");
    // Cleared first, so that EROFS must come from this open and not from an earlier call.
    errno = 0;
    EXPECT_EQ(dos_fopen("A:\\NEW.TXT", "wb"), nullptr);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(dos_fopen("A:\\README.TXT", "ab"), nullptr);
    EXPECT_EQ(dos_create_new("A:\\NEW.TXT"), nullptr);
    EXPECT_EQ(dos_rename("A:\\README.TXT", "A:\\OTHER.TXT"), DOSERR_WRITE_PROTECTED);
    EXPECT_EQ(dos_unlink("A:\\README.TXT"), DOSERR_WRITE_PROTECTED);
    EXPECT_EQ(dos_replace("A:\\README.TXT", "A:\\BIG.DAT"), DOSERR_WRITE_PROTECTED);
    // The error codes alone would not prove that nothing was written, so the whole image is
    // compared with its contents from before.
    EXPECT_EQ(image_fixture::slurp(copy.string()), before);
    EXPECT_EQ(list("A:\\*.*", 0).size(), 7u);
}

TEST_F(PlatformIso9660, SpaceIsTheVolumeAndNoneFree) {
    for (const char* image : {"level1.iso", "level2.iso"}) {
        SCOPED_TRACE(image);
        map_drive('A', iso(image));
        // bx starts at 1, so the zero checked below must have been written by the call.
        uint16_t bx = 1, cx = 0, dx = 0;
        uint16_t ax = dos_getfree(1, &bx, &cx, &dx);
        ASSERT_NE(ax, 0xFFFF);
        uint64_t blocks = std::stoull(isoinfo_field(iso(image), "Volume size is: "));
        // Sectors per cluster times bytes per sector times clusters must come to the size isoinfo
        // reports. The first factor is widened so that the product is computed in 64 bits.
        EXPECT_EQ(uint64_t(ax) * cx * dx, blocks * 2048);
        EXPECT_EQ(bx, 0);
    }
}

// A changer of FAT floppies and CDs, given as a list and as a glob: each medium is
// recognised by what it holds, not by its name.
TEST_F(PlatformIso9660, ChangersMixFatImagesAndCds) {
    if (!image_fixture::have("mkfs.fat") || !image_fixture::have("mcopy"))
        GTEST_SKIP() << "mkfs.fat / mtools missing";
    fs::path dir = fs::path(iso_images()) / "changer";
    fs::create_directories(dir);
    const std::string floppy = (dir / "1-floppy.img").string();
    ASSERT_EQ(
        std::system(("mkfs.fat -C --invariant -F 12 -n FLOPPY '" + floppy +
                     "' 1440 >/dev/null && MTOOLS_SKIP_CHECK=1 mmd -i '" + floppy + "' ::/DOS")
                        .c_str()),
        0);
    // The floppy's free data holds a CD's descriptor where a CD has it: a sound FAT
    // volume stays one.
    {
        std::fstream patch(floppy, std::ios::in | std::ios::out | std::ios::binary);
        // Byte 32768 is sector 16 of a CD and sector 64 of the floppy's 512-byte sectors.
        patch.seekp(16 * 2048);
        // The literal is split because a hexadecimal escape takes all the hex digits that follow:
        // written as one, the C, D and digits of "CD001" would become part of the first escape.
        patch.write("\x01"
                    "CD001\x01",
                    7);
    }
    // The CD gets the .img ending of a floppy image to show that the ending does not decide. The
    // leading digits put the files matched by the glob in the same order as the list.
    fs::copy_file(iso("level1.iso"), dir / "2-cd.img", fs::copy_options::overwrite_existing);
    fs::copy_file(iso("level2.iso"), dir / "3-cd.iso", fs::copy_options::overwrite_existing);
    for (const std::string& mapping :
         {floppy + ":" + iso("level1.iso") + ":" + iso("level2.iso"), (dir / "*").string()}) {
        SCOPED_TRACE(mapping);
        map_drive('A', mapping);
        EXPECT_EQ(drive_media_count('A'), 3);
        EXPECT_EQ(fcb_label('A'), "FLOPPY     ");
        EXPECT_EQ(names(list("A:\\*.*", ATTR_DIRECTORY)), (std::vector<std::string>{"DOS"}));
        ASSERT_EQ(drive_changer_next('A'), 0);
        EXPECT_EQ(fcb_label('A'), "SHAREWARE C");
        EXPECT_EQ(list("A:\\*.*", 0).size(), 7u);
        ASSERT_EQ(drive_changer_next('A'), 0);
        EXPECT_EQ(fcb_label('A'), "LEVEL2     ");
        EXPECT_EQ(names(list("A:\\*.*", ATTR_DIRECTORY)).back(), "SHORT.TXT");
        // Called on the third and last medium, it returns 1 where the earlier moves returned 0.
        EXPECT_EQ(drive_changer_next('A'), 1);
        EXPECT_EQ(criticals, 0);
    }
}

// A CD-ROM drive is a block device: a loop device over an image stands in for one
// where the system lets the test make it (as root).
TEST_F(PlatformIso9660, BlockDeviceReadsAsItsImage) {
    if (geteuid() != 0 || !image_fixture::have("losetup")) GTEST_SKIP() << "needs root";
    int status = -1;
    // The device is attached read-only, and its name is read from the output of losetup with the
    // newline stripped below. A failure skips the test, as containers often have no loop devices.
    std::string dev = image_fixture::pipe_output(
        "losetup -f --show -r '" + iso("level1.iso") + "' 2>/dev/null", &status);
    while (!dev.empty() && dev.back() == '\n')
        dev.pop_back();
    if (status != 0 || dev.empty()) GTEST_SKIP() << "no loop device";
    map_drive('A', dev);
    EXPECT_EQ(fcb_label('A'), "SHAREWARE C");
    EXPECT_EQ(names(list("A:\\UTILS\\DEEP\\*.*", 0)), (std::vector<std::string>{"DEEPFILE.BIN"}));
    FILE* f = dos_fopen("A:\\README.TXT", "rb");
    // EXPECT and not ASSERT, because an early return would leave the loop device attached. For the
    // same reason the reads are guarded by a plain if.
    EXPECT_NE(f, nullptr);
    if (f) {
        EXPECT_EQ(slurp(f), "hello from the CD");
        std::fclose(f);
    }
    EXPECT_EQ(criticals, 0);
    // The drive is unmapped before the loop device under it is detached.
    unsetenv("DISKLORE_DRIVE_A");
    drives_reinit();
    std::system(("losetup -d '" + dev + "'").c_str());
}

// ---- the scan ---------------------------------------------------------------------------

TEST_F(PlatformIso9660, ScanRecordsTheCdWithTheMembersOfItsArchive) {
    map_drive('A', iso("level1.iso"));
    ASSERT_EQ(image_fixture::begin_scan(500, 50, 5), 0);
    nv = 0;
    // An entry with only the extension ID goes in first and takes index 0. This makes GAMES.ARC
    // entry 3, the number its members refer to.
    file_entry id{};
    std::strcpy(id.ext, "ID");
    ASSERT_EQ(append_file(id), 0);
    current_subdir = 0;
    qelifl("A:\\", 0);
    std::string out = platform_take_output();
    std::vector<std::string> recorded, subdirs;
    for (uint32_t i = 0; i < nf; ++i) {
        const file_entry& f = file_table[i];
        std::string name = std::string(f.name) + (f.ext[0] ? "." : "") + f.ext;
        // For an archive member, subdir holds the index of the archive's entry in file_table and
        // not a directory, hence "CHESS.DOC in 3".
        recorded.push_back(name + ((f.disk & ARC_MEMBER) ? " in " + std::to_string(f.subdir) : ""));
    }
    for (uint32_t s = 1; s < ns; ++s)
        subdirs.push_back(subdir_table[s].path);
    // Names and paths were copied into local vectors above, so the checks below do not depend on
    // the tables after the scan has ended.
    image_fixture::end_scan();
    // Hidden files and directories are left out, as on any disk; the archive's members
    // follow it (entry 3), and MANY's sixty files its ID entry.
    ASSERT_EQ(recorded.size(), 1 + 10 + 1 + 60 + 1 + 1 + 1 + 1u) << out;
    // The first twelve of the 76 entries are the root's ID, its seven files with the three archive
    // members, and the ID of MANY. FILE0001.TXT is therefore at index 12.
    EXPECT_EQ(std::vector<std::string>(recorded.begin(), recorded.begin() + 12),
              (std::vector<std::string>{".ID", "A_LONG_F.DAT", "BIG.DAT", "GAMES.ARC",
                                        "CHESS.DOC in 3", "CHESS.EXE in 3", "TETRIS.EXE in 3",
                                        "NOEXT", "PART1.DAT", "PART2.DAT", "README.TXT", ".ID"}));
    EXPECT_EQ(recorded[12], "FILE0001.TXT");
    EXPECT_EQ(std::vector<std::string>(recorded.end() - 4, recorded.end()),
              (std::vector<std::string>{".ID", "LIST.COM", ".ID", "DEEPFILE.BIN"}));
    EXPECT_EQ(subdirs, (std::vector<std::string>{"\\MANY", "\\UTILS", "\\UTILS\\DEEP"}));
    EXPECT_EQ(out.find("not a SEA"), std::string::npos) << out;
}

// ---- damaged images --------------------------------------------------------------------

// Walks every directory below dir with the scan's calls, at most limit entries in all.
int walk(const std::string& dir, int limit, int depth = 0) {
    // The remaining allowance is passed down on each call, so limit bounds the whole walk and not
    // one directory, and depth bounds the recursion. Each level has its own dta, because a nested
    // search would otherwise overwrite the one the loop continues from.
    int seen = 0;
    dos_dta dta;
    for (int rc = dos_findfirst((dir + "\\*.*").c_str(), EVERYTHING, &dta); rc == 0 && seen < limit;
         rc = dos_findnext(&dta)) {
        ++seen;
        if ((dta.attrib & ATTR_DIRECTORY) && dta.name[0] != '.' && depth < 40)
            seen += walk(dir + "\\" + dta.name, limit - seen, depth + 1);
    }
    return seen;
}

TEST_F(PlatformIso9660, DamagedImagesFailOrListInPart) {
    // The descriptor set without a terminator is read to its cap: the volume is whole.
    map_drive('A', iso("noterm.iso"));
    EXPECT_EQ(names(list("A:\\*.*", EVERYTHING)).size(), 11u);
    EXPECT_EQ(list("A:\\MANY\\*.*", 0).size(), 60u);
    EXPECT_EQ(criticals, 0);

    // A record running into the next sector spoils its directory only.
    map_drive('A', iso("overrun.iso"));
    // The root lists normally although MANY is damaged; the error is raised only when that
    // directory is read, and calls the handler once.
    EXPECT_EQ(list("A:\\*.*", 0).size(), 7u);
    int err = 0;
    EXPECT_TRUE(list("A:\\MANY\\*.*", 0, &err).empty());
    EXPECT_EQ(err, DOSERR_GENERAL_FAILURE);
    EXPECT_EQ(fault('A'), "damaged ISO 9660 volume (directory record overruns its sector)");
    EXPECT_EQ(criticals, 1);

    // Data past the end of the image: the file cannot be opened, the directory not read.
    map_drive('A', iso("beyond.iso"));
    // Two faults are expected from this image, one from opening the file and one from listing the
    // directory, which makes the count of 2 below.
    criticals = 0;
    auto root = list("A:\\*.*", EVERYTHING);
    EXPECT_EQ(root.size(), 11u);
    errno = 0;
    EXPECT_EQ(dos_fopen("A:\\README.TXT", "rb"), nullptr);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(fault('A'), "damaged ISO 9660 volume (file beyond the end of the image)");
    list("A:\\UTILS\\*.*", 0, &err);
    EXPECT_EQ(err, DOSERR_GENERAL_FAILURE);
    EXPECT_EQ(fault('A'), "damaged ISO 9660 volume (directory beyond the end of the image)");
    EXPECT_EQ(criticals, 2);
    // After both faults a file whose data lies within the image still opens and reads in full.
    FILE* f = dos_fopen("A:\\BIG.DAT", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(slurp(f).size(), 20000u);
    std::fclose(f);

    // Subdirectories pointing back at their parent or at the root are shown but never
    // entered, so a walk ends.
    map_drive('A', iso("loop.iso"));
    EXPECT_EQ(names(list("A:\\UTILS\\*.*", ATTR_DIRECTORY)),
              (std::vector<std::string>{".", "..", "DEEP", "LIST.COM"}));
    for (const char* spec : {"A:\\UTILS\\DEEP\\*.*", "A:\\HIDDIR\\*.*"}) {
        list(spec, 0, &err);
        EXPECT_EQ(err, DOSERR_PATH_NOT_FOUND) << spec;
    }
    // The root has 11 entries, MANY 60 files with "." and "..", and UTILS 4; DEEP and HIDDIR add
    // none. The sum of 77 is far below the limit, so the walk ended by itself.
    EXPECT_EQ(walk("A:", 100000), 11 + 62 + 4);

    // A zero record length mid-sector ends that sector's records; the next sector's
    // records are still read.
    map_drive('A', iso("zerolen.iso"));
    auto many = names(list("A:\\MANY\\*.*", 0));
    // Guards the indexing below. The first ten files are there, then names are missing from
    // FILE0011.TXT on until the next sector's records begin. The numbers are padded with zeros, so
    // comparing strings follows their order.
    ASSERT_GT(many.size(), 12u);
    EXPECT_LT(many.size(), 60u);
    EXPECT_EQ(many[9], "FILE0010.TXT");
    EXPECT_GT(many[10], "FILE0011.TXT");
    EXPECT_EQ(many.back(), "FILE0060.TXT");
    EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));

    // Two records of one multi-extent file are one file of both extents.
    map_drive('A', iso("multi.iso"));
    auto multi = list("A:\\P*.*", 0);
    ASSERT_EQ(names(multi), (std::vector<std::string>{"PART1.DAT"}));
    // The size is the sum of both extents, 11 + 11 bytes. PART2.DAT is gone from the listing
    // because its record now continues PART1.DAT.
    EXPECT_EQ(multi[0].size, 22u);
    f = dos_fopen("A:\\PART1.DAT", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(slurp(f), "first part second part");
    std::fclose(f);
}

// The volume cannot be read at all: the reason under "Error reading drive" says why.
TEST_F(PlatformIso9660, UnreadableVolumesSayWhy) {
    fs::path dir = fs::path(iso_images()) / "bad";
    fs::create_directories(dir);
    const std::string good = image_fixture::slurp(iso("level1.iso"));
    // Keeps 100 bytes of sector 16: enough to hold the CD001 mark, so the image is taken for an
    // ISO, but not a whole descriptor.
    std::ofstream(dir / "cut.iso", std::ios::binary) << good.substr(0, 16 * 2048 + 100);
    std::string no_pvd = good;
    no_pvd[16 * 2048] = 2; // the primary descriptor made a supplementary one
    std::ofstream(dir / "nopvd.iso", std::ios::binary) << no_pvd;
    std::string blocks = good;
    // The field is stored low byte first, so the bytes 0 and 3 read as 3 * 256 = 768.
    blocks[16 * 2048 + 128] = 0; // a logical block size of 768
    blocks[16 * 2048 + 129] = 3;
    std::ofstream(dir / "block.iso", std::ios::binary) << blocks;
    // Twenty sectors of zeros with only the type and the mark filled in at sector 16. The block
    // size is then 0, which gives the same reason as the bad one above.
    std::string bare(40960, '\0');
    bare.replace(32768, 6,
                 "\x01"
                 "CD001");
    std::ofstream(dir / "bare.iso", std::ios::binary) << bare;
    struct {
        std::string path, why;
    } cases[] = {
        {iso("badroot.iso"), "damaged ISO 9660 volume (root directory out of range)"},
        {(dir / "cut.iso").string(), "damaged ISO 9660 volume (truncated image)"},
        {(dir / "nopvd.iso").string(), "damaged ISO 9660 volume (no primary volume descriptor)"},
        {(dir / "block.iso").string(), "damaged ISO 9660 volume (logical block size)"},
        {(dir / "bare.iso").string(), "damaged ISO 9660 volume (logical block size)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        map_drive('A', c.path);
        criticals = 0;
        uint16_t bx, cx, dx;
        // The call does not report an invalid drive: it returns a volume of zero clusters, after
        // one call of the handler.
        EXPECT_NE(dos_getfree(1, &bx, &cx, &dx), 0xFFFF);
        EXPECT_EQ(dx, 0);
        EXPECT_EQ(criticals, 1);
        const char* what = nullptr;
        // The second argument receives the path of the image at fault, which must be the mapped
        // one.
        const char* why = drive_fault('A', &what);
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(what, c.path);
        int err = 0;
        list("A:\\*.*", 0, &err);
        EXPECT_EQ(err, DOSERR_GENERAL_FAILURE);
        EXPECT_EQ(fcb_label('A'), "<none>");
    }
}

} // namespace
