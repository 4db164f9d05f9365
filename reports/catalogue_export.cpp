// The catalogue for other programs: JSON records of entries, and an SQLite database of
// the whole catalogue with a view that lists it as the file listing does.
#include "reports/catalogue_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sqlite3.h>

#include "database/database.h"
#include "database/dbformat.h"
#include "platform/dos.h"

namespace {

// A disk name without the blanks that pad it to 11 characters.
size_t disk_name_length(const char* name) {
    // Only trailing blanks go, inner ones stay: "WORK DISK  " gives 9, and a name of nothing but
    // blanks gives 0.
    size_t n = std::strlen(name);
    while (n > 0 && name[n - 1] == ' ')
        --n;
    return n;
}

// A UTF-8 text as a JSON string. Every byte of a catalogue text is a glyph by then, so
// only the quote and the backslash need escapes.
void append_json_string(std::string& out, const std::string& utf8) {
    out += '"';
    // Testing single bytes is enough in UTF-8: the bytes of a multi-byte character are all 80h or
    // above, so none can equal a quote or a backslash.
    for (char c : utf8) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

void append_json_text(std::string& out, const char* text, size_t n) {
    std::string utf8;
    append_utf8(utf8, text, n);
    append_json_string(out, utf8);
}

void append_json_text(std::string& out, const char* text) {
    // A null pointer becomes the bare word null, while an empty text becomes "", so a reader can
    // tell the two apart.
    if (text == nullptr) {
        out += "null";
        return;
    }
    append_json_text(out, text, std::strlen(text));
}

// The dot is written even when the extension is empty. The result is neither quoted nor escaped,
// so a caller writing JSON still has to pass it through append_json_string.
void append_archive_name(std::string& out, const file_entry& archive) {
    append_utf8(out, archive.name, std::strlen(archive.name));
    out += '.';
    append_utf8(out, archive.ext, std::strlen(archive.ext));
}

// The disk field holds this flag beside the disk's index, which is why the index is taken with
// DISK_MASK elsewhere. In a member, subdir is the file-table index of its archive and not a
// directory.
bool is_member(const file_entry& f) {
    return (f.disk & ARC_MEMBER) != 0;
}

} // namespace

// The member test has to come first, since a member's subdir is a file index and comparing it with
// 0 would say nothing about disks. The strings returned are literals, so insert_files can bind
// them without a copy.
const char* entry_kind(uint32_t e) {
    const file_entry& f = file_table[e];
    if (is_member(f)) return "member";
    if (lists_as_id_entry(f)) return f.subdir == 0 ? "disk" : "directory";
    return "file";
}

// One step through the archive is enough: a member with subdir 40 lies in the directory that
// file_table[40].subdir names. Neither e nor the archive's index is checked against nf here.
uint32_t entry_directory(uint32_t e) {
    const file_entry& f = file_table[e];
    return is_member(f) ? file_table[f.subdir].subdir : f.subdir;
}

void append_utf8(std::string& out, const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Made unsigned first: where char is signed, bytes from 80h up would be negative as
        // numbers. Printable ASCII goes out as it is; the rest, 7Fh included, is looked up as a
        // glyph.
        auto c = static_cast<uint8_t>(text[i]);
        if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
            out += dos_glyph_utf8(c);
    }
}

void iso_date(uint16_t date, char out[11]) {
    // Seven bits of year since 1980, four of month, five of day: 5A6Fh splits into 45, 3 and 15
    // and gives 2025-03-15. The masks keep the year at 2107 or below, so the text is 10 characters
    // and a NUL whatever the input. Nothing is validated: 0 gives 1980-00-00.
    std::snprintf(out, 11, "%04u-%02u-%02u", ((date >> 9) & 127u) + 1980u, (date >> 5) & 15u,
                  date & 31u);
}

void iso_time(uint16_t time, char out[9]) {
    // Seconds are stored in steps of two: 6B5Dh splits into 13, 26 and 29 and gives 13:26:58. Each
    // masked value has at most two digits, so the text is 8 characters long for every input.
    std::snprintf(out, 9, "%02u:%02u:%02u", (time >> 11) & 31u, (time >> 5) & 63u,
                  (time & 31u) * 2);
}

