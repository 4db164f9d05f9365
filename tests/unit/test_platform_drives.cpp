// Drives A: to Z: over FAT images (built by tests/fixtures/make_images.sh with mtools) and
// host directories: find first/next, labels, free space, streams, changers, devices.
#include "platform/drives/drives.h"
#include "platform/dos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dos_listing.h"
#include "image_fixture.h"

namespace fs = std::filesystem;

namespace {

using dos_listing::fcb_label;
using dos_listing::found;
using dos_listing::list;
using dos_listing::names;
using dos_listing::slurp;

// The entry of that name; a missing one fails the test and reads as all 0xFF.
const found* find(const std::vector<found>& v, const std::string& name) {
    // Static, so the pointer handed back for a missing name stays valid after the return. Callers
    // write find(...)->attr without a null check and rely on this: the failure is recorded, the
    // test runs on, and the 0xFF filler fails the comparisons that follow.
    static const found missing{"", 0xFF, 0xFFFFFFFF, 0xFFFF, 0xFFFF};
    // The result points into v itself, so the vector must outlive it. The first entry of that name
    // wins, and the comparison is exact, so names are given in upper case as the listing shows
    // them.
    for (const found& f : v)
        if (f.name == name) return &f;
    ADD_FAILURE() << name << " not found";
    return &missing;
}

// Years count from 1980 in the top seven bits, then four bits of month and five of day. 1991-05-17
// gives 11 << 9 | 5 << 5 | 17 = 0x16B1. Nothing is range-checked, so the arguments must be a real
// date from 1980 to 2107.
constexpr uint16_t dos_date(int y, int m, int d) {
    return uint16_t((y - 1980) << 9 | m << 5 | d);
}
// Seconds are kept in steps of two, so an odd second is rounded down. 13:45:30 gives 13 << 11 | 45
// << 5 | 15 = 0x6DAF.
constexpr uint16_t dos_time(int h, int m, int s) {
    return uint16_t(h << 11 | m << 5 | s / 2);
}

using image_fixture::shell_output;
using image_fixture::slurp; // and by path, a host file's bytes

// A label write as the program makes it: DTA at the start of an 88-byte buffer, extended
// FCB at byte 44.
uint8_t fcb_write_label(char drive, const char* old_name, const char* new_name) {
    // Zeroed first, so the FCB fields not set below read as 0. The extended FCB takes the upper 44
    // bytes: its 0xFF mark at x[0], the attribute at x[6], the drive at x[7], the name from x[8].
    uint8_t buf[88] = {};
    uint8_t* x = buf + 44;
    x[0] = 0xFF;
    x[6] = ATTR_LABEL;
    // Turns a letter of either case into a drive number counted from 1: 'A' is 0x41 and 'a' is
    // 0x61, and both give 1.
    x[7] = uint8_t(drive & 0x1F);
    dos_setdta(buf);
    uint8_t rc;
    // A null old_name means create, anything else means rename. Both names are copied as exactly
    // 11 bytes with no terminator, so callers pad them with blanks, as in "HD 2       ".
    if (old_name) {
        std::memcpy(x + 8, old_name, 11);
        std::memcpy(x + 24, new_name, 11);
        rc = dos_fcb_rename(x);
    } else {
        std::memcpy(x + 8, new_name, 11);
        rc = dos_fcb_create(x);
        // The close follows whether or not the create worked, and its own result is dropped, so rc
        // still tells how the create went.
        dos_fcb_close(x);
    }
    return rc;
}

// Shared by the handler and all tests in this file. A test that checks it sets it to 0 beforehand,
// or gets that from the fixture's SetUp.
int criticals = 0;
// Installed with dos_setcritvec, it counts critical errors instead of asking anybody, so a test
// can tell how many of its DOS calls raised one.
int count_critical() {
    ++criticals;
    return 0;
}

// The DOS dates expected below are wall-clock times worked out in UTC, so the local zone must be
// UTC as well. tzset makes the C library take up the changed variable; the setting then stays for
// the rest of the process.
void use_utc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// Sets or clears drive mappings, then makes the layer read them again.
void map_drive(char letter, const std::string& value) {
    std::string var = std::string("DISKLORE_DRIVE_") + letter;
    if (value.empty())
        unsetenv(var.c_str());
    else
        setenv(var.c_str(), value.c_str(), 1);
    drives_reinit();
}

void unmap_all() {
    // Clears all 26 letters, including mappings that came in with the environment the tests were
    // started from, and reads the settings again just once at the end.
    for (char c = 'A'; c <= 'Z'; ++c)
        unsetenv((std::string("DISKLORE_DRIVE_") + c).c_str());
    drives_reinit();
}

// ---- FAT media ------------------------------------------------------------------------

class PlatformDrivesFat : public ::testing::Test {
  protected:
    // Static, because the images are built once and shared by the whole suite. Tests treat them as
    // read-only and take copy() before writing to one.
    static inline fs::path dir;
    static inline bool ready = false;

