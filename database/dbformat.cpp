// Low-level reading and writing of the database file, shared by DISKLORE and STUBGEN.
// Fields are packed byte by byte so the layout does not depend on the host's struct
// padding or byte order.
#include "database/dbformat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/drives/drives.h"

bool db_counts_fit_classic(uint32_t nv, uint32_t ns, uint32_t nf) {
    return nv <= CLASSIC_DISK_COUNT_LIMIT && ns <= CLASSIC_COUNT_LIMIT && nf <= CLASSIC_COUNT_LIMIT;
}

uint64_t db_least_records_size(bool wide, uint32_t nv, uint32_t ns, uint32_t nf) {
    // A disk name may end early at a line feed, a path or a text may be empty.
    const uint64_t disk = 1 + db_disk_numeric_size(wide);
    const uint64_t subdir = (wide ? 4 : 2) + 1;
    const uint64_t file = db_file_fixed_size(wide) + 2; // the two flags
    return disk * nv + subdir * ns + file * nf;
}

void db_pack_disk(const disk_entry& d, uint8_t out[DISK_NUMERIC_SIZE]) {
    db_put32(out, d.total_bytes);
    db_put32(out + 4, d.free_bytes);
    db_put16(out + 8, static_cast<uint16_t>(d.file_count));
    db_put16(out + 10, static_cast<uint16_t>(d.subdir_count));
    db_put16(out + 12, d.date_indexed);
    out[14] = static_cast<uint8_t>(d.bootable);
}

void db_unpack_disk(const uint8_t in[DISK_NUMERIC_SIZE], disk_entry& d) {
    d.total_bytes = db_get32(in);
    d.free_bytes = db_get32(in + 4);
    d.file_count = db_get16(in + 8);
    d.subdir_count = db_get16(in + 10);
    d.date_indexed = db_get16(in + 12);
    d.bootable = static_cast<char>(in[14]);
}

void db_pack_disk_wide(const disk_entry& d, uint8_t out[WIDE_DISK_NUMERIC_SIZE]) {
    db_put32(out, d.total_bytes);
    db_put32(out + 4, d.free_bytes);
    db_put32(out + 8, d.file_count);
    db_put32(out + 12, d.subdir_count);
    db_put16(out + 16, d.date_indexed);
    out[18] = static_cast<uint8_t>(d.bootable);
}

void db_unpack_disk_wide(const uint8_t in[WIDE_DISK_NUMERIC_SIZE], disk_entry& d) {
    d.total_bytes = db_get32(in);
    d.free_bytes = db_get32(in + 4);
    d.file_count = db_get32(in + 8);
    d.subdir_count = db_get32(in + 12);
    d.date_indexed = db_get16(in + 16);
    d.bootable = static_cast<char>(in[18]);
}

void db_writer_init(db_writer& w, FILE* f, uint8_t* buf, size_t size) {
    w = db_writer{f, buf, size, 0, false, false, 0, 0};
}

int db_writer_flush(db_writer& w) {
    if (!w.failed && w.len > 0 && std::fwrite(w.buf, 1, w.len, w.f) != w.len) w.failed = true;
    if (!w.failed) w.handed += w.len;
    w.len = 0;
    if (!w.failed && w.handed - w.started >= DB_WRITE_BEHIND) {
        dos_commit_start(w.f);
        w.started = w.handed;
    }
    return w.failed ? 1 : 0;
}

int db_writer_put_slow(db_writer& w, const void* p, size_t n) {
    const auto* src = static_cast<const uint8_t*>(p);
    while (!w.failed && n > 0) {
        if (w.len == w.size && db_writer_flush(w) != 0) break;
        size_t k = std::min(n, w.size - w.len);
        std::memcpy(w.buf + w.len, src, k);
        w.len += k;
        src += k;
        n -= k;
    }
    return w.failed ? 1 : 0;
}

namespace {
int put_line(db_writer& w, const char* text) {
    db_writer_put(w, text, std::strlen(text));
    return db_writer_put(w, "\n", 1);
}

// A count or an index the classic form cannot hold: the write fails instead.
int refuse(db_writer& w) {
    w.failed = true;
    return 1;
}

// A subdirectory's disk or a file's fixed part in the writer's form at p; the bytes.
size_t format_index(const db_writer& w, uint8_t* p, uint32_t value) {
    if (w.wide) {
        db_put32(p, value);
        return 4;
    }
    db_put16(p, static_cast<uint16_t>(value));
    return 2;
}
} // namespace