void json_record(uint32_t e, std::string& out) {
    const file_entry& f = file_table[e];
    const disk_entry& d = disk_table[f.disk & DISK_MASK];
    char date[11], time[9], size[16];
    iso_date(f.date, date);
    iso_time(f.time, time);
    std::snprintf(size, sizeof size, "%lu", static_cast<unsigned long>(f.size));
    out += "{\"kind\":\"";
    out += entry_kind(e);
    out += "\",\"name\":";
    append_json_text(out, f.name);
    out += ",\"ext\":";
    append_json_text(out, f.ext);
    out += ",\"size\":";
    out += size;
    out += ",\"date\":\"";
    out += date;
    out += "\",\"time\":\"";
    out += time;
    out += "\",\"disk\":";
    append_json_text(out, d.name, disk_name_length(d.name));
    out += ",\"directory\":";
    append_json_text(out, subdir_table[entry_directory(e)].path);
    out += ",\"archive\":";
    if (is_member(f)) {
        // The name is put together as plain UTF-8 first and escaped once as a whole, giving one
        // JSON string instead of two.
        std::string name;
        append_archive_name(name, file_table[f.subdir]);
        append_json_string(out, name);
    } else {
        out += "null";
    }
    out += ",\"comment\":";
    append_json_text(out, f.comment);
    out += ",\"category\":";
    append_json_text(out, f.category);
    // The newline ends the record. A line-feed byte inside a catalogue text has become a glyph by
    // now, so it cannot split the line.
    out += "}\n";
}

// ---- SQLite ------------------------------------------------------------------------------
namespace {

// The tables hold what the catalogue holds, ids counting from 1 in table order; the
// view puts each entry's line together as the listing to a disk file writes it with
// every field shown and comment and category on the line.
constexpr const char* schema = R"sql(
CREATE TABLE disks (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  total_bytes INTEGER NOT NULL,
  free_bytes INTEGER NOT NULL,
  file_count INTEGER NOT NULL,
  subdir_count INTEGER NOT NULL,
  indexed TEXT NOT NULL,
  bootable INTEGER,
  comment TEXT,
  category TEXT
);
CREATE TABLE directories (
  id INTEGER PRIMARY KEY,
  disk_id INTEGER REFERENCES disks(id),
  path TEXT NOT NULL,
  comment TEXT,
  category TEXT
);
CREATE TABLE files (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  ext TEXT NOT NULL,
  size INTEGER NOT NULL,
  date TEXT NOT NULL,
  time TEXT NOT NULL,
  disk_id INTEGER NOT NULL REFERENCES disks(id),
  directory_id INTEGER NOT NULL REFERENCES directories(id),
  archive_id INTEGER REFERENCES files(id),
  comment TEXT,
  category TEXT
);
)sql";

// Run after the rows are in, so the indexes are built once instead of being updated by each
// insert. The LEFT JOIN keeps entries that lie in no archive. In the file columns, 9+3+8+2+8+2+8
// makes the 40 that the two ID titles are padded to, and 2025-03-05 shows as " 3/ 5/25". The "!"
// makes SQLite count widths in characters, not bytes, which matters once a glyph takes several
// bytes. A NULL comment or category fails the <> test and adds nothing.
constexpr const char* indexes_and_view = R"sql(
CREATE INDEX files_name ON files(name, ext);
CREATE INDEX files_disk ON files(disk_id);
CREATE VIEW listing AS
SELECT f.id AS id, f.kind AS kind, f.name AS name, f.ext AS ext, f.size AS size,
  f.date AS date, f.time AS time, d.name AS disk, s.path AS directory,
  CASE WHEN a.id IS NULL THEN NULL ELSE a.name || '.' || a.ext END AS archive,
  f.comment AS comment, f.category AS category,
  CASE f.kind
    WHEN 'disk' THEN printf('%-40s', 'Volume label')
    WHEN 'directory' THEN printf('%-40s', 'Subdirectory')
    ELSE printf('%!-9s%!-3s%8d  %2d/%2d/%2d  %2d:%s', f.name, f.ext, f.size,
      CAST(substr(f.date, 6, 2) AS INTEGER), CAST(substr(f.date, 9, 2) AS INTEGER),
      CAST(substr(f.date, 1, 4) AS INTEGER) % 100, CAST(substr(f.time, 1, 2) AS INTEGER),
      substr(f.time, 4))
  END
  || printf('  %!-11s %s', d.name, s.path)
  || CASE WHEN a.id IS NULL THEN '' ELSE '[' || a.name || '.' || a.ext || ']' END
  || CASE WHEN f.comment <> '' THEN '  ' || f.comment ELSE '' END
  || CASE WHEN f.category <> '' THEN '  (' || f.category || ')' ELSE '' END AS line
