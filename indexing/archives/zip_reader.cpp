// ZIP archives, from the central directory that the end record at the file's end points
// to; ZIP64 records where the classic fields overflow. A directory that cannot be had
// falls back to walking the local headers from the start. Behind a program (SFX) only a
// sound end record counts, and the offsets are taken relative to where the directory
// really lies, so a program with an archive appended (offsets never adjusted) reads too.
#include <algorithm>
#include <cstring>
#include <vector>

#include "indexing/archives/archive.h"

namespace {

constexpr uint32_t SIG_LOCAL = 0x04034B50;   // PK\3\4
constexpr uint32_t SIG_CENTRAL = 0x02014B50; // PK\1\2
constexpr uint32_t SIG_END = 0x06054B50;     // PK\5\6
constexpr uint32_t SIG_END64 = 0x06064B50;   // PK\6\6
constexpr uint32_t SIG_LOCATOR = 0x07064B50; // PK\6\7
constexpr uint32_t SIG_SPLIT = 0x08074B50;   // PK\7\8: a split archive's first bytes
constexpr uint32_t SIG_SPLIT1 = 0x30304B50;  // PK00: the same, as older writers had it

constexpr size_t LOCAL_SIZE = 30;
constexpr size_t CENTRAL_SIZE = 46;
constexpr size_t END_SIZE = 22;
constexpr size_t END64_SIZE = 56;
constexpr size_t LOCATOR_SIZE = 20;
constexpr size_t TAIL = 1024;                    // holds the end record of most archives
constexpr size_t END_WINDOW = END_SIZE + 0xFFFF; // the end record and the longest comment
constexpr size_t CHUNK = 256 * 1024;             // more than one central header can take
constexpr uint32_t FLAG_DESCRIPTOR = 1 << 3;     // sizes follow the data
constexpr uint32_t FLAG_UTF8 = 1 << 11;

// Where the archive's directory is, as its end records say.
struct end_info {
    uint64_t pos = 0;     // the classic end record
    uint64_t dir_end = 0; // what follows the directory: the ZIP64 end record, else pos
    uint32_t this_disk = 0, dir_disk = 0;
    uint64_t count = 0;
    uint64_t dir_size = 0, dir_offset = 0;
};

// The last end record in buf (the file's bytes from base on): the last one whose comment
// reaches exactly to the file's end in *exact, else the last whose comment fits in *fits.
void scan_for_end(const uint8_t* buf, size_t n, uint64_t base, uint64_t size, int64_t* exact,
                  int64_t* fits) {
    *exact = *fits = -1;
    for (size_t i = n >= END_SIZE ? n - END_SIZE + 1 : 0; i-- > 0;) {
        if (archive_le32(buf + i) != SIG_END) continue;
        const uint64_t p = base + i;
        const uint64_t end = p + END_SIZE + archive_le16(buf + i + 20);
        if (end == size && *exact < 0) *exact = static_cast<int64_t>(p);
        if (end <= size && *fits < 0) *fits = static_cast<int64_t>(p);
        if (*exact >= 0) return;
    }
}

// Finds the end record, reading the tail first and the whole window only when the tail
// has no record whose comment ends with the file. Its 22 bytes in rec.
bool find_end(const archive_file& a, uint64_t* pos, uint8_t rec[END_SIZE]) {
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(a.size, TAIL)));
    uint64_t base = a.size - buf.size();
    size_t got = archive_read_at(a, base, buf.data(), buf.size());
    int64_t exact = -1, fits = -1;
    scan_for_end(buf.data(), got, base, a.size, &exact, &fits);
    if (exact < 0 && a.size > TAIL) {
        buf.resize(static_cast<size_t>(std::min<uint64_t>(a.size, END_WINDOW)));
        base = a.size - buf.size();
        got = archive_read_at(a, base, buf.data(), buf.size());
        scan_for_end(buf.data(), got, base, a.size, &exact, &fits);
    }
    const int64_t found = exact >= 0 ? exact : fits;
    if (found < 0) return false;
    *pos = static_cast<uint64_t>(found);
    std::memcpy(rec, buf.data() + (*pos - base), END_SIZE);
    return true;
}