int db_writer_header(db_writer& w, const char* version, uint32_t nv, uint32_t ns, uint32_t nf) {
    w.wide = db_is_wide_version(version);
    if (!w.wide && !db_counts_fit_classic(nv, ns, nf)) return refuse(w);
    uint8_t counts[WIDE_HEADER_COUNTS];
    size_t n = 0;
    if (w.wide) {
        for (int i = 0; i < 3; ++i, n += 2)
            db_put16(counts + n, DB_WIDE_GUARD);
    }
    n += format_index(w, counts + n, nv);
    n += format_index(w, counts + n, ns);
    n += format_index(w, counts + n, nf);
    put_line(w, DB_MAGIC);
    put_line(w, version);
    return db_writer_put(w, counts, n);
}

int db_writer_disk_numbers(db_writer& w, const disk_entry& d) {
    uint8_t numbers[WIDE_DISK_NUMERIC_SIZE];
    if (w.wide) {
        db_pack_disk_wide(d, numbers);
        return db_writer_put(w, numbers, WIDE_DISK_NUMERIC_SIZE);
    }
    if (!db_disk_fits_classic(d)) return refuse(w);
    db_pack_disk(d, numbers);
    return db_writer_put(w, numbers, DISK_NUMERIC_SIZE);
}

int db_writer_disk(db_writer& w, const disk_entry& d) {
    char name[DISK_NAME_LEN];
    size_t len = strnlen(d.name, DISK_NAME_LEN);
    std::memset(name, ' ', DISK_NAME_LEN);
    std::memcpy(name, d.name, len);
    // A reader takes a name only up to a line feed in it, so one that a hostile file
    // gave is written as far as that: blanks after it would be read as the numbers.
    const void* lf = std::memchr(name, '\n', len);
    size_t size =
        lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - name) + 1 : sizeof name;
    db_writer_put(w, name, size);
    return db_writer_disk_numbers(w, d);
}

int db_writer_subdir(db_writer& w, uint32_t disk, const char* path) {
    if (!w.wide && disk > CLASSIC_COUNT_LIMIT) return refuse(w);
    if (path == nullptr) path = "";
    size_t len = std::strlen(path);
    uint8_t index[4];
    size_t index_len = format_index(w, index, disk);
    if (w.failed || index_len + len + 1 > w.size - w.len) {
        db_writer_put(w, index, index_len);
        return put_line(w, path);
    }
    uint8_t* p = w.buf + w.len;
    std::memcpy(p, index, index_len);
    std::memcpy(p + index_len, path, len);
    p[index_len + len] = '\n';
    w.len += index_len + len + 1;
    return 0;
}

int db_writer_text_field(db_writer& w, const char* text) {
    if (text == nullptr) return db_writer_put(w, &FLAG_NO_TEXT, 1);
    db_writer_put(w, &FLAG_TEXT, 1);
    return put_line(w, text);
}

namespace {
// A text field of a known length formatted at p; the end of what was written.
uint8_t* format_text_field(uint8_t* p, const char* text, size_t len) {
    if (text == nullptr) {
        *p = FLAG_NO_TEXT;
        return p + 1;
    }
    *p++ = FLAG_TEXT;
    std::memcpy(p, text, len);
    p[len] = '\n';
    return p + len + 1;
}

size_t text_field_size(const char* text, size_t len) {
    return text == nullptr ? 1 : len + 2;
}
} // namespace

namespace {
// A file record in one form: its fixed part of a size the compiler knows, formatted in
// place with the texts when the whole record fits what is left of the buffer.
template <bool wide> [[gnu::always_inline]] inline int put_file(db_writer& w, const file_entry& e) {
    constexpr size_t fixed = wide ? WIDE_FILE_FIXED_SIZE : FILE_FIXED_SIZE;
    auto pack = [&e](uint8_t* p) {
        if constexpr (wide)
            db_pack_file_wide(e, p);
        else
            db_pack_file(e, p);
    };
    size_t comment_len = e.comment != nullptr ? std::strlen(e.comment) : 0;
    size_t category_len = e.category != nullptr ? std::strlen(e.category) : 0;
    size_t need =
        fixed + text_field_size(e.comment, comment_len) + text_field_size(e.category, category_len);
    if (w.failed || need > w.size - w.len) {
        // Across the end of the buffer, or longer than all of it: field by field.
        uint8_t rec[fixed];
        pack(rec);
        db_writer_put(w, rec, fixed);
        db_writer_text_field(w, e.comment);
        return db_writer_text_field(w, e.category);
    }
    uint8_t* p = w.buf + w.len;
    pack(p);
    p = format_text_field(p + fixed, e.comment, comment_len);
    p = format_text_field(p, e.category, category_len);
    w.len = static_cast<size_t>(p - w.buf);
    return 0;
}
} // namespace

