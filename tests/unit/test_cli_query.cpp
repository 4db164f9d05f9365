// What the shell's commands are made of: the quiet load (tables sized to the file, the
// reason in plain words, nothing on the console), the listing records against P's own
// report file, JSON records, and the SQLite database read back through the library.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/dbformat.h"
#include "report_fixture.h"
#include "reports/catalogue_export.h"

namespace {

using reporttest::crlf_pieces;
using reporttest::ReportFixture;
using reporttest::set_print_flags;
namespace fs = std::filesystem;

class CliQuery : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        set_print_flags(0, 1, 1, 1, 1, 1, 1, 1, 1, 1);
        sort_keys[0] = 0;
        sort_key_count = 1;
    }

    // The sample with what the listings must carry through: texts holding the export
    // separator, quotes, a tab and CP437 letters, and a long comment.
    void build_catalogue() {
        build_sample();
        core_free(file_table[1].comment);
        file_table[1].comment = core_strdup("shell, \"the\" one");
        file_table[4].comment = core_strdup("tab\there \x82t\x82");
        add_file("LONG", "TXT", 1, 0, std::string(200, 'x').c_str(), "Docs");
    }

    // The catalogue saved as CAT.DIR and the tables emptied; what it held.
    std::string save_catalogue() {
        build_catalogue();
        save_as("CAT");
        std::string saved = snapshot();
        set_limits(100, 20, 10);
        return saved;
    }

    std::string quiet_load(const char* name) {
        char reason[256] = "unset";
        int r = load_database_quiet(name, reason, sizeof reason);
        return r == 0 ? "" : reason;
    }

    // Every entry's listing records, split at their line ends.
    std::vector<std::string> records() {
        std::string all;
        for (uint32_t i = 0; i < nf; ++i)
            listing_record(i, int64_t(i) - 1, all);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t at; (at = all.find('\n', start)) != std::string::npos; start = at + 1)
            lines.push_back(all.substr(start, at - start));
        EXPECT_EQ(start, all.size()) << "a record without its line end";
        return lines;
    }

    // P of every entry, unsorted, to REPORT.TXT with the keys after the destination.
    std::vector<std::string> print_to_file(const std::string& destination_keys) {
        fs::remove(dir / "REPORT.TXT");
        platform_feed_input("\r\r" + destination_keys);
        file_report(2);
        output();
        std::vector<std::string> lines = crlf_pieces(dbtest::read_bytes(dir / "REPORT.TXT"));
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }
};

// ---- the quiet load -------------------------------------------------------------------

TEST_F(CliQuery, QuietLoadSizesTheTablesToTheFileAndShowsNothing) {
    std::string saved = save_catalogue();
    // Limits far below the catalogue's counts: the quiet load takes no notice of them.
    set_limits(2, 1, 1);
    output();
    EXPECT_EQ(quiet_load("CAT.DIR"), "");
    EXPECT_EQ(output(), "");
    EXPECT_EQ(snapshot(), saved);
    EXPECT_EQ(alloc_files, nf);
    EXPECT_EQ(alloc_subdirs, ns);
    EXPECT_EQ(alloc_disks, nv);
}