// The ZIP64 end record in place of the classic fields that overflowed, found through
// its locator just before the end record; a program in front moves it, so it is also
// looked for right before the locator.
void read_end64(const archive_file& a, end_info& e) {
    uint8_t loc[LOCATOR_SIZE];
    if (e.pos < LOCATOR_SIZE + END64_SIZE) return;
    const uint64_t loc_pos = e.pos - LOCATOR_SIZE;
    if (archive_read_at(a, loc_pos, loc, sizeof loc) != sizeof loc ||
        archive_le32(loc) != SIG_LOCATOR)
        return;
    uint8_t rec[END64_SIZE];
    uint64_t at = archive_le64(loc + 8);
    if (at > loc_pos - END64_SIZE || archive_read_at(a, at, rec, sizeof rec) != sizeof rec ||
        archive_le32(rec) != SIG_END64) {
        at = loc_pos - END64_SIZE;
        if (archive_read_at(a, at, rec, sizeof rec) != sizeof rec || archive_le32(rec) != SIG_END64)
            return;
    }
    e.dir_end = at;
    if (e.this_disk == 0xFFFF) e.this_disk = archive_le32(rec + 16);
    if (e.dir_disk == 0xFFFF) e.dir_disk = archive_le32(rec + 20);
    if (e.count == 0xFFFF) e.count = archive_le64(rec + 32);
    if (e.dir_size == 0xFFFFFFFF) e.dir_size = archive_le64(rec + 40);
    if (e.dir_offset == 0xFFFFFFFF) e.dir_offset = archive_le64(rec + 48);
}

// The ZIP64 extra field (0001h) holds, in this order, the 64-bit value of each of these
// whose classic field says FFFFFFFFh.
void zip64_extra(const uint8_t* x, size_t len, uint64_t* usize, uint64_t* csize) {
    while (len >= 4) {
        const uint16_t id = archive_le16(x);
        const size_t n = archive_le16(x + 2);
        if (n > len - 4) return;
        if (id == 0x0001) {
            const uint8_t* p = x + 4;
            size_t left = n;
            for (uint64_t* v : {usize, csize}) {
                if (v == nullptr || *v != 0xFFFFFFFF) continue;
                if (left < 8) return;
                *v = archive_le64(p);
                p += 8;
                left -= 8;
            }
            return;
        }
        x += 4 + n;
        len -= 4 + n;
    }
}

// Adds the member unless it is a directory or has no name; false once the listing is full.
bool add_member(const uint8_t* name, size_t len, uint16_t flags, uint64_t size, uint16_t date,
                uint16_t time, uint8_t attr, size_t max_members, archive_listing& out) {
    if (len > 0 && (name[len - 1] == '/' || name[len - 1] == '\\')) return true;
    archive_member m;
    m.name = archive_name_part(reinterpret_cast<const char*>(name), len);
    if (m.name.empty()) return true;
    m.utf8 = (flags & FLAG_UTF8) != 0;
    m.size = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFF));
    m.date = date;
    m.time = time;
    m.attr = attr;
    out.members.push_back(std::move(m));
    return out.members.size() < max_members;
}

// The first local or central header signature at from or after it, else the file's end;
// buf is room to read into.
uint64_t next_signature(const archive_file& a, uint64_t from, std::vector<uint8_t>& buf) {
    while (from + 4 <= a.size) {
        const size_t got = archive_read_at(a, from, buf.data(), buf.size());
        if (got < 4) break;
        for (size_t i = 0; i + 4 <= got; ++i) {
            const uint32_t sig = archive_le32(buf.data() + i);
            if (sig == SIG_LOCAL || sig == SIG_CENTRAL || sig == SIG_END) return from + i;
        }
        from += got - 3; // a signature may straddle the chunks
    }
    return a.size;
}

