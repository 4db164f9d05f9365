// Disk indexing: reading a disk's label and directory tree (with the members of ARC
// archives), the drive-ready check, volume labels, the add-disks command and the
// choice of the indexing drives.
#pragma once
#include <cstdint>

extern uint32_t current_subdir; // subdirectory the entries now read belong to
extern int current_drive;       // 0 or 1: the indexing drive the next disk comes from
extern int listing_lines;       // line counter of screen listings (shared with reports)

// Counts one listed line; at listing_rows() the "--More--" pause runs and the count
// restarts at 1.
void count_listing_line();

struct subdir_name {
    char name[13];
    subdir_name* next;
};
struct filedir_result {
    int found;          // files mode: at least one file was found
    int unreadable;     // files and subdirectories mode: the directory could not be read
    subdir_name* names; // subdirectories mode: the names in DOS order
    char* label;        // label mode: 11 characters, blank padded
};
// attribute 8: label; 0: files; 16: subdirectories. nullptr when memory ran out (the
// message has been shown) and, in label mode, when there is no label or show is set.
// Files mode names a directory it cannot read ("Unable to read directory ").
filedir_result* FILEDIRX(const char* spec, int attribute, int show);
void free_filedir(filedir_result* result);
// Walks the tree below path (ending in a backslash), recording (show 0) or listing.
void qelifl(const char* path, int show);
// 0: the directory scan goes on; 1: it must stop.
int read_arc_members(const char* spec, const char* archive_name);

// 0 ready, 1 not ready (the user has been told).
int check_drive_ready(const char* path);
// The message for a drive letter nothing is mapped to (format with one %c), with the
// way to map it on a row of its own; waits for a key.
void show_invalid_drive(const char* format, char letter);
// The new 11-character label (a core_alloc'ed 12-byte text), or nullptr.
char* write_volume_label(const char* root);
// A changer in the drive of root that holds a medium labelled name (11 characters,
// compared exactly) puts it in the drive, as a jukebox does: 0 when it is there now;
// 1 when none of its media has that label, or the drive is no changer (the drive is then
// as it was). Asks nothing and shows nothing.
int seek_disk(const char* root, const char* name);

void diskadd(int dummy, int list_only);
// After a disk was read again under the name of old_disk: the entries from first_new on
// take the comments and categories of the old disk's matching entries (same name and
// extension in the same directory; for a member, of an archive of the same name; a file
// that became a member, or a member a file, of the same size and date). Where several
// match, the last in the table with a comment gives it, and likewise the category.
// 0 done; 1 core ran out ("Out of core in diskadd, ..." shown, some texts copied).
int carry_texts(uint32_t old_disk, uint32_t first_new);
void choose_indexing_drives();
