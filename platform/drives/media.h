// Inside the drive layer only: what the files behind drives.h share. The drive table
// (drive_table_posix.cpp), DOS paths and names (dos_names.cpp), the media a drive can
// hold and what each kind of medium offers (media.cpp, hostdir_posix.cpp,
// fat_medium.cpp, iso_medium.cpp), the devices (devices_posix.cpp), and the search
// state of the find calls (dos_find.cpp).
//
// The kinds of media are peers: each fills a medium_ops table (list a directory, move
// into a subdirectory, look a name up, the label, the space, open a file for reading,
// write the label), and the DOS calls above go through that table only.
#pragma once
#include "platform/drives/drives.h"
#include "platform/drives/fatfs.h"
#include "platform/drives/iso9660.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace dosfs {

// ---- the drive table -------------------------------------------------------------------

struct drive_state {
    bool mapped = false;
    bool host_default = false; // unmapped C: the host root, relative paths from the cwd
    std::string mapping;       // the variable's value as the user wrote it
    std::vector<std::string> media;
    std::vector<bool> unmatched; // per medium: a pattern that matches no file
    size_t index = 0;
    // Why the last access failed: what was tried (a medium's path, or the mapping) and
    // the reason; no reason after an access that went well.
    std::string fault_what, fault;
    // The FAT or ISO 9660 volume now read from the medium, while the image is unchanged.
    fat_volume vol;
    iso_volume iso;
    bool vol_open = false, vol_iso = false;
    struct stat vol_stat = {};
};

extern std::array<drive_state, 26> drives;
extern uint8_t current_drive; // 0 = A

// Reads DISKLORE_DRIVE_x once.
void ensure_drives();
// Forgets what was read from the drive's medium, so that the next access reads it afresh.
void drop_volume(drive_state& ds);
// "~" and "~user" at the start of a host path.
std::string expand_tilde(const std::string& s);

// ---- media ---------------------------------------------------------------------------

// What a drive holds now.
enum medium_kind { MEDIUM_INVALID, MEDIUM_ERROR, MEDIUM_DIR, MEDIUM_FAT, MEDIUM_ISO };

struct medium {
    medium_kind kind = MEDIUM_INVALID;
    int error = 0;    // DOS error for MEDIUM_ERROR
    std::string root; // MEDIUM_DIR: the host directory that is the drive's root
    // MEDIUM_DIR: what root named when the drive was looked at, in this DOS call.
    struct stat root_st = {};
    fat_volume* vol = nullptr;
    iso_volume* iso = nullptr;
    drive_state* ds = nullptr;
};

// What is in drive d (0 = A) now. A medium that cannot be read raises the critical
// error here, once per DOS call, and comes back as MEDIUM_ERROR.
medium get_medium(int d);
// Keeps why an access to a medium that was read failed after all.
void set_fault(const medium& m, std::string why);

// ---- DOS paths and names ----------------------------------------------------------------

struct dos_path {
    int drive = 0; // 0 = A
    bool absolute = false;
    std::vector<std::string> parts;
};

dos_path parse_path(const char* p);
// DOS's upper case of code page 437 (accented letters included).
char upper(char c);
std::string upper(const std::string& s);
bool equal_nocase(const std::string& a, const std::string& b);
// Only plain ASCII bytes.
bool is_ascii(const std::string& s);
// A name DOS could hold as it is: 1-8 characters, optionally '.' and 1-3 more.
bool valid_short(const std::string& s);
// Host name bytes (UTF-8) to CP437, upper case; what CP437 lacks becomes '_'.
std::string to_cp437(const std::string& s);
// The DOS names of a directory's host names (given in name order).
std::vector<std::string> short_names(const std::vector<std::string>& hosts);
// The host name a new file gets for a DOS name: as typed, its CP437 characters in UTF-8.
std::string host_name_of(const std::string& dos);
// A find-first pattern (NAME.EXT with '*' and '?') in FCB form.
void pattern_fcb(const std::string& pat, uint8_t out[11]);
bool fcb_match(const uint8_t* pat, const uint8_t* name);
// Whether an entry with these attributes is found by a search with that attribute.
bool attr_match(uint8_t entry, uint16_t search);

// ---- directories on a medium ----------------------------------------------------------

struct dir_listing;

// A directory on a medium: a host path, or on an image medium the directories from the
// root down (FAT: their first clusters; the root is the empty chain).
struct location {
    std::string host;
    std::vector<uint32_t> clusters;
    // Host directories: host from this length on holds components joined as typed and
    // not yet looked at (npos: none), until the medium's settle looks at them.
    size_t unchecked = std::string::npos;
    // Host directories: what host names, where this DOS call has looked (a stat of the
    // path, or of the drive), else the listing of the directory holding host's last name
    // as it was read or checked in this call: its open descriptor finds that name, and a
    // walk's path is not looked up again from the root at each directory.
    bool stated = false;
    struct stat st = {};
    std::shared_ptr<const dir_listing> parent;
};

// A host name, the DOS name its directory shows it under, and its entry in the listing
// (-1 when it has none: a link to nothing).
struct host_name {
    std::string host, dos;
    int entry = -1;
    bool link = false; // a symbolic link
};

// A host directory kept open with its listing, to look its names up in (closed with it).
struct host_dir_fd {
    int fd = -1;
    host_dir_fd() = default;
    host_dir_fd(const host_dir_fd&) = delete;
    host_dir_fd& operator=(const host_dir_fd&) = delete;
    ~host_dir_fd();
};