int db_writer_file(db_writer& w, const file_entry& e) {
    if (w.wide) return put_file<true>(w, e);
    if (!db_file_fits_classic(e)) return refuse(w);
    return put_file<false>(w, e);
}

namespace {
// Many records in one form, the loop inside: no call for each record.
template <bool wide> int put_files(db_writer& w, const file_entry* files, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!wide && !db_file_fits_classic(files[i])) return refuse(w);
        if (put_file<wide>(w, files[i]) != 0) return 1;
    }
    return 0;
}
} // namespace

int db_writer_files(db_writer& w, const file_entry* files, uint32_t n) {
    if (w.failed) return 1;
    return w.wide ? put_files<true>(w, files, n) : put_files<false>(w, files, n);
}

void db_reader_init(db_reader& r, FILE* f, uint8_t* buf, size_t size) {
    r = db_reader{f, buf, size, 0, 0, 0};
}

namespace {
bool refill(db_reader& r) {
    r.before += r.len;
    r.pos = 0;
    r.len = std::fread(r.buf, 1, r.size, r.f);
    return r.len > 0;
}
} // namespace

int db_reader_getc_slow(db_reader& r) {
    if (r.pos == r.len && !refill(r)) return EOF;
    return r.buf[r.pos++];
}

size_t db_reader_read_slow(db_reader& r, void* out, size_t n) {
    auto* dst = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < n) {
        if (r.pos == r.len && !refill(r)) break;
        size_t k = std::min(n - done, r.len - r.pos);
        std::memcpy(dst + done, r.buf + r.pos, k);
        r.pos += k;
        done += k;
    }
    return done;
}

int db_reader_word(db_reader& r, uint16_t* value) {
    uint8_t b[2];
    if (db_reader_read(r, b, 2) != 2) return 1;
    *value = db_get16(b);
    return 0;
}

int db_reader_dword(db_reader& r, uint32_t* value) {
    uint8_t b[4];
    if (db_reader_read(r, b, 4) != 4) return 1;
    *value = db_get32(b);
    return 0;
}

int db_reader_counts(db_reader& r, bool wide, uint32_t* nv, uint32_t* ns, uint32_t* nf) {
    if (wide) {
        for (int i = 0; i < 3; ++i) {
            uint16_t guard = 0;
            if (db_reader_word(r, &guard) != 0 || guard != DB_WIDE_GUARD) return 1;
        }
    }
    if (db_reader_index(r, wide, nv) || db_reader_index(r, wide, ns) ||
        db_reader_index(r, wide, nf))
        return 1;
    return 0;
}

int db_reader_disk_name(db_reader& r, char name[12]) {
    int n = 0;
    while (n < static_cast<int>(DISK_NAME_LEN)) {
        int c = db_reader_getc(r);
        if (c == EOF) break;
        name[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    name[n] = 0;
    return n == 0 ? -1 : n;
}

namespace {
// The index of the first line feed or NUL among p[0..n), n when there is none. Eight
// bytes are tested at once (a zero byte in x, or in x ^ LFs, sets a high bit, and the
// lowest bit set is exact: only bytes above a zero one can be flagged falsely), the
// last few one by one.
size_t find_lf_or_nul(const uint8_t* p, size_t n) {
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t highs = 0x8080808080808080u;
    constexpr uint64_t lfs = ones * '\n';
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen at once where the machine has the vector compares.
    const __m128i lf16 = _mm_set1_epi8('\n'), zero16 = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf16), _mm_cmpeq_epi8(v, zero16)));
        if (hits != 0)
            return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        if constexpr (std::endian::native != std::endian::little) break;
        uint64_t y = x ^ lfs;
        uint64_t hits = (((x - ones) & ~x) | ((y - ones) & ~y)) & highs;
        if (hits != 0) return i + static_cast<size_t>(std::countr_zero(hits)) / 8;
    }
    for (; i < n; ++i)
        if (p[i] == '\n' || p[i] == 0) return i;
    return n;
}
} // namespace

