// ARC archives and their relatives ARK and PAK: a chain of headers, each behind the
// marker 1Ah, each member's data passed over by its compressed size. PAK's further
// methods are header types like any other, and what PAK keeps after the end mark is
// never read.
#include <cstring>

#include "indexing/archives/archive.h"

namespace {

constexpr uint8_t ARC_MARK = 0x1A;
constexpr size_t OLD_HEADER = 23; // type 1: no uncompressed size
constexpr size_t NEW_HEADER = 27;

} // namespace

void read_arc_listing(const archive_file& a, size_t max_members, archive_listing& out) {
    out.kind = "ARC";
    uint8_t byte = 0;
    uint64_t pos = 0;
    if (archive_read_at(a, pos++, &byte, 1) != 1 || byte != ARC_MARK) {
        out.status = ARCHIVE_BAD_START;
        return;
    }
    for (;;) {
        if (archive_read_at(a, pos++, &byte, 1) != 1 || byte >= 0x80) { // a negative type
            out.status = ARCHIVE_BAD_HEADER;
            return;
        }
        const int type = byte;
        if (type == 0) return; // the end of the archive

        // A header cut short by the end of the file keeps zeros where bytes are missing;
        // the marker read after it then reports the damage.
        uint8_t header[NEW_HEADER] = {};
        const size_t wanted = type == 1 ? OLD_HEADER : NEW_HEADER;
        const size_t got = archive_read_at(a, pos, header, wanted);
        pos += got;

        // arc never writes a member without a name (all zeros, or only ".EXT"): such a
        // header is damage, and its sizes are no more to be trusted than its name.
        if (header[0] == 0 || header[0] == '.') {
            out.status = ARCHIVE_BAD_HEADER;
            return;
        }
        archive_member m;
        m.name.assign(reinterpret_cast<const char*>(header),
                      strnlen(reinterpret_cast<const char*>(header), 13));
        const uint32_t packed = archive_le32(header + 13);
        m.date = archive_le16(header + 17);
        m.time = archive_le16(header + 19);
        m.size = type == 1 ? packed : archive_le32(header + 23);
        out.members.push_back(std::move(m));
        if (out.members.size() >= max_members) return;

        // The size is only trusted as far as the file goes: past its end no marker
        // follows.
        pos += packed;
        if (got != wanted || archive_read_at(a, pos++, &byte, 1) != 1 || byte != ARC_MARK) {
            out.status = ARCHIVE_DAMAGED;
            out.why = "no header after a member's data";
            return;
        }
    }
}
