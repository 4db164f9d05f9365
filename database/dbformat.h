// The database file: its record layouts and the low-level reading and writing that
// DISKLORE (save and load) and STUBGEN share. Numbers are little-endian; text lines end
// with a single line feed. All routines work on a stdio stream opened in binary mode.
//
// The file comes in two forms with the same records in the same order. The classic form
// holds a catalogue whose counts and indices fit 16-bit fields (at most 65535 of each
// kind, disks numbered up to 7FFFh since bit 15 of a file's disk field marks a member);
// every other catalogue is written in the wide form, told by a version text that starts
// with 'W'. Where the classic form has a count word, the wide one has FFFFh: a reader that
// knows only the classic form takes that for 65535 of each and refuses the file as too
// large instead of reading records it does not know.
//
//                   classic                           wide
//   header   "DISKLORE" LF, version LF,       "DISKLORE" LF, "W..." LF,
//            nv, ns, nf (16-bit)              FFFFh FFFFh FFFFh, nv, ns, nf (32-bit)
//   disk     11-character name, 15 bytes      11-character name, 19 bytes: the file and
//            of numbers and the bootable      subdirectory counts are 32-bit (30 bytes)
//            flag (26 bytes)
//   subdir   16-bit disk, path, LF            32-bit disk, path, LF
//   file     25 fixed bytes (name to          29 fixed bytes: disk (bit 31 for a member)
//            subdir, bit 15 of disk for a     and subdir are 32-bit
//            member), then the comment flag [text LF], the category flag [text LF]
//            (no category flag in a release-1 file, whose version starts with '1')
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "database/database.h"

constexpr char DB_MAGIC[] = "DISKLORE";
constexpr char DB_VERSION[] = "3.38";
constexpr char DB_WIDE_VERSION[] = "W3.38";
constexpr char DB_WIDE_MARK = 'W';         // first character of every wide version text
constexpr uint16_t DB_WIDE_GUARD = 0xFFFF; // the wide header's classic count words
// readline limits: the magic and version lines and every text line of the records.
constexpr int DB_MAGIC_LIMIT = 9;
constexpr int DB_VERSION_LIMIT = 7;
constexpr int DB_TEXT_LIMIT = 255;

constexpr size_t DISK_NAME_LEN = 11;
constexpr size_t DISK_NUMERIC_SIZE = 15;
constexpr size_t DISK_RECORD_SIZE = DISK_NAME_LEN + DISK_NUMERIC_SIZE;
constexpr size_t FILE_FIXED_SIZE = 25;
constexpr size_t WIDE_DISK_NUMERIC_SIZE = 19;
constexpr size_t WIDE_FILE_FIXED_SIZE = 29;
constexpr size_t WIDE_HEADER_COUNTS = 18; // three guard words, three 32-bit counts
// The classic file's 16-bit disk field: the member flag is its top bit.
constexpr uint16_t CLASSIC_MEMBER = 0x8000;
constexpr uint16_t CLASSIC_DISK_MASK = 0x7FFF;
// What the classic form can hold: counts and indices of 16 bits, disk indices of 15.
constexpr uint32_t CLASSIC_COUNT_LIMIT = 0xFFFF;
constexpr uint32_t CLASSIC_DISK_COUNT_LIMIT = uint32_t{CLASSIC_DISK_MASK} + 1;
constexpr char FLAG_NO_TEXT = ' ';
constexpr char FLAG_TEXT = 'C';

// A version text that marks the wide form.
inline bool db_is_wide_version(const char* version) {
    return version[0] == DB_WIDE_MARK;
}
inline size_t db_disk_numeric_size(bool wide) {
    return wide ? WIDE_DISK_NUMERIC_SIZE : DISK_NUMERIC_SIZE;
}
inline size_t db_file_fixed_size(bool wide) {
    return wide ? WIDE_FILE_FIXED_SIZE : FILE_FIXED_SIZE;
}

// Whether the classic form holds these counts, this disk record and this file record.
// A catalogue goes into the classic form when its counts and all of its records fit.
bool db_counts_fit_classic(uint32_t nv, uint32_t ns, uint32_t nf);
inline bool db_disk_fits_classic(const disk_entry& d) {
    return d.file_count <= CLASSIC_COUNT_LIMIT && d.subdir_count <= CLASSIC_COUNT_LIMIT;
}
inline bool db_file_fits_classic(const file_entry& e) {
    return (e.disk & DISK_MASK) < CLASSIC_DISK_COUNT_LIMIT && e.subdir <= CLASSIC_COUNT_LIMIT;
}
// The fewest bytes that the records these counts announce can take in a file of that
// form (not of release 1): a count beyond what a file can hold is damage, found before
// anything is sized by it.
uint64_t db_least_records_size(bool wide, uint32_t nv, uint32_t ns, uint32_t nf);

