// Media that are named rather than read (UDF alone, raw CD images without ISO 9660, Nero
// images), raw CD images whose track is read, blank labels on every kind of medium, and
// a directory whose cluster chain loops after entries that can be read. The images come
// from tests/fixtures/make_media_names.sh.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "indexing/indexing.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "platform/drives/media.h" // the udev label names of host directories
#include "shell/shell.h"

#include "dos_listing.h"
#include "image_fixture.h"
#include "safety_fixture.h"

namespace {

using dos_listing::fcb_label;
using dos_listing::list;
using dos_listing::names;

const std::string& image_dir() {
    static image_fixture::image_set images("disklore_names_", "make_media_names.sh",
                                           {"genisoimage", "mkfs.fat", "mcopy", "mmd"});
    return images.path;
}

std::string img(const char* name) {
    return image_dir() + "/" + name;
}

int criticals = 0;
int count_critical() {
    ++criticals;
    return 0;
}

class MediaNames : public ::testing::Test {
  protected:
    void SetUp() override {
        if (image_dir().empty()) GTEST_SKIP() << "genisoimage, mkfs.fat or mtools missing";
        ASSERT_EQ(image_fixture::begin_scan(2000, 200, 10), 0);
        dos_setcritvec(count_critical);
        platform_take_output();
    }
    void TearDown() override {
        image_fixture::end_scan();
        dos_setcritvec(nullptr);
        unsetenv("DISKLORE_DRIVE_A");
        drives_reinit();
    }
    void map_a(const std::string& path) {
        setenv("DISKLORE_DRIVE_A", path.c_str(), 1);
        drives_reinit();
        criticals = 0;
    }
    // Why drive A cannot be read, after a free-space query; "" when it can.
    std::string fault() {
        uint16_t bx, cx, dx;
        dos_getfree(1, &bx, &cx, &dx);
        const char* what = nullptr;
        const char* why = drive_fault('A', &what);
        return why ? why : "";
    }
    std::string file_text(const char* path) {
        FILE* f = dos_fopen(path, "rb");
        if (f == nullptr) return "<unopened>";
        std::string s = dos_listing::slurp(f);
        std::fclose(f);
        return s;
    }
    // The add-disks walk of drive A, recorded: the files as DIR|NAME.EXT; what it showed
    // in *shown.
    std::vector<std::string> scan(std::string* shown) {
        nv = 0;
        file_entry id{};
        std::strcpy(id.ext, "ID");
        EXPECT_EQ(append_file(id), 0);
        current_subdir = 0;
        {
            safety::watchdog guard;
            qelifl("A:\\", 0);
        }
        *shown = platform_take_output();
        std::vector<std::string> r;
        for (uint32_t i = 0; i < nf; ++i) {
            const file_entry& f = file_table[i];
            if (f.name[0] == 0) continue; // ID entries
            r.push_back(std::string(subdir_table[f.subdir].path) + "|" + f.name +
                        (f.ext[0] ? std::string(".") + f.ext : ""));
        }
        return r;
    }
};

// What a medium is, told from its content whatever its name; files that are no CD image
// keep the FAT reader's words.
TEST_F(MediaNames, CdImagesThatAreNotReadAreNamed) {
    struct name_case {
        const char* image;
        const char* why;
    };
    const name_case cases[] = {
        {"udf.img", "UDF volume without ISO 9660 (not supported)"},
        {"udf150.img", "UDF volume without ISO 9660 (not supported)"},
        {"rawdata.bin", "raw CD image (2352-byte sectors) without ISO 9660"},
        {"rawudf.bin", "raw CD image (2352-byte sectors): UDF (not supported)"},
        {"disc.nrg", "Nero image (not supported)"},
        {"disc1.nrg", "Nero image (not supported)"},
        {"note.txt", "no FAT file system"},
        {"zeros.img", "no FAT file system"},
        {"badnero.bin", "no FAT file system"}, // its footer points past the end
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.image);
        map_a(img(c.image));
        EXPECT_EQ(fault(), c.why);
        EXPECT_EQ(criticals, 1);
        int err = 0;
        EXPECT_TRUE(list("A:\\*.*", 0, &err).empty());
        EXPECT_EQ(err, DOSERR_GENERAL_FAILURE);
    }
}

// The drive-ready check shows the name on the row under its error, in full.
TEST_F(MediaNames, TheReadyCheckNamesTheImage) {
    map_a(img("udf.img"));
    readycheck = 1;
    platform_feed_input("n");
    EXPECT_EQ(check_drive_ready("A:\\"), 1);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("udf.img: UDF volume without ISO 9660 (not supported)"), std::string::npos)
        << out;
}

