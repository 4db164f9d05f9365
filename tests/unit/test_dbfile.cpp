// The database file: its bytes, save with the .BAK handling and a failing disk, load of
// good, release-1, refused and damaged files, and the file-name helpers.
#include "dbfile_fixture.h"

#include <csignal>
#include <sys/resource.h>

#include <cctype>
#include <vector>

#include "console/text.h"
#include "database/dbformat.h"

namespace {

using namespace dbtest;

// Checks the database file against literal bytes, through save and load, and through the prompts
// and messages around both. Tests fill the tables with the fixture's builders, save, empty the
// tables, load, and compare snapshots; other tests write a file by hand, or cut and alter a good
// one, and check what the loader makes of it. Saving goes through a .$$$ file, so failures are
// judged by which files remain in the test directory and by db_modified. Answers are queued as
// keys in the order the prompts read them, including the key a message waits for.
class DbFile : public DbFileFixture {};

// The screen text without the attribute changes of the highlight markup.
std::string without_attributes(const std::string& shown) {
    std::string plain;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\x1b' && i + 1 < shown.size() && shown[i + 1] == '[') {
            i += 2;
            // The cast is needed because isalpha is undefined for negative values, which bytes of
            // 80h and above give where char is signed.
            while (i < shown.size() && !std::isalpha(static_cast<unsigned char>(shown[i])))
                ++i;
            continue;
        }
        plain += shown[i];
    }
    return plain;
}

// Pads with NUL bytes or cuts to the width: "PACK" in 9 gives the name and five NULs, as in the
// name and extension fields of a file record.
std::string fixed_name(const char* text, size_t width) {
    std::string s(text);
    s.resize(width, '\0');
    return s;
}

// ---- format ----------------------------------------------------------------------

TEST_F(DbFile, EmptyDatabaseIsHeaderAndRootRecord) {
    save_as("EMPTY");
    // The three words after the version are the counts of disks, subdirectories and files; the
    // fourth is the disk number of the Root record. That makes 9 + 5 + 6 + 2 + 5 = 27 bytes.
    std::string expect =
        std::string("DISKLORE\n3.38\n") + le16(0) + le16(1) + le16(0) + le16(0) + "Root\n";
    EXPECT_EQ(expect.size(), 27u);
    EXPECT_EQ(read_bytes(dir / "EMPTY.DIR"), expect);
}

TEST_F(DbFile, RecordsAreWrittenByteForByte) {
    // The last argument is false so that no ID entries are added; the file then holds just the two
    // file records built below.
    uint16_t d = add_disk("SHORT", false);
    // The bytes within each value differ, so a wrong byte order would show, and the second value
    // has its top bit set, so a signed conversion would too.
    disk_table[d].total_bytes = 0x12345678;
    disk_table[d].free_bytes = 0x9ABCDEF0;
    disk_table[d].file_count = 2;
    disk_table[d].subdir_count = 1;
    disk_table[d].date_indexed = 0x1234;
    disk_table[d].bootable = 'Y';
    uint16_t s = add_subdir("\\X", d, false);
    uint16_t arc = add_file("PACK", "ARC", d, s, "hi", "cat");
    file_table[arc].date = 0x0102;
    file_table[arc].time = 0x0304;
    file_table[arc].size = 0x05060708;
    uint16_t m = add_member("IN", d, arc);
    file_table[m].date = file_table[m].time = 0;
    file_table[m].size = 9;

    save_as("BYTES");
    // Counts are one disk, two subdirectories (Root and \X) and two files.
    std::string expect = std::string("DISKLORE\n3.38\n") + le16(1) + le16(2) + le16(2);
    expect += "SHORT      " + le32(0x12345678) + le32(0x9ABCDEF0) + le16(2) + le16(1) +
              le16(0x1234) + "Y";
    expect += le16(0) + "Root\n" + le16(0) + "\\X\n";
    // A text is a C, the characters and a line end; a missing text is a single blank, as in the
    // two blanks that close the next record.
    expect += fixed_name("PACK", 9) + fixed_name("ARC", 4) + le16(0x0102) + le16(0x0304) +
              le32(0x05060708) + le16(0) + le16(1) + "Chi\nCcat\n";
    // 8000h is the member bit with disk 0, and the last word is 0 because PACK, the archive, is
    // file 0.
    expect += fixed_name("IN", 9) + fixed_name("DOC", 4) + le16(0) + le16(0) + le32(9) +
              le16(0x8000) + le16(0) + "  ";
    EXPECT_EQ(read_bytes(dir / "BYTES.DIR"), expect);

    // The sizes rule: header 20 with "3.38", Root 7, 26 a disk, 3 + path a subdirectory,
    // 27 + texts with line ends a file.
    EXPECT_EQ(expect.size(), 20u + 7 + 26 + (3 + 2) + (27 + 3 + 4) + 27);
}

