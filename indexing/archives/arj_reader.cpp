// ARJ archives: a chain of headers, each behind the id 60h EAh with its size and CRC-32,
// the main (archive) header first, then one header per file with its data after it,
// ended by a header of size 0. Every header is read with its CRC, its size and the
// first extended header's size in one read; the data is passed over by its compressed
// size. Each volume of a multi-volume set is read as it is: its own members, a file
// continued from the volume before (or into the next) with the size of its part here,
// as ARJ itself lists it.
#include <cstring>
#include <vector>

#include "indexing/archives/archive.h"
#include "platform/drives/drives.h"

namespace {

constexpr uint8_t ID0 = 0x60, ID1 = 0xEA;
constexpr size_t MAX_BASIC = 2600;                    // ARJ never writes a longer basic header
constexpr size_t FIXED = 30;                          // first_hdr_size up to the host data
constexpr size_t HEADER_READ = 4 + MAX_BASIC + 4 + 2; // id, size, header, CRC, ext size
constexpr uint64_t SFX_REACH = 65536;                 // a self-extractor's own code is shorter

enum : uint8_t {
    HOST_UNIX = 2,
    HOST_NEXT = 8,
    TYPE_BINARY = 0,
    TYPE_TEXT = 1,
    TYPE_MAIN = 2,
};

// Whether p (n bytes available) starts a main header whose size and CRC hold up: the
// cheap tests first, as a program may hold many a 60h EAh.
bool sound_main_header(const uint8_t* p, size_t n) {
    if (n < 4 + FIXED || p[0] != ID0 || p[1] != ID1) return false;
    const size_t size = archive_le16(p + 2);
    if (size < FIXED || size > MAX_BASIC || n < 4 + size + 4) return false;
    if (p[4] < FIXED || p[4] > size || p[4 + 6] != TYPE_MAIN) return false;
    return archive_crc32(p + 4, size) == archive_le32(p + 4 + size);
}

// The start of a self-extractor's archive: the first sound main header in its first
// 64 KB, or a.size when there is none.
uint64_t find_sfx_archive(const archive_file& a) {
    const uint64_t reach = a.size < SFX_REACH ? a.size : SFX_REACH;
    std::vector<uint8_t> buf(static_cast<size_t>(reach) + HEADER_READ);
    const size_t got = archive_read_at(a, 0, buf.data(), buf.size());
    for (size_t i = 0; i < reach && i < got; ++i)
        if (buf[i] == ID0 && sound_main_header(buf.data() + i, got - i)) return i;
    return a.size;
}

void damaged(archive_listing& out, const char* why) {
    out.status = ARCHIVE_DAMAGED;
    out.why = why;
}

// Passes over the extended headers that follow a basic header (each a size, its data
// and a CRC-32, until a size of 0); first is the size already read. The position after
// them, or 0 on damage (why set).
uint64_t skip_extended(const archive_file& a, uint64_t pos, size_t first, archive_listing& out) {
    std::vector<uint8_t> ext;
    size_t size = first;
    while (size != 0) {
        if (size > a.size || pos + size + 4 + 2 > a.size) {
            damaged(out, "extended header cut short");
            return 0;
        }
        ext.resize(size + 4 + 2);
        if (archive_read_at(a, pos, ext.data(), ext.size()) != ext.size()) {
            damaged(out, "extended header cut short");
            return 0;
        }
        if (archive_crc32(ext.data(), size) != archive_le32(ext.data() + size)) {
            damaged(out, "extended header CRC error");
            return 0;
        }
        pos += size + 4 + 2;
        size = archive_le16(ext.data() + size + 4);
    }
    return pos;
}

} // namespace

void read_arj_listing(const archive_file& a, size_t max_members, bool sfx, archive_listing& out) {
    out.kind = "ARJ";
    uint64_t pos = 0;
    if (sfx) {
        pos = find_sfx_archive(a);
        if (pos >= a.size) {
            out.status = ARCHIVE_NOT_FOUND;
            return;
        }
    } else {
        uint8_t id[2] = {};
        if (archive_read_at(a, 0, id, 2) != 2 || id[0] != ID0 || id[1] != ID1) {
            out.status = ARCHIVE_NOT_FOUND;
            return;
        }
    }

    uint8_t h[HEADER_READ];
    for (bool main = true;; main = false) {
        const size_t got = archive_read_at(a, pos, h, sizeof h);
        if (got < 4) return damaged(out, got == 0 ? "no end of archive" : "header cut short");
        if (h[0] != ID0 || h[1] != ID1) return damaged(out, "no header where one should be");
        const size_t basic = archive_le16(h + 2);
        if (basic == 0) {
            if (main) damaged(out, "no main header");
            return; // the end of the archive
        }
        if (basic > MAX_BASIC) return damaged(out, "header size over 2600");
        if (got < 4 + basic + 4 + 2) return damaged(out, "header cut short");
        if (archive_crc32(h + 4, basic) != archive_le32(h + 4 + basic))
            return damaged(out, "header CRC error");
        const uint8_t* b = h + 4;
        const size_t first_size = b[0];
        if (first_size < FIXED || first_size > basic) return damaged(out, "bad header");
        const uint8_t* name = b + first_size;
        const void* name_end = std::memchr(name, 0, basic - first_size);
        if (name_end == nullptr) return damaged(out, "bad header");
        const uint8_t type = b[6];
        if (main && type != TYPE_MAIN) return damaged(out, "no main header");

        pos += 4 + basic + 4 + 2;
        pos = skip_extended(a, pos, archive_le16(h + 4 + basic + 4), out);
        if (pos == 0) return;
        if (main) continue;

        const uint32_t packed = archive_le32(b + 12);
        // Directories, volume labels, chapter and comment headers are not files.
        if (type == TYPE_BINARY || type == TYPE_TEXT) {
            archive_member m;
            m.name = archive_name_part(
                reinterpret_cast<const char*>(name),
                static_cast<size_t>(static_cast<const uint8_t*>(name_end) - name));
            if (!m.name.empty()) {
                const uint8_t host = b[3];
                const uint32_t stamp = archive_le32(b + 8);
                if (host == HOST_UNIX || host == HOST_NEXT)
                    dos_pack_time(stamp, &m.date, &m.time);
                else {
                    m.time = static_cast<uint16_t>(stamp);
                    m.date = static_cast<uint16_t>(stamp >> 16);
                }
                m.size = archive_le32(b + 16);
                if (host == 0) m.attr = b[26];
                out.members.push_back(std::move(m));
                if (out.members.size() >= max_members) return;
            }
        }
        // A member whose data runs past the end stays: its header was sound.
        if (packed > a.size - pos) return damaged(out, "member data past the end of the file");
        pos += packed;
    }
}
