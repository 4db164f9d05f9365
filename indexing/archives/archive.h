// The members of one archive file, from its headers and directories only: nothing is
// decompressed. A reader knows nothing of the console or the database; it is given the
// open file and its size and returns the members it found, in archive order, with the
// reason when damage ended the reading early. The indexing code picks the reader,
// turns the names into 8.3 names and appends the entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What kind of archive a file name's extension promises.
enum archive_kind : uint8_t {
    ARCHIVE_NONE, // not an archive by its name
    ARCHIVE_ARC,  // ARC, ARK, PAK
    ARCHIVE_ZIP,
    ARCHIVE_LZH, // LZH, LHA
    ARCHIVE_ARJ,
    ARCHIVE_ZOO,
    ARCHIVE_SFX, // EXE, COM: a program that may carry a ZIP, LZH or ARJ archive
};

// The open archive: every read goes by offset and is checked against the size, which
// bounds every size, offset and count the archive claims.
struct archive_file {
    FILE* f = nullptr;
    uint64_t size = 0;
};

struct archive_member {
    // The name part of the stored path (no inner folders): code page 437 bytes, or
    // UTF-8 when utf8 is set. Never empty for a member a reader returns.
    std::string name;
    bool utf8 = false;
    uint32_t size = 0; // original (uncompressed) size, held to FFFFFFFFh
    uint16_t date = 0; // DOS packed local date and time, as stored
    uint16_t time = 0;
    uint8_t attr = 0x20; // the stored DOS attributes where the archive was made on DOS
};

enum archive_status : uint8_t {
    ARCHIVE_OK,         // read to its end
    ARCHIVE_NOT_FOUND,  // no archive of this kind in the file (an ordinary program)
    ARCHIVE_DAMAGED,    // reading ended early: the members found so far stay
    ARCHIVE_ELSEWHERE,  // a spanned ZIP whose directory is on another disk: no members
    ARCHIVE_BAD_START,  // ARC: the first byte is not the marker
    ARCHIVE_BAD_HEADER, // ARC: a header type that cannot be
};

struct archive_listing {
    std::vector<archive_member> members;
    archive_status status = ARCHIVE_OK;
    const char* why = nullptr; // the reason for a status other than OK, in a few words
    const char* kind = "";     // "ZIP", "LZH", ... for the messages
};

// The kind a DOS extension (as in a file entry: upper case, up to 3 characters) names.
archive_kind archive_kind_of(const char* ext);

// Each reader fills the listing; it stops adding members once it holds max_members (the
// caller's room in its table plus one, so that the table's own limit still speaks).
// A reader given sfx looks for an archive behind a program and is silent
// (ARCHIVE_NOT_FOUND, no members) when there is none.
void read_arc_listing(const archive_file& a, size_t max_members, archive_listing& out);
void read_zip_listing(const archive_file& a, size_t max_members, bool sfx, archive_listing& out);
void read_lzh_listing(const archive_file& a, size_t max_members, bool sfx, archive_listing& out);
void read_arj_listing(const archive_file& a, size_t max_members, bool sfx, archive_listing& out);
void read_zoo_listing(const archive_file& a, size_t max_members, archive_listing& out);
// EXE and COM files: a ZIP, then an LZH, then an ARJ archive behind the program.
void read_sfx_listing(const archive_file& a, size_t max_members, archive_listing& out);

// Whatever the kind names.
void read_archive_listing(archive_kind kind, const archive_file& a, size_t max_members,
                          archive_listing& out);

// ---- shared by the readers -------------------------------------------------------------

// Reads n bytes at off; the number read (short at the end of the file or on an error).
size_t archive_read_at(const archive_file& a, uint64_t off, void* buf, size_t n);

inline uint16_t archive_le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t archive_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t archive_le64(const uint8_t* p) {
    return archive_le32(p) | static_cast<uint64_t>(archive_le32(p + 4)) << 32;
}

// The part of a stored path after its last '/' or '\\'; empty for a directory.
std::string archive_name_part(const char* path, size_t len);

// Unix times (LZH level 2, ARJ made on Unix) become DOS local times through
// dos_pack_time (platform/drives/drives.h), as directory drives show their files' times.

// CRC-32 (the ZIP and ARJ polynomial, reflected, EDB88320h).
uint32_t archive_crc32(const uint8_t* p, size_t n, uint32_t crc = 0);
// CRC-16/ARC (polynomial A001h, reflected), as LZH headers carry it.
uint16_t archive_crc16(const uint8_t* p, size_t n, uint16_t crc = 0);
