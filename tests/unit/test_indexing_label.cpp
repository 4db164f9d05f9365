// Volume labels and the drive-ready check: reading a label (cleaned and padded),
// creating and renaming it on a FAT image as the Linux tools then see it, and the
// retry question for a drive that cannot be read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "shell/shell.h"

#include "image_fixture.h"

namespace {

using image_fixture::slurp;

const std::string& image_dir() {
    static image_fixture::image_set images(
        "disklore_label_", "make_scan_images.sh",
        {"mkfs.fat", "mcopy", "mdir", "mattrib", "arc", "faketime"});
    return images.path;
}

using image_fixture::tool_output;

class IndexingLabelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (image_dir().empty()) GTEST_SKIP() << "mkfs.fat, mtools, arc or faketime missing";
        platform_init_headless();
        config_program_defaults();
        msgbuf = static_cast<char*>(core_calloc(MSGBUF_SIZE));
        readycheck = 1;
        work = image_dir() + "/work.img";
        std::filesystem::remove(work);
        platform_take_output();
    }
    void TearDown() override {
        core_free(msgbuf);
        msgbuf = nullptr;
        unsetenv("DISKLORE_DRIVE_A");
        drives_reinit();
        readycheck = 1;
    }
    // Drive A holds a fresh copy of one of the images.
    void insert_copy(const char* image) {
        std::filesystem::copy_file(image_dir() + "/" + image, work,
                                   std::filesystem::copy_options::overwrite_existing);
        map_a(work);
    }
    void map_a(const std::string& path) {
        setenv("DISKLORE_DRIVE_A", path.c_str(), 1);
        drives_reinit();
    }
    std::string read_label() {
        filedir_result* r = FILEDIRX("A:\\*.*", 8, 0);
        std::string label = r ? r->label : "(none)";
        free_filedir(r);
        return label;
    }
    std::string work;
};

TEST_F(IndexingLabelTest, LabelIsCleanedAndPaddedToElevenCharacters) {
    struct label_case {
        const char* image;
        const char* label; // nullptr: no label
    };
    const label_case cases[] = {
        {"label.img", "OLDLABEL   "},
        {"crlabel.img", "A B        "}, // FFh becomes a blank, the CR ends the text
        {"lflabel.img", "XY         "}, // the LF ends it before the FFh
        {"nolabel.img", nullptr},
        {"scan.img", "SCANDISK   "},
    };
    for (const label_case& c : cases) {
        SCOPED_TRACE(c.image);
        map_a(image_dir() + "/" + c.image);
        filedir_result* r = FILEDIRX("A:\\*.*", 8, 0);
        if (c.label == nullptr) {
            EXPECT_EQ(r, nullptr);
        } else {
            ASSERT_NE(r, nullptr);
            ASSERT_NE(r->label, nullptr);
            EXPECT_STREQ(r->label, c.label);
        }
        free_filedir(r);
        EXPECT_EQ(platform_take_output(), "");
    }
}

TEST_F(IndexingLabelTest, ShowModePrintsTheLabelAndReturnsNothing) {
    map_a(image_dir() + "/label.img");
    EXPECT_EQ(FILEDIRX("A:\\*.*", 8, 1), nullptr);
    EXPECT_NE(platform_take_output().find("Volume label is OLDLABEL   "), std::string::npos);
    map_a(image_dir() + "/nolabel.img");
    EXPECT_EQ(FILEDIRX("A:\\*.*", 8, 1), nullptr);
    EXPECT_NE(platform_take_output().find("Volume is not labeled"), std::string::npos);
}

TEST_F(IndexingLabelTest, WritesAndRenamesLabelsTheToolsAgreeWith) {
    struct write_case {
        const char* image;
        const char* typed;
        const char* label;
        const char* message;
    };
    const write_case cases[] = {
        {"nolabel.img", "new\r", "NEW        ", "New volume label written"},
        {"label.img", "renamed\r", "RENAMED    ", "Volume label changed"},
        // The old label is found by its bytes as they stand, CR and FFh included.
        {"crlabel.img", "clean\r", "CLEAN      ", "Volume label changed"},
        // At most 11 characters are taken; the rest beep.
        {"label.img", "ABCDEFGHIJKLM\r", "ABCDEFGHIJK", "Volume label changed"},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.typed);
        insert_copy(c.image);
        platform_feed_input(c.typed);
        char* label = write_volume_label("A:\\");
        std::string out = platform_take_output();
        ASSERT_NE(label, nullptr) << out;
        EXPECT_STREQ(label, c.label);
        core_free(label);
        EXPECT_NE(out.find("Enter desired volume name: "), std::string::npos);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;

        EXPECT_EQ(read_label(), c.label);
        std::string shown = tool_output("mlabel -s -i '" + work + "' ::");
        std::string name = c.label;
        while (name.back() == ' ')
            name.pop_back();
        EXPECT_NE(shown.find("Volume label is " + name), std::string::npos) << shown;
        EXPECT_EQ(std::system(("fsck.fat -n '" + work + "' >/dev/null 2>&1").c_str()), 0);
    }
}

