// Inside the platform only: an ISO 9660 volume (a CD-ROM image or a CD-ROM block
// device) read as the CD-ROM extensions of DOS showed it: the primary volume
// descriptor's directory tree, read-only, with DOS names, attributes and dates.
//
// Everything is read with pread on the image's descriptor, and every structure is
// checked before use: the descriptor set is read at most ISO_MAX_DESCRIPTORS sectors
// far, each directory record must lie inside its 2048-byte sector, and every extent
// inside the image, so a damaged image gives an error, never a hang or a read outside
// the image.
#pragma once
#include "platform/drives/fatfs.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

enum iso_status { ISO_OK = 0, ISO_NONE = 1, ISO_UNREADABLE = 2, ISO_DAMAGED = 3, ISO_FOREIGN = 4 };

constexpr uint32_t ISO_SECTOR = 2048;           // the logical sector of the standard
constexpr uint32_t ISO_MAX_DESCRIPTORS = 64;    // sectors read for the descriptor set
constexpr uint32_t ISO_MAX_DIR_BYTES = 8 << 20; // a larger directory is taken as damage

// Where the logical sectors lie in the image: sector n's 2048 bytes at base + n * stride +
// data. A plain image is 0, 2048, 0; a raw one of 2352-byte sectors has 16 bytes of sync
// and header (Mode 1) or 24 with the subheader (Mode 2 Form 1) before each sector's data.
struct iso_layout {
    uint64_t base = 0;
    uint32_t stride = ISO_SECTOR;
    uint32_t data = 0;
};

// A directory's data: its first byte in the image and its length.
struct iso_dir {
    uint64_t offset = 0;
    uint32_t length = 0;
};

struct iso_volume {
    std::string path;
    int fd = -1;
    iso_layout layout;
    uint64_t image_size = 0;    // bytes of logical sectors the image holds
    uint32_t block_size = 0;    // logical block size: 512, 1024 or 2048
    uint32_t volume_blocks = 0; // volume space size
    bool has_label = false;
    uint8_t label[11] = {};  // the volume identifier, cut or padded to 11 bytes
    uint16_t label_date = 0; // the root directory's recording date, as DOS packs it
    uint16_t label_time = 0;
    iso_dir root;
    // Each subdirectory is entered through one directory record only (by its byte
    // offset in the image): a damaged image whose records share a directory cannot make
    // a tree walk that grows with every level. Kept while the volume is open.
    std::unordered_map<uint64_t, uint64_t> dir_parent;
    // Why the last iso_open failed ("" after a success), in the words the drive layer
    // shows: "damaged ISO 9660 volume (...)", what a CD image this reader cannot read
    // is, or the system's text of a read error.
    std::string fault;
};

// One piece of a file's data in the image.
struct iso_extent {
    uint64_t offset;
    uint32_t length;
};

// One entry of a directory as DOS shows it, with where its data lies.
struct iso_record {
    dos_entry entry;     // DOS name (8.3 or a short alias), attributes, date, time, size;
                         // cluster: first block of the data; where: the record's offset
    std::string ident;   // the identifier, without its version and a trailing '.'
    uint64_t length = 0; // bytes of data (all extents of a multi-extent file)
    iso_extent first = {0, 0};
    std::vector<iso_extent> more; // the further extents of a multi-extent file
    bool interleaved = false;     // recorded in interleaved units: not read here
};

// Whether the image holds an ISO 9660 volume and, if so, opens it: a plain image, or the
// first track of a raw image of 2352-byte sectors. ISO_NONE: no "CD001" descriptor at
// sector 16 and nothing else known of a CD, or the file cannot be opened or read at all
// (the FAT reader then tells why); ISO_FOREIGN with v.fault naming a CD image without a
// volume read here (UDF alone, a Nero image, a raw image without ISO 9660);
// ISO_UNREADABLE with v.fault for a read error in the descriptors; ISO_DAMAGED with
// v.fault for a volume this reader cannot trust.
iso_status iso_open(const char* path, iso_volume& v);
// The same on a descriptor already open for reading, which v then owns.
iso_status iso_open_fd(int fd, iso_volume& v);
void iso_close(iso_volume& v);

// The entries of a directory in directory order: for a subdirectory (not the root) its
// "." and ".." first; multi-extent files joined into one entry, associated files left
// out. *why names the damage on ISO_DAMAGED.
iso_status iso_list(const iso_volume& v, const iso_dir& dir, std::vector<iso_record>& out,
                    const char** why);
// The data of a directory entry found by iso_list, as a directory to list.
iso_dir iso_dir_of(const iso_volume& v, const dos_entry& e);
// A read-only stream over a file's data, read from the image as it is asked for; nullptr
// with errno set (EIO for data outside the image, with *why naming it).
FILE* iso_open_file(const iso_volume& v, const iso_record& r, const char** why);