TEST_F(CliQuery, QuietLoadTellsWhyInPlainWordsAndWaitsForNothing) {
    save_catalogue();
    const std::string good = dbtest::read_bytes(dir / "CAT.DIR");
    const size_t counts = good.find('\n', 9) + 1;
    // The catalogue's second file record starts 25 bytes and its text flags after the
    // first, which has a comment ("the work disk") and no category.
    const size_t second = counts + 6 + 2 * DISK_RECORD_SIZE + (2 + 5) + (2 + 6) + (2 + 10) +
                          FILE_FIXED_SIZE + 1 + std::strlen("the work disk") + 1 + 1;
    fs::create_directory(dir / "SUB.DIR");
    struct damage {
        const char* what;
        std::string bytes; // of BAD.DIR
        const char* name;
        const char* reason;
    } cases[] = {
        {"missing", "", "NONE.DIR", "cannot be opened: no such file or directory"},
        {"a directory", "", "SUB.DIR", "cannot be opened: it is a directory"},
        {"empty", "", "BAD.DIR", "is damaged: it ends inside its header"},
        {"foreign", "PK\x03\x04 not ours\n", "BAD.DIR", "is not a DISKLORE catalogue"},
        {"cut in a disk", good.substr(0, counts + 6 + 30), "BAD.DIR",
         "is damaged: its header claims 12 files, 3 subdirectories and 2 disks, more than its "},
        {"header claims the most",
         good.substr(0, counts) + dbtest::le16(2) + dbtest::le16(3) + dbtest::le16(65535) +
             good.substr(counts + 6),
         "BAD.DIR", "more than its"},
        {"no Root",
         good.substr(0, counts) + dbtest::le16(2) + dbtest::le16(0) + good.substr(counts + 4),
         "BAD.DIR", "is damaged: its header counts no subdirectory, not even the root"},
        {"cut in the last file's comment", good.substr(0, good.size() - 50), "BAD.DIR",
         "is damaged: file record 12 of 12 (LONG.TXT on GAMES 2) is cut short or invalid; the "
         "last good one is README.TXT on GAMES 2"},
        {"second file on a missing disk",
         good.substr(0, second + 21) + dbtest::le16(7) + good.substr(second + 23), "BAD.DIR",
         "is damaged: file record 2 of 12 (COMMAND.COM on ?) is cut short or invalid; the last "
         "good one is .ID on WORK"},
    };
    for (const damage& c : cases) {
        SCOPED_TRACE(c.what);
        dbtest::write_bytes(dir / "BAD.DIR", c.bytes);
        set_limits(100, 20, 10);
        build_sample();
        std::string before = snapshot();
        output();
        std::string reason = quiet_load(c.name);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(output(), "");
        // A file that cannot be opened changes nothing; any other is read after the
        // tables are emptied.
        if (std::strcmp(c.name, "BAD.DIR") == 0)
            expect_empty_database();
        else
            EXPECT_EQ(snapshot(), before);
        // A header that claims more than the file holds is refused before anything is
        // allocated for it.
        EXPECT_LE(alloc_files, 100u);
    }
}

// ---- listing records ------------------------------------------------------------------

TEST_F(CliQuery, ListingRecordsAreTheLinesOfPToADiskFile) {
    build_catalogue();
    struct form_case {
        const char* what;
        uint16_t width;
        const char* keys; // after P's selection and sort
    } cases[] = {
        {"listing, every text on its line", 1000, "DREPORT.TXT\rN"},
        {"listing, long texts on lines of their own", 80, "DREPORT.TXT\rN"},
        {"export with commas", 80, "E,REPORT.TXT\r"},
        {"export with tabs", 80, "E\tREPORT.TXT\r"},
    };
    for (const form_case& c : cases) {
        SCOPED_TRACE(c.what);
        config_info.printer_width = c.width;
        std::vector<std::string> printed = print_to_file(c.keys);
        // The settings P left behind are those the records are built with.
        EXPECT_EQ(records(), printed);
        EXPECT_GE(printed.size(), 8u);
    }
}

// ---- JSON ---------------------------------------------------------------------------------

TEST_F(CliQuery, JsonRecordsNameEveryFieldInUtf8) {
    build_catalogue();
    struct json_case {
        uint32_t entry;
        const char* json;
    } cases[] = {
        {0, R"({"kind":"disk","name":"","ext":"ID","size":0,"date":"1980-00-00","time":"00:00:00",)"
            R"("disk":"WORK","directory":"Root","archive":null,"comment":"the work disk",)"
            R"("category":null})"},
        {1, R"({"kind":"file","name":"COMMAND","ext":"COM","size":1017,"date":"1987-05-02",)"
            R"("time":"12:30:02","disk":"WORK","directory":"Root","archive":null,)"
            R"("comment":"shell, \"the\" one","category":"DOS"})"},
        {4, "{\"kind\":\"member\",\"name\":\"READ\",\"ext\":\"DOC\",\"size\":4017,"
            "\"date\":\"1987-05-05\",\"time\":\"12:30:08\",\"disk\":\"WORK\","
            "\"directory\":\"\\\\UTIL\",\"archive\":\"TOOLS.ARC\","
            "\"comment\":\"tab\xE2\x97\x8B"
            "here \xC3\xA9t\xC3\xA9\",\"category\":null}"},
    };
    for (const json_case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string out;
        json_record(c.entry, out);
        EXPECT_EQ(out, std::string(c.json) + "\n");
    }
}