TEST_F(IndexingLabelTest, EmptyAnswerOrEscapeLeavesTheDiskAlone) {
    for (const char* typed : {"\r", "\x1b"}) {
        SCOPED_TRACE(typed);
        insert_copy("label.img");
        std::string before = slurp(work);
        platform_feed_input(typed);
        EXPECT_EQ(write_volume_label("A:\\"), nullptr);
        std::string out = platform_take_output();
        EXPECT_EQ(out.find("Volume"), std::string::npos) << out;
        EXPECT_EQ(out.find("Unable"), std::string::npos);
        EXPECT_EQ(slurp(work), before);
    }
}

// The row after "Unable to ..." in the plain output, up to its line end; "<none>" when
// the message is not there.
std::string row_after(const std::string& out, const std::string& message) {
    size_t at = out.find(message + "\r\n");
    if (at == std::string::npos) return "<none>";
    at += message.size() + 2;
    return out.substr(at, out.find("\r\n", at) - at);
}

std::string plain(const std::string& out);

// A refused write says so, and on the row under it why, as the drive errors do; the
// wait for a key ends that row. Where the drive gives no reason the message waits alone.
TEST_F(IndexingLabelTest, RefusedWriteIsReportedWithItsReason) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(image_dir()) / "refused";
    const fs::path deep = base / std::string(70, 'd') / "host";
    fs::create_directories(deep);
    // A FAT root with no free slot for the label: 16 entries, all taken.
    const std::string full = (base / "full.img").string();
    fs::remove(full);
    std::string made = image_fixture::shell_output(
        "cd '" + base.string() +
        "' && mkfs.fat -C -F 12 -r 16 full.img 360 >/dev/null && "
        "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do echo $i > F$i.TXT; "
        "MTOOLS_SKIP_CHECK=1 mcopy -i full.img F$i.TXT ::/ || exit 1; done");
    ASSERT_TRUE(fs::exists(full)) << made;
    std::string cd;
    if (image_fixture::have("genisoimage")) {
        cd = (base / "cd.iso").string();
        image_fixture::shell_output("genisoimage -quiet -V DISC -o '" + cd + "' '" + deep.string() +
                                    "'");
    }
    struct refused_case {
        std::string mapping;
        const char* message;
        const char* row_end; // nullptr: no row of reasons, the message waits itself
    };
    const std::string host = image_dir() + "/src";
    const std::vector<refused_case> cases = {
        {host, "Unable to write volume name",
         "/src: a host directory has no label to write - hit any key"},
        {deep.string(), "Unable to write volume name",
         "dddd/host: a host directory has no label to write - hit any key"},
        {cd, "Unable to change volume name",
         "/cd.iso: a CD-ROM's label cannot be written - hit any key"},
        {full, "Unable to write volume name - hit any key", nullptr},
    };
    for (const refused_case& c : cases) {
        if (c.mapping.empty()) continue; // no genisoimage
        SCOPED_TRACE(c.mapping);
        map_a(c.mapping);
        platform_feed_input("X\r ");
        EXPECT_EQ(write_volume_label("A:\\"), nullptr);
        std::string out = plain(platform_take_output());
        std::string row = row_after(out, c.message);
        EXPECT_NE(row, "<none>") << out;
        if (c.row_end == nullptr) {
            EXPECT_EQ(out.find("A: is "), std::string::npos) << out;
            continue;
        }
        EXPECT_TRUE(row.starts_with("A: is ")) << row;
        EXPECT_TRUE(row.ends_with(c.row_end)) << row;
        EXPECT_LE(row.size(), 79u) << row;
    }
    fs::remove_all(base);
}

