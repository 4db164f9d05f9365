// The in-core database: the tables of disks, subdirectories and files, their counts,
// allocation, clearing, appending under the capacity rule, and removal of a disk.
#pragma once
#include <cstdint>

// Counts and indices are 32-bit; a member is told by the top bit of its disk field.
constexpr uint32_t ARC_MEMBER = 0x80000000u;
constexpr uint32_t DISK_MASK = 0x7FFFFFFFu;
// The ceilings of the configured limits.
constexpr uint32_t MAX_FILES_LIMIT = 4000000;
constexpr uint32_t MAX_SUBDIRS_LIMIT = 1000000;
constexpr uint32_t MAX_DISKS_LIMIT = 100000;
// The limit every table had before they were widened, and the most the classic
// configuration form is written for.
constexpr uint32_t CLASSIC_TABLE_LIMIT = 16379;

struct disk_entry {
    char name[12]; // 11 characters, blank padded, NUL
    uint32_t total_bytes;
    uint32_t free_bytes;
    uint32_t file_count;
    uint32_t subdir_count;
    uint16_t date_indexed;
    char bootable; // 'Y', 'N', '?'
};

struct subdir_entry {
    char* path; // "\DOS\UTIL"; "Root" for entry 0
    uint32_t disk;
};

struct file_entry {
    char name[9];
    char ext[4];
    uint16_t date;
    uint16_t time;
    uint32_t size;
    uint32_t disk;   // ARC_MEMBER: an archive member
    uint32_t subdir; // subdirectory index, or the archive's entry for a member
    char* comment;
    char* category;
};

extern disk_entry* disk_table;
extern subdir_entry* subdir_table;
extern file_entry* file_table;
extern uint32_t* work_index;
extern uint32_t nv, ns, nf;
// Capacities the tables were allocated with (0 while there are none).
extern uint32_t alloc_files, alloc_subdirs, alloc_disks;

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
int allocate_database(uint32_t files, uint32_t subdirs, uint32_t disks);
void free_database();
void release_tables(); // free_database, then the tables themselves
int remove_disk(const char* name, const char* verb);
// Capacity rule: 0 when the entry stays, 1 when it was withdrawn (message shown).
int append_file(const file_entry& entry);
// Takes ownership of path (released when withdrawn).
int append_subdir(char* path, uint32_t disk);
// Reallocation after the limits in config_info changed from the old values:
// 0 done, 1 refused (old limits put back, tables untouched), 2 allocation failed and
// the user chose to go on (no tables now). ESC at the failure question ends the program.
int change_limits(uint32_t old_files, uint32_t old_subdirs, uint32_t old_disks);