// A line ends at a line feed among its first n bytes; without one, n bytes are taken
// and the last of them dropped.
int db_reader_line_ref(db_reader& r, char* buf, int n, const char** text, size_t* text_len) {
    const size_t limit = static_cast<size_t>(n);
    const uint8_t* start = r.buf + r.pos;
    const size_t avail = r.len - r.pos;
    const size_t window = std::min(avail, limit);
    size_t end = find_lf_or_nul(start, window); // the line feed, or window
    size_t nul = window;
    if (end < window && start[end] == 0) {
        nul = end;
        const void* lf = std::memchr(start + end, '\n', window - end);
        end = lf != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - start) : window;
    }
    if (end < window || avail >= limit) {
        size_t len = end < window ? end : limit - 1;
        r.pos += len + 1;
        *text = reinterpret_cast<const char*>(start);
        if (text_len != nullptr) *text_len = std::min(nul, len);
        return static_cast<int>(len);
    }
    // The line goes on past the buffered bytes: gathered in buf across refills.
    *text = buf;
    size_t i = 0;
    for (;;) {
        if (r.pos == r.len && !refill(r)) {
            buf[i] = 0;
            return -1;
        }
        const uint8_t* p = r.buf + r.pos;
        size_t k = std::min(limit - i, r.len - r.pos);
        const void* lf = std::memchr(p, '\n', k);
        if (lf != nullptr) k = static_cast<size_t>(static_cast<const uint8_t*>(lf) - p);
        std::memcpy(buf + i, p, k);
        i += k;
        r.pos += k;
        if (lf != nullptr || i == limit) {
            if (lf != nullptr)
                ++r.pos;
            else
                i = limit - 1; // the n-th character is dropped
            buf[i] = 0;
            if (text_len != nullptr) *text_len = strnlen(buf, i);
            return static_cast<int>(i);
        }
    }
}

int db_reader_line(db_reader& r, char* buf, int n) {
    const char* text = nullptr;
    int len = db_reader_line_ref(r, buf, n, &text);
    if (len >= 0 && text != buf) {
        std::memcpy(buf, text, static_cast<size_t>(len));
        buf[len] = 0;
    }
    return len;
}

bool db_same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

bool db_is_device(const char* name) {
    return dos_is_device(name) == 1;
}

bool db_with_extension(const char* name, const char* ext, char* out, size_t size) {
    const char* base = name;
    for (const char* p = name; *p != 0; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    const char* dot = std::strrchr(base, '.');
    size_t keep = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (keep + std::strlen(ext) + 1 > size) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, name, keep);
    std::strcpy(out + keep, ext);
    return true;
}

int db_true_name(const char* name, char* out, size_t size) {
    return dos_true_name(name, out, size) == 0 ? 0 : 1;
}

namespace {
constexpr int TEMP_NAMES = 101; // NAME.$$$, then NAME.$00 to NAME.$99

// The i-th temporary name of the final name; false when it does not fit or would be
// the final name itself.
bool temp_name(const char* name, int i, char* out, size_t size) {
    char ext[] = ".$$$";
    if (i > 0) {
        ext[2] = static_cast<char>('0' + (i - 1) / 10 % 10);
        ext[3] = static_cast<char>('0' + (i - 1) % 10);
    }
    return db_with_extension(name, ext, out, size) && !db_same_name(out, name);
}

// What killed runs left under the temporary names from `from` on goes, so that they
// never pile up. One search of the directory finds them: asking for each of the hundred
// names in turn cost every save some three hundred calls of the system. The names are
// gathered before any goes, so that the search never runs over a changing directory.
void remove_stale_temps(const char* name, int from) {
    char spec[DB_NAME_SIZE];
    if (!db_with_extension(name, ".$??", spec, sizeof spec)) return;
    size_t dir_len = 0;
    for (size_t k = 0; spec[k] != 0; ++k)
        if (spec[k] == '\\' || spec[k] == '/' || spec[k] == ':') dir_len = k + 1;
    std::vector<std::array<char, DB_NAME_SIZE>> stale;
    dos_dta dta;
    for (int rc = dos_findfirst(spec, ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM, &dta); rc == 0;
         rc = dos_findnext(&dta)) {
        if ((dta.attrib & ATTR_DIRECTORY) != 0) continue;
        std::array<char, DB_NAME_SIZE> found{};
        if (dir_len + std::strlen(dta.name) >= found.size()) continue;
        std::memcpy(found.data(), spec, dir_len);
        std::strcpy(found.data() + dir_len, dta.name);
        char temp[DB_NAME_SIZE];
        for (int i = from; i < TEMP_NAMES; ++i) {
            if (temp_name(name, i, temp, sizeof temp) && db_same_name(temp, found.data())) {
                stale.push_back(found);
                break;
            }
        }
    }
    for (const auto& s : stale)
        dos_remove_stale_temp(s.data());
}
} // namespace

