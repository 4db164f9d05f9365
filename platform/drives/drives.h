// DOS drives A: to Z: on the host: int 21h file, directory, label and free-space
// services over host directories and FAT12/16/32 images or block devices, the DOS
// devices NUL, PRN, LPT1 and CON, and disk changers.
//
// What is in a drive comes from DISKLORE_DRIVE_A .. DISKLORE_DRIVE_Z: a host directory
// (the root of the drive), a FAT image or block device (a bare volume or the first FAT
// partition of an MBR image), or several of these as a ':'-separated list or a glob
// matching more than one file (a changer). Without a mapping, C: is the host file
// system rooted at / with the process's working directory as its current directory,
// and C: is the current drive. Other letters are invalid until mapped.
//
// Paths are DOS paths: optional drive, '\' or '/', "." and ".." components. On
// directory drives each component is matched without regard to case (or as the short
// alias the drive shows for a long name); new files are created with the name as typed.
// FAT media are read-only except for their volume label.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#pragma pack(push, 1)
// The disk transfer area as find first / find next fill it (43 bytes).
struct dos_dta {
    uint8_t reserved[21]; // search state: which search this DTA continues
    uint8_t attrib;
    uint16_t time; // DOS packed: hours * 2048 + minutes * 32 + seconds / 2
    uint16_t date; // DOS packed: (year - 1980) * 512 + month * 32 + day
    uint32_t size;
    char name[13]; // NAME.EXT, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(dos_dta) == 43, "the DTA is 43 bytes");

constexpr uint8_t ATTR_READONLY = 1, ATTR_HIDDEN = 2, ATTR_SYSTEM = 4, ATTR_LABEL = 8,
                  ATTR_DIRECTORY = 16, ATTR_ARCHIVE = 32;

// DOS error codes the calls below return.
constexpr int DOSERR_FILE_NOT_FOUND = 2, DOSERR_PATH_NOT_FOUND = 3, DOSERR_ACCESS_DENIED = 5,
              DOSERR_INVALID_DRIVE = 15, DOSERR_NOT_SAME_DEVICE = 17, DOSERR_NO_MORE_FILES = 18,
              DOSERR_WRITE_PROTECTED = 19, DOSERR_NOT_READY = 21, DOSERR_GENERAL_FAILURE = 31;

// int 21h 1Ah: the disk transfer area the FCB calls write their result to.
void dos_setdta(void* dta);
// int 21h 4Eh: 0 ok, else a DOS error code (3 path not found, 15 invalid drive,
// 18 no more files: nothing matches, 21 / 31 the medium cannot be read).
// A search attribute with bit 3 set returns only the volume label.
int dos_findfirst(const char* spec, uint16_t attrib, dos_dta* dta);
// int 21h 4Fh: 0 ok, 18 no more files (the search is then released).
int dos_findnext(dos_dta* dta);

// FCB calls on an extended FCB (FFh, 5 zeros, attribute, drive 0 default / 1 A, 11 name
// bytes at 8..18; the rename's new name at 24..34). AL: 0 done, FFh failed.
// 11h: the found entry goes to the DTA as an extended-FCB image (FFh, 5 zeros,
// attribute, drive, then the 32-byte directory entry: name at 8..18).
uint8_t dos_fcb_findfirst(uint8_t* xfcb);
uint8_t dos_fcb_create(uint8_t* xfcb); // 16h: attribute 8 writes a new volume label
uint8_t dos_fcb_rename(uint8_t* xfcb); // 17h: attribute 8 renames the volume label
uint8_t dos_fcb_close(uint8_t* xfcb);  // 10h

// int 21h 36h: DL drive (0 default, 1 A). Returns AX sectors per cluster, FFFFh for an
// invalid drive; BX available clusters, CX bytes per sector, DX total clusters. The
// products fit in 32 bits. An unreadable medium raises a critical error and reports 0.
uint16_t dos_getfree(uint8_t drive, uint16_t* avail_clusters, uint16_t* bytes_per_sector,
                     uint16_t* total_clusters);
void dos_diskreset();            // 0Dh: forget every cached medium
uint8_t dos_getdrive();          // 19h: 0 = A
int dos_setdrive(uint8_t drive); // 0Eh (0 = A): 0 ok, 15 invalid drive

// A stdio stream on a DOS path or device (NUL, PRN, LPT1, CON in any directory, with
// any extension). nullptr with errno set on failure (EROFS writing to FAT media). A 't'
// in a writing mode opens a DOS text stream: each LF is written as CR LF.
FILE* dos_fopen(const char* path, const char* mode);
// A file that a directory search found on a medium, for binary reading: the file of
// that name on the medium even when the name is a device's (CON.ARC on a disk is a
// file, never the keyboard). On directory drives only a regular file opens, without
// waiting; a FIFO or device node fails with EACCES. dos_fopen on a host path refuses
// them the same way; the device names above stay devices there.
FILE* dos_fopen_medium(const char* path);
// A file named by a path of the host (not a DOS name: no drive, no listing of the
// directories on the way), for binary reading, for the commands that take host paths.
// As on directory drives, only a regular file opens, without waiting.
FILE* dos_fopen_host(const char* path);
// A Unix time (seconds since 1970) as DOS packed local date and time, held to
// 1980-01-01 .. 2107-12-31, as directory drives show a file's modification time.
void dos_pack_time(int64_t unix_time, uint16_t* date, uint16_t* time);
// The 8.3 names of an archive's members, in archive order: names that are 8.3 (once in
// upper case) as they are, others the short aliases a directory drive would give them,
// unique among the members. Each name is in code page 437, or UTF-8 where utf8 says so.
std::vector<std::string> dos_member_names(const std::vector<std::string>& names,
                                          const std::vector<bool>& utf8);
int dos_rename(const char* from, const char* to); // 56h: 0 ok, else a DOS error code
int dos_unlink(const char* path);                 // 41h: 0 ok, else a DOS error code
int dos_exists(const char* path);                 // 1 when a file (not a directory) exists
// What a path names on its medium when it is there but is no file to read: "a
// directory", "a FIFO", "a device", "a socket". nullptr for a regular file, for a name
// that does not exist and for a path that does not resolve.
const char* dos_file_kind(const char* path);

// Changers: how many media a drive holds (0 unmapped or invalid), moving on to the next
// (0 when a next medium is in, 1 when the drive is now empty), and the host path of the
// medium now in the drive (nullptr when empty or unmapped).
int drive_media_count(uint8_t drive_letter);
int drive_changer_next(uint8_t drive_letter);
const char* drive_medium_name(uint8_t drive_letter);
// Where a changer stands: the medium now in the drive (0 the first), the count of its
// media when it is empty; 0 for an unmapped letter. Putting medium `index` in
// the drive (the one there goes back): 0 done, 1 when the drive holds no such medium and
// is now empty (index at or past the count).
int drive_changer_position(uint8_t drive_letter);
int drive_changer_load(uint8_t drive_letter, int index);

// Why the last access to a drive failed, for the line under a critical error or a
// refused label write ("a host directory has no label to write"): a short
// reason ("no such file or directory", "empty file", "no FAT file system", "the changer
// is empty", "the pattern matches no file", ...) and in *what the host path of the
// medium, or the mapping as written when no medium was there to try. Both are host
// bytes: show them as glyphs. nullptr when the drive's last access went well, or the
// letter is not mapped.
const char* drive_fault(uint8_t drive_letter, const char** what);

// The printer PRN (LPT1): DISKLORE_PRN names a file or device, or after '|' a command
// reading the reports on its standard input ("|lp" when unset). A device or FIFO is
// opened without waiting (a FIFO that nothing reads fails). While the printer takes no
// more, a write waits with the keyboard answering; a break taken meanwhile (Ctrl-C)
// runs the break vector and ends the wait, the data held as written, so that the
// program can ask whether to go on. A write fails when the command stops reading or
// ends; the close fails when the command ends with a non-zero status or before it took
// the whole report, and after a Ctrl-C while the close waits for the printer.
//
// Why the printer failed last (its open, a write or its close): a short reason
// ("command not found: lpx", "nothing reads the FIFO", "exit status 1: ...", "quit
// before the end of the report") and in *what the printer as it is set
// ("DISKLORE_PRN=|lpx", or "|lp (DISKLORE_PRN not set)"). Host bytes. nullptr when its
// last use went well.
const char* printer_fault(const char** what);
// Printing abandoned: what the open printers have not taken yet goes nowhere, and
// their close ends a printer command at once instead of waiting for it.
void printer_abandon();

// At start-up, before the console is taken over: one line on standard error for each
// mapping that names nothing that exists ("disklore: DISKLORE_DRIVE_B=/nope: no such
// file or directory"), which the user still finds on the terminal after the program.
void drives_report_mappings();

// Before the program waits for the user: the host directories that listings kept open
// are closed, so that nothing of the program's keeps a file system busy meanwhile (the
// user may unmount the disk just catalogued). The listings stay, checked by path again.
void drives_close_kept_dirs();

// Testing seam: forget the mappings, the changer positions and the current drive, and
// read DISKLORE_DRIVE_x again (done once, lazily, on first use).
void drives_reinit();
// Testing seam: whether a directory listing kept from an earlier call is checked against
// the directory's own times before it is used again (on by default). Off, only the
// events that drop the listings keep them fresh, so a test can show that they do.
void drives_set_listing_check(bool on);

// ---- replacing files safely ----------------------------------------------------------
// What a program needs to write a new file beside an old one and put it in the old
// one's place so that no failure, crash or power loss leaves neither.

constexpr int DOSERR_WRITE_FAULT = 29, DOSERR_FILE_EXISTS = 80;

// int 21h 5Bh, create new file: a new, empty file open for reading and writing ("w+b").
// Refused when anything of that name exists (nullptr, errno EEXIST) and for devices
// (EACCES), so it never truncates or takes over a file that was there before.
FILE* dos_create_new(const char* path);
// int 21h 68h, commit file: the stream's buffered data and the file itself forced onto
// the medium. 0 done, else a DOS error code (29 for a full disk or a write failure).
// Streams that are no file (devices) have nothing to commit.
int dos_commit(FILE* f);
// What has reached the stream's file so far is started on its way to the medium without
// waiting for it, so that the dos_commit at the end has less left to wait for. A hint
// only: nothing is flushed, no error is told, and a stream that is no file on a medium,
// or a system without the call, leaves it undone.
void dos_commit_start(FILE* f);
// The same for the directory that holds path, so that a name just made or changed in
// it survives a power loss. 0 done, else a DOS error code.
int dos_commit_dir(const char* path);
// A new temporary file for a file being replaced, as dos_create_new but marked as the
// program's own while it is written (its owner may only write it) and held locked, so
// that one left by a run that was killed can be told from anyone else's file. Its
// stream writes through a loop of its own: an interrupted write is retried, and a write
// that makes no progress is an error rather than retried for ever. dos_set_file_like
// takes the mark off before the file goes into place.
FILE* dos_create_temp(const char* path);
// Removes path when it is provably a temporary file that dos_create_temp made and whose
// writer is gone: a regular file of this user's with the mark, one name, and no run
// holding it. 0 removed; 1 anything else (it stays).
int dos_remove_stale_temp(const char* path);
// Gives the file of stream f the permissions of `like` (a link followed) and, where the
// user may, its owner and group; without a file `like`, the permissions a newly created
// file gets. 0 done, else a DOS error code.
int dos_set_file_like(FILE* f, const char* like);
// int 21h 60h, true name: the name a write to path really replaces. For a symbolic link
// (followed to its end) the DOS name of its target on the same drive, else path as it
// is. 0 with the name in out; else a DOS error code with errno telling why (EXDEV: the
// target lies off the drive; ENAMETOOLONG: it does not fit out).
int dos_true_name(const char* path, char* out, size_t size);
// Rename that replaces an existing file of the new name in one step: there is a file
// under `to` at every moment. 0 done, else a DOS error code.
int dos_replace(const char* from, const char* to);
// A second name `to` (which must not exist) for the file `from`, which keeps its own.
// 0 done; DOSERR_ACCESS_DENIED also where the file system has no such names, and the
// caller then renames instead.
int dos_link(const char* from, const char* to);

// int 21h 44h 00h, device information: 1 when path names a device rather than a file
// on a medium: a DOS device name, or on a directory drive anything that is neither a
// regular file nor a directory (a device node, a FIFO, a socket). Such a name cannot be
// replaced by a new file, only written to. 0 for files and names that do not exist.
int dos_is_device(const char* path);

// Testing seam: called before the calls above with the call's name ("create", for
// dos_create_new and dos_create_temp; "commit", "commitdir", "replace", "link") and its
// path (`from` for replace and link; "" for commit). A non-zero result makes the call
// fail with that DOS error code without doing anything. nullptr removes the hook.
using dos_fs_hook = int (*)(const char* call, const char* path);
void dos_set_fs_hook(dos_fs_hook hook);
// Testing seam: the write call that the streams of dos_create_temp make, in place of
// the system's (same arguments and result, errno set on failure). nullptr restores it.
using dos_write_call = long (*)(int fd, const void* buf, size_t n);
void dos_set_write_call(dos_write_call call);
