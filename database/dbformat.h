// The database file: its record layouts and the low-level reading and writing that
// DISKLORE (save and load) and STUBGEN share. Numbers are little-endian; text lines end
// with a single line feed. All routines work on a stdio stream opened in binary mode.
//
//   header   "DISKLORE" LF, version LF, nv, ns, nf (16-bit words)
//   disk     11-character name, 15 bytes of numbers and the bootable flag (26 bytes)
//   subdir   16-bit disk, path, LF
//   file     25 fixed bytes (name to subdir), comment flag [text LF], category flag
//            [text LF] (no category flag in a release-1 file)
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "database/database.h"

constexpr char DB_MAGIC[] = "DISKLORE";
constexpr char DB_VERSION[] = "3.38";
// readline limits: the magic and version lines and every text line of the records.
constexpr int DB_MAGIC_LIMIT = 9;
constexpr int DB_VERSION_LIMIT = 7;
constexpr int DB_TEXT_LIMIT = 255;

constexpr size_t DISK_NAME_LEN = 11;
constexpr size_t DISK_NUMERIC_SIZE = 15;
constexpr size_t DISK_RECORD_SIZE = DISK_NAME_LEN + DISK_NUMERIC_SIZE;
constexpr size_t FILE_FIXED_SIZE = 25;
constexpr char FLAG_NO_TEXT = ' ';
constexpr char FLAG_TEXT = 'C';

// Where nf lies in a header written with a version text of this length.
constexpr long db_nf_offset(size_t version_length) {
    return static_cast<long>(14 + version_length);
}

// 0 written, 1 failed.
int db_put_word(uint16_t value, FILE* f);
// 0 read, 1 end of file (a half word counts as end of file).
int db_get_word(FILE* f, uint16_t* value);

int db_write_header(FILE* f, const char* version, uint16_t nv, uint16_t ns, uint16_t nf);

// The disk name as the standard line read with a 12-byte buffer takes it: up to 11 raw
// bytes, stopping early only after a line feed, NUL-terminated. Returns the number of
// bytes read, or -1 when the file ended before the first byte.
int db_read_disk_name(FILE* f, char name[12]);
void db_pack_disk(const disk_entry& d, uint8_t out[DISK_NUMERIC_SIZE]);
void db_unpack_disk(const uint8_t in[DISK_NUMERIC_SIZE], disk_entry& d);
// The name is written as exactly 11 characters, a short one filled with blanks.
int db_write_disk(FILE* f, const disk_entry& d);

int db_write_subdir(FILE* f, uint16_t disk, const char* path);

void db_pack_file(const file_entry& e, uint8_t out[FILE_FIXED_SIZE]);
// Fills name to subdir; comment and category are left alone.
void db_unpack_file(const uint8_t in[FILE_FIXED_SIZE], file_entry& e);
// A blank for no text (null), else 'C', the text and a line feed.
int db_write_text_field(FILE* f, const char* text);
int db_write_file(FILE* f, const file_entry& e);

// A text flag byte: 0 no text follows, 1 a text line follows, -1 end of file (a byte
// FFh is taken for the end of the file, as the DOS stream routines returned it).
int db_read_flag(FILE* f);

// Sequential reading through a buffer of the caller's (the loader's 2048 bytes): the
// same results as the stdio calls above, without a locked call per byte.
struct db_reader {
    FILE* f;
    uint8_t* buf;
    size_t size, pos, len;
};
// Switches the stream to unbuffered: buf is the only buffer.
void db_reader_init(db_reader& r, FILE* f, uint8_t* buf, size_t size);
int db_reader_getc(db_reader& r); // EOF at the end
size_t db_reader_read(db_reader& r, void* out, size_t n);
int db_reader_word(db_reader& r, uint16_t* value);    // as db_get_word
int db_reader_disk_name(db_reader& r, char name[12]); // as db_read_disk_name
int db_reader_flag(db_reader& r);                     // as db_read_flag
// As readline (bit 7 cleared, line feed ends the line and is not kept, cut to n - 1
// characters at the limit, end of file a failure): the length stored, or -1.
int db_reader_line(db_reader& r, char* buf, int n);

// Case-insensitive comparison of two DOS file names (DOS does not tell case apart).
bool db_same_name(const char* a, const char* b);
