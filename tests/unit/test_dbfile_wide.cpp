// The database file's two forms: the classic one for every catalogue its 16-bit fields
// hold and the wide one beyond, at each edge of the classic fields, through W, G and
// STUBGEN; the wide layout byte for byte; a catalogue of a million entries; wide
// headers that claim more than the limits or the file; and what a reader that knows
// only the classic form makes of a wide file.
#include "dbfile_fixture.h"

#include <vector>

#include "database/dbformat.h"
#include "stubgen/stubgen.h"

namespace {

using namespace dbtest;

constexpr size_t PLENTY = size_t{1} << 30; // core for the large tables of these tests

class DbFileWide : public DbFileFixture {
  protected:
    void SetUp() override {
        DbFileFixture::SetUp();
        core_set_budget(PLENTY);
        config_info.make_bak = 0;
    }
    void TearDown() override {
        DbFileFixture::TearDown();
        core_set_budget(CORE_DEFAULT_BUDGET);
    }

    // The tables in the wide form whatever they hold, as W writes a larger catalogue.
    void write_wide(const char* name) {
        FILE* f = std::fopen((dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(write_database(f, true), 0);
        std::fclose(f);
    }

    // STUBGEN from in to out; the exit status, its output in `shown`.
    int stubgen(const std::string& in, const std::string& out) {
        platform_init_headless();
        core_set_budget(PLENTY);
        platform_feed_input(in + "\r" + out + "\r");
        int status = stubgen_run();
        shown = output();
        return status;
    }

    // The version line of a database file.
    std::string version_of(const char* name) {
        std::string bytes = read_bytes(dir / name);
        size_t end = bytes.find('\n', 9);
        return end == std::string::npos ? "" : bytes.substr(9, end - 9);
    }

    std::string shown;
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- the wide layout -----------------------------------------------------------------

TEST_F(DbFileWide, WideRecordsAreWrittenByteForByteAndReadBack) {
    uint32_t d = add_disk("SHORT", false);
    disk_table[d].total_bytes = 0x12345678;
    disk_table[d].free_bytes = 0x9ABCDEF0;
    disk_table[d].file_count = 0x00012345;
    disk_table[d].subdir_count = 0x00010002;
    disk_table[d].date_indexed = 0x1234;
    disk_table[d].bootable = 'Y';
    uint32_t s = add_subdir("\\X", d, false);
    uint32_t arc = add_file("PACK", "ARC", d, s, "hi", "cat");
    file_table[arc].date = 0x0102;
    file_table[arc].time = 0x0304;
    file_table[arc].size = 0x05060708;
    uint32_t m = add_member("IN", d, arc);
    file_table[m].date = file_table[m].time = 0;
    file_table[m].size = 9;
    const std::string before = snapshot();

    // Counts past 65535 in a disk record: W takes the wide form.
    save_as("BYTES");
    std::string expect = std::string("DISKLORE\nW3.38\n") + le16(0xFFFF) + le16(0xFFFF) +
                         le16(0xFFFF) + le32(1) + le32(2) + le32(2);
    expect += "SHORT      " + le32(0x12345678) + le32(0x9ABCDEF0) + le32(0x00012345) +
              le32(0x00010002) + le16(0x1234) + "Y";
    expect += le32(0) + "Root\n" + le32(0) + "\\X\n";
    expect += field("PACK", 9) + field("ARC", 4) + le16(0x0102) + le16(0x0304) + le32(0x05060708) +
              le32(0) + le32(1) + "Chi\nCcat\n";
    expect += field("IN", 9) + field("DOC", 4) + le16(0) + le16(0) + le32(9) + le32(0x80000000u) +
              le32(0) + "  ";
    EXPECT_EQ(read_bytes(dir / "BYTES.DIR"), expect);
    // Header 33 with "W3.38", Root 9, 30 a disk, 5 + path a subdirectory, 31 + texts a file.
    EXPECT_EQ(expect.size(), 33u + 9 + 30 + (5 + 2) + (31 + 3 + 4) + 31);

    set_limits(100, 20, 10);
    std::string loaded = load_from("BYTES");
    EXPECT_TRUE(has(loaded, "Ready")) << loaded;
    EXPECT_EQ(snapshot(), before);

    // Counts that fit again: the classic form, as ever.
    disk_table[0].file_count = 2;
    disk_table[0].subdir_count = 1;
    save_as("SMALL");
    EXPECT_EQ(version_of("SMALL.DIR"), "3.38");
}

// A wide file whose catalogue the classic form holds loads as it is, W then writes the
// classic bytes, and STUBGEN writes its copy in the classic form too.
TEST_F(DbFileWide, WideFileOfASmallCatalogueLoadsAndIsWrittenClassic) {
    build_sample();
    const std::string before = snapshot();
    save_as("CLASSIC");
    write_wide("WIDE.DIR");
    EXPECT_EQ(version_of("WIDE.DIR"), "W3.38");

    set_limits(100, 20, 10);
    std::string loaded = load_from("WIDE");
    EXPECT_TRUE(has(loaded, "Ready")) << loaded;
    EXPECT_EQ(snapshot(), before);
    save_as("AGAIN");
    EXPECT_EQ(read_bytes(dir / "AGAIN.DIR"), read_bytes(dir / "CLASSIC.DIR"));

    ASSERT_EQ(stubgen("WIDE.DIR", "COPY.DIR"), 0) << shown;
    EXPECT_TRUE(has(shown, "2 disks, 3 subdirectories, 11 files\n")) << shown;
    std::string classic = read_bytes(dir / "CLASSIC.DIR");
    classic.replace(9, 4, "3.32");
    EXPECT_EQ(read_bytes(dir / "COPY.DIR"), classic);
}

// ---- the edges of the classic fields ---------------------------------------------------

struct shape {
    const char* what;
    uint32_t disks;      // each opens with its ID entry
    uint32_t subdirs;    // besides Root, on the last disk, with no entries of their own
    uint32_t files;      // file records in all
    uint32_t disk_files; // the last disk's file count as recorded; 0: 3
    bool wide;           // the form W writes
    bool stub_wide;      // the form of STUBGEN's copy, which gains the first disk's ID entry
};

class DbFileEdges : public DbFileWide {
  protected:
    // The last disk holds the subdirectories, its files in Root and, last, an archive
    // with two members: the member flag goes with the highest disk index.
    void build(const shape& s, bool first_id) {
        set_limits(s.files + 2, s.subdirs + 2, s.disks + 1);
        char name[16];
        for (uint32_t d = 0; d < s.disks; ++d) {
            char disk_name[12];
            std::snprintf(disk_name, sizeof disk_name, "D%u", d);
            add_disk(disk_name, first_id || d > 0);
            if (d == 0) add_file("FIRST", "TXT", d, 0); // STUBGEN's ID entry goes before it
        }
        const uint32_t last = s.disks - 1;
        if (s.disk_files != 0) disk_table[last].file_count = s.disk_files;
        for (uint32_t k = 0; k < s.subdirs; ++k) {
            std::snprintf(name, sizeof name, "\\S%u", k);
            add_subdir(name, last, false);
        }
        ASSERT_GE(s.files, nf + 3);
        while (nf < s.files - 3)
            add_file("F", "TXT", last, 0, nf % 3 == 0 ? "a comment" : nullptr,
                     nf % 7 == 0 ? "Cat" : nullptr);
        uint32_t arc = add_file("PACK", "ARC", last, 0, "the archive");
        add_member("ONE", last, arc);
        add_member("TWO", last, arc);
    }

    // What STUBGEN's copy must hold: the first disk's ID entry ahead of everything, each
    // later record one further on, and the members' archive references with them.
    static void insert_first_id() {
        std::memmove(file_table + 1, file_table, nf * sizeof(file_entry));
        file_table[0] = file_entry{};
        std::memcpy(file_table[0].ext, "ID", 3);
        ++nf;
        for (uint32_t i = 1; i < nf; ++i)
            if (file_table[i].disk & ARC_MEMBER) ++file_table[i].subdir;
    }
};

TEST_F(DbFileEdges, EachFormHoldsItsCataloguesThroughSaveLoadAndStubgen) {
    const shape shapes[] = {
        {"65,534 files", 2, 1, 65534, 0, false, false},
        {"65,535 files", 2, 1, 65535, 0, false, true},
        {"65,536 files", 2, 1, 65536, 0, true, true},
        {"32,767 disks", 32767, 1, 32767 + 10, 0, false, false},
        {"32,768 disks: a member on disk 7FFFh", 32768, 1, 32768 + 10, 0, false, false},
        {"32,769 disks", 32769, 1, 32769 + 10, 0, true, true},
        {"65,535 subdirectories", 2, 65534, 10, 0, false, false},
        {"the 65,536th subdirectory", 2, 65535, 10, 0, true, true},
        {"a disk of 65,536 files", 2, 1, 10, 65536, true, true},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.what);
        build(s, true);
        const std::string expect = snapshot();
        save_as("CAT");
        EXPECT_EQ(version_of("CAT.DIR"), s.wide ? "W3.38" : "3.38");
        set_limits(s.files + 2, s.subdirs + 2, s.disks + 1);
        std::string loaded = load_from("CAT");
        ASSERT_TRUE(has(loaded, "Ready")) << loaded;
        EXPECT_EQ(nf, s.files);
        EXPECT_TRUE(snapshot() == expect);
        if (s.disks == 32768) {
            EXPECT_EQ(file_table[nf - 1].disk, ARC_MEMBER | 0x7FFF); // kept in bit 15
        }

        // STUBGEN inserts the first disk's ID entry and moves every index after it.
        build(s, false);
        save_as("IN");
        insert_first_id();
        const std::string stubbed = snapshot();
        ASSERT_EQ(stubgen("IN.DIR", "OUT.DIR"), 0) << shown;
        EXPECT_TRUE(has(shown, "1 .ID entries made\n")) << shown;
        EXPECT_EQ(version_of("OUT.DIR"), s.stub_wide ? "W3.32" : "3.32");
        set_limits(s.files + 2, s.subdirs + 2, s.disks + 1);
        loaded = load_from("OUT");
        ASSERT_TRUE(has(loaded, "Ready")) << loaded;
        EXPECT_TRUE(snapshot() == stubbed);
        for (const char* name : {"CAT.DIR", "IN.DIR", "OUT.DIR"})
            fs::remove(dir / name);
    }
}

// A million entries on 10,000 disks, 300,000 of them with comments, through W, G and
// STUBGEN: the tables are built straight in core, the files compared byte for byte.
TEST_F(DbFileWide, AMillionEntriesSurviveSaveLoadAndStubgen) {
    constexpr uint32_t DISKS = 10000, PER_DISK = 100, SUBDIRS = 5;
    set_limits(DISKS * PER_DISK, DISKS * SUBDIRS + 1, DISKS);
    char text[48];
    uint32_t comments = 0;
    auto entry = [&](const char* name, const char* ext, uint32_t disk, uint32_t subdir) {
        bool with_comment = nf % 10 < 3;
        if (with_comment) std::snprintf(text, sizeof text, "comment of entry %u", nf);
        comments += with_comment;
        return add_file(name, ext, disk, subdir, with_comment ? text : nullptr,
                        nf % 11 == 0 ? "Category" : nullptr);
    };
    for (uint32_t d = 0; d < DISKS; ++d) {
        char disk_name[12];
        std::snprintf(disk_name, sizeof disk_name, "DISK%u", d);
        uint32_t disk = add_disk(disk_name, false);
        entry("", "ID", disk, 0);
        for (uint32_t s = 0; s < SUBDIRS; ++s) {
            std::snprintf(text, sizeof text, "\\DIR%u\\SUB%u", s, d);
            uint32_t sub = add_subdir(text, disk, false);
            entry("", "ID", disk, sub);
            uint32_t arc = entry("PACK", "ZIP", disk, sub);
            for (int f = 0; f < 16; ++f)
                entry("MEMBER", "TXT", disk | ARC_MEMBER, arc);
            entry("PLAIN", "DAT", disk, sub);
        }
        while (nf < (d + 1) * PER_DISK)
            entry("ROOT", "COM", disk, 0);
    }
    ASSERT_EQ(nf, 1000000u);
    ASSERT_EQ(comments, 300000u);
    ASSERT_EQ(file_table[999994].subdir, 999978u); // archive indices far past 16 bits

    save_as("BIG");
    EXPECT_EQ(version_of("BIG.DIR"), "W3.38");
    const std::string first = read_bytes(dir / "BIG.DIR");
    free_database();
    std::string loaded = load_from("BIG");
    ASSERT_TRUE(has(loaded, "Ready")) << loaded;
    ASSERT_EQ(nf, 1000000u);
    EXPECT_EQ(ns, DISKS * SUBDIRS + 1);
    EXPECT_EQ(nv, DISKS);
    EXPECT_STREQ(file_table[999990].comment, "comment of entry 999990");
    EXPECT_EQ(file_table[999994].disk, (DISKS - 1) | ARC_MEMBER);
    EXPECT_EQ(file_table[999994].subdir, 999978u);
    save_as("AGAIN");
    EXPECT_TRUE(read_bytes(dir / "AGAIN.DIR") == first);

    // Every disk and subdirectory has its ID entry: the copy differs in its version only.
    ASSERT_EQ(stubgen("BIG.DIR", "COPY.DIR"), 0) << shown;
    EXPECT_FALSE(has(shown, ".ID entries made"));
    std::string copy = read_bytes(dir / "COPY.DIR");
    ASSERT_EQ(copy.size(), first.size());
    EXPECT_EQ(copy.substr(0, 15), "DISKLORE\nW3.32\n");
    EXPECT_TRUE(copy.compare(15, std::string::npos, first, 15, std::string::npos) == 0);
}

// ---- hostile wide files ------------------------------------------------------------------

// A good wide file of the sample catalogue to spoil: the offsets of its counts and
// first records.
struct wide_sample {
    std::string bytes;
    static constexpr size_t guards_at = 15, nv_at = 21, ns_at = 25, nf_at = 29;
    static constexpr size_t disks_at = 33, subdirs_at = disks_at + 2 * 30;
    size_t files_at = 0;
};

std::string with_dword(std::string bytes, size_t at, uint32_t value) {
    bytes.replace(at, 4, le32(value));
    return bytes;
}

class DbFileHostile : public DbFileWide {
  protected:
    wide_sample make_sample() {
        build_sample();
        write_wide("GOOD.DIR");
        wide_sample s;
        s.bytes = read_bytes(dir / "GOOD.DIR");
        // Root, \UTIL, \ADV\DEEP
        s.files_at = wide_sample::subdirs_at + (4 + 5) + (4 + 6) + (4 + 10);
        EXPECT_EQ(s.bytes.substr(s.files_at, 13), field("", 9) + field("ID", 4));
        return s;
    }
};

TEST_F(DbFileHostile, CountsPastTheLimitsAreTooLargeAndPastTheFileAreDamage) {
    wide_sample s = make_sample();
    struct hostile {
        const char* what;
        std::string bytes;
        const char* message; // the first line shown
        const char* second;  // the one after it, or nullptr
    } cases[] = {
        {"every count at its top",
         with_dword(with_dword(s.bytes, s.nf_at, 0xFFFFFFFF), s.nv_at, 0xFFFFFFFF),
         "Database too large, has 4294967295 files, 3 subdirectories, 4294967295 disks",
         "Configuration info must be changed to read this database."},
        {"files past the limit", with_dword(s.bytes, s.nf_at, 101),
         "Database too large, has 101 files, 3 subdirectories, 2 disks", nullptr},
        {"subdirectories past the ceiling", with_dword(s.bytes, s.ns_at, MAX_SUBDIRS_LIMIT + 1),
         "Database too large, has 11 files, 1000001 subdirectories, 2 disks", nullptr},
        {"files beyond the file", with_dword(s.bytes, s.nf_at, 90),
         "Error reading database, nv, ns, nf = 1, 2, 11.",
         "Last good, first bad: README.TXT on GAMES 2     and . on"},
        {"a guard word that is not FFFFh", with_dword(s.bytes, s.guards_at + 2, 0xFFFFFFFE),
         "Error reading database, nv, ns, nf = -1, -1, -1.", nullptr},
        {"cut in the wide counts", s.bytes.substr(0, s.nf_at + 2),
         "Error reading database, nv, ns, nf = -1, -1, -1.", nullptr},
        {"a subdirectory on disk 10001h", with_dword(s.bytes, s.subdirs_at + 9, 0x00010001),
         "Error reading database, nv, ns, nf = 1, 0, -1.", nullptr},
        {"a file on disk 10000h", with_dword(s.bytes, s.files_at + 21, 0x00010000),
         "Error reading database, nv, ns, nf = 1, 2, 0.", "and .ID on ?"},
        {"a file in subdirectory 10001h", with_dword(s.bytes, s.files_at + 25, 0x00010001),
         "Error reading database, nv, ns, nf = 1, 2, 0.", nullptr},
        // README.TXT, the last record (31 bytes), moved to the first disk: out of order.
        {"a disk's records after another disk's", with_dword(s.bytes, s.bytes.size() - 31 + 21, 0),
         "Error reading database, nv, ns, nf = 1, 2, 10.", "and README.TXT on WORK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir / "BAD.DIR", c.bytes);
        platform_init_headless(); // no keys left over from the last case
        set_limits(100, 20, 10);
        db_modified = 0;
        std::string shown = load_from("BAD", "  ");
        EXPECT_TRUE(has(shown, c.message)) << shown;
        if (c.second) {
            EXPECT_TRUE(has(shown, c.second)) << shown;
        }
        expect_empty_database();
    }
}

// Counts within generous limits that the file is far too short for: damage found as
// the records run out, with no more core than a small file's load takes.
TEST_F(DbFileHostile, HugeCountsInASmallFileTakeNoCoreForThem) {
    wide_sample s = make_sample();
    std::string bytes = with_dword(with_dword(s.bytes, s.nf_at, 3000000), s.ns_at, 900000);
    write_bytes(dir / "HUGE.DIR", bytes);
    set_limits(3000000, 900000, 90000);
    core_set_budget(core_in_use() + 8192);
    std::string shown = load_from("HUGE", "  ");
    EXPECT_TRUE(has(shown, "Error reading database, nv, ns, nf = ")) << shown;
    EXPECT_FALSE(has(shown, "Out of core")) << shown;
    expect_empty_database();
}

// Core that runs out while the texts of a wide file are read: the classic stop.
TEST_F(DbFileHostile, OutOfCoreInAWideFileClearsTheTables) {
    make_sample();
    free_database();
    core_set_budget(core_in_use() + 2048 + 24); // the small buffer and a few texts
    std::string shown = load_from("GOOD", " ");
    EXPECT_TRUE(has(shown, "Out of core in routine getqel, quit and restart recommended")) << shown;
    expect_empty_database();
}

// A reader that knows only the classic form takes the version line whole (it is short
// enough for the version line's limit), then the guard words for its counts: 65535 of
// each, past any limit such a reader allows, so it says the file is too large and reads
// no record. The loader's own classic path is that reader: a version text without the
// W mark sends the wide file through it.
TEST_F(DbFileHostile, AClassicOnlyReaderRefusesAWideFileAsTooLarge) {
    wide_sample s = make_sample();
    FILE* f = std::fopen((dir / "GOOD.DIR").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t space[64];
    db_reader r;
    db_reader_init(r, f, space, sizeof space);
    char line[16];
    ASSERT_EQ(db_reader_line(r, line, DB_MAGIC_LIMIT), 8);
    ASSERT_EQ(db_reader_line(r, line, DB_VERSION_LIMIT), 5);
    EXPECT_NE(line[0], '1'); // not taken for a release-1 file
    uint16_t words[3];
    for (uint16_t& w : words)
        ASSERT_EQ(db_reader_word(r, &w), 0);
    std::fclose(f);
    for (uint16_t w : words)
        EXPECT_EQ(w, 0xFFFF); // beyond the 16,379 such a reader's limits stop at
    EXPECT_GT(uint32_t{words[0]}, CLASSIC_TABLE_LIMIT);

    std::string classic_only = s.bytes;
    classic_only[9] = 'X';
    write_bytes(dir / "OLD.DIR", classic_only);
    set_limits(CLASSIC_TABLE_LIMIT, CLASSIC_TABLE_LIMIT, CLASSIC_TABLE_LIMIT);
    std::string shown = load_from("OLD", " ");
    EXPECT_TRUE(
        has(shown, "Database too large, has 65535 files, 65535 subdirectories, 65535 disks"))
        << shown;
    expect_empty_database();
}

// A disk name that a file ends early with a line feed is read as far as that: a save in
// either form writes it so, and the catalogue comes back as it was.
TEST_F(DbFileHostile, DiskNameEndingInALineFeedComesBackFromEitherForm) {
    std::string file = std::string("DISKLORE\n3.38\n") + le16(1) + le16(1) + le16(1);
    file += "AB\n" + le32(1000) + le32(10) + le16(1) + le16(0) + le16(0x1000) + "N";
    file += le16(0) + "Root\n";
    file +=
        field("X", 9) + field("TXT", 4) + le16(1) + le16(2) + le32(3) + le16(0) + le16(0) + "  ";
    write_bytes(dir / "LF.DIR", file);
    std::string shown = load_from("LF");
    ASSERT_TRUE(has(shown, "Ready")) << shown;
    EXPECT_STREQ(disk_table[0].name, "AB\n");
    EXPECT_EQ(disk_table[0].total_bytes, 1000u);
    const std::string before = snapshot();
    save_as("SAVED");
    EXPECT_EQ(read_bytes(dir / "SAVED.DIR"), file);
    write_wide("WIDE.DIR");
    set_limits(100, 20, 10);
    shown = load_from("WIDE");
    ASSERT_TRUE(has(shown, "Ready")) << shown;
    EXPECT_EQ(snapshot(), before);
}

} // namespace
