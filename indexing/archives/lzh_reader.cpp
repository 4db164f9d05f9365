// LZH archives (LHA, LHarc and their kin): a chain of headers, each followed by its
// member's compressed data, ended by a header size byte of 0. Headers of level 0 and 1
// carry a byte checksum and the DOS local time; level 2 carries its length in a word,
// the Unix time and a CRC of the whole header in its common extended header. Level 3
// (word-sized extended headers, rare outside OS/2 and a few Unix tools) is not read:
// such a header ends the listing as damage.
#include <cstring>
#include <vector>

#include "indexing/archives/archive.h"
#include "platform/drives/drives.h"

namespace {

constexpr size_t LEVEL01_MIN = 24; // up to the data CRC with an empty name
constexpr size_t LEVEL2_BASE = 26; // up to the first extended header's size
constexpr size_t LEVEL2_MAX = 0xFFFF;
constexpr uint64_t SFX_REACH = 0x10000; // where a self-extractor's archive may begin
// A level 1 header's extended headers lie in its compressed size, which the file
// bounds; their number is held as well so that a chain of tiny headers stays cheap.
constexpr int MAX_EXTENDED = 256;

enum lzh_result : uint8_t { LZH_MEMBER, LZH_SKIP, LZH_END, LZH_BAD };

struct lzh_header {
    archive_member m;
    uint64_t next = 0; // the offset of the header after this one's data
    const char* why = nullptr;
};

bool is_method(const uint8_t* p) {
    if (p[0] != '-' || p[4] != '-') return false;
    for (int i = 1; i < 4; ++i)
        if (!((p[i] >= 'a' && p[i] <= 'z') || (p[i] >= '0' && p[i] <= '9'))) return false;
    return true;
}

// The part after the last separator ('/', '\\', or FFh as LHA writes between folders),
// up to a NUL.
void set_name(std::string& name, const uint8_t* p, size_t len) {
    const void* nul = std::memchr(p, 0, len);
    if (nul != nullptr) len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - p);
    size_t start = 0;
    for (size_t i = 0; i < len; ++i)
        if (p[i] == '/' || p[i] == '\\' || p[i] == 0xFF) start = i + 1;
    name.assign(reinterpret_cast<const char*>(p + start), len - start);
}

lzh_result bad(lzh_header& h, const char* why) {
    h.why = why;
    return LZH_BAD;
}

// Where the next header begins, after size bytes of data from start. Data running past
// the end of the file still leaves its member known from a sound header, and ends the
// archive there.
lzh_result data_ends(const archive_file& a, uint64_t start, uint64_t size, lzh_header& h) {
    if (start > a.size || size > a.size - start) h.why = "compressed size past the end of the file";
    h.next = start + size;
    return LZH_MEMBER;
}

// The extended headers of a level 1 header, from off, read one by one: they are counted
// in the compressed size, which room bounds.
lzh_result level1_extended(const archive_file& a, uint64_t off, uint16_t size, uint64_t room,
                           uint8_t os, uint8_t* buf, lzh_header& h, uint64_t* used) {
    *used = 0;
    for (int count = 0; size != 0; ++count) {
        if (size < 3) return bad(h, "an extended header too short to end");
        if (count == MAX_EXTENDED) return bad(h, "too many extended headers");
        if (size > room - *used) return bad(h, "extended headers past the member");
        if (archive_read_at(a, off, buf, size) != size) return bad(h, "extended header cut short");
        if (buf[0] == 0x01) set_name(h.m.name, buf + 1, size - 3u);
        if (buf[0] == 0x40 && size >= 5 && os == 'M') h.m.attr = buf[1];
        off += size;
        *used += size;
        size = archive_le16(buf + size - 2);
    }
    return LZH_MEMBER;
}

lzh_result read_level01(const archive_file& a, uint64_t pos, uint8_t* buf, lzh_header& h) {
    const size_t total = buf[0] + 2u;
    if (archive_read_at(a, pos, buf, total) != total) return bad(h, "header cut short");
    uint8_t sum = 0;
    for (size_t i = 2; i < total; ++i)
        sum = static_cast<uint8_t>(sum + buf[i]);
    if (sum != buf[1]) return bad(h, "header checksum wrong");
    const int level = buf[20];
    const size_t name_len = buf[21];
    if (total < LEVEL01_MIN + name_len + (level == 1 ? 3 : 0)) return bad(h, "bad header size");

    const uint32_t packed = archive_le32(buf + 7);
    h.m.size = archive_le32(buf + 11);
    h.m.time = archive_le16(buf + 15);
    h.m.date = archive_le16(buf + 17);
    set_name(h.m.name, buf + 22, name_len);
    const bool directory = std::memcmp(buf + 2, "-lhd-", 5) == 0;
    if (level == 0) {
        // An extension after the data CRC names the system that wrote it; without one
        // the archive is DOS's.
        const uint8_t os = total > LEVEL01_MIN + name_len ? buf[LEVEL01_MIN + name_len] : 'M';
        h.m.attr = os == 'M' ? buf[19] : 0x20;
        lzh_result r = data_ends(a, pos + total, packed, h);
        return r == LZH_MEMBER && directory ? LZH_SKIP : r;
    }
    h.m.attr = 0x20;
    const uint8_t os = buf[LEVEL01_MIN + name_len];
    uint64_t used = 0;
    lzh_result r =
        level1_extended(a, pos + total, archive_le16(buf + total - 2), packed, os, buf, h, &used);
    if (r != LZH_MEMBER) return r;
    r = data_ends(a, pos + total + used, packed - used, h);
    return r == LZH_MEMBER && directory ? LZH_SKIP : r;
}

