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
#include "platform/drives.h"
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

TEST_F(IndexingLabelTest, RefusedWriteIsReported) {
    // A host directory's label cannot be written.
    map_a(image_dir() + "/src");
    platform_feed_input("X\r ");
    EXPECT_EQ(write_volume_label("A:\\"), nullptr);
    std::string out = platform_take_output();
    EXPECT_NE(out.find("Unable to write volume name"), std::string::npos) << out;
    EXPECT_NE(out.find(" - hit any key"), std::string::npos);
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
        {nullptr, "Q:\\", " ", 1, 1, {"Invalid drive mode letter Q:", " - hit any key"}, 0},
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
