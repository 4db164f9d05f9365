// The members of an ARC archive, recorded as file entries right after the archive's
// own entry. Only the headers are read; each member's data is passed over with a seek.
#include "indexing/indexing.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/text.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/drives/drives.h"

namespace {

constexpr int ARC_MARK = 0x1A;
constexpr size_t OLD_HEADER = 23; // type 1: no uncompressed size
constexpr size_t NEW_HEADER = 27;
constexpr uint32_t LOW_CORE = 4096;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The path holds names read from the disk: shown as characters, never as markup.
void archive_line(const char* before, const char* path, const char* after) {
    puttext(before, 1);
    putfield(static_cast<int>(std::strlen(path)), path, 1);
    putline(after, 1);
}

} // namespace

int read_arc_members(const char* spec, const char* archive_name) {
    const uint16_t archive = static_cast<uint16_t>(nf - 1);

    char path[256];
    size_t dir_len = std::strlen(spec);
    dir_len = dir_len >= 3 ? dir_len - 3 : 0; // drop the "*.*"
    std::snprintf(path, sizeof path, "%.*s%s", static_cast<int>(dir_len), spec, archive_name);

    // The archive is a file of the disk whatever its name: CON.ARC is not the keyboard.
    FILE* f = dos_fopen_medium(path);
    if (f == nullptr) {
        archive_line("Unable to open ", path, "");
        return 1;
    }
    if (std::fgetc(f) != ARC_MARK) {
        archive_line("", path, " is not a SEA .ARC file");
        std::fclose(f);
        return 0;
    }

    for (;;) {
        int type = std::fgetc(f);
        if (type == EOF || type >= 0x80) { // a negative signed byte
            archive_line("Bad header in ", path, "");
            break;
        }
        if (type == 0) break; // the end of the archive

        // A header cut short by the end of the file keeps zeros where bytes are missing;
        // the marker read after it then reports the damage.
        uint8_t header[NEW_HEADER] = {};
        const size_t wanted = type == 1 ? OLD_HEADER : NEW_HEADER;
        const size_t got = std::fread(header, 1, wanted, f);

        char member[14];
        std::memcpy(member, header, 13);
        member[13] = 0;
        const uint32_t packed = le32(header + 13);

        file_entry entry{};
        splitname(member, entry.name, entry.ext);
        // arc never writes a member without a name (all zeros, or only ".EXT"): such a
        // header is damage, and its sizes are no more to be trusted than its name. As
        // an entry it would pass for an ID entry.
        if (entry.name[0] == 0) {
            archive_line("Bad header in ", path, "");
            break;
        }
        entry.date = le16(header + 17);
        entry.time = le16(header + 19);
        entry.size = type == 1 ? packed : le32(header + 23);
        entry.disk = static_cast<uint16_t>(nv | ARC_MEMBER);
        entry.subdir = archive;
        if (append_file(entry) != 0) {
            std::fclose(f);
            return 1;
        }
        if (core_largest_block() < LOW_CORE) {
            showmsg("Almost out of memory, directory partially processed", 0);
            std::fclose(f);
            return 1;
        }

        // The size is only trusted as far as a seek goes: past the end the next read
        // finds no marker.
        bool skipped = got == wanted && std::fseek(f, static_cast<long>(packed), SEEK_CUR) == 0;
        if (!skipped || std::fgetc(f) != ARC_MARK) {
            archive_line("Found a bad header extracting info from ", path, "");
            break;
        }
    }
    std::fclose(f);
    return 0;
}