lzh_result read_level2(const archive_file& a, uint64_t pos, uint8_t* buf, lzh_header& h) {
    const size_t total = archive_le16(buf);
    if (total < LEVEL2_BASE) return bad(h, "bad header size");
    if (archive_read_at(a, pos, buf, total) != total) return bad(h, "header cut short");
    const uint32_t packed = archive_le32(buf + 7);
    h.m.size = archive_le32(buf + 11);
    dos_pack_time(archive_le32(buf + 15), &h.m.date, &h.m.time);
    h.m.attr = 0x20;
    const uint8_t os = buf[23];

    size_t crc_at = 0; // where the common header keeps the header CRC, if it does
    size_t off = LEVEL2_BASE;
    // Each extended header takes at least 3 bytes, so the chain ends within the header.
    for (size_t size = archive_le16(buf + 24); size != 0;) {
        if (size < 3) return bad(h, "an extended header too short to end");
        if (size > total - off) return bad(h, "extended header past its header");
        const uint8_t type = buf[off];
        if (type == 0x00 && size >= 5) crc_at = off + 1;
        if (type == 0x01) set_name(h.m.name, buf + off + 1, size - 3);
        if (type == 0x40 && size >= 5 && os == 'M') h.m.attr = buf[off + 1];
        off += size;
        size = archive_le16(buf + off - 2);
    }
    if (crc_at != 0) {
        const uint16_t stored = archive_le16(buf + crc_at);
        buf[crc_at] = buf[crc_at + 1] = 0;
        if (archive_crc16(buf, total) != stored) return bad(h, "header CRC wrong");
    }
    lzh_result r = data_ends(a, pos + total, packed, h);
    return r == LZH_MEMBER && std::memcmp(buf + 2, "-lhd-", 5) == 0 ? LZH_SKIP : r;
}

// The header at pos. buf holds at least LEVEL2_MAX bytes.
lzh_result read_header(const archive_file& a, uint64_t pos, uint8_t* buf, lzh_header& h) {
    h.m = archive_member{};
    h.why = nullptr;
    const size_t got = archive_read_at(a, pos, buf, LEVEL2_BASE);
    if (got == 0) return bad(h, "no end mark");
    if (buf[0] == 0) return LZH_END;
    if (got < 22) return bad(h, "header cut short");
    if (!is_method(buf + 2)) return bad(h, "no header where one should be");
    switch (buf[20]) {
    case 0:
    case 1:
        return read_level01(a, pos, buf, h);
    case 2:
        return read_level2(a, pos, buf, h);
    default:
        return bad(h, "a header of an unknown level");
    }
}

// Where the archive behind a program begins: the first place in its first 64 KB that
// holds a sound header whose data lies within the file. SFX_REACH when there is none.
uint64_t sfx_start(const archive_file& a, uint8_t* buf) {
    std::vector<uint8_t> head(SFX_REACH + 22);
    const size_t got = archive_read_at(a, 0, head.data(), head.size());
    lzh_header h;
    for (size_t at = 0; at + 22 <= got && at < SFX_REACH; ++at) {
        const uint8_t* p = head.data() + at;
        if (p[2] != '-' || p[3] != 'l' || p[6] != '-' || p[20] > 2 || !is_method(p + 2)) continue;
        const lzh_result r = read_header(a, at, buf, h);
        if ((r == LZH_MEMBER || r == LZH_SKIP) && h.why == nullptr) return at;
    }
    return SFX_REACH;
}

} // namespace

void read_lzh_listing(const archive_file& a, size_t max_members, bool sfx, archive_listing& out) {
    out.kind = "LZH";
    std::vector<uint8_t> buf(LEVEL2_MAX + 1);
    uint64_t pos = 0;
    if (sfx) {
        pos = sfx_start(a, buf.data());
        if (pos == SFX_REACH) {
            out.status = ARCHIVE_NOT_FOUND;
            return;
        }
    } else {
        // A file that does not begin with a header (or the end mark alone) is no archive.
        uint8_t head[7] = {};
        const size_t got = archive_read_at(a, 0, head, sizeof head);
        if (!(got == 1 && head[0] == 0) && (got < 7 || !is_method(head + 2))) {
            out.status = ARCHIVE_NOT_FOUND;
            return;
        }
    }
    lzh_header h;
    while (out.members.size() < max_members) {
        switch (read_header(a, pos, buf.data(), h)) {
        case LZH_END:
            return;
        case LZH_BAD:
            out.status = ARCHIVE_DAMAGED;
            out.why = h.why;
            return;
        case LZH_MEMBER:
            if (!h.m.name.empty()) out.members.push_back(std::move(h.m));
            break;
        case LZH_SKIP:
            break;
        }
        if (h.why != nullptr) {
            out.status = ARCHIVE_DAMAGED;
            out.why = h.why;
            return;
        }
        pos = h.next;
    }
}
