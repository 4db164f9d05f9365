// The members of an archive, recorded as file entries right after the archive's own
// entry. The reader of its kind (indexing/archives/) gives the members; here they get
// their 8.3 names and are appended under the capacity and low-core rules.
#include "indexing/indexing.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "console/text.h"
#include "database/database.h"
#include "indexing/archives/archive.h"
#include "platform/core.h"
#include "platform/drives/drives.h"

namespace {

constexpr uint32_t LOW_CORE = 4096;

// The path holds names read from the disk: shown as characters, never as markup.
void archive_line(const char* before, const char* path, const char* after) {
    puttext(before, 1);
    putfield(static_cast<int>(std::strlen(path)), path, 1);
    putline(after, 1);
}

// What ended the reading of an archive, said after the members it kept.
void report_status(const archive_listing& l, const char* path, bool sfx) {
    char text[128];
    switch (l.status) {
    case ARCHIVE_OK:
        break;
    case ARCHIVE_NOT_FOUND:
        // A program that carries no archive is only a program.
        if (!sfx) {
            // "an ARJ", "an LZH", "a ZIP", "a ZOO": as the letters are spoken.
            const bool an = std::strchr("AEFHILMNORSX", l.kind[0]) != nullptr;
            std::snprintf(text, sizeof text, " is not %s %s archive", an ? "an" : "a", l.kind);
            archive_line("", path, text);
        }
        break;
    case ARCHIVE_BAD_START:
        archive_line("", path, " is not a SEA .ARC file");
        break;
    case ARCHIVE_BAD_HEADER:
        archive_line("Bad header in ", path, "");
        break;
    case ARCHIVE_DAMAGED:
        if (std::strcmp(l.kind, "ARC") == 0) {
            archive_line("Found a bad header extracting info from ", path, "");
            break;
        }
        std::snprintf(text, sizeof text, "Damaged %s archive ", l.kind);
        archive_line(text, path, "");
        if (l.why != nullptr) {
            std::snprintf(text, sizeof text, "  (%s)", l.why);
            putline(text, 1);
        }
        break;
    case ARCHIVE_ELSEWHERE:
        archive_line("", path,
                     " is one part of a spanned archive: its directory is on another disk");
        break;
    }
}

// ARC names are DOS names as stored; the other kinds get the 8.3 names a directory
// drive would show for theirs.
std::vector<std::string> member_names(archive_kind kind, const archive_listing& l) {
    std::vector<std::string> names, stored;
    std::vector<bool> utf8;
    names.reserve(l.members.size());
    if (kind == ARCHIVE_ARC) {
        for (const archive_member& m : l.members)
            names.push_back(m.name);
        return names;
    }
    stored.reserve(l.members.size());
    for (const archive_member& m : l.members) {
        stored.push_back(m.name);
        utf8.push_back(m.utf8);
    }
    return dos_member_names(stored, utf8);
}

} // namespace

int read_arc_members(const char* spec, const char* archive_name) {
    const uint32_t archive = static_cast<uint32_t>(nf - 1);
    const archive_kind kind = archive_kind_of(file_table[archive].ext);

    char path[256];
    size_t dir_len = std::strlen(spec);
    dir_len = dir_len >= 3 ? dir_len - 3 : 0; // drop the "*.*"
    std::snprintf(path, sizeof path, "%.*s%s", static_cast<int>(dir_len), spec, archive_name);

    // The archive is a file of the disk whatever its name: CON.ARC is not the keyboard.
    FILE* f = dos_fopen_medium(path);
    if (f == nullptr) {
        // A program that cannot be opened is not known to hold anything.
        if (kind == ARCHIVE_SFX) return 0;
        archive_line("Unable to open ", path, "");
        return 1;
    }
    archive_file a;
    a.f = f;
    a.size = file_table[archive].size;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long end = std::ftell(f);
        if (end >= 0) a.size = static_cast<uint64_t>(end);
    }

    // Room for one more than the table holds, so that its own limit speaks.
    const size_t room =
        static_cast<size_t>(config_info.max_files > nf ? config_info.max_files - nf : 0) + 1;
    archive_listing listing;
    read_archive_listing(kind, a, room, listing);
    std::fclose(f);

    const std::vector<std::string> names = member_names(kind, listing);
    for (size_t i = 0; i < listing.members.size(); ++i) {
        const archive_member& m = listing.members[i];
        file_entry entry{};
        splitname(names[i].c_str(), entry.name, entry.ext);
        entry.date = m.date;
        entry.time = m.time;
        entry.size = m.size;
        entry.disk = static_cast<uint32_t>(nv | ARC_MEMBER);
        entry.subdir = archive;
        if (append_file(entry) != 0) return 1;
        if (core_largest_block() < LOW_CORE) {
            showmsg("Almost out of memory, directory partially processed", 0);
            return 1;
        }
    }
    report_status(listing, path, kind == ARCHIVE_SFX);
    return 0;
}