    // Runs once, before the suite's first test. The process id in the directory name keeps two
    // test runs at the same time apart.
    static void SetUpTestSuite() {
        // Leaving here keeps ready false, which makes SetUp skip each test, and keeps dir empty,
        // which tells TearDownTestSuite there is nothing to remove.
        if (!image_fixture::have("mkfs.fat") || !image_fixture::have("mcopy")) return;
        dir = fs::temp_directory_path() / ("disklore_drives_" + std::to_string(getpid()));
        ready = image_fixture::make_images("make_images.sh", dir.string()) == 0;
    }
    static void TearDownTestSuite() {
        // When the script ran but failed, dir is set all the same, so whatever it left half built
        // is removed too.
        if (!dir.empty()) fs::remove_all(dir);
    }
    void SetUp() override {
        // The skip leaves SetUp at once and the test body does not run, but TearDown still does.
        // TearDown must therefore work without the handler having been installed.
        if (!ready) GTEST_SKIP() << "mkfs.fat / mtools missing or the fixture script failed";
        use_utc();
        criticals = 0;
        dos_setcritvec(count_critical);
    }
    void TearDown() override {
        dos_setcritvec(nullptr);
        unmap_all();
    }
    // Builds the path without looking whether the file is there, so it serves equally for names
    // meant to be missing.
    static std::string img(const char* name) { return (dir / name).string(); }
    // A private copy of an image that a test may write to.
    static std::string copy(const char* name) {
        // Overwriting means that a second copy() of the same image brings back its first state.
        // The label test depends on this when it takes floppy.img and nolabel.img again after
        // changing their copies.
        fs::path to = dir / (std::string("copy_") + name);
        fs::copy_file(dir / name, to, fs::copy_options::overwrite_existing);
        return to.string();
    }
};

TEST_F(PlatformDrivesFat, RootListingFollowsDirectoryOrderAndAttributes) {
    // Both lists are in the order of the entries on the medium, not sorted. RO.TXT belongs in the
    // plain one: a read-only file is found without asking for any attribute.
    const std::vector<std::string> plain = {"README.TXT", "NOEXT", "RO.TXT", "LONGFI~1.TXT",
                                            "BIG.DAT"};
    const std::vector<std::string> all = {"README.TXT", "NOEXT",  "HIDDEN.DAT",
                                          "IO.SYS",     "RO.TXT", "LONGFI~1.TXT",
                                          "BIG.DAT",    "UTILS",  "HIDDIR"};
    for (const char* image : {"floppy.img", "hd16.img", "fat32.img"}) {
        SCOPED_TRACE(image);
        map_drive('A', img(image));
        EXPECT_EQ(names(list("A:\\*.*", 0)), plain);
        // The search attributes add kinds of entry and do not filter: ordinary files come along
        // with the hidden, system and directory ones, each in its place on the medium.
        auto every = list("A:\\*.*", ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
        EXPECT_EQ(names(every), all);
        // Hidden alone does not bring in a file that is also system.
        auto hidden = names(list("A:\\*.*", ATTR_HIDDEN));
        EXPECT_NE(std::find(hidden.begin(), hidden.end(), "HIDDEN.DAT"), hidden.end());
        EXPECT_EQ(std::find(hidden.begin(), hidden.end(), "IO.SYS"), hidden.end());
        EXPECT_EQ(std::find(hidden.begin(), hidden.end(), "UTILS"), hidden.end());

        const found* readme = find(every, "README.TXT");
        ASSERT_NE(readme, nullptr);
        EXPECT_EQ(readme->size, 14u);
        EXPECT_EQ(readme->date, dos_date(1991, 5, 17));
        EXPECT_EQ(readme->time, dos_time(13, 45, 30));
        const found* noext = find(every, "NOEXT");
        ASSERT_NE(noext, nullptr);
        EXPECT_EQ(noext->size, 100u);
        EXPECT_EQ(noext->date, dos_date(1989, 2, 3));
        EXPECT_EQ(noext->time, dos_time(4, 5, 6));
        // The mask 0x1F drops the archive bit, 0x20, so these checks hold whether or not the image
        // has it set.
        EXPECT_EQ(find(every, "IO.SYS")->attr & 0x1F, ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM);
        EXPECT_EQ(find(every, "RO.TXT")->attr & 0x1F, ATTR_READONLY);
        EXPECT_EQ(find(every, "HIDDIR")->attr & 0x1F, ATTR_HIDDEN | ATTR_DIRECTORY);
        EXPECT_EQ(find(every, "UTILS")->attr & 0x1F, ATTR_DIRECTORY);
        EXPECT_EQ(find(every, "BIG.DAT")->size, 20000u);
        EXPECT_EQ(find(every, "LONGFI~1.TXT")->date, dos_date(1995, 8, 24));
    }
}

TEST_F(PlatformDrivesFat, NestedDirectoriesAndPatterns) {
    map_drive('A', img("floppy.img"));
    // "." and ".." are real entries of a subdirectory and carry the directory attribute, so they
    // show here, while the root has none and the search with attribute 0 below leaves them out.
    EXPECT_EQ(names(list("A:\\UTILS\\DEEP\\*.*", ATTR_DIRECTORY)),
              (std::vector<std::string>{".", "..", "DEEPFILE.BIN"}));
    // Forward slashes and lower case are taken in a path just like the DOS spelling, and the names
    // still come back in upper case.
    auto deep = list("a:/utils/deep/*.*", 0);
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep[0].name, "DEEPFILE.BIN");
    EXPECT_EQ(deep[0].size, 4u);
    EXPECT_EQ(deep[0].date, dos_date(1993, 3, 3));
    EXPECT_EQ(deep[0].time, dos_time(3, 3, 2));
    // The two ".." climb from DEEP through UTILS to the root before going down into HIDDIR. A
    // hidden directory can be entered by name although a plain search does not list it.
    EXPECT_EQ(names(list("A:\\UTILS\\DEEP\\..\\..\\HIDDIR\\*.*", 0)),
              (std::vector<std::string>{"README.TXT"}));

    // A pattern without an extension asks for a blank one, so "*" and "*." both match NOEXT alone,
    // while "*.*" matches names with and without an extension. The wanted names stand in directory
    // order.
    struct {
        const char* spec;
        std::vector<std::string> want;
    } cases[] = {
        {"A:\\*.TXT", {"README.TXT", "RO.TXT", "LONGFI~1.TXT"}},
        {"A:\\B?G.*", {"BIG.DAT"}},
        {"A:\\*", {"NOEXT"}},
        {"A:\\noext", {"NOEXT"}},
        {"A:\\LONGFI~1.TXT", {"LONGFI~1.TXT"}},
        {"A:\\R*.*", {"README.TXT", "RO.TXT"}},
        {"A:\\*.", {"NOEXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(names(list(c.spec, 0)), c.want);
    }
    // Finding nothing has three different codes: no match in a good directory, no such directory,
    // and no such drive. None of them is a failure of the medium, so the critical error handler
    // must not have been called.
    int err = 0;
    EXPECT_TRUE(list("A:\\*.XYZ", 0, &err).empty());
    EXPECT_EQ(err, DOSERR_NO_MORE_FILES);
    list("A:\\NOPE\\*.*", 0, &err);
    EXPECT_EQ(err, DOSERR_PATH_NOT_FOUND);
    list("Q:\\*.*", 0, &err);
    EXPECT_EQ(err, DOSERR_INVALID_DRIVE);
    EXPECT_EQ(criticals, 0);
}

TEST_F(PlatformDrivesFat, SearchesNestAsATreeWalkNeedsThem) {
    map_drive('A', img("floppy.img"));
    // An outer search over the root stays intact while inner ones run and end.
    std::vector<std::string> walked;
    // The position of the outer search belongs to this DTA alone. It is handed to dos_findnext
    // again and again while inner searches start and finish in between.
    dos_dta outer;
    for (int rc = dos_findfirst("A:\\*.*", ATTR_DIRECTORY | ATTR_HIDDEN, &outer); rc == 0;
         rc = dos_findnext(&outer)) {
        walked.push_back(outer.name);
        // Goes on to the loop's dos_findnext step, so a file gets one line and only a directory is
        // searched inside.
        if (!(outer.attrib & ATTR_DIRECTORY)) continue;
        for (const found& f : list(("A:\\" + std::string(outer.name) + "\\*.*").c_str(), 0))
            walked.push_back(std::string(outer.name) + "\\" + f.name);
    }
    // IO.SYS is absent because the outer search does not ask for system files. UTILS adds nothing
    // below itself, since the inner search with attribute 0 passes over directories.
    EXPECT_EQ(walked, (std::vector<std::string>{"README.TXT", "NOEXT", "HIDDEN.DAT", "RO.TXT",
                                                "LONGFI~1.TXT", "BIG.DAT", "UTILS", "HIDDIR",
                                                "HIDDIR\\README.TXT"}));
    // Abandoned searches do not use up the layer: later ones still work.
    for (int i = 0; i < 300; ++i) {
        // Each of these searches has five matches and is dropped after the first. There is no call
        // to end a search, so the layer has to cope with ones that never reach their end.
        dos_dta d;
        ASSERT_EQ(dos_findfirst("A:\\*.*", 0, &d), 0);
    }
    EXPECT_EQ(list("A:\\*.*", 0).size(), 5u);
    // A finished DTA says no more files again instead of reading another search.
    dos_dta d;
    // One match only, so the first dos_findnext already ends the search and the second one asks an
    // ended search again.
    ASSERT_EQ(dos_findfirst("A:\\BIG.DAT", 0, &d), 0);
    EXPECT_EQ(dos_findnext(&d), DOSERR_NO_MORE_FILES);
    EXPECT_EQ(dos_findnext(&d), DOSERR_NO_MORE_FILES);
}

TEST_F(PlatformDrivesFat, LabelSearchByFcbAndFindFirst) {
    struct {
        const char* image;
        const char* label;
    } cases[] = {{"floppy.img", "MYDISK     "},
                 {"hd16.img", "HARDDISK   "},
                 {"fat32.img", "BIGDISK    "},
                 {"mbr.img", "PARTED     "},
                 {"nolabel.img", "<none>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        map_drive('B', img(c.image));
        EXPECT_EQ(fcb_label('B'), c.label);
        auto labels = list("B:\\*.*", ATTR_LABEL);
        if (std::string(c.label) == "<none>") {
            EXPECT_TRUE(labels.empty());
        } else {
            ASSERT_EQ(labels.size(), 1u);
            std::string want = c.label;
            // Find first gives the label without its padding. For "MYDISK     " the last non-blank
            // is at index 5, so everything from index 6 is cut.
            want.erase(want.find_last_not_of(' ') + 1);
            EXPECT_EQ(labels[0].name, want);
            EXPECT_EQ(labels[0].attr & ATTR_LABEL, ATTR_LABEL);
        }
    }
    // The current drive by drive number 0.
    map_drive('C', img("floppy.img"));
    // The FCB is built by hand because fcb_label takes a letter. Byte 44 + 7 stays 0, which means
    // the current drive, and eleven '?' from byte 44 + 8 match any label.
    uint8_t buf[88] = {};
    buf[44] = 0xFF;
    buf[50] = ATTR_LABEL;
    std::memset(buf + 52, '?', 11);
    dos_setdta(buf);
    ASSERT_EQ(dos_fcb_findfirst(buf + 44), 0);
    // The result is written to the DTA, the start of buf, in the same extended layout as the
    // request. The drive number there is the real one counted from 1, not the 0 that was asked
    // for.
    EXPECT_EQ(buf[7], 3); // the drive found: C
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 8), 11), "MYDISK     ");
}

TEST_F(PlatformDrivesFat, LabelWritesAgreeWithMtoolsAndFsck) {
    struct {
        const char* image;
        const char* old_label; // nullptr: create
        const char* new_label;
    } cases[] = {{"nolabel.img", nullptr, "NEWLABEL   "},
                 {"floppy.img", "MYDISK     ", "CHANGED    "},
                 {"hd16.img", "HARDDISK   ", "HD 2       "},
                 {"fat32.img", "BIGDISK    ", "RENAMED32  "}};
    // A label gets the date of the write, so today's date is taken here and compared with the
    // entry's date in each case below.
    uint16_t y;
    uint8_t mo, d;
    dos_getdate(&y, &mo, &d);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        // Label writes go through to the image file, so each case works on its own copy and the
        // shared images keep their labels.
        std::string path = copy(c.image);
        map_drive('A', path);
        ASSERT_EQ(fcb_write_label('A', c.old_label, c.new_label), 0);
        EXPECT_EQ(fcb_label('A'), c.new_label);
        auto labels = list("A:\\*.*", ATTR_LABEL);
        // Exactly one label entry must be there afterwards. A rename that added a new entry and
        // left the old one would give two.
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0].date, dos_date(y, mo, d));
        // The files are untouched.
        EXPECT_EQ(list("A:\\README.TXT", 0).size(), 1u);

        std::string want = c.new_label;
        want.erase(want.find_last_not_of(' ') + 1);
        // A second opinion on the written bytes: mlabel and fsck.fat read the image without this
        // layer, so a label that only our own reader understands would be caught.
        // MTOOLS_SKIP_CHECK keeps mtools from turning the image down over its geometry.
        std::string shown = shell_output("MTOOLS_SKIP_CHECK=1 mlabel -s -i '" + path + "' ::");
        EXPECT_NE(shown.find("Volume label is " + want), std::string::npos) << shown;
        // Starts at -1, so a status that was never filled in cannot pass for success. With -n
        // fsck.fat only looks and changes nothing.
        int status = -1;
        std::string fsck = shell_output("fsck.fat -n '" + path + "'", &status);
        EXPECT_EQ(status, 0) << fsck;
        // Nothing but the version line and the summary: no complaint about the labels.
        EXPECT_EQ(std::count(fsck.begin(), fsck.end(), '\n'), 2) << fsck;
    }
    // A second create on a labelled disk and a rename of a label that is not there fail.
    std::string path = copy("floppy.img");
    map_drive('A', path);
    // Creating on a disk that has a label and renaming a label that does not match both answer
    // 0xFF, and the check after them shows that the old label was left as it was.
    EXPECT_EQ(fcb_write_label('A', nullptr, "OTHER      "), 0xFF);
    EXPECT_EQ(fcb_write_label('A', "NOTTHIS    ", "OTHER      "), 0xFF);
    EXPECT_EQ(fcb_label('A'), "MYDISK     ");
    map_drive('A', copy("nolabel.img"));
    // The wildcards would match any old label, so this fails for one reason only: the disk has
    // none to rename.
    EXPECT_EQ(fcb_write_label('A', "???????????", "OTHER      "), 0xFF);
}