// A raw image of 2352-byte sectors is read through its Mode 1 or Mode 2 Form 1 track as
// the plain image it was made from: the same label, entries and data, a file across
// sector boundaries included.
TEST_F(MediaNames, RawCdImagesAreReadLikeTheirPlainImage) {
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += char(i % 251);
    for (const char* image : {"plain.iso", "mode1.bin", "mode2.bin"}) {
        SCOPED_TRACE(image);
        map_a(img(image));
        EXPECT_EQ(fault(), "");
        EXPECT_EQ(fcb_label('A'), "RAWDISC    ");
        EXPECT_EQ(names(list("A:\\*.*", ATTR_DIRECTORY)),
                  (std::vector<std::string>{"BIG.DAT", "README.TXT", "SUB"}));
        EXPECT_EQ(names(list("A:\\SUB\\*.*", 0)), (std::vector<std::string>{"INSIDE.TXT"}));
        EXPECT_EQ(file_text("A:\\README.TXT"), "hello from the raw CD");
        EXPECT_EQ(file_text("A:\\SUB\\INSIDE.TXT"), "inside");
        EXPECT_EQ(file_text("A:\\BIG.DAT"), big);
        uint16_t bx, cx, dx;
        dos_getfree(1, &bx, &cx, &dx);
        EXPECT_EQ(cx, 2048);
        EXPECT_EQ(criticals, 0);
    }
}

// A raw image cut short anywhere gives errors or what it still holds, never a read
// outside it: in its descriptors, its directories or a file's data.
TEST_F(MediaNames, ACutRawImageFailsCleanly) {
    const std::string whole = image_fixture::slurp(img("mode1.bin"));
    const std::string work = image_dir() + "/cut.bin";
    for (size_t cut : {size_t(100), size_t(16 * 2352 + 40), size_t(17 * 2352 + 1000),
                       whole.size() - 2352 / 2, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        std::ofstream(work, std::ios::binary) << whole.substr(0, cut);
        map_a(work);
        safety::watchdog guard;
        std::string why = fault();
        if (cut < 17 * 2352) {
            EXPECT_EQ(why, "raw CD image (2352-byte sectors) without ISO 9660");
        }
        for (const char* spec : {"A:\\*.*", "A:\\SUB\\*.*"})
            list(spec, ATTR_DIRECTORY);
        for (const char* path : {"A:\\README.TXT", "A:\\BIG.DAT", "A:\\SUB\\INSIDE.TXT"})
            file_text(path);
    }
    std::filesystem::remove(work);
}

// A label entry of blanks is no label, as a blank CD volume identifier is; one that is
// blank once cleaned (FFh bytes) names no disk either.
TEST_F(MediaNames, BlankLabelsAreNoLabels) {
    struct label_case {
        const char* image;
        const char* fcb; // what the FCB search finds
    };
    const label_case cases[] = {
        {"lblblank.img", "<none>"},
        {"lblff.img", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"},
    };
    for (const label_case& c : cases) {
        SCOPED_TRACE(c.image);
        map_a(img(c.image));
        EXPECT_EQ(fcb_label('A'), c.fcb);
        EXPECT_EQ(FILEDIRX("A:\\*.*", 8, 0), nullptr);
        EXPECT_EQ(FILEDIRX("A:\\*.*", 8, 1), nullptr);
        EXPECT_NE(platform_take_output().find("Volume is not labeled"), std::string::npos);
        EXPECT_EQ(names(list("A:\\*.*", 0)), (std::vector<std::string>{"README.TXT"}));
    }
}

// A host directory's label comes from the name of its /dev/disk/by-label link.
TEST_F(MediaNames, HostLabelsFromUdevNames) {
    struct udev_case {
        const char* link;
        const char* label; // nullptr: none
    };
    const udev_case cases[] = {
        {"DATA", "DATA       "},
        {"MY\\x20DISK", "MY DISK    "},
        {"A_VERY_LONG_LABEL", "A_VERY_LONG"},
        {"\\x20\\x20\\x20", nullptr},
        {"\\x20", nullptr},
        {"", nullptr},
    };
    for (const udev_case& c : cases) {
        SCOPED_TRACE(c.link);
        uint8_t label[11];
        bool found = dosfs::label_from_udev_name(c.link, label);
        EXPECT_EQ(found, c.label != nullptr);
        if (c.label) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(label), 11), c.label);
        }
    }
}

