// What the readers share: reads by offset, names, times, CRCs, and the choice of reader.
#include "indexing/archives/archive.h"

#include <array>
#include <cstring>
#include <climits>

archive_kind archive_kind_of(const char* ext) {
    struct named {
        const char* ext;
        archive_kind kind;
    };
    static constexpr named kinds[] = {
        {"ARC", ARCHIVE_ARC}, {"ARK", ARCHIVE_ARC}, {"PAK", ARCHIVE_ARC}, {"ZIP", ARCHIVE_ZIP},
        {"LZH", ARCHIVE_LZH}, {"LHA", ARCHIVE_LZH}, {"ARJ", ARCHIVE_ARJ}, {"ZOO", ARCHIVE_ZOO},
        {"EXE", ARCHIVE_SFX}, {"COM", ARCHIVE_SFX},
    };
    // The match is exact and case-sensitive: "ZIP" gives ARCHIVE_ZIP, while "zip" falls through to
    // ARCHIVE_NONE.
    for (const named& k : kinds)
        if (std::strcmp(ext, k.ext) == 0) return k.kind;
    return ARCHIVE_NONE;
}

void read_sfx_listing(const archive_file& a, size_t max_members, archive_listing& out) {
    using sfx_reader = void (*)(const archive_file&, size_t, bool, archive_listing&);
    // The first reader whose status is not ARCHIVE_NOT_FOUND settles the result, even if that
    // status is damage; later readers are then not tried.
    for (sfx_reader r : {read_zip_listing, read_lzh_listing, read_arj_listing}) {
        // Each attempt starts from an empty listing, so the kind set by a reader that found
        // nothing does not carry over.
        out = archive_listing{};
        r(a, max_members, true, out);
        if (out.status != ARCHIVE_NOT_FOUND) return;
    }
    out = archive_listing{};
    out.status = ARCHIVE_NOT_FOUND;
}

void read_archive_listing(archive_kind kind, const archive_file& a, size_t max_members,
                          archive_listing& out) {
    switch (kind) {
    case ARCHIVE_ARC:
        read_arc_listing(a, max_members, out);
        break;
    case ARCHIVE_ZIP:
        read_zip_listing(a, max_members, false, out);
        break;
    // With sfx false the LZH and ARJ readers expect their header at offset 0 instead of searching
    // for it.
    case ARCHIVE_LZH:
        read_lzh_listing(a, max_members, false, out);
        break;
    case ARCHIVE_ARJ:
        read_arj_listing(a, max_members, false, out);
        break;
    case ARCHIVE_ZOO:
        read_zoo_listing(a, max_members, out);
        break;
    case ARCHIVE_SFX:
        read_sfx_listing(a, max_members, out);
        break;
    case ARCHIVE_NONE:
        out.status = ARCHIVE_NOT_FOUND;
        break;
    }
}

size_t archive_read_at(const archive_file& a, uint64_t off, void* buf, size_t n) {
    if (off >= a.size) return 0;
    // Subtracting keeps the test from overflowing, as off + n could. With size 100, off 90 and n
    // 27, n becomes 10.
    if (n > a.size - off) n = static_cast<size_t>(a.size - off);
    // fseek takes a long, which is 32 bits on some platforms; an offset it cannot hold reads as 0
    // bytes, just like the end of the file.
    if (off > static_cast<uint64_t>(LONG_MAX) ||
        std::fseek(a.f, static_cast<long>(off), SEEK_SET) != 0)
        return 0;
    return std::fread(buf, 1, n, a.f);
}

std::string archive_name_part(const char* path, size_t len) {
    size_t start = 0;
    // For "A/B.TXT" start ends at 2, giving "B.TXT"; for "A/" it equals len, giving an empty name.
    for (size_t i = 0; i < len; ++i)
        if (path[i] == '/' || path[i] == '\\') start = i + 1;
    size_t end = start;
    while (end < len && path[end] != '\0')
        ++end;
    return std::string(path + start, end - start);
}

namespace {

// Entry i is the CRC register after shifting out byte i, low bit first. For i = 128 seven shifts
// leave 1 and the eighth leaves poly itself.
template <typename T, T poly> constexpr std::array<T, 256> reflected_table() {
    std::array<T, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        T c = static_cast<T>(i);
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? static_cast<T>(c >> 1 ^ poly) : static_cast<T>(c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr auto crc32_table = reflected_table<uint32_t, 0xEDB88320u>();
constexpr auto crc16_table = reflected_table<uint16_t, 0xA001u>();

} // namespace

uint32_t archive_crc32(const uint8_t* p, size_t n, uint32_t crc) {
    // Inverting here and again on return lets a previous result be passed as crc to continue over
    // the next block; n = 0 returns crc unchanged.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = crc32_table[(crc ^ p[i]) & 0xFF] ^ crc >> 8;
    return ~crc;
}

// Nothing is inverted here: from crc 0, the single byte 80h gives A001h, and leading zero bytes
// leave the CRC at 0.
uint16_t archive_crc16(const uint8_t* p, size_t n, uint16_t crc) {
    for (size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>(crc16_table[(crc ^ p[i]) & 0xFF] ^ crc >> 8);
    return crc;
}