// One directory as its medium lists it.
struct dir_listing {
    // What find first returns, in its order; on image media with the label entry.
    std::vector<dos_entry> entries;
    // A directory that damage cuts short: entries holds what was read before it, and
    // fault the words the drive shows once they have been given out.
    std::string fault;
    // Host directories: every name in host name order, and the directory itself as it
    // was when listed.
    std::vector<host_name> names;
    struct stat self = {};
    host_dir_fd dir;
    // The names in DOS name order (given with the listing where reading it told, else
    // made by the first lookup), and an index by upper-cased host name (the first in
    // name order), made by the first lookup that needs it.
    mutable bool dos_sorted = false, upper_indexed = false;
    mutable std::vector<uint32_t> by_dos;
    mutable std::unordered_map<std::string, size_t> by_upper;
};
using listing_ptr = std::shared_ptr<const dir_listing>;

// The host name a DOS component names in a host directory's listing: the one shown under
// that DOS name, else a long name typed in full, without regard to case. nullptr: none.
const host_name* find_host_name(const dir_listing& list, const std::string& comp);

// A DOS path resolved to what it names on its medium.
struct target {
    medium m;
    location parent;
    bool found = false;
    dos_entry entry;  // when found
    std::string host; // directory drives: the host path (found, or to be created)
};

// What a kind of medium offers. Calls return 0 or a DOS error code unless said.
struct medium_ops {
    // Where a path starts: the root, or for a relative path on the host C: the working
    // directory.
    location (*start)(const medium& m, const dos_path& p);
    int (*list)(const medium& m, const location& loc, dir_listing& out);
    // Whether a listing made earlier still shows the directory (a cheap check of the
    // directory itself; the events that change a medium drop the listings anyway).
    bool (*unchanged)(const medium& m, const location& loc, const dir_listing& list);
    // Moves loc into the subdirectory one component names ("." and ".." included).
    int (*enter)(const medium& m, location& loc, const std::string& comp);
    // Makes sure the components enter took on trust lead to a directory, with the error
    // enter would have given; nullptr where enter looks at each at once.
    int (*settle)(const medium& m, location& loc);
    // Fills t.found, t.entry and t.host for the name in t.parent.
    int (*lookup)(target& t, const std::string& name);
    // The volume-label entry; false when the medium has none.
    bool (*label)(const medium& m, dos_entry& label);
    // Total and available bytes, and the sector and cluster size to report them in.
    int (*space)(const medium& m, uint64_t* total, uint64_t* avail, uint32_t* bytes_per_sector,
                 uint32_t* sectors_per_cluster);
    // A found file for binary reading; nullptr with errno set.
    FILE* (*open_read)(const target& t);
    // Writes the label (old_name nullptr: a new one); DOSERR_WRITE_PROTECTED where the
    // medium keeps none of its own.
    int (*write_label)(const medium& m, const uint8_t* old_name, const uint8_t new_name[11],
                       uint16_t date, uint16_t time);
    bool files_writable; // files can be made, renamed and deleted
};

extern const medium_ops hostdir_ops, fat_ops, iso_ops;
// The table of a medium that was read (MEDIUM_DIR, MEDIUM_FAT or MEDIUM_ISO).
const medium_ops& ops_of(const medium& m);

// The directory at loc, listed, from the listing cache while it holds: a tree walk lists
// each directory once for its files, its subdirectories, the find-next calls that follow
// and the lookups of the paths below it. nullptr with *err set to a DOS error.
listing_ptr list_location(const medium& m, const location& loc, int* err);
// The cached listing of loc when there is one that still holds, else nullptr.
listing_ptr cached_listing(const medium& m, const location& loc);
// Forgets every cached listing: on a disk reset, a changed or changed-over medium, a
// label write, and whatever the program itself writes, renames or deletes.
void listing_cache_drop();
// For a listing that damage cut short, the end of a search or a name not found in it:
// keeps the fault, raises the critical error, DOSERR_GENERAL_FAILURE. 0 for a sound one.
int listing_fault(const medium& m, const dir_listing& list);
// The directory holding the last component of p. 0 or a DOS error.
int resolve_parent(const medium& m, const dos_path& p, location& loc);
// 0 with t filled (t.found tells whether the name exists), else a DOS error.
int resolve(const char* path, target& t);

// A read-only stream over bytes read from an image medium; nullptr with errno set.
FILE* memory_stream(std::vector<uint8_t> data);

// ---- host directories -------------------------------------------------------------------

std::string join(const std::string& dir, const std::string& name);
// The modification time as DOS packed date and time, held to 1980 .. 2107.
void pack_time(time_t t, uint16_t* date, uint16_t* time);
// The last modification time packed, for entry_from_stat to reuse within one listing.
struct packed_time {
    bool valid = false;
    time_t t = 0;
    uint16_t date = 0, time = 0;
};
// A host file's entry under a DOS name; last (optional) saves the conversion of a time
// that the entry before had too.
dos_entry entry_from_stat(const struct stat& st, const std::string& dos,
                          packed_time* last = nullptr);
// The label a /dev/disk/by-label link name stands for (udev's \xNN escapes undone, cut
// or padded to 11 bytes); false for a label of blanks, which is none.
bool label_from_udev_name(const char* link, uint8_t label[11]);
// A host file as a stdio stream, opened without waiting and only when it is a regular
// file (or, for writing, a character device).
FILE* open_host_file(const std::string& host, const char* mode);

// ---- devices ---------------------------------------------------------------------------

// The DOS device a path names (NUL, PRN, LPT1, CON), or "" when it names none.
std::string device_name(const dos_path& p);
FILE* open_device(const std::string& dev, const char* mode);
bool writing_mode(const char* mode);
// DOS text mode for writing: each LF reaches inner as CR LF. Takes inner over.
FILE* text_stream(FILE* inner);

// ---- the find calls ----------------------------------------------------------------------

// Forgets every open search (a testing reset of the whole layer).
void searches_reset();

} // namespace dosfs