TEST_F(IndexingLabelTest, DriveReadyCheck) {
    struct ready_case {
        const char* mapping; // what drive A holds; nullptr: unmapped
        const char* path;
        const char* keys;
        int check; // readycheck
        int result;
        std::vector<const char*> shown;
        size_t error_count;
    };
    std::string missing = image_dir() + "/missing.img";
    std::string present = image_dir() + "/label.img";
    const ready_case cases[] = {
        {present.c_str(), "A:\\", "", 1, 0, {}, 0},
        {present.c_str(), "a:DATA.DIR", "", 1, 0, {}, 0},
        {nullptr,
         "Q:\\",
         " ",
         1,
         1,
         {"Invalid drive mode letter Q:", "Map it with DISKLORE_DRIVE_Q=image, device or directory",
          " - hit any key"},
         0},
        {missing.c_str(),
         "A:\\",
         "n",
         1,
         1,
         {"Error reading drive A:, is disk properly inserted?",
          "Hit Y to retry, N to cancel operation: "},
         1},
        // Y tries again; the drive is still empty, and N gives up.
        {missing.c_str(), "A:\\", "yN", 1, 1, {"Hit Y to retry, N to cancel operation: "}, 2},
        // Anything but Y or N asks again.
        {missing.c_str(), "A:\\", "xN", 1, 1, {"Y or N answer required"}, 1},
        // Without the check nothing is asked, whatever the drive.
        {missing.c_str(), "A:\\", "", 0, 0, {}, 0},
        {nullptr, "Q:\\", "", 0, 0, {}, 0},
        // No drive in the path: the current drive (the host's C:).
        {nullptr, "DISKLORE.DIR", "", 1, 0, {}, 0},
    };
    for (const ready_case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " keys " + c.keys);
        if (c.mapping)
            map_a(c.mapping);
        else {
            unsetenv("DISKLORE_DRIVE_A");
            drives_reinit();
        }
        readycheck = static_cast<uint16_t>(c.check);
        platform_feed_input(c.keys);
        EXPECT_EQ(check_drive_ready(c.path), c.result);
        std::string out = platform_take_output();
        for (const char* text : c.shown)
            EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
        size_t errors = 0;
        for (size_t at = out.find("Error reading drive"); at != std::string::npos;
             at = out.find("Error reading drive", at + 1))
            ++errors;
        EXPECT_EQ(errors, c.error_count) << out;
        if (c.shown.empty()) {
            EXPECT_EQ(out, "");
        }
    }
}

// The terminal output without its control sequences (colours, clear to end of line).
std::string plain(const std::string& out) {
    std::string s;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            while (i < out.size() && !(out[i] >= '@' && out[i] <= '~'))
                ++i;
            continue;
        }
        s += out[i];
    }
    return s;
}

// The row under the error: what the drive holds and why it cannot be read, and then the
// question; nothing between them.
std::string detail_row(const std::string& terminal) {
    const std::string out = plain(terminal);
    const std::string error = "Error reading drive A:, is disk properly inserted?";
    size_t at = out.find(error);
    if (at == std::string::npos) return "<no error>";
    size_t from = out.find("\r\n", at);
    size_t to = out.find("\r\nHit Y to retry, N to cancel operation: ", from + 2);
    if (from == std::string::npos || to == std::string::npos) return "<no question>";
    return out.substr(from + 2, to - from - 2);
}

TEST_F(IndexingLabelTest, TheErrorSaysWhatTheDriveHoldsAndWhy) {
    // Mapped by names relative to the working directory, which fit the row as they are.
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(image_dir());
    std::ofstream("text.img") << "not a disk\n";
    const std::string deep = image_dir() + "/" + std::string(90, 'd') + "/lost.img";
    struct detail_case {
        std::string mapping;
        std::string starts, ends; // the row
    };
    const detail_case cases[] = {
        {"text.img", "A: is text.img: no FAT file system", ""},
        {"missing.img", "A: is missing.img: no such file or directory", ""},
        {"nomatch*.img", "A: is nomatch*.img: the pattern matches no file", ""},
        {"text.img:label.img", "A: is text.img: no FAT file system", ""},
        // A path too long for the row loses its start; the file's name and the reason
        // stay, and the row ends before the last column.
        {deep, "A: is ...dddd", "dddd/lost.img: no such file or directory"},
    };
    for (const detail_case& c : cases) {
        SCOPED_TRACE(c.mapping);
        map_a(c.mapping);
        platform_feed_input("yn");
        EXPECT_EQ(check_drive_ready("A:\\"), 1);
        std::string out = platform_take_output();
        std::string row = detail_row(out);
        if (c.ends.empty()) {
            EXPECT_EQ(row, c.starts) << out;
        } else {
            EXPECT_TRUE(row.starts_with(c.starts)) << row;
            EXPECT_TRUE(row.ends_with(c.ends)) << row;
            EXPECT_EQ(row.size(), 79u) << row;
        }
        // Asked again after Y: the row comes again with the question.
        EXPECT_EQ(detail_row(out.substr(out.find("Hit Y to retry"))), row);
    }
    std::filesystem::remove("text.img");
    std::filesystem::current_path(old_cwd);

    // A name's bytes are shown as glyphs: no escape sequence of a file name reaches the
    // terminal.
    const std::string hostile = image_dir() + "/\x1b]0;owned\x07.img";
    map_a(hostile);
    platform_feed_input("n");
    EXPECT_EQ(check_drive_ready("A:\\"), 1);
    std::string out = platform_take_output();
    EXPECT_EQ(out.find("\x1b]0;owned"), std::string::npos) << out;
    EXPECT_NE(detail_row(out).find("owned"), std::string::npos) << out;

    // A letter nothing is mapped to: how to map it, on the row under the message, whose
    // wait comes after both.
    unsetenv("DISKLORE_DRIVE_B");
    drives_reinit();
    platform_feed_input(" ");
    EXPECT_EQ(check_drive_ready("B:\\"), 1);
    EXPECT_NE(plain(platform_take_output())
                  .find("\r\nInvalid drive mode letter B:\r\nMap it with "
                        "DISKLORE_DRIVE_B=image, device or directory - hit any key\r\n"),
              std::string::npos);
}