TEST_F(PlatformDrivesFat, FilesReadButNeverWritten) {
    map_drive('A', img("floppy.img"));
    FILE* f = dos_fopen("A:\\BIG.DAT", "rb");
    ASSERT_NE(f, nullptr);
    std::string data = slurp(f);
    ASSERT_EQ(data.size(), 20000u);
    // The file's byte i is i % 251. Since 251 does not divide a sector, each sector starts at a
    // different value: byte 512 is 10, not 0. A sector read twice or out of order therefore shows
    // up.
    bool same = true;
    for (size_t i = 0; i < data.size(); ++i)
        same = same && uint8_t(data[i]) == i % 251;
    EXPECT_TRUE(same);
    // The stream can be positioned like any other file. Byte 1000 is 1000 % 251 = 247.
    ASSERT_EQ(std::fseek(f, 1000, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(f), 1000 % 251);
    std::fclose(f);
    f = dos_fopen("a:\\utils\\deep\\deepfile.bin", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(slurp(f), "deep");
    std::fclose(f);

    // Cleared first, so that EROFS can only come from the open below.
    errno = 0;
    EXPECT_EQ(dos_fopen("A:\\NEW.TXT", "w"), nullptr);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(dos_fopen("A:\\README.TXT", "a"), nullptr);
    EXPECT_EQ(dos_fopen("A:\\MISSING.TXT", "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(dos_fopen("A:\\UTILS", "r"), nullptr);
    // Files on an image can be neither made, appended to, renamed nor deleted, although its label
    // can be changed. The refusal is the write-protect error, which differs from the answer for a
    // name that is missing.
    EXPECT_EQ(dos_rename("A:\\README.TXT", "A:\\OTHER.TXT"), DOSERR_WRITE_PROTECTED);
    EXPECT_EQ(dos_unlink("A:\\README.TXT"), DOSERR_WRITE_PROTECTED);
    EXPECT_EQ(dos_exists("A:\\README.TXT"), 1);
    EXPECT_EQ(dos_exists("A:\\readme.txt"), 1);
    // dos_exists answers for files: a directory counts as absent, the same as a name that is not
    // there.
    EXPECT_EQ(dos_exists("A:\\UTILS"), 0);
    EXPECT_EQ(dos_exists("A:\\NOPE.TXT"), 0);
    EXPECT_EQ(names(list("A:\\*.*", 0)).size(), 5u); // nothing changed
}

TEST_F(PlatformDrivesFat, DamagedMediaFailWithoutHanging) {
    for (const char* image : {"truncated.img", "badbpb.img", "missing.img"}) {
        SCOPED_TRACE(image);
        map_drive('A', img(image));
        // Set to 0 for each image, because the counts checked below are exact: one critical error
        // for the listing and one more for the free-space call.
        criticals = 0;
        int err = 0;
        EXPECT_TRUE(list("A:\\*.*", 0, &err).empty());
        EXPECT_NE(err, 0);
        // The letter is mapped, so an unreadable medium must not be mistaken for a drive that does
        // not exist. The free-space call keeps the same distinction: 0xFFFF would mean no such
        // drive.
        EXPECT_NE(err, DOSERR_INVALID_DRIVE);
        EXPECT_EQ(criticals, 1);
        // Started at 1, so the zeros expected below prove that the call wrote its results even
        // though the medium could not be read.
        uint16_t bx = 1, cx = 1, dx = 1;
        EXPECT_NE(dos_getfree(1, &bx, &cx, &dx), 0xFFFF);
        EXPECT_EQ(bx, 0);
        EXPECT_EQ(dx, 0);
        EXPECT_EQ(criticals, 2);
        EXPECT_EQ(fcb_label('A'), "<none>");
        EXPECT_EQ(dos_fopen("A:\\README.TXT", "r"), nullptr);
    }
    // A directory chain that loops, a file chain that loops, file data past the end.
    map_drive('A', img("loop.img"));
    // The root itself is sound and lists normally. The error comes only when the looping chain of
    // SUB or LOOP.BIN has to be followed, and it must come instead of an endless read.
    EXPECT_EQ(names(list("A:\\*.*", ATTR_DIRECTORY)),
              (std::vector<std::string>{"SUB", "LOOP.BIN"}));
    int err = 0;
    list("A:\\SUB\\*.*", 0, &err);
    EXPECT_NE(err, 0);
    EXPECT_EQ(dos_fopen("A:\\LOOP.BIN", "r"), nullptr);
    // Subdirectories that point back at their own directory are listed, but entering
    // them fails, so a tree walk ends.
    map_drive('A', img("cycle.img"));
    EXPECT_EQ(names(list("A:\\SUB\\*.*", ATTR_DIRECTORY)),
              (std::vector<std::string>{".", "..", "UP", "TOP", "README.TXT"}));
    for (const char* spec : {"A:\\SUB\\UP\\*.*", "A:\\SUB\\TOP\\*.*"}) {
        list(spec, ATTR_DIRECTORY, &err);
        EXPECT_EQ(err, DOSERR_PATH_NOT_FOUND) << spec;
    }
    EXPECT_EQ(dos_fopen("A:\\SUB\\UP\\README.TXT", "r"), nullptr);
    // Only the entries that lead back are refused; an ordinary file beside them in the same
    // directory still opens.
    FILE* f = dos_fopen("A:\\SUB\\README.TXT", "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    map_drive('A', img("shortdata.img"));
    // The directory is whole and lists all five files. BIG.DAT fails already at the open, so a
    // program does not get a stream that breaks off halfway.
    EXPECT_EQ(list("A:\\*.*", 0).size(), 5u);
    EXPECT_EQ(dos_fopen("A:\\BIG.DAT", "r"), nullptr);
    // Without a handler the calls simply fail.
    dos_setcritvec(nullptr);
    map_drive('A', img("badbpb.img"));
    EXPECT_NE(dos_findfirst("A:\\*.*", 0, nullptr), 0);
}

// A FAT16 volume of 8200 clusters of 512 KB (4096-byte sectors, 128 per cluster) whose
// image holds only the system area and 5 bytes of data: README.TXT in cluster 2, and
// BIG.DAT, whose entry claims 4 GB on a sound chain of 8192 clusters (3 .. 8194) that
// lies past the end of the image.
std::string huge_claim_image() {
    // The five FAT sectors hold 5 * 4096 / 2 = 10240 entries, more than the 8202 that 8200
    // clusters and the two reserved entries need. The cluster count is in the range that makes a
    // volume FAT16.
    constexpr uint32_t bps = 4096, spc = 128, clusters = 8200, fat_sectors = 5;
    // 128 root entries of 32 bytes fill exactly one 4096-byte sector, so the data starts at sector
    // 7, byte 28672.
    constexpr uint32_t data_sector = 1 + fat_sectors + 1; // boot, one FAT, 128 root entries
    std::string img(data_sector * bps, '\0');
    // Stores the low byte first, as FAT does, whatever the byte order of the host. put32 builds on
    // it and writes the low word first.
    auto put16 = [&img](size_t at, uint32_t v) {
        img[at] = char(v & 0xFF);
        img[at + 1] = char(v >> 8 & 0xFF);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    img[0] = char(0xEB);
    put16(11, bps);
    img[13] = char(spc);
    put16(14, 1); // reserved sectors
    img[16] = 1;  // FATs
    put16(17, 128);
    img[21] = char(0xF8);
    put16(22, fat_sectors);
    // 7 + 8200 * 128 = 1049607 sectors do not fit the 16-bit total at offset 19. That field stays
    // 0 and the 32-bit one at offset 32 carries the count.
    put32(32, data_sector + clusters * spc);
    const size_t fat = bps;
    // The first two FAT entries belong to no cluster: entry 0 repeats the media byte 0xF8 and
    // entry 1 is an end mark. Clusters are numbered from 2.
    put16(fat, 0xFFF8);
    put16(fat + 2, 0xFFFF);
    put16(fat + 2 * 2, 0xFFFF); // README.TXT: one cluster
    // Each cluster points to the next, up to 8193 pointing to 8194, which gets the end mark below.
    // That makes 8192 clusters of 512 KB, 4 GB in all and enough for the claimed size, so the
    // chain itself gives no cause to refuse the file.
    for (uint32_t c = 3; c < 8194; ++c)
        put16(fat + 2 * c, c + 1);
    put16(fat + 2 * 8194, 0xFFFF);
    // The name must be exactly 11 characters. replace() takes out 11 bytes, so a shorter or longer
    // one would shift all that follows in the image.
    auto entry = [&](size_t at, const char* name, uint32_t cluster, uint32_t size) {
        img.replace(at, 11, name);
        img[at + 11] = ATTR_ARCHIVE;
        put16(at + 26, cluster);
        put32(at + 28, size);
    };
    const size_t root = (1 + fat_sectors) * bps;
    entry(root, "README  TXT", 2, 5);
    entry(root + 32, "BIG     DAT", 3, 0xFFFFFFFF);
    // These five bytes are where cluster 2 begins and match README.TXT's size. The image stops
    // there, far short of the 512 KB cluster, so the file can be read only by going by its size
    // and not by whole clusters.
    return img + "hello";
}

// The highest resident size the process has reached, in kilobytes on Linux. It does not go down
// again when memory is freed, so the difference of two readings catches a large buffer even if it
// was released in between.
long peak_rss_kb() {
    struct rusage ru = {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// The size field is the medium's word: a file is refused before room is taken for it.
TEST(PlatformDrivesFatHandMade, FileLargerThanTheImageFailsWithoutTakingItsSize) {
    // This image is made in memory, so the test needs neither mkfs.fat nor mtools and stands
    // outside the fixture. It therefore installs its own handler and does its own cleaning up.
    fs::path dir = fs::temp_directory_path() / ("disklore_huge_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "huge.img").string();
    {
        // The inner block closes the stream, so the whole image is on disk before the drive is
        // mapped.
        std::ofstream out(path, std::ios::binary);
        out << huge_claim_image();
    }
    map_drive('A', path);
    criticals = 0;
    dos_setcritvec(count_critical);
    std::vector<found> root = list("A:\\*.*", 0);
    ASSERT_EQ(names(root), (std::vector<std::string>{"README.TXT", "BIG.DAT"}));
    // The listing reports the size field as it stands; only opening the file compares it with the
    // image.
    EXPECT_EQ(root[1].size, 0xFFFFFFFFu);
    FILE* f = dos_fopen("A:\\README.TXT", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(slurp(f), "hello");
    std::fclose(f);

    // Taken after the listing and the small read, so the memory for reading the system area is
    // already part of the starting value.
    const long before = peak_rss_kb();
    errno = 0;
    EXPECT_EQ(dos_fopen("A:\\BIG.DAT", "rb"), nullptr);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(criticals, 1);
    EXPECT_LT(peak_rss_kb() - before, 256L * 1024); // not the 4 GB the entry claims
    dos_setcritvec(nullptr);
    unmap_all();
    fs::remove_all(dir);
}

// Free bytes as mdir reports them.
uint64_t mdir_free(const std::string& image) {
    std::string out = shell_output("MTOOLS_SKIP_CHECK=1 mdir -i '" + image + "' ::/");
    size_t at = out.find("bytes free");
    if (at == std::string::npos) return 0;
    // The digits are gathered between the start of that line and the words, which drops the blanks
    // mdir puts between groups: "1 213 952 bytes free" becomes 1213952. If there is no newline
    // before it, npos + 1 wraps to 0 and the scan starts at the beginning.
    size_t start = out.rfind('\n', at);
    std::string digits;
    for (size_t i = start + 1; i < at; ++i)
        if (out[i] >= '0' && out[i] <= '9') digits += out[i];
    return std::stoull(digits);
}

TEST_F(PlatformDrivesFat, FreeSpaceFromBootSectorAndFat) {
    struct {
        const char* image;
        uint64_t total_bytes;
    } cases[] = {{"floppy.img", 2847ull * 512}, {"fat32.img", 78736ull * 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        map_drive('A', img(c.image));
        uint16_t bx, cx, dx;
        // Drives count from 1 here, so 1 is A:. The call returns sectors per cluster and fills in
        // free clusters, bytes per sector and total clusters.
        uint16_t ax = dos_getfree(1, &bx, &cx, &dx);
        ASSERT_NE(ax, 0xFFFF);
        // Widened to 64 bits before multiplying, since the product of three 16-bit values can pass
        // what an int holds.
        EXPECT_EQ(uint64_t(ax) * cx * dx, c.total_bytes);
        EXPECT_EQ(uint64_t(ax) * cx * bx, mdir_free(img(c.image)));
    }
    uint16_t bx, cx, dx;
    // 7 is G:, which is not mapped, and 27 lies past Z:. Both get 0xFFFF, the answer for a drive
    // that does not exist.
    EXPECT_EQ(dos_getfree(7, &bx, &cx, &dx), 0xFFFF);
    EXPECT_EQ(dos_getfree(27, &bx, &cx, &dx), 0xFFFF);
}

TEST_F(PlatformDrivesFat, ChangersMoveFromMediumToMedium) {
    // A colon separates the media of a changer. The drive starts with the first.
    map_drive('A', img("floppy.img") + ":" + img("nolabel.img"));
    EXPECT_EQ(drive_media_count('A'), 2);
    EXPECT_EQ(drive_media_count('a'), 2);
    EXPECT_STREQ(drive_medium_name('A'), img("floppy.img").c_str());
    EXPECT_EQ(fcb_label('A'), "MYDISK     ");
    // 0 says that another medium is now in the drive, 1 that the last one has been passed. The
    // label and the listing after it must come from the new medium, with nothing left over from
    // the old.
    EXPECT_EQ(drive_changer_next('A'), 0);
    EXPECT_STREQ(drive_medium_name('A'), img("nolabel.img").c_str());
    EXPECT_EQ(fcb_label('A'), "<none>");
    EXPECT_EQ(names(list("A:\\*.*", 0)), (std::vector<std::string>{"README.TXT"}));
    EXPECT_EQ(drive_changer_next('A'), 1);
    // Past the last medium the drive is still mapped but empty. It has no medium name, and its
    // calls fail as not ready and raise the critical error, instead of starting again at the first
    // medium.
    EXPECT_EQ(drive_medium_name('A'), nullptr);
    criticals = 0;
    int err = 0;
    list("A:\\*.*", 0, &err);
    EXPECT_EQ(err, DOSERR_NOT_READY);
    uint16_t bx, cx, dx;
    EXPECT_NE(dos_getfree(1, &bx, &cx, &dx), 0xFFFF);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(criticals, 2);
    // Asking an empty changer again changes nothing; it does not come round to the first medium.
    EXPECT_EQ(drive_changer_next('A'), 1);

    // A glob: its matches in name order; one match is a single medium.
    map_drive('B', (dir / "chg*.img").string());
    EXPECT_EQ(drive_media_count('B'), 2);
    EXPECT_EQ(fcb_label('B'), "<none>");
    EXPECT_EQ(drive_changer_next('B'), 0);
    EXPECT_EQ(fcb_label('B'), "MYDISK     ");
    map_drive('B', (dir / "chg1.im?").string());
    EXPECT_EQ(drive_media_count('B'), 1);
    const char* home = std::getenv("HOME");
    // Copied into a string, because the pointer from getenv may no longer be good once setenv has
    // changed the variable.
    std::string saved = home ? home : "";
    setenv("HOME", dir.c_str(), 1);
    map_drive('B', "~/chg*.img");
    EXPECT_EQ(drive_media_count('B'), 2);
    EXPECT_STREQ(drive_medium_name('B'), img("chg1.img").c_str());
    if (home) setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(drive_media_count('Q'), 0);
    EXPECT_EQ(drive_medium_name('Q'), nullptr);
}

// The reason the layer keeps when a drive's medium cannot be read, read the way the
// ready check reads it: after a free-space query that raised the critical error.
struct fault_seen {
    // The flag records whether the critical error was raised, apart from the texts, so a reason
    // without an error and an error without a reason can be told apart. The texts are copies and
    // stay readable after later calls into the layer.
    bool failed = false;
    std::string why, what;
};

fault_seen fault_after_getfree(char letter) {
    // Counting from 0 ties the flag to this one query. The query takes a drive number, 1 for A:,
    // while drive_fault below takes the letter itself.
    criticals = 0;
    uint16_t bx, cx, dx;
    dos_getfree(uint8_t(letter & 0x1F), &bx, &cx, &dx);
    fault_seen f;
    const char* what = nullptr;
    const char* why = drive_fault(uint8_t(letter), &what);
    f.failed = criticals > 0;
    if (why) {
        f.why = why;
        // A null name becomes a visible marker, so it cannot pass for an empty string in a
        // comparison.
        f.what = what ? what : "<null>";
    }
    return f;
}

void write_file(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A sector of zeros with these bytes at these offsets.
std::string bytes_at(size_t size, std::initializer_list<std::pair<size_t, std::string>> parts) {
    std::string b(size, '\0');
    // Each part replaces as many bytes as it has, which keeps the size fixed, so it must fit
    // wholly inside. The parts come from string literals and would end at a zero byte.
    for (const auto& [at, text] : parts)
        b.replace(at, text.size(), text);
    return b;
}

TEST_F(PlatformDrivesFat, EveryUnreadableMediumSaysWhy) {
    const fs::path bad = dir / "bad";
    fs::create_directories(bad);
    write_file(bad / "empty.img", "");
    write_file(bad / "note.txt", "Just a plain text file.\n");
    std::string long_text;
    while (long_text.size() < 4096)
        long_text += "A text file of more than one sector, which is no disk.\r\n";
    write_file(bad / "long.txt", long_text);
    // Random bytes, fixed by the seed; once with a first byte that is no jump, once with
    // the jump a boot sector begins with, so the fields behind it are looked at.
    std::mt19937 gen(1989);
    // The C++ standard fixes the sequence of this generator, so the noise is the same on each
    // machine and the expected reasons hold.
    std::string noise(65536, '\0');
    for (char& c : noise)
        c = char(gen());
    // Neither a jump at the start nor, with byte 510 cleared, a boot signature by chance: nothing
    // suggests a boot sector. Changing byte 0 alone then gives the second file, which is examined
    // further and fails on one of its fields.
    noise[0] = 0x17;
    noise[510] = 0;
    write_file(bad / "noise.bin", noise);
    noise[0] = char(0xEB);
    write_file(bad / "jumpnoise.bin", noise);
    // 300 bytes of a real boot sector: a good beginning, but less than one sector.
    std::string cut_boot = slurp(img("floppy.img")).substr(0, 300);
    write_file(bad / "cutboot.img", cut_boot);
    // Only the two signature bytes are set, so the sector passes for a partition table whose four
    // entries are all empty.
    write_file(bad / "mbr_nofat.img", bytes_at(4096, {{510, "\x55\xaa"}}));
    // The ext superblock starts at byte 1024 and has its magic number 56 bytes in, hence 1080.
    write_file(bad / "ext.img", bytes_at(8192, {{1080, "\x53\xef"}}));
    write_file(bad / "ntfs.img", bytes_at(4096, {{0, "\xeb\x52\x90NTFS    "}, {510, "\x55\xaa"}}));
    // The first ISO 9660 descriptor is sector 16 of 2048 bytes, at 32768. The literal is split
    // because "\x01CD001" would be read as one long hex escape. The rest is zero, so the volume is
    // recognised but has no usable block size.
    write_file(bad / "cd.iso", bytes_at(40960, {{32768, "\x01"
                                                        "CD001"}}));
    // An ordinary open of a FIFO for reading waits until somebody writes, so this medium has to be
    // known by its type for the test to come to an end.
    ASSERT_EQ(mkfifo((bad / "pipe").c_str(), 0600), 0);
    const std::string b = bad.string();

    struct reason_case {
        std::string mapping;
        const char* why;
        bool prefix; // why is the start of the reason
    };
    // A trailing slash makes a mapping a directory, so the same absent name gives "no such
    // directory" with it and "no such file or directory" without, and a plain file with one is
    // "not a directory". The prefix case leaves open which field of the noise is found wrong
    // first.
    const reason_case cases[] = {
        {b + "/absent.img", "no such file or directory", false},
        {b + "/empty.img", "empty file", false},
        {b + "/note.txt", "no FAT file system", false},
        {b + "/long.txt", "no FAT file system", false},
        {b + "/noise.bin", "no FAT file system", false},
        {b + "/jumpnoise.bin", "damaged FAT boot sector (", true},
        {"/dev/null", "a character device, not a disk", false},
        {b + "/pipe", "a FIFO, not a disk", false},
        {b + "/gone/", "no such directory", false},
        {b + "/gone/disk.img", "no such file or directory", false},
        {b + "/note.txt/", "not a directory", false},
        {b + "/none*.img", "the pattern matches no file", false},
        {img("truncated.img"), "truncated image (shorter than its FATs)", false},
        {b + "/cutboot.img", "truncated image (shorter than its boot sector)", false},
        {img("badbpb.img"), "damaged FAT boot sector (sector size)", false},
        {b + "/mbr_nofat.img", "no FAT partition in the partition table", false},
        {b + "/ext.img", "an ext2/3/4 file system, not FAT", false},
        {b + "/ntfs.img", "an NTFS file system, not FAT", false},
        {b + "/cd.iso", "damaged ISO 9660 volume (logical block size)", false},
    };
    for (const reason_case& c : cases) {
        SCOPED_TRACE(c.mapping);
        map_drive('A', c.mapping);
        fault_seen f = fault_after_getfree('A');
        EXPECT_TRUE(f.failed);
        if (c.prefix)
            EXPECT_EQ(f.why.substr(0, std::strlen(c.why)), c.why) << f.why;
        else
            EXPECT_EQ(f.why, c.why);
        EXPECT_EQ(f.what, c.mapping);
        // Every DOS call that meets the medium leaves the same reason.
        int err = 0;
        list("A:\\*.*", 0, &err);
        EXPECT_NE(err, 0);
        const char* what = nullptr;
        // Asked in lower case and after a different call, the drive must still give the same
        // reason.
        EXPECT_STREQ(drive_fault('a', &what), f.why.c_str());
    }

    // The system's own word where it refuses to open a file, as ls would say it. Root
    // opens any file: then the check runs in a child that has become nobody.
    write_file(bad / "locked.img", slurp(img("floppy.img")));
    fs::permissions(bad / "locked.img", fs::perms::none);
    // Returns a plain answer instead of using an expectation, because it may run in a forked
    // child, where a recorded failure would not reach the parent.
    auto locked_says_why = [&b] {
        map_drive('A', b + "/locked.img");
        return fault_after_getfree('A').why == "permission denied";
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(locked_says_why()) << fault_after_getfree('A').why;
    } else {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group goes first: once the user id is given up, the process may no longer change
            // its group. _exit leaves without running the exit handlers or flushing the output
            // buffers copied from the parent.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            _exit(locked_says_why() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child ended by a signal has no exit code, so that is ruled out before the code is
        // read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become nobody, 1: another reason";
    }
    fs::permissions(bad / "locked.img", fs::perms::owner_all);

    // A medium that is read again has no reason left; nor has a letter nothing is in.
    map_drive('A', b + "/later.img");
    // The mapping is not touched between the two queries. The first fails because the file does
    // not exist yet, and once it has been copied there the next query has to find it and drop the
    // old reason.
    EXPECT_EQ(fault_after_getfree('A').why, "no such file or directory");
    fs::copy_file(img("floppy.img"), bad / "later.img");
    fault_seen good = fault_after_getfree('A');
    EXPECT_FALSE(good.failed);
    EXPECT_EQ(drive_fault('A', nullptr), nullptr);
    EXPECT_EQ(drive_fault('Q', nullptr), nullptr);
    map_drive('A', img("floppy.img"));
    EXPECT_EQ(fcb_label('A'), "MYDISK     ");
    EXPECT_EQ(drive_fault('A', nullptr), nullptr);

    // An empty changer names the mapping as written: there is no medium to name.
    const std::string two = img("floppy.img") + ":" + img("nolabel.img");
    map_drive('A', two);
    // Two steps for two media: the first brings in nolabel.img, the second leaves the changer
    // empty.
    drive_changer_next('A');
    drive_changer_next('A');
    fault_seen empty = fault_after_getfree('A');
    EXPECT_EQ(empty.why, "the changer is empty");
    EXPECT_EQ(empty.what, two);
    fs::remove_all(bad);
}

// Mappings that name nothing are told on standard error at start-up, one line each,
// with bytes that could steer the terminal written out as \xNN.
TEST_F(PlatformDrivesFat, MappingsToNothingAreReportedOnStandardError) {
    const std::string d = dir.string();
    // The variables are set directly and read together by a single drives_reinit below. In this
    // changer just the second medium is missing, and that alone must be reported.
    setenv("DISKLORE_DRIVE_A", (img("floppy.img") + ":" + d + "/lost.img").c_str(), 1);
    setenv("DISKLORE_DRIVE_B", "/nope", 1);
    setenv("DISKLORE_DRIVE_D", (d + "/none*.img").c_str(), 1);
    setenv("DISKLORE_DRIVE_E", d.c_str(), 1); // a directory that is there: nothing to say
    setenv("DISKLORE_DRIVE_F", img("floppy.img").c_str(), 1);
    setenv("DISKLORE_DRIVE_G", (d + "/esc\x1b]0;owned\x07.img").c_str(), 1);
    drives_reinit();
    const fs::path err_file = dir / "stderr.txt";
    // Emptied before descriptor 2 is switched, so that text still waiting in the buffer goes to
    // the real standard error and not into the file. The original is kept in saved and put back
    // right after the report.
    std::fflush(stderr);
    int saved = dup(2);
    int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
    drives_report_mappings();
    dup2(saved, 2);
    close(saved);
    const std::string err = slurp(err_file.string());
    // Each line starts with the mapping as set. The lost medium of a changer is named after it,
    // while a mapping to one medium is not repeated. E and F exist and give no line, and control
    // bytes appear as text such as \x1B.
    const std::string expected = "disklore: DISKLORE_DRIVE_A=" + img("floppy.img") + ":" + d +
                                 "/lost.img: " + d +
                                 "/lost.img: no such file or directory\n"
                                 "disklore: DISKLORE_DRIVE_B=/nope: no such file or directory\n"
                                 "disklore: DISKLORE_DRIVE_D=" +
                                 d +
                                 "/none*.img: the pattern matches no file\n"
                                 "disklore: DISKLORE_DRIVE_G=" +
                                 d + "/esc\\x1B]0;owned\\x07.img: no such file or directory\n";
    EXPECT_EQ(err, expected);
    for (const char* letter : {"B", "D", "E", "F", "G"})
        unsetenv((std::string("DISKLORE_DRIVE_") + letter).c_str());
}

TEST_F(PlatformDrivesFat, ChangedImageIsReadAfresh) {
    std::string path = copy("nolabel.img");
    map_drive('A', path);
    EXPECT_EQ(fcb_label('A'), "<none>");
    fs::copy_file(dir / "floppy.img", path, fs::copy_options::overwrite_existing);
    // The file under the same path has been replaced while mapped. After the disk reset the layer
    // must read the image anew and not answer from what it knew about the old one.
    dos_diskreset();
    EXPECT_EQ(fcb_label('A'), "MYDISK     ");
}

// ---- host directories -------------------------------------------------------------------

class PlatformDrivesDir : public ::testing::Test {
  protected:
    fs::path root;
    // One test moves the working directory into root, so the old one is remembered here and
    // restored in TearDown before root is removed.
    fs::path old_cwd;
    void SetUp() override {
        use_utc();
        root = fs::temp_directory_path() / ("disklore_dirdrive_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "sub dir" / "inner");
        old_cwd = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        // Tests without a locked.txt would make permissions() throw; with an error code it just
        // reports, and the result is not needed.
        std::error_code ignored;
        fs::permissions(root / "locked.txt", fs::perms::owner_all, ignored);
        fs::remove_all(root);
        unsetenv("DISKLORE_PRN");
        unmap_all();
    }
    // An mtime of 0 means keep the time of writing. The directory in rel must exist already, since
    // opening a stream does not make one.
    void put(const fs::path& rel, const std::string& text, time_t mtime = 0) {
        std::ofstream(root / rel, std::ios::binary) << text;
        if (mtime) {
            // Access and modification time, in that order. They are set after the temporary stream
            // has closed, as a later write would move the modification time again.
            struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
            utimensat(AT_FDCWD, (root / rel).c_str(), ts, 0);
        }
    }
};

TEST_F(PlatformDrivesDir, ShortNamesAttributesAndDates) {
    put("README.TXT", "upper", 674487930); // 1991-05-17 13:45:30 UTC
    put("notes.txt", "lower");
    put("longfilename.txt", "long");
    put("longfile2.txt", "long 2");
    put("a+b c.text", "odd");
    put("caf\xc3\xa9.txt", "utf-8");
    put(".profile", "hidden");
    put("locked.txt", "ro");
    put("ancient.txt", "1970", 1000);
    fs::permissions(root / "locked.txt", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
    // Points at the directory it lies in, so following it would go round forever. The link ilink
    // made next leads to a directory that is not above it and has to stay an ordinary one.
    fs::create_directory_symlink(".", root / "sub dir" / "self");
    fs::create_directory_symlink(root / "sub dir" / "inner", root / "ilink");
    map_drive('D', root.string());

    auto all = list("D:\\*.*", ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
    // The order is that of the DOS names, not the host's. "a+b c.text" shows how an alias is made:
    // '+' becomes '_', the blank goes, the extension is cut to three letters and ~1 is added,
    // giving A_BC~1.TEX. The leading dot of .profile is dropped and turns into the hidden
    // attribute.
    EXPECT_EQ(names(all),
              (std::vector<std::string>{"ANCIENT.TXT", "A_BC~1.TEX", "CAF\x90.TXT", "ILINK",
                                        "LOCKED.TXT", "LONGFI~1.TXT", "LONGFI~2.TXT", "NOTES.TXT",
                                        "PIPE", "PROFIL~1", "README.TXT", "SUBDIR~1"}));
    const found* readme = find(all, "README.TXT");
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->size, 5u);
    EXPECT_EQ(readme->date, dos_date(1991, 5, 17));
    EXPECT_EQ(readme->time, dos_time(13, 45, 30));
    // DOS dates start in 1980, so a file from 1970 is shown at the first moment they can hold,
    // midnight of 1980-01-01.
    EXPECT_EQ(find(all, "ANCIENT.TXT")->date, dos_date(1980, 1, 1));
    EXPECT_EQ(find(all, "ANCIENT.TXT")->time, 0);
    EXPECT_EQ(find(all, "LONGFI~1.TXT")->size, 6u); // longfile2.txt sorts first
    EXPECT_EQ(find(all, "PROFIL~1")->attr, ATTR_HIDDEN);
    EXPECT_EQ(find(all, "LOCKED.TXT")->attr & ATTR_READONLY, ATTR_READONLY);
    EXPECT_EQ(find(all, "PIPE")->attr, ATTR_SYSTEM);
    EXPECT_EQ(find(all, "SUBDIR~1")->attr, ATTR_DIRECTORY);
    EXPECT_EQ(find(all, "ILINK")->attr, ATTR_DIRECTORY);

    auto plain = names(list("D:\\*.*", 0));
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "PROFIL~1"), plain.end());
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "PIPE"), plain.end());
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "SUBDIR~1"), plain.end());
    EXPECT_NE(std::find(plain.begin(), plain.end(), "LOCKED.TXT"), plain.end());

    // A link back up the path is a system directory: a walk never enters it.
    auto sub = list("D:\\SUBDIR~1\\*.*", ATTR_SYSTEM | ATTR_DIRECTORY);
    EXPECT_EQ(names(sub), (std::vector<std::string>{".", "..", "INNER", "SELF"}));
    // The system bit marks the link that leads back. A search for directories alone, as a tree
    // walk makes, then passes over SELF but still finds INNER.
    EXPECT_EQ(find(sub, "SELF")->attr, ATTR_SYSTEM | ATTR_DIRECTORY);
    EXPECT_EQ(find(sub, "INNER")->attr, ATTR_DIRECTORY);
    EXPECT_TRUE(list("D:\\*.*", ATTR_LABEL).empty()); // a temp directory has no label
    // A drive on a host directory has no place to store a label, so creating one is refused.
    EXPECT_EQ(fcb_write_label('D', nullptr, "NEWLABEL   "), 0xFF);
}

TEST_F(PlatformDrivesDir, PathsMatchWithoutCaseAndNewFilesKeepTheTypedName) {
    put("sub dir/inner/Data.Txt", "inside");
    put("longfilename.txt", "long");
    map_drive('D', root.string());
    // One file is reached by its alias and by its long host name, with either slash and in any
    // case. In the last path the ".." at the root stays at the root.
    struct {
        const char* path;
        const char* text;
    } reads[] = {{"D:\\SUBDIR~1\\INNER\\DATA.TXT", "inside"},
                 {"d:/sub dir/INNER/data.txt", "inside"},
                 {"D:\\SUBDIR~1\\INNER\\..\\..\\LONGFI~1.TXT", "long"},
                 {"D:\\..\\.\\LONGFILENAME.TXT", "long"}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.path);
        FILE* f = dos_fopen(r.path, "r");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(slurp(f), r.text);
        std::fclose(f);
    }
    // The directory is found by its alias, but the new file gets the name as typed, not an alias
    // made from it.
    FILE* f = dos_fopen("D:\\SUBDIR~1\\NEW.TXT", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(slurp(root / "sub dir" / "NEW.TXT"), "new");
    EXPECT_EQ(dos_exists("D:\\sub dir\\new.txt"), 1);
    EXPECT_EQ(dos_exists("D:\\SUBDIR~1"), 0);
    EXPECT_EQ(dos_fopen("D:\\NOPE\\X.TXT", "w"), nullptr);
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(dos_rename("D:\\SUBDIR~1\\NEW.TXT", "D:\\SUBDIR~1\\NEW.BAK"), 0);
    EXPECT_TRUE(fs::exists(root / "sub dir" / "NEW.BAK"));
    put("sub dir/OTHER.TXT", "x");
    // A rename onto a name in use is refused; the file already there is not replaced.
    EXPECT_NE(dos_rename("D:\\SUBDIR~1\\NEW.BAK", "D:\\SUBDIR~1\\OTHER.TXT"), 0);
    EXPECT_EQ(dos_unlink("D:\\SUBDIR~1\\new.bak"), 0);
    EXPECT_FALSE(fs::exists(root / "sub dir" / "NEW.BAK"));
    EXPECT_EQ(dos_unlink("D:\\SUBDIR~1\\NEW.BAK"), DOSERR_FILE_NOT_FOUND);

    uint16_t bx, cx, dx;
    uint16_t ax = dos_getfree(4, &bx, &cx, &dx);
    ASSERT_NE(ax, 0xFFFF);
    EXPECT_GT(uint64_t(ax) * cx * dx, 0u);
    // A host disk may be far larger than DOS can count. The reported numbers must stay within 32
    // bits when multiplied out, and the free clusters may not exceed the total.
    EXPECT_LE(uint64_t(ax) * cx * dx, 0xFFFFFFFFull);
    EXPECT_LE(bx, dx);
}

TEST_F(PlatformDrivesDir, UnmappedCIsTheHostWithTheWorkingDirectory) {
    unmap_all();
    fs::current_path(root);
    // This numbering starts at 0 for A:, so 2 is C:. dos_getfree starts at 1, with 0 for the
    // current drive, so its 4 below and the 3 given to dos_setdrive both mean D:.
    EXPECT_EQ(dos_getdrive(), 2);
    // A name without drive or path goes to the working directory, and on an unmapped C: that is
    // the host process's own.
    FILE* f = dos_fopen("DISKLORE.DIR", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("db", f);
    std::fclose(f);
    EXPECT_EQ(slurp(root / "DISKLORE.DIR"), "db");
    // The same file by its absolute path in upper case.
    std::string dos = "C:";
    // Upper-casing the path means each directory on the way has to be found without regard to
    // case. canonical() resolves links first, so the path names real directories.
    for (char c : fs::canonical(root).string())
        dos += c == '/' ? '\\' : char(std::toupper(c));
    f = dos_fopen((dos + "\\disklore.dir").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(slurp(f), "db");
    std::fclose(f);
    EXPECT_EQ(names(list("*.DIR", 0)), (std::vector<std::string>{"DISKLORE.DIR"}));
    EXPECT_EQ(names(list("C:\\SUBDIR~1\\*.*", ATTR_DIRECTORY)).size(), 0u); // C:\ is /
    EXPECT_EQ(drive_media_count('C'), 1);
    EXPECT_EQ(dos_setdrive(3), DOSERR_INVALID_DRIVE);
    int err = 0;
    list("D:\\*.*", 0, &err);
    EXPECT_EQ(err, DOSERR_INVALID_DRIVE);
    uint16_t bx, cx, dx;
    EXPECT_EQ(dos_getfree(4, &bx, &cx, &dx), 0xFFFF);
    EXPECT_NE(dos_getfree(0, &bx, &cx, &dx), 0xFFFF);

    // A mapped C: takes the place of the host.
    map_drive('C', (root / "sub dir").string());
    EXPECT_EQ(names(list("C:\\*.*", ATTR_DIRECTORY)), (std::vector<std::string>{"INNER"}));
}

TEST_F(PlatformDrivesDir, DevicesInAnyDirectory) {
    map_drive('D', root.string());
    // A device is known by its name alone: a directory before it, an extension or a colon after it
    // make no difference. The check below shows that no file nul.txt came into being.
    for (const char* nul : {"NUL", "D:\\SUBDIR~1\\nul.txt", "nul:"}) {
        SCOPED_TRACE(nul);
        FILE* f = dos_fopen(nul, "w");
        ASSERT_NE(f, nullptr);
        EXPECT_GT(std::fputs("gone", f), 0);
        EXPECT_EQ(std::fclose(f), 0);
    }
    EXPECT_FALSE(fs::exists(root / "sub dir" / "nul.txt"));

    fs::path printer = root / "printer.out";
    setenv("DISKLORE_PRN", printer.c_str(), 1);
    // All three spellings mean the one printer, and each open adds to its file, so three jobs
    // leave three pages. The setting takes effect at the next open; no drives_reinit is needed.
    for (const char* prn : {"PRN", "LPT1", "D:\\LPT1:"}) {
        FILE* f = dos_fopen(prn, "w");
        ASSERT_NE(f, nullptr) << prn;
        std::fputs("page\f", f);
        std::fclose(f);
    }
    EXPECT_EQ(slurp(printer), "page\fpage\fpage\f");

    fs::path piped = root / "piped.out";
    // A leading '|' makes the rest a command that is fed the printed text. The path is quoted
    // because a shell reads it.
    setenv("DISKLORE_PRN", ("|cat > '" + piped.string() + "'").c_str(), 1);
    FILE* f = dos_fopen("PRN", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("report\r\n", f);
    EXPECT_EQ(std::fclose(f), 0); // waits for the command
    EXPECT_EQ(slurp(piped), "report\r\n");

    // A printer that cannot be reached must fail when it is opened, whether it is a command that
    // does not exist or a file in a missing directory, so a report is not written to nowhere.
    setenv("DISKLORE_PRN", "|disklore-no-such-printer -P x", 1);
    EXPECT_EQ(dos_fopen("PRN", "w"), nullptr);
    setenv("DISKLORE_PRN", (root / "no" / "such" / "dir").c_str(), 1);
    EXPECT_EQ(dos_fopen("PRN", "w"), nullptr);
    EXPECT_EQ(dos_exists("PRN"), 0);
}

// Sockets and device nodes are system entries; sizes and dates beyond what DOS holds
// are held to its limits.
TEST_F(PlatformDrivesDir, SystemEntriesAndLimitsOfSizeAndDate) {
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string sp = (root / "sock").string();
    // sun_path is a small fixed array, and a long temporary directory could overrun it. Strictly
    // less leaves room for the closing zero, which the cleared structure already holds.
    ASSERT_LT(sp.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sp.c_str(), sp.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    // Making a device node takes root, so a link to one stands in for it. The entry's attribute
    // has to come from the link's target.
    fs::create_symlink("/dev/null", root / "devnull");
    put("huge.bin", "");
    ASSERT_EQ(truncate((root / "huge.bin").c_str(), 5ll << 30), 0); // sparse 5 GiB
    put("future.txt", "x", 7258118400);                             // 2200-01-01
    map_drive('D', root.string());
    auto all = list("D:\\*.*", ATTR_SYSTEM);
    EXPECT_EQ(find(all, "SOCK")->attr, ATTR_SYSTEM);
    EXPECT_EQ(find(all, "DEVNULL")->attr, ATTR_SYSTEM);
    // 5 GiB is more than 32 bits hold, so the size is shown as the largest value. Cutting it to
    // its low 32 bits would have shown 1 GiB.
    EXPECT_EQ(find(all, "HUGE.BIN")->size, 0xFFFFFFFFu);
    EXPECT_EQ(find(all, "FUTURE.TXT")->date, dos_date(2107, 12, 31));
    // The last time the format can hold: 2107 is 1980 + 127, the end of the seven-bit year, and 58
    // the last even second.
    EXPECT_EQ(find(all, "FUTURE.TXT")->time, dos_time(23, 59, 58));
    close(sock);
}

// Host names are UTF-8 and DOS names CP437, both ways: a name with accents shows in
// CP437, and a file created under a CP437 name is listed under that name again.
TEST_F(PlatformDrivesDir, AccentedNamesInCp437BothWays) {
    put("\xc3\x89T\xc3\x89.TXT", "summer"); // ÉTÉ.TXT
    map_drive('D', root.string());
    EXPECT_EQ(names(list("D:\\*.TXT", 0)), (std::vector<std::string>{"\x90T\x90.TXT"}));
    FILE* f = dos_fopen("D:\\CAF\x82.TXT", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The typed 0x82 is é in CP437 and is stored on the host as the UTF-8 pair C3 A9, in the case
    // it was typed. In listings it becomes 0x90, the capital É.
    EXPECT_TRUE(fs::exists(root / "CAF\xc3\xa9.TXT"));
    // listed upper-cased as DOS does, and found under either case
    EXPECT_EQ(names(list("D:\\CAF*.*", 0)), (std::vector<std::string>{"CAF\x90.TXT"}));
    EXPECT_EQ(dos_exists("D:\\CAF\x90.TXT"), 1);
    EXPECT_EQ(dos_exists("D:\\CAF\x82.TXT"), 1);
    EXPECT_EQ(dos_exists("D:\\\x90T\x90.TXT"), 1);
}

// What a program writes to CON is data: an ESC in it shows as its glyph.
TEST_F(PlatformDrivesDir, ConDeviceShowsControlBytesAsGlyphs) {
    platform_init_headless();
    platform_take_output();
    // This test maps no D: and there is no directory ANY; the name CON is enough to reach the
    // console.
    FILE* f = dos_fopen("D:\\ANY\\CON.TXT", "w");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::fputs("a\x1b[2J\x07\tb\n", f);
    EXPECT_EQ(std::fclose(f), 0);
    // ESC comes out as '?', so the "[2J" after it is plain text and clears nothing. Bell and tab
    // keep their effect, and the line feed gains a carriage return.
    EXPECT_EQ(platform_take_output(), "a?[2J\x07\tb\r\n");
}

// A link out of the drive and one back into it make a loop that no single directory's
// real ancestors show: the walk's own path does.
TEST_F(PlatformDrivesDir, LinksOutOfTheDriveAndBackAreNotEnteredAgain) {
    // Lies beside root and not in it, so TearDown does not reach it. It is removed here in case an
    // earlier run left it, and again at the end.
    fs::path outside = root.string() + "_out";
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories(root / "drive");
    fs::create_directory_symlink(outside, root / "drive" / "out");
    fs::create_directory_symlink(root / "drive", outside / "back");
    fs::create_directory_symlink(root / "drive", outside / "again");
    map_drive('D', (root / "drive").string());
    auto in_out = list("D:\\OUT\\*.*", ATTR_SYSTEM | ATTR_DIRECTORY);
    // Both links lead to the mapped directory, which the walk has already passed through on its
    // way to OUT, so both get the system bit. The search without ATTR_SYSTEM below then leaves
    // them out.
    EXPECT_EQ(find(in_out, "BACK")->attr, ATTR_SYSTEM | ATTR_DIRECTORY);
    EXPECT_EQ(find(in_out, "AGAIN")->attr, ATTR_SYSTEM | ATTR_DIRECTORY);
    EXPECT_TRUE(list("D:\\OUT\\*.*", ATTR_DIRECTORY).size() == 2); // . and .. only
    fs::remove_all(outside);
}

// A name that is 8.3 once upper-cased keeps it even when a longer name sorting before
// it would have made the same alias.
TEST_F(PlatformDrivesDir, AliasesNeverTakeANameShownAsItIs) {
    put("longfilename.txt", "long");
    put("longfi~1.txt", "short");
    map_drive('D', root.string());
    auto all = list("D:\\LONG*.*", 0);
    EXPECT_EQ(names(all), (std::vector<std::string>{"LONGFI~1.TXT", "LONGFI~2.TXT"}));
    // The sizes tell which file got which name: "short" has 5 bytes and keeps LONGFI~1.TXT, while
    // "long" has 4 and moves on to ~2.
    EXPECT_EQ(find(all, "LONGFI~1.TXT")->size, 5u);
    EXPECT_EQ(find(all, "LONGFI~2.TXT")->size, 4u);
}

// '..' never climbs above the directory a drive maps, and file names reach the file
// system as they are, never through a shell.
TEST_F(PlatformDrivesDir, PathsStayInsideTheDrive) {
    fs::create_directories(root / "drive" / "sub");
    put("secret.txt", "outside");
    put("drive/inside.txt", "inside");
    map_drive('D', (root / "drive").string());
    // The ".." at the root is dropped, so this looks for SECRET.TXT inside the drive, where there
    // is none. The file one level up exists but is not reached.
    EXPECT_EQ(dos_fopen("D:\\..\\SECRET.TXT", "r"), nullptr);
    EXPECT_EQ(dos_fopen("D:\\SUB\\..\\..\\..\\SECRET.TXT", "r"), nullptr);
    EXPECT_EQ(dos_fopen("D:../secret.txt", "r"), nullptr);
    EXPECT_EQ(names(list("D:\\SUB\\..\\..\\*.TXT", 0)), (std::vector<std::string>{"INSIDE.TXT"}));
    // Writing follows the same rule: the file is made in the drive's own root. The rename below
    // shows it for a target name too.
    FILE* f = dos_fopen("D:\\..\\..\\NEW.TXT", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(root / "drive" / "NEW.TXT"));
    EXPECT_FALSE(fs::exists(root / "NEW.TXT"));
    EXPECT_EQ(dos_rename("D:\\INSIDE.TXT", "D:\\..\\MOVED.TXT"), 0);
    EXPECT_TRUE(fs::exists(root / "drive" / "MOVED.TXT"));

    f = dos_fopen("D:\\$(TOUCH X);Y`Z`.TXT", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The name has to arrive unchanged, with its dollar sign, brackets, semicolon and backquotes
    // as ordinary characters of one file name.
    EXPECT_TRUE(fs::exists(root / "drive" / "$(TOUCH X);Y`Z`.TXT"));
    EXPECT_FALSE(fs::exists("X") || fs::exists(root / "drive" / "X"));
}

} // namespace