// Labelling a disk whose label entry is blank writes the label there: one label entry,
// as the Linux tools and fsck see it.
TEST_F(MediaNames, ANewLabelTakesTheBlankEntrysPlace) {
    const std::string work = image_dir() + "/work.img";
    std::filesystem::copy_file(img("lblblank.img"), work,
                               std::filesystem::copy_options::overwrite_existing);
    map_a(work);
    readycheck = 1;
    platform_feed_input("fresh\r");
    char* label = write_volume_label("A:\\");
    std::string out = platform_take_output();
    ASSERT_NE(label, nullptr) << out;
    EXPECT_STREQ(label, "FRESH      ");
    core_free(label);
    EXPECT_NE(out.find("New volume label written"), std::string::npos) << out;
    EXPECT_EQ(fcb_label('A'), "FRESH      ");

    // The root: README.TXT, the label where the blank one was, then the end.
    std::string bytes = image_fixture::slurp(work);
    size_t root = (1 + 2 * uint8_t(bytes[22])) * 512; // one reserved sector, two FATs
    EXPECT_EQ(bytes.substr(root + 32, 12), std::string("FRESH      \x08"));
    EXPECT_EQ(bytes[root + 64], 0);
    std::string shown = image_fixture::tool_output("mlabel -s -i '" + work + "' ::");
    EXPECT_NE(shown.find("Volume label is FRESH"), std::string::npos) << shown;
    EXPECT_EQ(std::system(("fsck.fat -n '" + work + "' >/dev/null 2>&1").c_str()), 0);
    std::filesystem::remove(work);
}

// BIG's chain loops after its second cluster: what the first two hold is recorded and
// walked, then the directory is named as unreadable, and the rest of the disk is read.
TEST_F(MediaNames, ADirectoryThatLoopsKeepsTheEntriesBeforeTheLoop) {
    map_a(img("dirloop.img"));
    std::vector<std::string> expected = {"Root|ROOT.TXT"};
    for (int n = 1; n <= 29; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "\\BIG|FILE%02d.TXT", n);
        expected.emplace_back(name);
    }
    expected.emplace_back("\\BIG\\EARLY|INSIDE.TXT");
    expected.emplace_back("\\AFTER|LAST.TXT");
    std::string shown;
    EXPECT_EQ(scan(&shown), expected);
    EXPECT_EQ(image_fixture::count_of(shown, "Unable to read directory A:\\BIG\\"), 1u) << shown;
    EXPECT_EQ(shown.find("No files found in A:\\BIG"), std::string::npos) << shown;

    // Find first and next give the entries, then the error in place of the end.
    criticals = 0;
    dos_dta dta;
    std::vector<std::string> found;
    int rc = dos_findfirst("A:\\BIG\\*.*", ATTR_DIRECTORY, &dta);
    for (; rc == 0; rc = dos_findnext(&dta))
        found.emplace_back(dta.name);
    EXPECT_EQ(rc, DOSERR_GENERAL_FAILURE);
    EXPECT_EQ(criticals, 1);
    const char* what = nullptr;
    EXPECT_STREQ(drive_fault('A', &what), "a damaged directory");
    ASSERT_EQ(found.size(), 32u);
    EXPECT_EQ(found[2], "EARLY");
    EXPECT_EQ(found.back(), "FILE29.TXT");
    // A name read before the loop opens; one beyond it is an error, not "not found".
    EXPECT_EQ(file_text("A:\\BIG\\FILE29.TXT"), "file 29");
    EXPECT_EQ(file_text("A:\\BIG\\EARLY\\INSIDE.TXT"), "inside");
    EXPECT_EQ(dos_fopen("A:\\BIG\\FILE30.TXT", "rb"), nullptr);
    EXPECT_EQ(errno, EIO);

    // The listing shows the names before the error line.
    map_a(img("dirloop.img"));
    platform_feed_input(std::string(8, ' ')); // past the page pauses
    {
        safety::watchdog guard;
        qelifl("A:\\", 1);
    }
    std::string listed = platform_take_output();
    size_t last = listed.find("FILE29.TXT"), error = listed.find("Unable to read directory");
    EXPECT_NE(last, std::string::npos) << listed;
    EXPECT_LT(last, error) << listed;
    EXPECT_NE(listed.find("A:\\AFTER\\*.*"), std::string::npos) << listed;
}

} // namespace
