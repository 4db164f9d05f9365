// ZOO archives: a header naming the first directory entry, then a chain of entries, each
// giving the offset of the next. Only the entries are read. Deleted entries stay in the
// chain and are passed over; the chain ends at an entry whose next offset is zero.
#include <cstring>

#include "indexing/archives/archive.h"

namespace {

constexpr uint32_t ZOO_TAG = 0xFDC4A7DCu;
constexpr size_t OLD_HEADER = 34; // up to the version bytes: every ZOO header has them
constexpr size_t CHAIN_PART = 10; // tag, type, method, next: enough to see the end
constexpr size_t FIXED = 51;      // type 1 entry
constexpr size_t FIXED2 = 56;     // type 2 entry, before its variable part
// The variable part as far as it is read: the two lengths, a long name and a folder of
// up to 255 bytes each, the system id and the three attribute bytes.
constexpr size_t VAR_READ = 2 + 255 + 255 + 2 + 3;
constexpr uint16_t SYSTEM_MSDOS = 1;
constexpr uint8_t DOS_ATTRS = 0x27; // read-only, hidden, system, archive

void damaged(archive_listing& out, const char* why) {
    out.status = ARCHIVE_DAMAGED;
    out.why = why;
}

// The name and attributes a type 2 entry's variable part gives; leaves m alone where it
// holds none. len is the stored length of the part, got what of it was read.
void read_variable_part(const uint8_t* v, size_t len, size_t got, archive_member& m) {
    if (len > got) len = got;
    if (len < 2) return;
    const size_t name_len = v[0], dir_len = v[1];
    if (name_len > 0 && 2 + name_len <= len) {
        std::string name = archive_name_part(reinterpret_cast<const char*>(v + 2), name_len);
        if (!name.empty()) m.name = std::move(name);
    }
    // The attributes count only where the archive was made on MS-DOS and holds them
    // as DOS attributes: zero is "none stored", the top bits mark Unix mode bits.
    const size_t sys_at = 2 + name_len + dir_len;
    if (sys_at + 5 > len || archive_le16(v + sys_at) != SYSTEM_MSDOS) return;
    const uint32_t fattr = v[sys_at + 2] | v[sys_at + 3] << 8 | v[sys_at + 4] << 16;
    if (fattr != 0 && fattr >> 22 == 0) m.attr = static_cast<uint8_t>(fattr & DOS_ATTRS);
}

} // namespace

void read_zoo_listing(const archive_file& a, size_t max_members, archive_listing& out) {
    out.kind = "ZOO";
    uint8_t header[OLD_HEADER];
    if (archive_read_at(a, 0, header, sizeof header) != sizeof header ||
        archive_le32(header + 20) != ZOO_TAG) {
        out.status = ARCHIVE_NOT_FOUND;
        return;
    }
    uint64_t pos = archive_le32(header + 24);
    // Every entry lies after the one before it: a chain that turns back would never end.
    uint64_t floor = sizeof header;
    for (;;) {
        if (pos < floor) {
            damaged(out, "directory chain loops");
            return;
        }
        if (pos >= a.size) {
            damaged(out, "directory entry outside the file");
            return;
        }
        uint8_t e[FIXED2 + VAR_READ];
        const size_t got = archive_read_at(a, pos, e, sizeof e);
        if (got < CHAIN_PART) {
            damaged(out, "directory entry cut short");
            return;
        }
        const uint32_t tag = archive_le32(e);
        const uint32_t next = archive_le32(e + 6);
        if (next == 0 && (tag == ZOO_TAG || tag == 0)) return; // the end of the chain
        if (tag != ZOO_TAG) {
            damaged(out, "bad directory entry tag");
            return;
        }
        const uint8_t type = e[4];
        if (type != 1 && type != 2) {
            damaged(out, "unknown directory entry type");
            return;
        }
        const size_t fixed = type == 1 ? FIXED : FIXED2;
        const size_t var_len = type == 2 && got >= FIXED2 ? archive_le16(e + 51) : 0;
        if (got < fixed || a.size - pos < fixed + var_len) {
            damaged(out, "directory entry cut short");
            return;
        }
        if (e[30] == 0) { // not deleted
            archive_member m;
            m.name = archive_name_part(reinterpret_cast<const char*>(e + 38), 13);
            m.date = archive_le16(e + 14);
            m.time = archive_le16(e + 16);
            m.size = archive_le32(e + 20);
            if (type == 2) read_variable_part(e + FIXED2, var_len, got - FIXED2, m);
            // A member without a name is passed over, never listed as nameless.
            if (!m.name.empty()) {
                out.members.push_back(std::move(m));
                if (out.members.size() >= max_members) return;
            }
            const uint64_t data = archive_le32(e + 10), packed = archive_le32(e + 24);
            if (data > a.size || packed > a.size - data) {
                damaged(out, "member data outside the file");
                return;
            }
        }
        floor = pos + fixed + var_len;
        pos = next;
    }
}
