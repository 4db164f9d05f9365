// The catalogue as data for other programs: entries as JSON objects and the whole
// catalogue as an SQLite database. Texts are turned from code page 437 into UTF-8 (the
// glyph the screen shows for every byte, control bytes included); dates are ISO 8601.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// What an entry of the file table stands for: "file", "member" (of an archive), "disk"
// or "directory" (the ID entry holding its comment and category).
const char* entry_kind(uint32_t e);
// The subdirectory an entry lies in: for an archive member its archive's.
uint32_t entry_directory(uint32_t e);

// Code page 437 bytes appended to out as UTF-8.
void append_utf8(std::string& out, const char* text, size_t n);
// A DOS packed date as YYYY-MM-DD, a DOS packed time as HH:MM:SS.
void iso_date(uint16_t date, char out[11]);
void iso_time(uint16_t time, char out[9]);

// Entry e as one line of JSON (an object with named fields) appended to out.
void json_record(uint32_t e, std::string& out);

// The catalogue in core written to path (a host path) as an SQLite database with the
// tables disks, directories and files and the view listing. It is made under a
// temporary name beside path and renamed at the end, so a failure leaves nothing; an
// existing file is replaced only with replace. 0 done; 1 failed, with why in reason.
int export_sqlite(const char* path, bool replace, char* reason, size_t size);