int db_new_file_open(db_new_file& nf, const char* name, const char* like) {
    nf = db_new_file{};
    if (db_is_device(name)) {
        std::snprintf(nf.name, sizeof nf.name, "%s", name);
        std::snprintf(nf.temp, sizeof nf.temp, "%s", name);
        nf.direct = true;
        nf.f = dos_fopen(name, "wb");
        nf.error = errno;
        return nf.f != nullptr ? 0 : 1;
    }
    if (db_true_name(name, nf.name, sizeof nf.name) != 0) {
        nf.error = errno;
        std::snprintf(nf.temp, sizeof nf.temp, "%s", name);
        return 1;
    }
    std::snprintf(nf.like, sizeof nf.like, "%s", like != nullptr ? like : nf.name);
    // The first temporary name that is free, or that a killed run left; an existing
    // file of such a name that is not provably one of those is the user's and stays.
    int err = ENAMETOOLONG; // when no temporary name fits
    int i = 0;
    while (i < TEMP_NAMES) {
        if (!temp_name(nf.name, i++, nf.temp, sizeof nf.temp)) continue;
        nf.f = dos_create_temp(nf.temp);
        err = errno;
        if (nf.f == nullptr && err == EEXIST && dos_remove_stale_temp(nf.temp) == 0) {
            nf.f = dos_create_temp(nf.temp);
            err = errno;
        }
        if (nf.f != nullptr || err != EEXIST) break;
    }
    if (nf.f == nullptr) {
        nf.error = err;
        nf.names_taken = err == EEXIST;
        // Every name taken, or none fits: the first one is named.
        if ((nf.names_taken || err == ENAMETOOLONG) &&
            !temp_name(nf.name, 0, nf.temp, sizeof nf.temp))
            std::snprintf(nf.temp, sizeof nf.temp, "%s", nf.name);
        return 1;
    }
    remove_stale_temps(nf.name, i);
    return 0;
}

const char* db_error_text(int err) {
    static char text[80];
    std::snprintf(text, sizeof text, "%s", std::strerror(err));
    if (text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

const char* db_new_file_reason(const db_new_file& nf) {
    return nf.names_taken ? "all temporary names are taken" : db_error_text(nf.error);
}

int db_new_file_close(db_new_file& nf) {
    // The mark of a temporary file comes off only now that it is complete.
    int result = !nf.direct && dos_set_file_like(nf.f, nf.like) != 0 ? 1 : 0;
    if (result == 0 && dos_commit(nf.f) != 0) result = 1;
    if (std::fclose(nf.f) != 0 && result == 0) result = 2;
    nf.f = nullptr;
    if (result != 0 && !nf.direct) {
        dos_unlink(nf.temp);
        nf.temp[0] = 0;
    }
    return result;
}

int db_new_file_place(db_new_file& nf, bool replace) {
    if (nf.direct) return 0;
    int err = replace ? dos_replace(nf.temp, nf.name) : dos_rename(nf.temp, nf.name);
    if (err != 0) {
        dos_unlink(nf.temp);
        nf.temp[0] = 0;
        return err;
    }
    nf.temp[0] = 0;
    dos_commit_dir(nf.name); // the file is complete under its name; this only hastens it
    return 0;
}

void db_new_file_abandon(db_new_file& nf) {
    if (nf.f != nullptr) std::fclose(nf.f);
    nf.f = nullptr;
    if (!nf.direct && nf.temp[0] != 0) dos_unlink(nf.temp);
    nf.temp[0] = 0;
}

bool db_subdir_in_order(db_order& o, uint32_t index, uint32_t disk) {
    if (index == 0) return true; // Root belongs to no disk
    if (disk < o.subdir_disk) return false;
    o.subdir_disk = disk;
    return true;
}