// The numbers of a disk record, in the classic or the wide layout.
void db_pack_disk(const disk_entry& d, uint8_t out[DISK_NUMERIC_SIZE]);
void db_unpack_disk(const uint8_t in[DISK_NUMERIC_SIZE], disk_entry& d);
void db_pack_disk_wide(const disk_entry& d, uint8_t out[WIDE_DISK_NUMERIC_SIZE]);
void db_unpack_disk_wide(const uint8_t in[WIDE_DISK_NUMERIC_SIZE], disk_entry& d);

// Little-endian numbers, byte by byte (a compiler makes single loads and stores of them).
inline void db_put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void db_put32(uint8_t* p, uint32_t v) {
    db_put16(p, static_cast<uint16_t>(v));
    db_put16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline uint16_t db_get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t db_get32(const uint8_t* p) {
    return static_cast<uint32_t>(db_get16(p)) | (static_cast<uint32_t>(db_get16(p + 2)) << 16);
}

// Name to size: the first 21 bytes, alike in both forms of the record.
inline void db_pack_file_head(const file_entry& e, uint8_t* out) {
    std::memcpy(out, e.name, 9);
    std::memcpy(out + 9, e.ext, 4);
    db_put16(out + 13, e.date);
    db_put16(out + 15, e.time);
    db_put32(out + 17, e.size);
}
inline void db_unpack_file_head(const uint8_t* in, file_entry& e) {
    std::memcpy(e.name, in, 9);
    std::memcpy(e.ext, in + 9, 4);
    e.date = db_get16(in + 13);
    e.time = db_get16(in + 15);
    e.size = db_get32(in + 17);
}

// The fixed part of a file record, name to subdir; unpacking leaves comment and
// category alone. Here, where the loader and the save inline them: they run once for
// every entry.
inline void db_pack_file(const file_entry& e, uint8_t out[FILE_FIXED_SIZE]) {
    db_pack_file_head(e, out);
    // The classic field keeps the member flag in its top bit.
    const uint32_t disk = e.disk & DISK_MASK;
    db_put16(out + 21, static_cast<uint16_t>(disk | ((e.disk & ARC_MEMBER) ? CLASSIC_MEMBER : 0)));
    db_put16(out + 23, static_cast<uint16_t>(e.subdir));
}
inline void db_unpack_file(const uint8_t in[FILE_FIXED_SIZE], file_entry& e) {
    db_unpack_file_head(in, e);
    const uint16_t disk = db_get16(in + 21);
    e.disk = (disk & CLASSIC_DISK_MASK) | ((disk & CLASSIC_MEMBER) ? ARC_MEMBER : 0);
    e.subdir = db_get16(in + 23);
}
// The wide record keeps the in-core fields as they are.
inline void db_pack_file_wide(const file_entry& e, uint8_t out[WIDE_FILE_FIXED_SIZE]) {
    db_pack_file_head(e, out);
    db_put32(out + 21, e.disk);
    db_put32(out + 25, e.subdir);
}
inline void db_unpack_file_wide(const uint8_t in[WIDE_FILE_FIXED_SIZE], file_entry& e) {
    db_unpack_file_head(in, e);
    e.disk = db_get32(in + 21);
    e.subdir = db_get32(in + 25);
}

// Records formatted into a buffer of the caller's and handed to the stream a buffer at
// a time, instead of a stdio call or more per field. A buffer of any size gives the
// same bytes; a larger one only means fewer calls. Each routine returns 0, or 1 once a
// write has failed: nothing more is written after that. The header's version text sets
// the form of the records that follow; a count or a record the classic form cannot hold
// fails the write rather than go into it cut.
// Every DB_WRITE_BEHIND bytes handed to the stream are started on their way to the
// medium (dos_commit_start) while the rest is formatted, so that the commit at the end
// waits for less.
constexpr uint64_t DB_WRITE_BEHIND = uint64_t{4} << 20;
struct db_writer {
    FILE* f;
    uint8_t* buf;
    size_t size, len;
    bool failed;
    bool wide;
    uint64_t handed;  // bytes handed to the stream
    uint64_t started; // of those, how many were started on their way
};
void db_writer_init(db_writer& w, FILE* f, uint8_t* buf, size_t size);
int db_writer_put_slow(db_writer& w, const void* p, size_t n);
inline int db_writer_put(db_writer& w, const void* p, size_t n) {
    if (w.failed || n > w.size - w.len) return db_writer_put_slow(w, p, n);
    std::memcpy(w.buf + w.len, p, n);
    w.len += n;
    return 0;
}
// Everything buffered handed to the stream (which still holds what it buffers itself).
int db_writer_flush(db_writer& w);
int db_writer_header(db_writer& w, const char* version, uint32_t nv, uint32_t ns, uint32_t nf);
// The name is written as exactly 11 characters, a short one filled with blanks.
int db_writer_disk(db_writer& w, const disk_entry& d);
int db_writer_subdir(db_writer& w, uint32_t disk, const char* path);
// A blank for no text (null), else 'C', the text and a line feed.
int db_writer_text_field(db_writer& w, const char* text);
int db_writer_file(db_writer& w, const file_entry& e);
// The records of n entries in turn, as db_writer_file writes each: 0, or 1 at the
// first that fails (nothing more is written).
int db_writer_files(db_writer& w, const file_entry* files, uint32_t n);
// The numeric part of a disk record, unpacked from either form, in the writer's form.
int db_writer_disk_numbers(db_writer& w, const disk_entry& d);

// Sequential reading through a buffer of the caller's: the same results as the stdio
// calls above, without a locked call per byte. The loader gives it a large buffer when
// core allows and the 2048 bytes of old otherwise; only the number of reads differs.
struct db_reader {
    FILE* f;
    uint8_t* buf;
    size_t size, pos, len;
    uint64_t before; // bytes of the stream read ahead of buf
};
// How many bytes of the stream have been taken so far.
inline uint64_t db_reader_offset(const db_reader& r) {
    return r.before + r.pos;
}
// buf is best the only buffer: the stream made unbuffered when it was opened.
void db_reader_init(db_reader& r, FILE* f, uint8_t* buf, size_t size);
int db_reader_getc_slow(db_reader& r);
inline int db_reader_getc(db_reader& r) { // EOF at the end
    return r.pos < r.len ? r.buf[r.pos++] : db_reader_getc_slow(r);
}
size_t db_reader_read_slow(db_reader& r, void* out, size_t n);
inline size_t db_reader_read(db_reader& r, void* out, size_t n) {
    if (n > r.len - r.pos) return db_reader_read_slow(r, out, n);
    std::memcpy(out, r.buf + r.pos, n);
    r.pos += n;
    return n;
}
// The next n bytes where they lie whole in the buffer, taken; nullptr (nothing taken)
// when they do not.
inline const uint8_t* db_reader_take(db_reader& r, size_t n) {
    if (n > r.len - r.pos) return nullptr;
    const uint8_t* p = r.buf + r.pos;
    r.pos += n;
    return p;
}
// 0 read, 1 end of file (a part of a number counts as end of file).
int db_reader_word(db_reader& r, uint16_t* value);
int db_reader_dword(db_reader& r, uint32_t* value);
// A 16-bit index of the classic form or a 32-bit one of the wide form.
inline int db_reader_index(db_reader& r, bool wide, uint32_t* value) {
    if (wide) return db_reader_dword(r, value);
    uint16_t word = 0;
    int result = db_reader_word(r, &word);
    *value = word;
    return result;
}
// The counts that follow the version line, in the form the version text names. 0 read;
// 1 the file ended, or a wide header's guard words are not FFFFh: damage either way.
int db_reader_counts(db_reader& r, bool wide, uint32_t* nv, uint32_t* ns, uint32_t* nf);
// The disk name as the standard line read with a 12-byte buffer takes it: up to 11 raw
// bytes, stopping early only after a line feed, NUL-terminated. Returns the number of
// bytes read, or -1 when the file ended before the first byte.
int db_reader_disk_name(db_reader& r, char name[12]);
// A text flag byte: 0 no text follows, 1 a text line follows, -1 end of file (a byte
// FFh is taken for the end of the file, as the DOS stream routines returned it).
inline int db_reader_flag(db_reader& r) {
    int c = db_reader_getc(r);
    if (c == EOF || c == 0xFF) return -1;
    return c == FLAG_NO_TEXT ? 0 : 1;
}
// As readline (line feed ends the line and is not kept, cut to n - 1 characters at the
// limit, end of file a failure; the bytes kept as they are): the length stored, or -1.
int db_reader_line(db_reader& r, char* buf, int n);
// The same line without copying it where it lies whole in the buffer: *text points at
// its bytes there (not NUL-terminated, valid until the next read), else at buf, which
// then holds the line as db_reader_line stores it. The length, or -1; *text_len, when
// asked for, gets the length up to a NUL in the line (the length when it holds none).
int db_reader_line_ref(db_reader& r, char* buf, int n, const char** text,
                       size_t* text_len = nullptr);

// Case-insensitive comparison of two DOS file names (DOS does not tell case apart).
bool db_same_name(const char* a, const char* b);

// A new file written in place of an old one (the database, the configuration, STUBGEN's
// output) so that no failure or crash costs the old file: the contents go to a
// temporary file of a name that did not exist before, beside the final one, which is
// committed to the disk and only then moved to the final name in one step. A name that
// is a symbolic link stands for its target: the target is replaced and the link stays.
// Only temporary files of this program's are ever removed: the one this run created,
// and those that runs killed while writing left (dos_remove_stale_temp). The new file
// takes the permissions and owner of the old one. A DOS device is written directly.
constexpr size_t DB_NAME_SIZE = 260;
struct db_new_file {
    FILE* f = nullptr;
    bool direct = false; // a device: no temporary file
    char temp[DB_NAME_SIZE] = {};
    char name[DB_NAME_SIZE] = {}; // the true name: a link's target
    char like[DB_NAME_SIZE] = {}; // the file whose permissions and owner the new one takes
    // After a failed open: the file that could not be made (in temp) and why.
    int error = 0;
    bool names_taken = false; // every temporary name is another's file
};
// 0 with the stream open in nf.f; 1 nothing could be created (temp and
// db_new_file_reason tell what and why). like: the file whose permissions and owner the
// new file takes, when the old file no longer stands under name (null: name).
int db_new_file_open(db_new_file& nf, const char* name, const char* like = nullptr);
// Why the open failed, as a short text ("permission denied").
const char* db_new_file_reason(const db_new_file& nf);
// An errno value as such a text (valid until the next call).
const char* db_error_text(int err);
// After the last write: 0 written, committed and closed; 1 a write failed (a full disk
// included); 2 the close failed. On failure the temporary file is gone.
int db_new_file_close(db_new_file& nf);
// Moves the closed file to its name, replacing a file there (replace) or refusing one;
// then commits the directory. 0 done, else a DOS error code (the temporary file is gone).
int db_new_file_place(db_new_file& nf, bool replace);
// Closes and removes the temporary file, if any.
void db_new_file_abandon(db_new_file& nf);
// The name a write to name really replaces (a link's target, see dos_true_name) into
// out; 1 (errno tells why) when there is none that can be written.
int db_true_name(const char* name, char* out, size_t size);
// name with its extension (if any) replaced by ext, the rest as it stands; false (errno
// ENAMETOOLONG) when it does not fit.
bool db_with_extension(const char* name, const char* ext, char* out, size_t size);
// True for the DOS devices (NUL, PRN, LPT1, CON) and anything else that is no file on
// a medium (a device node, a FIFO): these are written directly.
bool db_is_device(const char* name);

// The order of the records that the in-core tables keep and remove_disk relies on: the
// subdirectory records (Root aside) and the file records of each disk form one run
// each, the runs in disk order; a file record names only Root or a subdirectory of its
// own disk, and an ARC member only an archive record in its own disk's run. A file out
// of this order is damaged: loading it could turn a later save into a file that does
// not load. Fed every record in file order.
struct db_order {
    uint32_t subdir_disk = 0; // disk of the last subdirectory record
    uint32_t file_disk = 0;   // disk of the last file record
    uint32_t run_start = 0;   // index of that disk's first file record
};
bool db_subdir_in_order(db_order& o, uint32_t index, uint32_t disk);
// subdir_disk: the disk of the subdirectory the record names (not used for Root or a
// member). The indices themselves must already be known to lie within the tables.
// Here, where the loader inlines it: it runs once for every entry.
inline bool db_file_in_order(db_order& o, uint32_t index, const file_entry& e,
                             uint32_t subdir_disk) {
    uint32_t d = e.disk & DISK_MASK;
    if (d < o.file_disk) return false;
    if (d != o.file_disk || index == 0) {
        o.file_disk = d;
        o.run_start = index;
    }
    if (e.disk & ARC_MEMBER) return e.subdir >= o.run_start;
    return e.subdir == 0 || subdir_disk == d;
}