FROM files f
JOIN disks d ON d.id = f.disk_id
JOIN directories s ON s.id = f.directory_id
LEFT JOIN files a ON a.id = f.archive_id;
)sql";

// Passed to each step of the export: the connection, the caller's buffer for the reason of a
// failure, and the row's texts. Disk and directory rows use slots 0, 4 and 5 of text, file rows 0
// to 3; two texts of one row must not share a slot.
struct sql_export {
    sqlite3* db = nullptr;
    char* reason;
    size_t reason_size;
    // Reused between rows: the UTF-8 texts of the row being inserted.
    std::string text[6];
};

// The result is false in every case, so callers can write "succeeded || failed(...)". Call it
// before any further SQLite call on the connection, which could replace the message it reads.
bool failed(sql_export& x, const char* what) {
    std::snprintf(x.reason, x.reason_size, "%s: %s", what,
                  x.db != nullptr ? sqlite3_errmsg(x.db) : "out of memory");
    return false;
}

bool exec(sql_export& x, const char* sql) {
    return sqlite3_exec(x.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ||
           failed(x, "cannot write the database");
}

// A text of the catalogue (null stays NULL) bound to parameter column as UTF-8, held in
// slot until the row is stepped.
void bind_text(sql_export& x, sqlite3_stmt* s, int column, int slot, const char* text, size_t n) {
    if (text == nullptr) {
        sqlite3_bind_null(s, column);
        return;
    }
    std::string& t = x.text[slot];
    // Clearing normally keeps the string's storage, so later rows seldom need to allocate.
    t.clear();
    append_utf8(t, text, n);
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the slot must stay
    // unchanged until the step. An empty text still has a non-null data pointer and is stored as
    // '', not as NULL.
    sqlite3_bind_text(s, column, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
}

void bind_text(sql_export& x, sqlite3_stmt* s, int column, int slot, const char* text) {
    bind_text(x, s, column, slot, text, text != nullptr ? std::strlen(text) : 0);
}

bool step(sql_export& x, sqlite3_stmt* s) {
    int r = sqlite3_step(s);
    // The statement must be reset before it can take the next row's values. The reset keeps the
    // bindings, so the insert functions bind every column on every row, NULLs too; a skipped one
    // would repeat the value of the row before. The error of a failed step is still there for
    // failed() to report.
    sqlite3_reset(s);
    return r == SQLITE_DONE || failed(x, "cannot write the database");
}

// The comment and category of each disk and directory: those of its first ID entry.
struct id_texts {
    std::vector<uint32_t> disk, subdir; // file index + 1, 0 for none
};

// One pass over the files serves all disks and directories, instead of a search for each.
id_texts find_id_entries() {
    id_texts t;
    t.disk.assign(nv, 0);
    t.subdir.assign(ns, 0);
    for (uint32_t i = 0; i < nf; ++i) {
        const file_entry& f = file_table[i];
        if (!lists_as_id_entry(f)) continue;
        // Directory 0 marks an ID entry as the disk's own, so t.subdir[0] stays 0 and the root row
        // gets no texts. If a disk has ID entries at indexes 0 and 9, the first stores 1 and the
        // second finds the slot taken.
        uint32_t& slot = f.subdir == 0 ? t.disk[f.disk & DISK_MASK] : t.subdir[f.subdir];
        if (slot == 0) slot = i + 1;
    }
    return t;
}

// Fills two neighbouring columns, the comment and then the category. Without an ID entry both
// become NULL.
void bind_id_texts(sql_export& x, sqlite3_stmt* s, int column, uint32_t id_entry) {
    const file_entry* f = id_entry ? &file_table[id_entry - 1] : nullptr;
    bind_text(x, s, column, 4, f ? f->comment : nullptr);
    bind_text(x, s, column + 1, 5, f ? f->category : nullptr);
}

bool insert_disks(sql_export& x, sqlite3_stmt* s, const id_texts& ids) {
    for (uint32_t i = 0; i < nv; ++i) {
        const disk_entry& d = disk_table[i];
        char date[11];
        iso_date(d.date_indexed, date);
        // Ids are the table index plus 1, and the references in the other tables add the same 1.
        // The INSERT names no columns, so parameter numbers must follow the order in the schema.
        sqlite3_bind_int64(s, 1, i + 1);
        bind_text(x, s, 2, 0, d.name, disk_name_length(d.name));
        sqlite3_bind_int64(s, 3, d.total_bytes);
        sqlite3_bind_int64(s, 4, d.free_bytes);
        sqlite3_bind_int64(s, 5, d.file_count);
        sqlite3_bind_int64(s, 6, d.subdir_count);
        // Copied by SQLite, because the binding outlives this local buffer.
        sqlite3_bind_text(s, 7, date, -1, SQLITE_TRANSIENT);
        // Any other character leaves the column NULL, neither bootable nor not.
        if (d.bootable == 'Y' || d.bootable == 'N')
            sqlite3_bind_int(s, 8, d.bootable == 'Y');
        else
            sqlite3_bind_null(s, 8);
        bind_id_texts(x, s, 9, ids.disk[i]);
        if (!step(x, s)) return false;
    }
    return true;
}

bool insert_directories(sql_export& x, sqlite3_stmt* s, const id_texts& ids) {
    for (uint32_t i = 0; i < ns; ++i) {
        const subdir_entry& d = subdir_table[i];
        sqlite3_bind_int64(s, 1, i + 1);
        // The root entry is every disk's: it belongs to none.
        if (i == 0)
            sqlite3_bind_null(s, 2);
        else
            sqlite3_bind_int64(s, 2, int64_t(d.disk) + 1);
        bind_text(x, s, 3, 0, d.path);
        bind_id_texts(x, s, 4, ids.subdir[i]);
        if (!step(x, s)) return false;
    }
    return true;
}

bool insert_files(sql_export& x, sqlite3_stmt* s) {
    for (uint32_t i = 0; i < nf; ++i) {
        const file_entry& f = file_table[i];
        char date[11], time[9];
        iso_date(f.date, date);
        iso_time(f.time, time);
        sqlite3_bind_int64(s, 1, int64_t(i) + 1);
        sqlite3_bind_text(s, 2, entry_kind(i), -1, SQLITE_STATIC);
        bind_text(x, s, 3, 0, f.name);
        bind_text(x, s, 4, 1, f.ext);
        sqlite3_bind_int64(s, 5, f.size);
        sqlite3_bind_text(s, 6, date, 10, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 7, time, 8, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 8, int64_t(f.disk & DISK_MASK) + 1);
        // For a member this is the archive's directory; its own subdir goes into archive_id below.
        sqlite3_bind_int64(s, 9, int64_t(entry_directory(i)) + 1);
        if (is_member(f))
            sqlite3_bind_int64(s, 10, int64_t(f.subdir) + 1);
        else
            sqlite3_bind_null(s, 10);
        bind_text(x, s, 11, 2, f.comment);
        bind_text(x, s, 12, 3, f.category);
        if (!step(x, s)) return false;
    }
    return true;
}

bool prepare(sql_export& x, const char* sql, sqlite3_stmt** s) {
    return sqlite3_prepare_v2(x.db, sql, -1, s, nullptr) == SQLITE_OK ||
           failed(x, "cannot write the database");
}

// Everything in one transaction: one commit, and nothing of a failed run is kept.
bool write_catalogue(sql_export& x) {
    // The file is new and is thrown away on failure: no journal is needed, and the
    // commit still makes it reach the disk before it is renamed into place.
    if (!exec(x, "PRAGMA journal_mode=OFF; PRAGMA synchronous=NORMAL; "
                 "PRAGMA cache_size=-65536; BEGIN;") ||
        !exec(x, schema))
        return false;
    // Null until prepared: finalizing a null statement does nothing, so the clean-up below works
    // wherever the chain stops.
    sqlite3_stmt* disks = nullptr;
    sqlite3_stmt* dirs = nullptr;
    sqlite3_stmt* files = nullptr;
    id_texts ids = find_id_entries();
    // The chain stops at its first failure, so the reason buffer keeps the message of that one.
    bool ok = prepare(x, "INSERT INTO disks VALUES (?,?,?,?,?,?,?,?,?,?)", &disks) &&
              prepare(x, "INSERT INTO directories VALUES (?,?,?,?,?)", &dirs) &&
              prepare(x, "INSERT INTO files VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", &files) &&
              insert_disks(x, disks, ids) && insert_directories(x, dirs, ids) &&
              insert_files(x, files);
    // Done on success and failure alike, because sqlite3_close refuses to close a connection that
    // still has statements.
    sqlite3_finalize(disks);
    sqlite3_finalize(dirs);
    sqlite3_finalize(files);
    return ok && exec(x, indexes_and_view) && exec(x, "COMMIT;");
}

bool file_exists(const char* path) {
    FILE* f = std::fopen(path, "rb");
    // A file that cannot be opened for some other reason, such as missing permission, counts as
    // existing, so it is not replaced unasked.
    if (f == nullptr) return errno != ENOENT && errno != ENOTDIR;
    std::fclose(f);
    return true;
}

} // namespace

int export_sqlite(const char* path, bool replace, char* reason, size_t size) {
    reason[0] = 0;
    if (!replace && file_exists(path)) {
        std::snprintf(reason, size, "%s already exists", path);
        return 1;
    }
    // A new name beside the final one, made by this run alone ("x": never one that
    // exists), so that another file is never written into or removed.
    std::string temp;
    FILE* made = nullptr;
    for (unsigned k = 0; k < 100 && made == nullptr; ++k) {
        temp = std::string(path) + ".part" + std::to_string(k);
        made = std::fopen(temp.c_str(), "wbx");
        // Only a taken name is worth another try: with cat.db.part0 present, cat.db.part1 is next.
        // Any other error would meet the next name too, and errno is kept for the message below.
        if (made == nullptr && errno != EEXIST) break;
    }
    if (made == nullptr) {
        std::snprintf(reason, size, "cannot create %s: %s", temp.c_str(),
                      errno == EEXIST ? "all temporary names are taken" : db_error_text(errno));
        return 1;
    }
    std::fclose(made);

    sql_export x;
    x.reason = reason;
    x.reason_size = size;
    // Without SQLITE_OPEN_CREATE only the file just made can be opened; SQLite takes an empty file
    // as a new database.
    bool ok = sqlite3_open_v2(temp.c_str(), &x.db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK ||
              failed(x, "cannot open the new database");
    ok = ok && write_catalogue(x);
    // Closed after a failed open too, since SQLite usually hands out a connection even then. The
    // test of ok keeps an earlier reason from being overwritten.
    if (sqlite3_close(x.db) != SQLITE_OK && ok) {
        std::snprintf(reason, size, "cannot close the new database");
        ok = false;
    }
    // Asked again because a file of that name may have appeared while the database was being
    // written.
    if (ok && !replace && file_exists(path)) {
        std::snprintf(reason, size, "%s already exists", path);
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), path) != 0) {
        std::snprintf(reason, size, "cannot rename %s to %s: %s", temp.c_str(), path,
                      db_error_text(errno));
        ok = false;
    }
    // Every failure after the temporary file was made comes through here; the returns above happen
    // before there is one to remove.
    if (!ok) std::remove(temp.c_str());
    return ok ? 0 : 1;
}