// ---- SQLite -------------------------------------------------------------------------------

std::vector<std::string> query_rows(sqlite3* db, const char* sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            const unsigned char* t = sqlite3_column_text(s, c);
            row += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(s);
    return rows;
}

TEST_F(CliQuery, SqliteDatabaseHoldsTheCatalogueAndItsListing) {
    build_catalogue();
    char reason[256];
    ASSERT_EQ(export_sqlite((dir / "OUT.DB").c_str(), false, reason, sizeof reason), 0) << reason;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir / "OUT.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    EXPECT_EQ(query_rows(db, "SELECT (SELECT count(*) FROM disks), (SELECT count(*) FROM "
                             "directories), (SELECT count(*) FROM files)"),
              std::vector<std::string>{std::to_string(nv) + "|" + std::to_string(ns) + "|" +
                                       std::to_string(nf)});
    EXPECT_EQ(query_rows(db, "SELECT f.name, a.name, a.ext, d.path FROM files f JOIN files a ON "
                             "a.id = f.archive_id JOIN directories d ON d.id = f.directory_id"),
              (std::vector<std::string>{"READ|TOOLS|ARC|\\UTIL", "ME|TOOLS|ARC|\\UTIL"}));
    EXPECT_EQ(
        query_rows(db, "SELECT name, comment, bootable, indexed FROM disks ORDER BY id"),
        (std::vector<std::string>{"WORK|the work disk|0|1988-03-26", "GAMES 2|NULL|0|1988-03-26"}));
    EXPECT_EQ(query_rows(db, "SELECT disk_id, path FROM directories ORDER BY id"),
              (std::vector<std::string>{"NULL|Root", "1|\\UTIL", "2|\\ADV\\DEEP"}));

    // The view's line of every entry is its listing record with every text on its line,
    // as the screen shows it in UTF-8.
    destination = 'D';
    export_mode = 0;
    margin = 0;
    line_width = 63000;
    std::vector<std::string> expected;
    for (const std::string& r : records()) {
        std::string shown;
        append_utf8(shown, r.data(), r.size());
        expected.push_back(shown);
    }
    EXPECT_EQ(query_rows(db, "SELECT line FROM listing ORDER BY id"), expected);
    sqlite3_close(db);

    // An existing file is kept unless it may be replaced; no temporary file stays.
    dbtest::write_bytes(dir / "OLD.DB", "keep");
    EXPECT_EQ(export_sqlite((dir / "OLD.DB").c_str(), false, reason, sizeof reason), 1);
    EXPECT_NE(std::string(reason).find("already exists"), std::string::npos) << reason;
    EXPECT_EQ(dbtest::read_bytes(dir / "OLD.DB"), "keep");
    ASSERT_EQ(export_sqlite((dir / "OLD.DB").c_str(), true, reason, sizeof reason), 0) << reason;
    EXPECT_EQ(dbtest::read_bytes(dir / "OLD.DB").substr(0, 15), "SQLite format 3");
    // A place where nothing can be made: the reason, and nothing left behind.
    EXPECT_EQ(export_sqlite((dir / "NO" / "X.DB").c_str(), false, reason, sizeof reason), 1);
    EXPECT_NE(std::string(reason).find("cannot create"), std::string::npos) << reason;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"OLD.DB", "OUT.DB"}));
}

} // namespace