// The members as the local headers from the start of the file give them, up to the
// directory or to the first thing that is not a local header.
void walk_local_headers(const archive_file& a, size_t max_members, archive_listing& out) {
    uint8_t h[LOCAL_SIZE];
    uint64_t pos = 0;
    if (archive_read_at(a, 0, h, 4) == 4 &&
        (archive_le32(h) == SIG_SPLIT || archive_le32(h) == SIG_SPLIT1))
        pos = 4;
    std::vector<uint8_t> var(2 * 0xFFFF);
    while (pos < a.size) {
        if (archive_read_at(a, pos, h, sizeof h) != sizeof h || archive_le32(h) != SIG_LOCAL)
            return;
        const uint16_t flags = archive_le16(h + 6);
        uint64_t csize = archive_le32(h + 18), usize = archive_le32(h + 22);
        const size_t name_len = archive_le16(h + 26), extra_len = archive_le16(h + 28);
        const size_t var_len = name_len + extra_len;
        if (archive_read_at(a, pos + LOCAL_SIZE, var.data(), var_len) != var_len) return;
        zip64_extra(var.data() + name_len, extra_len, &usize, &csize);
        if (!add_member(var.data(), name_len, flags, usize, archive_le16(h + 12),
                        archive_le16(h + 10), 0x20, max_members, out))
            return;

        const uint64_t data = pos + LOCAL_SIZE + var_len;
        if (flags & FLAG_DESCRIPTOR && csize == 0 && usize == 0)
            pos = next_signature(a, data, var); // the length is only known after the data
        else if (csize > a.size - std::min(data, a.size))
            return; // data past the end of the file
        else if (flags & FLAG_DESCRIPTOR)
            pos = next_signature(a, data + csize, var); // over the descriptor, of whichever size
        else
            pos = data + csize;
    }
}

// The bytes of the central directory, read in large pieces.
struct dir_bytes {
    const archive_file& a;
    uint64_t start, end;
    std::vector<uint8_t> buf;
    uint64_t buf_at = 0;
    size_t buf_len = 0;

    // n bytes at off, all within the directory; nullptr where they are not to be had.
    const uint8_t* at(uint64_t off, size_t n) {
        if (off < start || off > end || n > end - off) return nullptr;
        if (off >= buf_at && off - buf_at + n <= buf_len) return buf.data() + (off - buf_at);
        const size_t want = static_cast<size_t>(std::min<uint64_t>(end - off, std::max(n, CHUNK)));
        buf.resize(want);
        buf_at = off;
        buf_len = archive_read_at(a, off, buf.data(), want);
        return buf_len >= n ? buf.data() : nullptr;
    }
};

// Reads the central directory at start; the reason it ended early, else nullptr.
const char* read_directory(const archive_file& a, const end_info& e, uint64_t start,
                           size_t max_members, archive_listing& out) {
    dir_bytes d{a, start, start + e.dir_size, {}, 0, 0};
    // A count claims what the directory's bytes cannot hold only in a damaged archive:
    // room is reserved for the headers that fit, not for the claim.
    const uint64_t fit = e.dir_size / CENTRAL_SIZE;
    out.members.reserve(
        static_cast<size_t>(std::min<uint64_t>(std::min<uint64_t>(e.count, fit), max_members)));
    uint64_t pos = start;
    for (uint64_t i = 0; i < e.count; ++i) {
        const uint8_t* h = d.at(pos, CENTRAL_SIZE);
        if (h == nullptr) return "central directory cut short";
        if (archive_le32(h) != SIG_CENTRAL) return "a central header without its signature";
        const size_t name_len = archive_le16(h + 28), extra_len = archive_le16(h + 30);
        const size_t comment_len = archive_le16(h + 32);
        h = d.at(pos, CENTRAL_SIZE + name_len + extra_len);
        if (h == nullptr) return "central directory cut short";
        const uint16_t flags = archive_le16(h + 8);
        uint64_t usize = archive_le32(h + 24);
        zip64_extra(h + CENTRAL_SIZE + name_len, extra_len, &usize, nullptr);
        // DOS, OS/2 and Windows keep the DOS attributes in the low byte.
        const uint8_t host = h[5];
        const bool dos_host = host == 0 || host == 6 || host == 11 || host == 14;
        const uint8_t attr = dos_host ? h[38] : 0x20;
        const bool dir = dos_host && (attr & 0x10);
        if (!dir && !add_member(h + CENTRAL_SIZE, name_len, flags, usize, archive_le16(h + 14),
                                archive_le16(h + 12), attr, max_members, out))
            return nullptr;
        pos += CENTRAL_SIZE + name_len + extra_len + comment_len;
    }
    return nullptr;
}

