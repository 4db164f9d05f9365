// Inside the platform only: a FAT12/16/32 volume in an image file or block device, read
// byte for byte as DOS reads it (boot sector, FAT, directories, cluster chains), and the
// one write DOS lets the program make there: the volume label.
//
// Every structure read from the medium is checked before use: BPB fields, the image
// size, cluster numbers, and chains (bounded and loop-checked), so a damaged image
// gives an error, never a hang or a read outside the image.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One directory entry as DOS reports it; shared with the host-directory drives.
struct dos_entry {
    char name[13] = {};   // NAME.EXT as find first returns it
    uint8_t fcb[11] = {}; // the same in FCB form: 8 + 3 blank-padded bytes
    uint8_t attr = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    uint32_t cluster = 0; // FAT: first cluster
    uint64_t where = 0;   // FAT: byte offset of the entry in the image
    std::string host;     // host directories: the file's host name
};

enum fat_status { FAT_OK = 0, FAT_UNREADABLE = 1, FAT_DAMAGED = 2 };

struct fat_volume {
    std::string path;
    int fd = -1;
    uint64_t base = 0;       // byte offset of the volume (partition start)
    uint64_t image_size = 0; // bytes in the image file or device
    int type = 0;            // 12, 16 or 32
    uint32_t bytes_per_sector = 0, sectors_per_cluster = 0;
    uint32_t reserved_sectors = 0, fat_count = 0, fat_sectors = 0, root_entries = 0;
    uint32_t total_sectors = 0, root_sector = 0, first_data_sector = 0;
    uint32_t root_cluster = 0; // FAT32
    uint32_t clusters = 0;     // data clusters: valid numbers are 2 .. clusters + 1
    uint32_t backup_boot = 0;  // FAT32 backup boot sector, 0 when none
    std::vector<uint8_t> fat;  // the active FAT, as much as the clusters need
    // Why the last fat_open failed, in a few words for the user ("empty file", "no FAT
    // file system", the system's text of an open or read error); "" after a success.
    std::string fault;
};

// The system's text for an errno value as Linux tools show it after a name: lower case
// ("no such file or directory").
std::string system_fault(int err);

// Opens and checks the volume (the first FAT partition of an MBR image when the first
// sector is not a FAT boot sector).
fat_status fat_open(const char* path, fat_volume& v);
void fat_close(fat_volume& v);

// Every live entry of a directory (dir_cluster 0: the root), in directory order, with
// label entries; long-name and deleted entries are left out. A '\' or '/' in a name
// shows as '_' (the FCB form keeps the bytes), so no name can act as a path separator.
// FAT_DAMAGED for a chain that loops or breaks off, with out holding the entries of the
// clusters before the fault.
fat_status fat_list(fat_volume& v, uint32_t dir_cluster, std::vector<dos_entry>& out);
// The data of a file entry (size bytes from its chain).
fat_status fat_read_file(fat_volume& v, const dos_entry& e, std::vector<uint8_t>& data);
// Number of free clusters.
uint32_t fat_free_clusters(const fat_volume& v);

// Writes the volume label: with old_name nullptr creates it over a label entry of blanks
// or in a free root slot (fails when the disk has a label), else renames the label
// matching old_name ('?' matches any character). The entry gets date and time; the boot
// sector's label field follows.
fat_status fat_write_label(fat_volume& v, const uint8_t* old_name, const uint8_t new_name[11],
                           uint16_t date, uint16_t time);

// Whether an 11-byte label holds nothing but blanks: such a disk is shown as one without
// a label, on every kind of medium.
bool blank_label(const uint8_t name[11]);

// FCB-form helpers shared with the host-directory drives.
void fcb_from_name(const char* name, uint8_t fcb[11]);    // "NAME.EXT" -> 11 bytes
void name_from_fcb(const uint8_t fcb[11], char name[13]); // 11 bytes -> "NAME.EXT"
