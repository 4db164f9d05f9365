// The file viewer: pages of nine lines in rows 14 to 22 with the prompt on row 23, the
// cleaning of control characters, the last line without a line end, the label check,
// the path on the first indexing drive, and every kind of medium a drive can hold.
#include <gtest/gtest.h>

#include <sys/stat.h> // mkfifo: tests may use POSIX

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "comments/comments.h"
#include "platform/terminal/video.h"
#include "shell/shell.h"

#include "dbfile_fixture.h"
#include "image_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string PF10 = "\x1b[21~";

const std::string& image_dir() {
    static image_fixture::image_set images("disklore_viewer_", "make_viewer_images.sh",
                                           {"mkfs.fat", "mcopy", "mmd"});
    return images.path;
}

class Viewer : public dbtest::DbFileFixture {
  protected:
    void SetUp() override {
        if (image_dir().empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
        DbFileFixture::SetUp();
        config_info.color = 1;
        config_info.snow_check = 0;
        config_info.screen_mode = 2;
        config_info.screen_segment = SEG_COLOR;
        setcolours(0);
        clearscreen(1);
        readycheck = 1;
        for (int i = 0; i < 2; ++i) {
            saved_root[i] = config_info.drive_root[i];
            saved_spec[i] = config_info.drive_spec[i];
            std::strcpy(root[i], "A:\\");
            std::strcpy(spec[i], "A:\\*.*");
            config_info.drive_root[i] = root[i];
            config_info.drive_spec[i] = spec[i];
        }
        disk = add_disk("VIEWDISK");
        util = add_subdir("\\DOS\\UTIL", disk);
        insert(image_dir() + "/view.img");
    }
    void TearDown() override {
        if (image_dir().empty()) return;
        unsetenv("DISKLORE_DRIVE_A");
        unsetenv("DISKLORE_DRIVE_B");
        for (int i = 0; i < 2; ++i) {
            config_info.drive_root[i] = saved_root[i];
            config_info.drive_spec[i] = saved_spec[i];
        }
        config_program_defaults();
        setcolours(0);
        DbFileFixture::TearDown();
    }
    static void insert(const std::string& media, char letter = 'A') {
        setenv((std::string("DISKLORE_DRIVE_") + letter).c_str(), media.c_str(), 1);
        drives_reinit();
    }
    uint16_t file(const char* name, const char* ext, uint16_t subdir = 0) {
        return add_file(name, ext, disk, subdir);
    }

    // Views entry `index` with these keys typed; what is left of them afterwards.
    std::string view(uint16_t index, const std::string& keys) {
        platform_feed_input(keys + "#");
        try {
            view_file(index);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << "the viewer wanted more keys than " << testing::PrintToString(keys);
            return "";
        }
        std::string rest;
        for (;;) {
            uint16_t k = getkey();
            if (k == '#') return rest;
            rest += static_cast<char>(k);
        }
    }

    static uint8_t* mem() { return video_memory(SEG_COLOR); }
    static std::string row(int r, int from = 0, int n = 80) {
        std::string s;
        for (int c = from; c < from + n; ++c)
            s += static_cast<char>(mem()[r * 160 + c * 2]);
        return s;
    }
    static uint8_t attr(int r, int c) { return mem()[r * 160 + c * 2 + 1]; }
    // Row r without its trailing blanks.
    static std::string text(int r) {
        std::string s = row(r);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    // Rows 14 to 22, each without trailing blanks.
    static std::vector<std::string> window() {
        std::vector<std::string> rows;
        for (int r = 14; r <= 22; ++r)
            rows.push_back(text(r));
        return rows;
    }
    // What stands in the bottom row (the messages of showmsg).
    static std::string message() { return text(24); }

    uint16_t disk = 0, util = 0;
    // The first and second indexing drives, as the configuration holds them.
    char root[2][4] = {}, spec[2][7] = {};
    char* saved_root[2] = {};
    char* saved_spec[2] = {};
};

std::vector<std::string> lines(int from, int to, const char* format, int pad_to = 9) {
    std::vector<std::string> out;
    char buf[32];
    for (int i = from; i <= to; ++i) {
        std::snprintf(buf, sizeof buf, format, i);
        out.push_back(buf);
    }
    while (static_cast<int>(out.size()) < pad_to)
        out.push_back("");
    return out;
}

TEST_F(Viewer, PagesNineLinesAndPf10ReturnsAfterAnyPage) {
    uint16_t twenty = file("TWENTY", "TXT");

    // PF10 at the first page break returns at once, with the first page shown.
    EXPECT_EQ(view(twenty, PF10 + "z"), "z");
    EXPECT_EQ(window(), lines(1, 9, "line %02d"));
    EXPECT_EQ(text(23), std::string(20, ' ') + "PF10 to return, any other to continue");
    EXPECT_EQ(attr(23, 20), hiattr);
    EXPECT_EQ(attr(14, 0), hiattr); // the file is shown in the highlight attribute

    // Any other key shows the next nine lines in a cleared window.
    EXPECT_EQ(view(twenty, " " + PF10 + "z"), "z");
    EXPECT_EQ(window(), lines(10, 18, "line %02d"));

    // After the last page only PF10 returns; the keys before it are taken and ignored.
    EXPECT_EQ(view(twenty, "  ab\r" + PF10 + "z"), "z");
    EXPECT_EQ(window(), lines(19, 20, "line %02d"));
    EXPECT_EQ(text(23), std::string(20, ' ') + "PF10 to return");
}

TEST_F(Viewer, AFileOfNineLinesEndsOnAnEmptyWindow) {
    uint16_t nine = file("NINE", "TXT");
    EXPECT_EQ(view(nine, PF10 + "z"), "z");
    EXPECT_EQ(window(), lines(1, 9, "nine %d"));

    EXPECT_EQ(view(nine, "x" + PF10), "");
    EXPECT_EQ(window(), lines(1, 0, ""));
    EXPECT_EQ(text(23), std::string(20, ' ') + "PF10 to return");

    // An empty file goes straight to the end prompt.
    EXPECT_EQ(view(file("EMPTY", "TXT"), PF10), "");
    EXPECT_EQ(window(), lines(1, 0, ""));
    EXPECT_EQ(text(23), std::string(20, ' ') + "PF10 to return");
}

TEST_F(Viewer, LinesAreCleanedCutAt79AndTheLastOneShowsWithoutALineEnd) {
    std::string alphabet, lower;
    for (int i = 0; i < 100; ++i) {
        alphabet += static_cast<char>('A' + i % 26);
        lower += static_cast<char>('a' + i % 26);
    }
    struct Case {
        const char* name;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        // form feed, ESC and DEL become dots, a tab one blank, bit 7 is dropped (C1h is
        // an A); of CR CR LF the stream reads CR LF as the line end, the CR left is
        // removed
        {"CTRL", {"a.b.c d.eA", "x", ".. end"}},
        // the 80th character is lost, the rest comes as the next row
        {"LONG", {alphabet.substr(0, 79), alphabet.substr(80)}},
        // read as DOS text: 79 columns and CR LF are one row, 8Ah ends a line, a CR
        // inside a line and a NUL are dots, and nothing after Ctrl-Z is shown
        {"DOSTEXT", {lower.substr(0, 79), "caf", " end", "x.y.z", "before ^Z"}},
        {"NOEND", {"first", "last without end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view(file(c.name, "TXT"), PF10), "");
        std::vector<std::string> want = c.shown;
        want.resize(9);
        EXPECT_EQ(window(), want);
    }
}

TEST_F(Viewer, TheFormAboveTheWindowIsLeftAlone) {
    for (int r = 0; r < 14; ++r) {
        moveto(0, r, 1);
        puttext("form row", 1);
    }
    EXPECT_EQ(view(file("NINE", "TXT"), PF10), "");
    for (int r = 0; r < 14; ++r)
        EXPECT_EQ(text(r), "form row") << "row " << r;
}

TEST_F(Viewer, PathsAreBuiltFromTheRootTheSubdirectoryAndTheName) {
    struct Case {
        const char* name;
        const char* ext;
        bool in_util;
        const char* first_line; // nullptr: the file is not there
        const char* message;
    };
    const Case cases[] = {
        {"DEEP", "TXT", true, "deep in util", ""},
        {"NOEXT", "", false, "no extension", ""},
        {"DEEP", "TXT", false, nullptr, "File A:\\DEEP.TXT not found - hit any key"},
        {"GONE", "TXT", true, nullptr, "File A:\\DOS\\UTIL\\GONE.TXT not found - hit any key"},
        {"", "ID", true, nullptr, "File A:\\DOS\\UTIL\\.ID not found - hit any key"},
        {"", "ID", false, nullptr, "File A:\\.ID not found - hit any key"},
        {"NOEXT", "TXT", false, nullptr, "File A:\\NOEXT.TXT not found - hit any key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "." + c.ext);
        clearscreen(1);
        uint16_t index = file(c.name, c.ext, c.in_util ? util : 0);
        if (c.first_line != nullptr) {
            EXPECT_EQ(view(index, PF10), "");
            EXPECT_EQ(text(14), c.first_line);
        } else {
            // the message waits for one key, and the viewer ends there
            EXPECT_EQ(view(index, " z"), "z");
            EXPECT_EQ(text(14), "");
        }
        EXPECT_EQ(message(), c.message);
    }
}

TEST_F(Viewer, ArcMembersAreRefusedBeforeTheDriveIsTouched) {
    uint16_t archive = file("TOOLS", "ARC");
    uint16_t member = add_member("NINE", disk, archive);
    unsetenv("DISKLORE_DRIVE_A"); // no drive at all: the message comes first
    drives_reinit();
    EXPECT_EQ(view(member, " z"), "z");
    EXPECT_EQ(message(), "Sorry, viewing member of .ARC file not implemented - hit any key");
}

TEST_F(Viewer, TheLabelInTheDriveMustBeTheEntrysDisk) {
    struct Case {
        const char* media;
        const char* disk_name;
        const char* message; // "": the file is shown
    };
    const Case cases[] = {
        {"other.img", "VIEWDISK", "Wrong disk, label is OTHER       - hit any key"},
        // an unlabelled disk passes without comparison, whatever the entry's disk is
        {"nolabel.img", "VIEWDISK", ""},
        // names compare exactly, trailing blanks and case included
        {"view.img", "viewdisk", "Wrong disk, label is VIEWDISK    - hit any key"},
        {"view.img", "VIEWDISK", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.media) + " for " + c.disk_name);
        clearscreen(1);
        insert(image_dir() + "/" + c.media);
        std::snprintf(disk_table[disk].name, sizeof disk_table[disk].name, "%-11s", c.disk_name);
        uint16_t nine = file("NINE", "TXT");
        if (*c.message != 0) {
            EXPECT_EQ(view(nine, " z"), "z");
            EXPECT_EQ(message(), c.message);
            EXPECT_EQ(text(14), "");
        } else {
            EXPECT_EQ(view(nine, PF10), "");
            EXPECT_EQ(text(14), "nine 1");
        }
    }
}

TEST_F(Viewer, EveryKindOfMediumServes) {
    const std::string dir = image_dir() + "/dir";
    const std::string changer = image_dir() + "/view.img:" + image_dir() + "/other.img";
    for (const std::string& media : {image_dir() + "/view.img", dir, changer}) {
        SCOPED_TRACE(media);
        insert(media);
        EXPECT_EQ(view(file("DEEP", "TXT", util), PF10), "");
        EXPECT_EQ(text(14), "deep in util");
        EXPECT_EQ(view(file("NOEND", "TXT"), PF10), "");
        EXPECT_EQ(text(15), "last without end");
        EXPECT_EQ(view(file("NOEXT", ""), PF10), ""); // opened as A:\NOEXT.
        EXPECT_EQ(text(14), "no extension");
    }
    // Past the changer's first medium the other disk is in the drive: the changer
    // brings the entry's disk back itself.
    ASSERT_EQ(drive_changer_next('A'), 0);
    EXPECT_EQ(view(file("NINE", "TXT"), PF10), "");
    EXPECT_EQ(text(14), "nine 1");
    EXPECT_EQ(std::string(drive_medium_name('A')), image_dir() + "/view.img");
}

// A changer holding a medium with the entry's label puts it in the drive before anything
// is asked, passing over media it cannot read; when none has the label, the drive stays
// as it was and the usual questions come.
TEST_F(Viewer, AChangerBringsTheEntrysDiskBeforeAnyQuestion) {
    const std::string d = image_dir() + "/";
    const fs::path bad = dir / "bad";
    fs::create_directories(bad);
    std::ofstream(bad / "text.img") << "not a disk at all\n";
    const std::string fifo = (bad / "fifo.img").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string unreadable = (bad / "text.img").string() + ":" + (bad / "none.img").string() + ":" +
                             fifo + ":" + (bad / "text.img").string();
    struct seek_case {
        std::string media;
        int ejected;              // media taken out before the viewer starts
        const char* keys;         // typed at the viewer
        const char* first_line;   // shown in the window, nullptr: none
        const char* message;      // the bottom row, "" when nothing is said there
        const char* medium_after; // nullptr: the changer is empty
    };
    const seek_case cases[] = {
        // every disk catalogued: the empty changer finds its first medium again
        {d + "view.img:" + d + "other.img", 2, PF10.c_str(), "nine 1", "", "view.img"},
        // further on, past an unlabelled disk, from the middle of the changer
        {d + "other.img:" + d + "nolabel.img:" + d + "view.img", 1, PF10.c_str(), "nine 1", "",
         "view.img"},
        // past media that cannot be read, never waiting on the FIFO
        {unreadable + ":" + d + "view.img:" + d + "other.img", 0, PF10.c_str(), "nine 1", "",
         "view.img"},
        // no medium has the label: the disk in the drive stays, and is told wrong
        {d + "other.img:" + d + "other.img", 1, " ", nullptr,
         "Wrong disk, label is OTHER       - hit any key", "other.img"},
        // ... or, unlabelled, shows what it holds of that name
        {d + "other.img:" + d + "nolabel.img", 1, PF10.c_str(), "nine 1", "", "nolabel.img"},
        // ... or, empty, makes the ready check ask; N gives up
        {d + "other.img:" + unreadable, 5, "n", nullptr, "", nullptr},
    };
    for (const seek_case& c : cases) {
        SCOPED_TRACE(c.media + " after " + std::to_string(c.ejected));
        clearscreen(1);
        insert(c.media);
        for (int i = 0; i < c.ejected; ++i)
            drive_changer_next('A');
        EXPECT_EQ(view(file("NINE", "TXT"), std::string(c.keys) + "z"), "z");
        bool asked = false;
        for (int r = 13; r < 24; ++r)
            asked |= text(r).starts_with("Hit Y to retry, N to cancel operation: ");
        EXPECT_EQ(asked, c.medium_after == nullptr);
        EXPECT_EQ(text(14), c.first_line ? c.first_line
                            : asked      ? "Error reading drive A:, is disk properly inserted?"
                                         : "");
        EXPECT_EQ(message(), c.message);
        if (c.medium_after == nullptr) {
            EXPECT_EQ(drive_medium_name('A'), nullptr);
            continue;
        }
        ASSERT_NE(drive_medium_name('A'), nullptr);
        EXPECT_EQ(fs::path(drive_medium_name('A')).filename(), c.medium_after);
    }
}

// Y at the question of an empty changer starts again from its first medium, which is then
// checked like any disk: here another one than the entry's.
TEST_F(Viewer, YesAtAnEmptyChangerStartsAgainFromItsFirstMedium) {
    const std::string d = image_dir() + "/";
    insert(d + "other.img:" + d + "nolabel.img");
    drive_changer_next('A');
    drive_changer_next('A');
    std::strcpy(disk_table[disk].name, "GONE       ");
    EXPECT_EQ(view(file("NINE", "TXT"), "y z"), "z");
    EXPECT_EQ(text(14), "Error reading drive A:, is disk properly inserted?");
    EXPECT_EQ(text(16), "Hit Y to retry, N to cancel operation: Y");
    EXPECT_EQ(message(), "Wrong disk, label is OTHER       - hit any key");
    ASSERT_NE(drive_medium_name('A'), nullptr);
    EXPECT_EQ(fs::path(drive_medium_name('A')).filename(), "other.img");
}

TEST_F(Viewer, OnlyTheFirstIndexingDriveIsUsed) {
    // The catalogued disk sits in B:, the second drive; A: holds another one.
    insert(image_dir() + "/view.img", 'B');
    insert(image_dir() + "/other.img", 'A');
    std::strcpy(root[1], "B:\\");
    std::strcpy(spec[1], "B:\\*.*");
    uint16_t nine = file("NINE", "TXT");
    EXPECT_EQ(view(nine, " z"), "z");
    EXPECT_EQ(message(), "Wrong disk, label is OTHER       - hit any key");

    // With B: made the first drive, the path starts with its root.
    std::strcpy(root[0], "B:\\");
    std::strcpy(spec[0], "B:\\*.*");
    EXPECT_EQ(view(file("GONE", "TXT", util), " z"), "z");
    EXPECT_EQ(message(), "File B:\\DOS\\UTIL\\GONE.TXT not found - hit any key");
}

TEST_F(Viewer, ADriveThatIsNotReadyEndsTheViewerAfterItsQuestion) {
    insert(image_dir() + "/missing.img");
    uint16_t nine = file("NINE", "TXT");
    for (int r = 0; r < 14; ++r) {
        moveto(0, r, 1);
        puttext("form row", 1);
    }
    // The editor's cursor is on its comment line when PF9 comes.
    moveto(13, 9, 1);
    // N gives up: nothing more is shown and no key more is read.
    EXPECT_EQ(view(nine, "nz"), "z");
    // The question stood in the help area, which the editor redraws, not on the form,
    // with what the drive holds and why it cannot be read on the row between.
    EXPECT_EQ(text(14), "Error reading drive A:, is disk properly inserted?");
    EXPECT_EQ(text(15).substr(0, 9), "A: is ...");
    EXPECT_TRUE(text(15).ends_with("/missing.img: no such file or directory")) << text(15);
    EXPECT_LE(text(15).size(), 79u);
    EXPECT_EQ(text(16), "Hit Y to retry, N to cancel operation: N");
    for (int r = 0; r < 14; ++r)
        EXPECT_EQ(text(r), "form row") << "row " << r;
    EXPECT_EQ(row(23, 20, 4), "    ");
}

// What is there but is no file is named for what it is, and never waited on.
TEST_F(Viewer, WhatIsNoRegularFileIsToldForWhatItIs) {
    const fs::path media = dir / "media";
    fs::create_directories(media / "SUB.TXT");
    ASSERT_EQ(mkfifo((media / "PIPE.TXT").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", media / "NULL.TXT");
    insert(media.string());
    struct kind_case {
        const char* name;
        const char* message;
    };
    const kind_case cases[] = {
        {"PIPE", "A:\\PIPE.TXT is a FIFO, not a file - hit any key"},
        {"SUB", "A:\\SUB.TXT is a directory, not a file - hit any key"},
        {"NULL", "A:\\NULL.TXT is a device, not a file - hit any key"},
        {"GONE", "File A:\\GONE.TXT not found - hit any key"},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view(file(c.name, "TXT"), " z"), "z");
        EXPECT_EQ(message(), c.message);
    }
    // A directory of an image medium too.
    insert(image_dir() + "/view.img");
    EXPECT_EQ(view(file("DOS", ""), " z"), "z");
    EXPECT_EQ(message(), "A:\\DOS. is a directory, not a file - hit any key");
}

} // namespace