bool holds_central(const archive_file& a, uint64_t pos) {
    uint8_t sig[4];
    return archive_read_at(a, pos, sig, 4) == 4 && archive_le32(sig) == SIG_CENTRAL;
}

// Where the central directory starts, in *start; false with the reason in *why when it
// is nowhere. A directory found away from where its offset says (a program or other
// bytes in front) is read from where it is; outside SFX mode that is damage, said in
// *why too.
bool place_directory(const archive_file& a, bool sfx, const end_info& e, uint64_t* start,
                     const char** why) {
    if (e.dir_size > e.dir_end) {
        *why = "central directory outside the file";
        return false;
    }
    if (e.count > e.dir_size / CENTRAL_SIZE) {
        *why = "more entries than the central directory holds";
        return false;
    }
    const uint64_t real = e.dir_end - e.dir_size;
    const bool stored_inside = e.dir_offset <= real;
    if (!sfx && stored_inside && (e.count == 0 || holds_central(a, e.dir_offset))) {
        *start = e.dir_offset;
        return true;
    }
    *why = stored_inside ? "no central directory where the end record says"
                         : "central directory outside the file";
    if (e.count > 0 && !holds_central(a, real)) return false;
    *start = real;
    if (sfx) *why = nullptr;
    return true;
}

} // namespace

void read_zip_listing(const archive_file& a, size_t max_members, bool sfx, archive_listing& out) {
    out.kind = "ZIP";
    out.status = ARCHIVE_OK;
    const char* why = "no end of central directory";
    end_info e;
    uint8_t rec[END_SIZE];
    const bool found_end = find_end(a, &e.pos, rec);
    if (found_end) {
        e.dir_end = e.pos;
        e.this_disk = archive_le16(rec + 4);
        e.dir_disk = archive_le16(rec + 6);
        e.count = archive_le16(rec + 10);
        e.dir_size = archive_le32(rec + 12);
        e.dir_offset = archive_le32(rec + 16);
        if (e.this_disk == 0xFFFF || e.dir_disk == 0xFFFF || e.count == 0xFFFF ||
            e.dir_size == 0xFFFFFFFF || e.dir_offset == 0xFFFFFFFF)
            read_end64(a, e);
        if (e.this_disk != e.dir_disk) {
            out.status = sfx ? ARCHIVE_NOT_FOUND : ARCHIVE_ELSEWHERE;
            return;
        }
        uint64_t start = 0;
        why = nullptr;
        if (place_directory(a, sfx, e, &start, &why)) {
            const char* cut = read_directory(a, e, start, max_members, out);
            if (cut == nullptr && why == nullptr) return;
            if (cut != nullptr) why = cut;
            // Behind a program, or with only the offset wrong, the directory is all
            // there is to go by.
            if (sfx || cut == nullptr) {
                out.status = ARCHIVE_DAMAGED;
                out.why = why;
                return;
            }
        }
    }
    // Behind a program only a sound directory counts: anything else is the program's.
    if (sfx) {
        out.members.clear();
        out.status = ARCHIVE_NOT_FOUND;
        return;
    }
    // Neither an end record nor a local header: not a ZIP archive at all.
    uint8_t sig[4];
    if (!found_end && (archive_read_at(a, 0, sig, 4) != 4 ||
                       (archive_le32(sig) != SIG_LOCAL && archive_le32(sig) != SIG_SPLIT &&
                        archive_le32(sig) != SIG_SPLIT1))) {
        out.status = ARCHIVE_NOT_FOUND;
        return;
    }
    archive_listing walked;
    walk_local_headers(a, max_members, walked);
    if (walked.members.size() >= out.members.size()) out.members = std::move(walked.members);
    out.status = ARCHIVE_DAMAGED;
    out.why = why;
}