// The loader's buffered line reader must split a file exactly as readline does, so
// that DISKLORE and STUBGEN read the same records from the same bytes.
TEST_F(DbFile, BufferedLinesMatchReadline) {
    std::string long_line(3000, 'L');
    // The input with NUL bytes is built with an explicit length, since a plain literal would stop
    // at the first one; 14 also takes in the literal's closing NUL, so that input ends without a
    // line end. 8Ah is a line end with bit 7 set, and its literal is split because the b of "bit7"
    // would otherwise join the hex escape. The 254, 255 and 256 character lines lie around the
    // largest limit.
    const std::string inputs[] = {
        "one\ntwo\n",
        "no line end",
        std::string("nul\0inside\nx\n", 14),
        "hi\x8A"
        "bit7\n",
        "\n\n\n",
        long_line + "\n" + long_line,
        std::string(254, 'a') + "\n" + std::string(255, 'b') + "\n" + std::string(256, 'c') + "\n",
    };
    for (const auto& input : inputs) {
        for (int limit : {2, 7, 9, 255}) {
            SCOPED_TRACE(input.substr(0, 20) + " / " + std::to_string(limit));
            // Each reader gets a file of its own, as both move the file position and the buffered
            // one reads ahead.
            FILE* a = std::tmpfile();
            FILE* b = std::tmpfile();
            std::fwrite(input.data(), 1, input.size(), a);
            std::fwrite(input.data(), 1, input.size(), b);
            std::rewind(a);
            std::rewind(b);
            uint8_t space[64]; // small, so lines cross refills
            db_reader r;
            db_reader_init(r, b, space, sizeof space);
            // Forty calls are enough for the short inputs; with small limits the 3000-character
            // lines are compared over their first forty pieces. Both buffers are larger than the
            // largest limit, 255.
            for (int n = 0; n < 40; ++n) {
                char want[300], got[300];
                char* w = readline(want, limit, a);
                int len = db_reader_line(r, got, limit);
                // The end of the file must come at the same call for both: a null pointer from
                // one, a negative length from the other.
                ASSERT_EQ(w == nullptr, len < 0) << "line " << n;
                if (w == nullptr) break;
                EXPECT_EQ(std::string(want, std::strlen(want)), std::string(got, std::strlen(got)));
            }
            std::fclose(a);
            std::fclose(b);
        }
    }
}

// ---- round trips -----------------------------------------------------------------

