// The database file written and read a block at a time: every kind of record comes out
// byte for byte as the format lays it down whatever the size of the blocks, a line or a
// record across the end of a block reads as any other, a write failure sticks, and the
// large blocks never cost a save or a load its core.
#include "dbfile_fixture.h"

#include <algorithm>
#include <vector>

#include "console/text.h"
#include "database/dbformat.h"
#include "safety_fixture.h"

namespace {

using namespace dbtest;

class DbFileBlocks : public DbFileFixture {
  protected:
    void TearDown() override {
        core_set_budget(CORE_DEFAULT_BUDGET);
        DbFileFixture::TearDown();
    }

    // Every kind of record, with the bytes the format gives each: ID entries of disks
    // and subdirectories, an archive with members, empty and missing texts, texts and a
    // path of the longest length that reads back, CP437 and control bytes, full name
    // fields, bytes after a name's NUL, and disk names short, full and cut by a NUL.
    std::string build_every_kind() {
        const std::string odd = "\x01\t\r\f\x1a\x7f\x80\x8a\xff end";
        const std::string long_comment(254, 'c');
        const std::string long_category(254, 'k');
        const std::string long_path = "\\" + std::string(253, 'P');

        uint16_t a = add_disk("WORK");
        file_table[nf - 1].comment = core_strdup("the work disk");
        file_table[nf - 1].category = core_strdup("");
        uint16_t full = add_file("ABCDEFGH", "XYZ", a, 0, odd.c_str(), "Tools");
        file_table[full].date = 0x1234;
        file_table[full].time = 0xBEEF;
        file_table[full].size = 0xFFFFFFFF;
        uint16_t sub = add_subdir(long_path.c_str(), a);
        file_table[nf - 1].category = core_strdup(long_category.c_str());
        uint16_t arc = add_file("PACK", "ARC", a, sub, long_comment.c_str(), nullptr);
        add_member("ONE", a, arc);
        uint16_t two = add_member("TWO", a, arc);
        file_table[two].comment = core_strdup("");
        uint16_t junk = add_file("N", "", a, sub);
        std::memcpy(file_table[junk].name, "N\0junk\x7f\x01", 9);

        uint16_t b = add_disk("ELEVENCHARS", false);
        disk_table[b].bootable = 'Y';
        add_file("ROOTFILE", "TXT", b, 0, nullptr, "\xc4\xb3");
        uint16_t c = add_disk("CUT", false);
        std::memcpy(disk_table[c].name, "AB\0XYZWVUT\0", 12);
        disk_table[c].bootable = '?';
        uint16_t deep = add_subdir("\\A\\B\\C", c, false);
        add_file("IN", "C", c, deep);

        std::string bytes = std::string("DISKLORE\n3.38\n") + le16(3) + le16(3) + le16(9);
        auto disk = [&](const std::string& name, uint16_t i, char boot) {
            const disk_entry& d = disk_table[i];
            bytes += name + le32(d.total_bytes) + le32(d.free_bytes) + le16(d.file_count) +
                     le16(d.subdir_count) + le16(d.date_indexed) + boot;
        };
        disk("WORK       ", 0, 'N');
        disk("ELEVENCHARS", 1, 'Y');
        disk("AB         ", 2, '?');
        bytes += le16(0) + "Root\n" + le16(0) + long_path + "\n" + le16(2) + "\\A\\B\\C\n";
        auto file = [&](const std::string& name, const std::string& ext, uint16_t i,
                        const std::string& texts) {
            const file_entry& f = file_table[i];
            bytes += field(name, 9) + field(ext, 4) + le16(f.date) + le16(f.time) + le32(f.size) +
                     le16((f.disk & DISK_MASK) | ((f.disk & ARC_MEMBER) ? CLASSIC_MEMBER : 0)) +
                     le16(f.subdir) + texts;
        };
        file("", "ID", 0, "Cthe work disk\nC\n");
        file("ABCDEFGH", "XYZ", 1, "C" + odd + "\nCTools\n");
        file("", "ID", 2, " C" + long_category + "\n");
        file("PACK", "ARC", 3, "C" + long_comment + "\n ");
        file("ONE", "DOC", 4, "  ");
        file("TWO", "DOC", 5, "C\n ");
        file(std::string("N\0junk\x7f\x01", 9), "", 6, "  ");
        file("ROOTFILE", "TXT", 7, " C\xc4\xb3\n");
        file("IN", "C", 8, "  ");
        return bytes;
    }
};

// The bytes of the records are the format's, and the same through writer blocks of any
// size: records and texts cut by the end of a block, a text longer than the block.
TEST_F(DbFileBlocks, EveryKindOfRecordIsWrittenByteForByteWhateverTheBlock) {
    std::string expect = build_every_kind();
    ASSERT_EQ(nf, 9);
    save_as("KINDS");
    ASSERT_EQ(read_bytes(dir / "KINDS.DIR"), expect);

    for (size_t block : {1, 2, 7, 25, 26, 64, 255, 300, 4096}) {
        SCOPED_TRACE(block);
        FILE* f = std::tmpfile();
        std::vector<uint8_t> space(block);
        db_writer w;
        db_writer_init(w, f, space.data(), space.size());
        int failed = db_writer_header(w, DB_VERSION, nv, ns, nf);
        for (uint32_t i = 0; i < nv; ++i)
            failed |= db_writer_disk(w, disk_table[i]);
        for (uint32_t i = 0; i < ns; ++i)
            failed |= db_writer_subdir(w, subdir_table[i].disk, subdir_table[i].path);
        for (uint32_t i = 0; i < nf; ++i)
            failed |= db_writer_file(w, file_table[i]);
        failed |= db_writer_flush(w);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(stream_bytes(f), expect);
        std::fclose(f);
    }
}

// What was saved loads back to the same tables, and saving those gives the same file.
TEST_F(DbFileBlocks, EveryKindOfRecordSurvivesALoadAndASave) {
    build_every_kind();
    std::string before = snapshot();
    save_as("KINDS");
    std::string first = read_bytes(dir / "KINDS.DIR");
    free_database();
    std::string shown = load_from("KINDS");
    EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
    // The disk name cut by a NUL was written blank-filled and comes back so.
    EXPECT_STREQ(disk_table[2].name, "AB         ");
    std::memcpy(disk_table[2].name, "AB", 3);
    EXPECT_EQ(snapshot(), before);
    config_info.make_bak = 0;
    save_as("AGAIN");
    EXPECT_EQ(read_bytes(dir / "AGAIN.DIR"), first);
}

// Once the stream refuses a write, nothing more is written and every call says so, on
// the quick path within the block as well.
TEST_F(DbFileBlocks, WriterFailureSticks) {
    FILE* f = std::fopen("/dev/full", "wb");
    if (f == nullptr) GTEST_SKIP() << "no /dev/full";
    std::setvbuf(f, nullptr, _IONBF, 0);
    uint8_t space[16];
    db_writer w;
    db_writer_init(w, f, space, sizeof space);
    EXPECT_EQ(db_writer_put(w, "0123456789", 10), 0); // still in the block
    EXPECT_EQ(db_writer_put(w, "0123456789", 10), 1); // the block goes and fails
    EXPECT_EQ(db_writer_put(w, "x", 1), 1);
    file_entry e = {};
    EXPECT_EQ(db_writer_file(w, e), 1);
    EXPECT_EQ(db_writer_flush(w), 1);
    std::fclose(f);
}

// Lines read in place from the block are the lines readline reads, wherever the block
// ends: in a line, on its line feed, at the limit that cuts it; and the text a line
// holds ends at its first NUL.
TEST_F(DbFileBlocks, LinesInPlaceMatchReadline) {
    std::string input;
    for (int len : {0, 1, 5, 30, 62, 63, 64, 65, 200, 253, 254, 255, 256, 300, 600})
        input += std::string(static_cast<size_t>(len), static_cast<char>('a' + len % 26)) + "\n";
    // NULs at and around the ends of eight-byte words, alone and with the line feed in
    // the same word before or after them.
    for (size_t at : {0, 1, 6, 7, 8, 9, 15, 16, 17, 40})
        input += std::string(at, 'n') + std::string(1, '\0') + std::string(at % 5, 'x') + "\n";
    input += std::string("lf\n\0after\n", 10) + std::string("two\0nuls\0\n", 11);
    input += "tail without line end";
    for (size_t block : {1, 3, 64, 255, 256, 4096}) {
        for (int limit : {2, 9, 255}) {
            SCOPED_TRACE(std::to_string(block) + " / " + std::to_string(limit));
            FILE* a = std::tmpfile();
            FILE* b = std::tmpfile();
            std::fwrite(input.data(), 1, input.size(), a);
            std::fwrite(input.data(), 1, input.size(), b);
            std::rewind(a);
            std::rewind(b);
            std::vector<uint8_t> space(block);
            db_reader r;
            db_reader_init(r, b, space.data(), space.size());
            for (int n = 0;; ++n) {
                ASSERT_LT(n, 2000);
                char want[700], got[700];
                char* w = readline(want, limit, a);
                const char* text = nullptr;
                size_t text_len = 0;
                int len = db_reader_line_ref(r, got, limit, &text, &text_len);
                ASSERT_EQ(w == nullptr, len < 0) << "line " << n;
                if (w == nullptr) break;
                ASSERT_LT(len, limit);
                EXPECT_EQ(want[len], 0) << "line " << n;
                EXPECT_EQ(std::string(want, static_cast<size_t>(len)),
                          std::string(text, static_cast<size_t>(len)))
                    << "line " << n;
                EXPECT_EQ(text_len, std::strlen(want)) << "line " << n;
            }
            std::fclose(a);
            std::fclose(b);
        }
    }
}

// A catalogue of some hundred kilobytes, so that lines and records cross the ends of
// the large blocks too.
class DbFileLarge : public DbFileBlocks {
  protected:
    void SetUp() override {
        DbFileBlocks::SetUp();
        set_limits(4000, 200, 20);
        std::string comment;
        for (uint16_t d = 0; d < 10; ++d) {
            char name[12];
            std::snprintf(name, sizeof name, "DISK%u", d);
            uint16_t disk = add_disk(name);
            for (int s = 0; s < 15; ++s) {
                char path[40];
                std::snprintf(path, sizeof path, "\\DIR%02d\\SUB%u", s, d);
                uint16_t sub = add_subdir(path, disk);
                for (int f = 0; f < 20; ++f) {
                    comment.assign(static_cast<size_t>((nf * 37) % 255), 'a' + nf % 26);
                    add_file("F", "DAT", disk, sub, comment.c_str(), f % 3 ? "Cat" : nullptr);
                }
            }
        }
        before = snapshot();
        save_as("LARGE");
        file_size = fs::file_size(dir / "LARGE.DIR");
        for (uint32_t i = 0; i < nf; ++i) {
            if (file_table[i].comment) texts += std::strlen(file_table[i].comment) + 1;
            if (file_table[i].category) texts += std::strlen(file_table[i].category) + 1;
        }
        for (uint32_t i = 0; i < ns; ++i)
            texts += std::strlen(subdir_table[i].path) + 1;
    }
    std::string before;
    size_t file_size = 0;
    size_t texts = 0; // core the loaded texts take
};

// Core for the texts and the 2048-byte buffer of old is all a load needs, as before the
// large blocks: with any more it loads the same tables, with less it runs out of core
// as it did.
TEST_F(DbFileLarge, LoadNeedsNoMoreCoreThanTheSmallBuffer) {
    ASSERT_GT(file_size, 200000u);
    const size_t large = 65536;
    // The large buffer is taken from file_size + large - texts spare on.
    const size_t edge = file_size + large - texts;
    const size_t spare[] = {2048, 2049, 70000, edge - 1, edge, edge + 1, 4 * file_size};
    for (size_t extra : spare) {
        SCOPED_TRACE(extra);
        free_database();
        core_set_budget(core_in_use() + texts + extra);
        db_named = 0;
        std::string shown = load_from("LARGE");
        EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Out of core"), std::string::npos) << shown;
        EXPECT_EQ(snapshot(), before);
        core_set_budget(CORE_DEFAULT_BUDGET);
    }
    // The old texts still in core when the load starts leave it no shorter.
    core_set_budget(core_in_use() + 2048);
    EXPECT_NE(load_from("LARGE").find("Ready"), std::string::npos);
    EXPECT_EQ(snapshot(), before);
    core_set_budget(CORE_DEFAULT_BUDGET);

    free_database();
    core_set_budget(core_in_use() + texts + 2047);
    std::string shown = load_from("LARGE", " ");
    EXPECT_NE(shown.find("Out of core in routine getqel, quit and restart recommended"),
              std::string::npos)
        << shown;
    expect_empty_database();
}

// A save with no core for its block writes the same bytes through a small one.
TEST_F(DbFileLarge, SaveWithoutCoreForTheBlockWritesTheSameBytes) {
    std::string plenty = read_bytes(dir / "LARGE.DIR");
    config_info.make_bak = 0;
    core_set_budget(core_in_use() + 1024); // the names, not the block
    std::string shown = save_as("TIGHT");
    EXPECT_NE(shown.find("Ready"), std::string::npos) << shown;
    EXPECT_EQ(read_bytes(dir / "TIGHT.DIR"), plenty);
}

// A failure in the middle of a file of several blocks keeps the old file whole.
TEST_F(DbFileLarge, WriteFailureAfterSomeBlocksKeepsTheOldFile) {
    std::string old_file = read_bytes(dir / "LARGE.DIR");
    file_table[7].size = 4242;
    db_modified = 1;
    config_info.make_bak = 0;
    std::string shown;
    {
        safety::file_size_limit limit(file_size - 1000);
        shown = save_as("LARGE", "Y ");
    }
    EXPECT_NE(shown.find("Error writing file"), std::string::npos) << shown;
    EXPECT_EQ(read_bytes(dir / "LARGE.DIR"), old_file);
    EXPECT_FALSE(fs::exists(dir / "LARGE.$$$"));
    EXPECT_EQ(db_modified, 1);
}

} // namespace
