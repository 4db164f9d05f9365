// The in-core database: the tables of disks, subdirectories and files, their counts,
// allocation, clearing, appending under the capacity rule, and removal of a disk.
#pragma once
#include <cstdint>

constexpr uint16_t ARC_MEMBER = 0x8000;
constexpr uint16_t DISK_MASK = 0x7FFF;
constexpr uint16_t MAX_TABLE_LIMIT = 16379;

struct disk_entry {
    char name[12]; // 11 characters, blank padded, NUL
    uint32_t total_bytes;
    uint32_t free_bytes;
    uint16_t file_count;
    uint16_t subdir_count;
    uint16_t date_indexed;
    char bootable; // 'Y', 'N', '?'
};

struct subdir_entry {
    char* path; // "\DOS\UTIL"; "Root" for entry 0
    uint16_t disk;
};

struct file_entry {
    char name[9];
    char ext[4];
    uint16_t date;
    uint16_t time;
    uint32_t size;
    uint16_t disk;   // bit 15 ARC_MEMBER
    uint16_t subdir; // subdirectory index, or the archive's entry for a member
    char* comment;
    char* category;
};

extern disk_entry* disk_table;
extern subdir_entry* subdir_table;
extern file_entry* file_table;
extern uint16_t* work_index;
extern uint16_t nv, ns, nf;
// Capacities the tables were allocated with (0 while there are none).
extern uint16_t alloc_files, alloc_subdirs, alloc_disks;

extern uint16_t db_modified;
extern uint16_t db_named;
extern char* db_file_name;
extern uint16_t load_named;

// An ARC member is never one, whatever its name: its subdir is its archive's entry, not
// a directory, and an older catalogue may hold members without a name.
inline bool is_id_entry(const file_entry& f) {
    return f.name[0] == 0 && f.ext[0] == 'I' && f.ext[1] == 'D' && f.ext[2] == 0 &&
           (f.disk & ARC_MEMBER) == 0;
}
// What the listings, the selection and the volume listing take for an ID entry: an entry
// of no name that is no ARC member.
inline bool lists_as_id_entry(const file_entry& f) {
    return f.name[0] == 0 && (f.disk & ARC_MEMBER) == 0;
}

// 0 on success; 1 when an allocation failed (nothing is left allocated). No message.
int allocate_database(uint16_t files, uint16_t subdirs, uint16_t disks);
void free_database();
void release_tables(); // free_database, then the tables themselves
int remove_disk(const char* name, const char* verb);
// Capacity rule: 0 when the entry stays, 1 when it was withdrawn (message shown).
int append_file(const file_entry& entry);
// Takes ownership of path (released when withdrawn).
int append_subdir(char* path, uint16_t disk);
// Reallocation after the limits in config_info changed from the old values:
// 0 done, 1 refused (old limits put back, tables untouched), 2 allocation failed and
// the user chose to go on (no tables now). ESC at the failure question ends the program.
int change_limits(uint16_t old_files, uint16_t old_subdirs, uint16_t old_disks);