// N on a changer takes the medium it cannot read out of the drive, so the next command
// finds the next one; Y tries the same one again; a single medium stays in its drive.
TEST_F(IndexingLabelTest, ChangerGivesUpTheMediumItCannotReadOnN) {
    const std::string text = image_dir() + "/text.img";
    std::ofstream(text) << "not a disk\n";
    const std::string label = image_dir() + "/label.img", nolabel = image_dir() + "/nolabel.img";
    struct giveup_case {
        std::string mapping;
        const char* keys;
        size_t errors;
        const char* medium_after; // nullptr: the drive is empty
        int ready_after;          // the next check (its question, if it asks, answered N)
    };
    const giveup_case cases[] = {
        {text + ":" + label + ":" + nolabel, "n", 1, "label.img", 0},
        {text + ":" + label + ":" + nolabel, "yyN", 3, "label.img", 0},
        {text + ":" + text + ":" + label, "n", 1, "text.img", 1},
        {text, "n", 1, "text.img", 1},
        {text, "yn", 2, "text.img", 1},
    };
    for (const giveup_case& c : cases) {
        SCOPED_TRACE(c.mapping + " keys " + c.keys);
        map_a(c.mapping);
        platform_feed_input(c.keys);
        EXPECT_EQ(check_drive_ready("A:\\"), 1);
        std::string out = platform_take_output();
        EXPECT_EQ(image_fixture::count_of(out, "A: is " + text + ": no FAT file system"), c.errors)
            << out;
        ASSERT_NE(drive_medium_name('A'), nullptr);
        EXPECT_EQ(std::filesystem::path(drive_medium_name('A')).filename(), c.medium_after);
        if (c.ready_after == 1) platform_feed_input("n");
        EXPECT_EQ(check_drive_ready("A:\\"), c.ready_after);
        platform_take_output();
    }
    // Bad media one after another are each given up in turn, up to the good one.
    map_a(text + ":" + text + ":" + label);
    for (int i = 0; i < 2; ++i) {
        platform_feed_input("n");
        EXPECT_EQ(check_drive_ready("A:\\"), 1);
    }
    platform_take_output();
    EXPECT_EQ(check_drive_ready("A:\\"), 0);
    EXPECT_EQ(platform_take_output(), "");
    EXPECT_EQ(std::string(drive_medium_name('A')), label);

    // An empty changer stays empty on N, and says so.
    map_a(label + ":" + nolabel);
    drive_changer_next('A');
    drive_changer_next('A');
    for (int i = 0; i < 2; ++i) {
        platform_feed_input("n");
        EXPECT_EQ(check_drive_ready("A:\\"), 1);
        std::string out = platform_take_output();
        std::string row = detail_row(out);
        EXPECT_TRUE(row.starts_with("A: is ...")) << row;
        EXPECT_TRUE(row.ends_with("/nolabel.img: the changer is empty")) << row;
        EXPECT_EQ(row.size(), 79u);
        EXPECT_EQ(drive_medium_name('A'), nullptr);
        EXPECT_EQ(drive_media_count('A'), 2);
    }
    // Y starts again from the first medium, which is then ready.
    platform_feed_input("y");
    EXPECT_EQ(check_drive_ready("A:\\"), 0);
    EXPECT_EQ(image_fixture::count_of(platform_take_output(), "Hit Y to retry"), 1u);
    ASSERT_NE(drive_medium_name('A'), nullptr);
    EXPECT_EQ(std::string(drive_medium_name('A')), label);
    std::filesystem::remove(text);
}

TEST_F(IndexingLabelTest, ImageInsertedAfterAFailureIsReady) {
    std::string later = image_dir() + "/later.img";
    std::filesystem::remove(later);
    map_a(later);
    platform_feed_input("N");
    EXPECT_EQ(check_drive_ready("A:\\"), 1);
    platform_take_output();
    // The same mapping, now with a disk in it: no question, ready.
    std::filesystem::copy_file(image_dir() + "/nolabel.img", later);
    EXPECT_EQ(check_drive_ready("A:\\"), 0);
    EXPECT_EQ(platform_take_output(), "");
    std::filesystem::remove(later);
}

} // namespace