TEST_F(DbFile, SaveThenLoadGivesTheSameDatabase) {
    build_sample();
    std::string comment254(254, 'x');
    // An empty comment must come back as an empty text and not as a missing one, because the file
    // marks the two differently: C and a line end against a blank.
    file_table[1].comment[0] = 0; // an empty but present comment
    core_free(file_table[2].comment);
    file_table[2].comment = core_strdup(comment254.c_str());
    std::string before = snapshot();
    db_modified = 1;

    std::string shown = save_as("ROUND");
    EXPECT_NE(shown.find("Saving to file ROUND.DIR..."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Ready"), std::string::npos);
    EXPECT_EQ(db_modified, 0);
    EXPECT_EQ(db_named, 1);
    EXPECT_STREQ(db_file_name, "ROUND.DIR");
    EXPECT_FALSE(fs::exists(dir / "ROUND.$$$"));

    free_database();
    // Empties the tables, then sets the flags to values the load has to change: db_named back to
    // 1, db_modified and load_named back to 0.
    allocate_database(100, 20, 10);
    db_named = 0;
    db_modified = 1;
    load_named = 1;
    // No key is queued, so the load has to take the name left by the save and ask nothing.
    platform_feed_input("");
    getqel();
    std::string loaded = output();
    EXPECT_NE(loaded.find("Loading from ROUND.DIR..."), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("\n\nReady"), std::string::npos);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(db_modified, 0);
    EXPECT_EQ(db_named, 1);
    EXPECT_EQ(load_named, 0);

    // And the file written from the loaded tables is the same file.
    std::string first = read_bytes(dir / "ROUND.DIR");
    config_info.make_bak = 0;
    save_as("AGAIN");
    // Comparing bytes also catches a difference that the snapshot does not record.
    EXPECT_EQ(read_bytes(dir / "AGAIN.DIR"), first);
}

TEST_F(DbFile, Cp437BytesSurviveInTextsAndDiskNames) {
    uint16_t d = add_disk("\x82T\xE9", false);
    // 8Ah would be a line end if bit 7 were cleared on reading
    add_file("A", "B", d, 0, "caf\xE9 \x8A", "\xC4x");
    save_as("BITS");
    free_database();
    allocate_database(100, 20, 10);
    load_from("BITS");
    ASSERT_EQ(nf, 1);
    EXPECT_STREQ(file_table[0].comment, "caf\xE9 \x8A");
    EXPECT_STREQ(file_table[0].category, "\xC4x");
    // The three characters are padded with eight blanks to the 11 of the disk name.
    EXPECT_STREQ(disk_table[0].name, "\x82T\xE9        ");
}

TEST_F(DbFile, CountsEqualToTheLimitsLoadAndOneMoreIsRefused) {
    set_limits(5, 3, 2);
    // With true the builder adds the disk's ID entry as well: two ID entries and three files give
    // the 5 that is checked below. Root, \S and \T fill the limit of 3 subdirectories.
    uint16_t a = add_disk("A", true);
    add_subdir("\\S", a, false);
    add_file("F1", "X", a, 0);
    uint16_t b = add_disk("B", true);
    add_subdir("\\T", b, false);
    add_file("F2", "X", b, 2);
    add_file("F3", "X", b, 0);
    ASSERT_EQ(nf, 5);
    std::string before = snapshot();
    save_as("FULL");

    set_limits(5, 3, 2);
    load_from("FULL");
    EXPECT_EQ(snapshot(), before);

    struct {
        uint16_t files, subdirs, disks;
    } smaller[] = {{4, 3, 2}, {5, 2, 2}, {5, 3, 1}};
    // Each row lowers one limit by one and keeps the others, so each of the three checks has to
    // refuse by itself. The trace number joins the limits: 4, 3, 2 shows as 432.
    for (const auto& lim : smaller) {
        SCOPED_TRACE(lim.files * 100 + lim.subdirs * 10 + lim.disks);
        set_limits(lim.files, lim.subdirs, lim.disks);
        db_modified = 0;
        // The blank answers the wait after the message, which gives the counts stored in the file
        // and not the limits.
        std::string shown = load_from("FULL", " ");
        EXPECT_NE(shown.find("Database too large, has 5 files, 3 subdirectories, 2 disks"),
                  std::string::npos)
            << shown;
        EXPECT_NE(shown.find("Configuration info must be changed to read this database."),
                  std::string::npos);
        expect_empty_database();
    }
}

TEST_F(DbFile, ReleaseOneFileLoadsWithoutCategoriesAndIsSavedInTheCurrentForm) {
    std::string r1 = std::string("DISKLORE\n1.10\n") + le16(1) + le16(1) + le16(2);
    r1 += "OLD DISK   " + le32(1000) + le32(10) + le16(2) + le16(0) + le16(0x1000) + "N";
    r1 += le16(0) + "Root\n";
    // A file record of this version ends after its one text. Read in the current form, the T of
    // TWO would be taken for the category flag of ONE, and what follows would be out of step.
    r1 += fixed_name("ONE", 9) + fixed_name("TXT", 4) + le16(1) + le16(2) + le32(3) + le16(0) +
          le16(0) + "Cfirst\n";
    r1 += fixed_name("TWO", 9) + fixed_name("TXT", 4) + le16(1) + le16(2) + le32(3) + le16(0) +
          le16(0) + " ";
    write_bytes(dir / "OLD.DIR", r1);
    load_from("OLD");
    ASSERT_EQ(nf, 2);
    EXPECT_STREQ(file_table[0].comment, "first");
    EXPECT_EQ(file_table[0].category, nullptr);
    EXPECT_EQ(file_table[1].comment, nullptr);
    EXPECT_STREQ(file_table[1].name, "TWO");

    config_info.make_bak = 0;
    save_as("NEW");
    std::string now = read_bytes(dir / "NEW.DIR");
    EXPECT_EQ(now.substr(9, 5), "3.38\n");
    // The last 27 bytes are TWO's record: 25 fixed bytes and now two blanks, where the old file
    // had one.
    EXPECT_EQ(now.substr(now.size() - 27), fixed_name("TWO", 9) + fixed_name("TXT", 4) + le16(1) +
                                               le16(2) + le32(3) + le16(0) + le16(0) + "  ");
}

// ---- damaged and foreign files -----------------------------------------------------

// A good file of three disks to cut and corrupt: offsets of its parts are noted so the
// cases below can aim at a record.
struct sample_file {
    std::string bytes;
    size_t disks_at, subdirs_at, files_at;
    std::vector<size_t> file_at; // start of each file record
};

// The header is 20 bytes and the disks take 52, so subdirs_at is 72. Root and \SUB take 7 each, so
// files_at is 86. ALPHA has 31 bytes, which puts PACK at 117; INSIDE starts at 144 and BETA at
// 175.
sample_file make_sample_file() {
    sample_file s;
    s.bytes = std::string("DISKLORE\n3.38\n") + le16(2) + le16(2) + le16(4);
    s.disks_at = s.bytes.size();
    s.bytes += "FIRST      " + le32(1) + le32(2) + le16(3) + le16(1) + le16(4) + "N";
    s.bytes += "SECOND     " + le32(1) + le32(2) + le16(1) + le16(0) + le16(4) + "Y";
    s.subdirs_at = s.bytes.size();
    s.bytes += le16(0) + "Root\n" + le16(0) + "\\SUB\n";
    s.files_at = s.bytes.size();
    auto file = [&s](const char* name, const char* ext, unsigned disk, unsigned subdir,
                     const std::string& texts) {
        // The offset must be noted before the record is appended, so that it points at the
        // record's first byte.
        s.file_at.push_back(s.bytes.size());
        s.bytes += fixed_name(name, 9) + fixed_name(ext, 4) + le16(1) + le16(2) + le32(3) +
                   le16(disk) + le16(subdir) + texts;
    };
    file("ALPHA", "TXT", 0, 0, "Cone\n ");
    file("PACK", "ARC", 0, 1, "  ");
    // Disk 8000h is the member bit with disk 0, and 1 is the index of PACK, not subdirectory 1.
    file("INSIDE", "DOC", 0x8000, 1, " Ccat\n");
    file("BETA", "EXE", 1, 0, "  ");
    return s;
}

// Takes the bytes by value, so the good file stays whole for the next case. Useful offsets are 14,
// 16 and 18 for the counts of disks, subdirectories and files, and 21 and 23 within a file record
// for its disk and subdir fields.
std::string with_word(std::string bytes, size_t at, unsigned value) {
    bytes.replace(at, 2, le16(value));
    return bytes;
}

TEST_F(DbFile, DamagedAndForeignFilesLeaveAnEmptyDatabase) {
    sample_file s = make_sample_file();
    // Cut 9 bytes into this record, the name is complete and the extension is missing, hence
    // "INSIDE." in the expected message.
    const size_t third = s.file_at[2];
    // In the expected messages -1 means that part was not reached or has no good record. For files
    // the number is the index of the bad record: a cut in the third gives 2. For subdirectories it
    // is the last good one: a cut in the second path gives 0. A member's archive must come before
    // it, so INSIDE at index 2 is refused with 2 and with 3. With a count of 9 the four real
    // records are read and the load stops at index 4.
    struct damage {
        const char* what;
        std::string bytes;
        const char* message;
        const char* second; // the "Last good, first bad" line, or nullptr
    } cases[] = {
        {"empty file", "", "Error reading database, nv, ns, nf = -1, -1, -1.", nullptr},
        {"foreign file", "PK\x03\x04 not ours\n", "BAD.DIR is not a DISKLORE database!", nullptr},
        {"magic without line end", "DISKLORE", "nv, ns, nf = -1, -1, -1.", nullptr},
        {"cut in the counts", s.bytes.substr(0, 17), "nv, ns, nf = -1, -1, -1.", nullptr},
        {"cut in the second disk", s.bytes.substr(0, s.disks_at + 30), "nv, ns, nf = 1, -1, -1.",
         nullptr},
        {"cut in the Root path", s.bytes.substr(0, s.subdirs_at + 4), "nv, ns, nf = 1, -1, -1.",
         nullptr},
        {"cut in the second path", s.bytes.substr(0, s.files_at - 2), "nv, ns, nf = 1, 0, -1.",
         nullptr},
        {"cut inside the third file", s.bytes.substr(0, third + 9), "nv, ns, nf = 1, 1, 2.",
         "Last good, first bad: PACK.ARC on FIRST       and INSIDE. on FIRST      "},
        {"cut before the category", s.bytes.substr(0, s.file_at[1] - 1), "nv, ns, nf = 1, 1, 0.",
         "Last good, first bad: . on  and ALPHA.TXT on FIRST      "},
        {"comment flag FFh",
         s.bytes.substr(0, s.file_at[1]) + fixed_name("X", 13) + std::string(12, '\0') + "\xFF",
         "nv, ns, nf = 1, 1, 1.", "Last good, first bad: ALPHA.TXT on FIRST       and X."},
        {"no Root record", with_word(s.bytes, 16, 0), "nv, ns, nf = -1, -1, -1.", nullptr},
        {"subdirectory on a missing disk", with_word(s.bytes, s.subdirs_at + 7, 2),
         "nv, ns, nf = 1, 0, -1.", nullptr},
        {"file on a missing disk", with_word(s.bytes, s.file_at[3] + 21, 5),
         "nv, ns, nf = 1, 1, 3.", "and BETA.EXE on ?"},
        {"file in a missing subdirectory", with_word(s.bytes, s.file_at[0] + 23, 2),
         "nv, ns, nf = 1, 1, 0.", "and ALPHA.TXT on FIRST"},
        {"member pointing past itself", with_word(s.bytes, third + 23, 3), "nv, ns, nf = 1, 1, 2.",
         "and INSIDE.DOC on FIRST"},
        {"member pointing at itself", with_word(s.bytes, third + 23, 2), "nf = 1, 1, 2.",
         "PACK.ARC on FIRST       and INSIDE.DOC"},
        {"counts above the file", with_word(s.bytes, 18, 9), "nv, ns, nf = 1, 1, 4.",
         "Last good, first bad: BETA.EXE on SECOND      and ."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir / "BAD.DIR", c.bytes);
        set_limits(100, 20, 10);
        // The tables are filled first, so that finding them empty afterwards is the work of the
        // failed load.
        build_sample();
        db_modified = 0;
        db_named = 0;
        // A report with the "Last good, first bad" line waits for a second key.
        std::string shown = load_from("BAD", c.second ? "  " : " ");
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        if (c.second) {
            EXPECT_NE(shown.find(c.second), std::string::npos) << shown;
        }
        expect_empty_database();
        EXPECT_EQ(db_modified, 0);
        EXPECT_EQ(db_named, 0);
    }
}

TEST_F(DbFile, OddCommentFlagStillStartsAComment) {
    sample_file s = make_sample_file();
    // ALPHA's texts are the last six bytes of its record, "Cone\n" and a blank, so the flag lies
    // six before PACK. A letter other than C is accepted here, while the damaged files above
    // include an FFh flag that is refused.
    s.bytes[s.file_at[1] - 6] = 'X'; // ALPHA's 'C'
    write_bytes(dir / "ODD.DIR", s.bytes);
    load_from("ODD");
    ASSERT_EQ(nf, 4);
    EXPECT_STREQ(file_table[0].comment, "one");
    EXPECT_STREQ(file_table[2].category, "cat");
    EXPECT_EQ(file_table[2].disk, ARC_MEMBER);
}

TEST_F(DbFile, NameFieldWithoutTerminatorIsCutToATextAndOtherBytesStay) {
    sample_file s = make_sample_file();
    // Overwrites name and extension together. The ninth byte of the name, I, and the fourth of the
    // extension, M, give way to terminators, leaving ABCDEFGH and JKL.
    s.bytes.replace(s.file_at[0], 13, "ABCDEFGHIJKLM");
    // This name already has a NUL at its second byte, so no terminator is put in and the last
    // byte, 01h, must stay as it was.
    s.bytes.replace(s.file_at[3], 9, std::string("B\0junk\0\x7F\x01", 9));
    write_bytes(dir / "RAW.DIR", s.bytes);
    load_from("RAW");
    ASSERT_EQ(nf, 4);
    EXPECT_STREQ(file_table[0].name, "ABCDEFGH");
    EXPECT_STREQ(file_table[0].ext, "JKL");
    EXPECT_EQ(std::string(file_table[3].name, 9), std::string("B\0junk\0\x7F\x01", 9));
}

TEST_F(DbFile, LoadThatStopsEarlyChangesNothing) {
    build_sample();
    std::string before = snapshot();
    db_modified = 1;

    // Unsaved changes: ENTER takes the default N, and no name is asked for.
    output();
    platform_feed_input("\r");
    getqel();
    std::string shown = output();
    EXPECT_NE(shown.find("Database has not been saved, reading will destroy the in-core data."),
              std::string::npos);
    EXPECT_EQ(shown.find("Name of input file"), std::string::npos);
    EXPECT_EQ(snapshot(), before);
    // A message of its own: bell, a new row, then the text with its own line end, and
    // no wait for a key before the answer.
    EXPECT_NE(without_attributes(shown).find("\a\n\nDatabase has not been saved"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("hit any key"), std::string::npos) << shown;

    // ESC at the name prompt.
    platform_feed_input("Y\x1b");
    getqel();
    EXPECT_EQ(snapshot(), before);

    // A file that is not there.
    shown = load_from("YMISSING", " ");
    EXPECT_NE(shown.find("File MISSING.DIR not found"), std::string::npos) << shown;
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(db_modified, 1);
    // The name typed is kept even though the load did not happen; the tables and db_modified are
    // what stay as they were.
    EXPECT_STREQ(db_file_name, "MISSING.DIR");
}

TEST_F(DbFile, LoadTakesQelidirAsTheDefault) {
    build_sample();
    std::string before = snapshot();
    setenv("QELIDIR", "KEEP.DIR", 1);
    save_as("");
    ASSERT_TRUE(fs::exists(dir / "KEEP.DIR"));
    // Drops the name remembered from the save, so that the default offered by the load has to come
    // from QELIDIR again.
    freeifset_name();
    free_database();
    allocate_database(100, 20, 10);
    std::string shown = load_from("");
    EXPECT_NE(shown.find("Name of input file (default KEEP.DIR), ESC to abort:"), std::string::npos)
        << shown;
    EXPECT_EQ(snapshot(), before);
}

// ---- save --------------------------------------------------------------------------

TEST_F(DbFile, SaveWithBackupsMovesTheOldFileToBak) {
    write_bytes(dir / "CAT.DIR", "old database");
    write_bytes(dir / "CAT.BAK", "older database");
    build_sample();
    db_modified = 1;
    std::string shown = save_as("CAT");
    size_t erased = shown.find("Erasing old .BAK file");
    size_t renamed = shown.find("Old file renamed CAT.BAK");
    size_t saving = shown.find("Saving to file CAT.DIR...");
    ASSERT_NE(erased, std::string::npos) << shown;
    ASSERT_NE(renamed, std::string::npos) << shown;
    ASSERT_NE(saving, std::string::npos) << shown;
    // The old .BAK has to go before CAT.DIR can take its name, and the rename comes before the new
    // file is reported as being saved.
    EXPECT_LT(erased, renamed);
    EXPECT_LT(renamed, saving);
    EXPECT_EQ(read_bytes(dir / "CAT.BAK"), "old database");
    EXPECT_EQ(read_bytes(dir / "CAT.DIR").substr(0, 9), "DISKLORE\n");
    EXPECT_EQ(db_modified, 0);
}

TEST_F(DbFile, SaveRefusals) {
    build_sample();
    write_bytes(dir / "OLD.DIR", "keep me");
    struct refusal {
        const char* what;
        uint16_t make_bak;
        // The typed name and the keys after it are kept apart: "N " declines the overwrite and
        // then dismisses the "not saved" message.
        std::string typed, answers;
        const char* message;
    } cases[] = {
        {"blank in the name", 1, "MY DB", " ",
         "You don't really want a blank in the middle\nof the file name do you?"},
        {".BAK with backups on", 1, "OLD.BAK", " ",
         "You don't really want to use .BAK as the file extension do you?"},
        {"overwrite declined", 0, "OLD", "N ", "Database not saved"},
        {"no such directory", 1, "C:\\NO\\SUCH\\X.DIR", " ",
         "Unable to open file C:\\NO\\SUCH\\X.$$$ for output (no such file or directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        config_info.make_bak = c.make_bak;
        db_modified = 1;
        // Without this the name from the case before would still be there as the default.
        freeifset_name();
        std::string shown = save_as(c.typed, c.answers);
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Saving to file"), std::string::npos);
        EXPECT_EQ(db_modified, 1);
        EXPECT_EQ(read_bytes(dir / "OLD.DIR"), "keep me");
        // One entry means that OLD.DIR is alone: a refused save leaves neither a .$$$ file nor a
        // backup.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
    EXPECT_FALSE(fs::exists(dir / "OLD.BAK"));
    EXPECT_FALSE(fs::exists(dir / "MY.DIR"));
}

TEST_F(DbFile, BakNameIsAcceptedWithBackupsOffAndOverwriteReplacesTheFile) {
    build_sample();
    // The .BAK extension is refused while backups are on; with them off it is a name like others,
    // and what remains is the question about overwriting.
    config_info.make_bak = 0;
    write_bytes(dir / "OLD.BAK", "keep me");
    std::string shown = save_as("OLD.BAK", "Y");
    EXPECT_NE(shown.find("OLD.BAK already exists, OK to overwrite it (Y/N)? "), std::string::npos)
        << shown;
    EXPECT_EQ(read_bytes(dir / "OLD.BAK").substr(0, 9), "DISKLORE\n");
    // The count shows that the .$$$ file became OLD.BAK and was not left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(DbFile, DefaultNameInLowerCaseIsStillTheBakName) {
    // DOS names ignore case: a default of old.bak must not pass as a name that is not
    // its own backup, or the save would erase the file it replaces.
    write_bytes(dir / "old.bak", "keep me");
    db_file_name = core_strdup("old.bak");
    build_sample();
    std::string shown = save_as("", " ");
    EXPECT_NE(shown.find("use .BAK as the file extension"), std::string::npos) << shown;
    EXPECT_EQ(read_bytes(dir / "old.bak"), "keep me");
}

// A save whose writes fail part way: the catalogue on disk survives and db_modified
// stays set. The file-size limit makes every write past it fail with EFBIG.
TEST_F(DbFile, FailedWriteKeepsTheOldFile) {
    std::string old_file;
    {
        build_sample();
        config_info.make_bak = 0;
        save_as("SAFE");
        old_file = read_bytes(dir / "SAFE.DIR");
    }
    // The loop ends on nf; i just varies the letter. Each record takes 228 bytes (25 fixed, two
    // flags, 200 characters and a line end), so about 36 of them already pass the limit of 8192.
    for (uint32_t i = 0; nf < 99; ++i)
        add_file("PAD", "TXT", 1, 0, std::string(200, char('a' + i % 26)).c_str());
    // The order matters: the pass without backups leaves SAFE.DIR in place, and the second pass
    // then has a file to move to SAFE.BAK.
    for (uint16_t make_bak : {0, 1}) {
        SCOPED_TRACE(make_bak);
        config_info.make_bak = make_bak;
        db_modified = 1;
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // SIGXFSZ ends the process by default; when it is ignored, the write returns an error
        // instead.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Just the soft limit is lowered, so the process may raise it again without special
        // rights.
        small.rlim_cur = 8192;
        setrlimit(RLIMIT_FSIZE, &small);
        std::string shown = save_as("SAFE", make_bak ? " " : "Y ");
        // Restored before the checks, so that the limit cannot cut the test's own output.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);

        // Output is buffered, so the error may appear during a write or not until the last bytes
        // are flushed on closing; either message is accepted.
        bool write_failed = shown.find("Error writing file") != std::string::npos ||
                            shown.find("Error closing file") != std::string::npos;
        EXPECT_TRUE(write_failed) << shown;
        EXPECT_EQ(db_modified, 1);
        EXPECT_FALSE(fs::exists(dir / "SAFE.$$$"));
        if (make_bak) {
            // With backups the old catalogue had already been renamed, so it is found under .BAK;
            // without them SAFE.DIR must not have been replaced.
            EXPECT_EQ(read_bytes(dir / "SAFE.BAK"), old_file);
        } else {
            EXPECT_EQ(read_bytes(dir / "SAFE.DIR"), old_file);
        }
    }
}

// The same on a real full disk, when a small tmpfs can be mounted (root only).
TEST_F(DbFile, FullDiskKeepsTheOldFile) {
    fs::path mnt = dir / "mnt";
    fs::create_directories(mnt);
    std::string cmd = "mount -t tmpfs -o size=64k tmpfs '" + mnt.string() + "' 2>/dev/null";
    // Mounting needs privileges. The skip returns before the guard exists, so nothing is unmounted
    // that was not mounted.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct unmount {
        std::string cmd;
        ~unmount() {
            // A file system cannot be unmounted while it holds the current directory, so the guard
            // leaves it first, also when a check ends the test early.
            fs::current_path(fs::temp_directory_path());
            std::system(cmd.c_str());
        }
    } guard{"umount '" + mnt.string() + "'"};
    fs::current_path(mnt);
    drives_reinit();

    set_limits(300, 20, 10);
    build_sample();
    // Each BIG record takes 529 bytes: 25 fixed, two flags and two texts of 250 with line ends. A
    // hundred entries stay below 52900 bytes, so one file fits into 64k, but a second beside its
    // backup does not.
    while (nf < 100)
        add_file("BIG", "TXT", 1, 0, std::string(250, 'c').c_str(), std::string(250, 'k').c_str());
    config_info.make_bak = 1;
    save_as("FULL");
    std::string old_file = read_bytes(mnt / "FULL.DIR");
    ASSERT_GT(old_file.size(), 40000u);
    // The size field has a fixed width, so the second file is as long as the first.
    file_table[5].size = 4242; // a change worth saving
    db_modified = 1;
    std::string shown = save_as("FULL", " ");
    fs::current_path(dir);
    drives_reinit();

    EXPECT_NE(shown.find("Error writing file"), std::string::npos) << shown;
    EXPECT_EQ(db_modified, 1);
    EXPECT_EQ(read_bytes(mnt / "FULL.BAK"), old_file);
    EXPECT_FALSE(fs::exists(mnt / "FULL.$$$"));
}

// ---- file-name helpers -----------------------------------------------------------------

TEST_F(DbFile, MergeFileNameTakesEachPartFromTheFirstThatHasIt) {
    // Drive, directory, name and extension are chosen separately, from the first argument, then
    // the second, then the default. "B:" with C:\DATA\X.DIR gives the drive from the first and the
    // rest from the second. Null and empty arguments supply no part, and when nothing is supplied
    // the result is an empty text, not null.
    struct {
        const char *first, *second, *def, *expect;
    } cases[] = {
        {"B:", "C:\\DATA\\X.DIR", "", "B:\\DATA\\X.DIR"},
        {"WORK", "C:\\DATA\\X.DIR", "", "C:\\DATA\\WORK.DIR"},
        {"NEW.CAT", nullptr, "DISKLORE.DIR", "NEW.CAT"},
        {nullptr, "A:\\Q", "DISKLORE.DIR", "A:\\Q.DIR"},
        {nullptr, nullptr, "DISKLORE.DIR", "DISKLORE.DIR"},
        {"", "", nullptr, ""},
    };
    for (const auto& c : cases) {
        char* got = merge_file_name(c.first, c.second, c.def);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.expect) << (c.first ? c.first : "(null)");
        // The result is a new text in core that belongs to the caller.
        core_free(got);
    }
}

TEST_F(DbFile, ConfirmOverwriteAsksOnlyForAnExistingFile) {
    write_bytes(dir / "REPORT.TXT", "x");
    // 0 means go ahead and 1 means do not write. A name with a blank is refused with a message
    // that waits for a key, hence the blank as its answer. In "QY" the Q is passed over and the Y
    // counts.
    struct {
        const char* name;
        std::string answers;
        int expect;
    } cases[] = {
        {"NEW.TXT", "", 0},        {"REPORT.TXT", "Y", 0},
        {"REPORT.TXT", "N", 1},    {"REPORT.TXT", "QY", 0}, // only Y or N counts
        {"MY REPORT.TXT", " ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + c.answers);
        platform_feed_input(c.answers);
        EXPECT_EQ(confirm_overwrite(c.name), c.expect);
    }
    // Asked once more by itself, so that the wording of the question can be checked.
    platform_feed_input("N");
    confirm_overwrite("REPORT.TXT");
    EXPECT_NE(output().find("File REPORT.TXT already exists, OK to overwrite it (Y/N)? "),
              std::string::npos);
}

} // namespace
