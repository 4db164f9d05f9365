// The DOS file calls: streams on DOS paths (devices in any directory, host files, files
// of image media for reading), rename, delete, exists, device information, and what a
// program needs to replace a file safely: create new, commit, commit of the directory,
// replacing rename and second names, with a hook for tests.
#include "platform/drives.h"

#include "platform/media.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace dosfs;

namespace {

// Whatever the program makes, writes, renames or deletes is never hidden by a listing
// made before: the cached listings go when such a call starts and when it ends.
struct listings_dropped {
    listings_dropped() { listing_cache_drop(); }
    ~listings_dropped() { listing_cache_drop(); }
    listings_dropped(const listings_dropped&) = delete;
    listings_dropped& operator=(const listings_dropped&) = delete;
};

void set_errno_for(int doserr) {
    switch (doserr) {
    case DOSERR_FILE_NOT_FOUND:
    case DOSERR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case DOSERR_INVALID_DRIVE:
        errno = ENODEV;
        break;
    case DOSERR_ACCESS_DENIED:
        errno = EACCES;
        break;
    case DOSERR_WRITE_PROTECTED:
        errno = EROFS;
        break;
    default:
        errno = EIO;
        break;
    }
}

dos_fs_hook fs_hook = nullptr;

int hooked(const char* call, const char* path) {
    return fs_hook != nullptr ? fs_hook(call, path) : 0;
}

// A file that resolves to a directory drive: the host path in t.host. 0 or a DOS error.
// Only a regular file may be made, renamed or replaced this way: never a directory, a
// device node or a FIFO, which a rename would take away from the system.
int resolve_host_file(const char* path, target& t) {
    if (!device_name(parse_path(path)).empty()) return DOSERR_ACCESS_DENIED;
    if (int err = resolve(path, t)) return err;
    if (!ops_of(t.m).files_writable) return DOSERR_WRITE_PROTECTED;
    if (!t.found) return 0;
    struct stat st;
    if (stat(t.host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return DOSERR_ACCESS_DENIED;
    return 0;
}

bool write_failure(int err) {
    return err == ENOSPC || err == EDQUOT || err == EIO || err == EFBIG || err == EROFS;
}

} // namespace

FILE* dos_fopen(const char* path, const char* mode) {
    std::string plain = mode;
    bool text = std::strchr(mode, 't') != nullptr;
    if (text) {
        plain.erase(std::remove(plain.begin(), plain.end(), 't'), plain.end());
        if (writing_mode(mode)) return text_stream(dos_fopen(path, plain.c_str()));
    }
    mode = plain.c_str();
    ensure_drives();
    bool write = writing_mode(mode);
    if (write) listing_cache_drop();
    dos_path p = parse_path(path);
    std::string dev = device_name(p);
    if (!dev.empty()) {
        FILE* f = open_device(dev, mode);
        if (write) listing_cache_drop(); // DISKLORE_PRN may name a file on a drive
        return f;
    }
    target t;
    if (int err = resolve(path, t)) {
        set_errno_for(err);
        return nullptr;
    }
    if (t.found && (t.entry.attr & ATTR_DIRECTORY)) {
        errno = EACCES;
        return nullptr;
    }
    if (t.m.kind == MEDIUM_DIR) {
        FILE* f = open_host_file(t.host, mode);
        if (write) listing_cache_drop(); // a new name, or an old file cut to nothing
        return f;
    }
    if (write) {
        errno = EROFS;
        return nullptr;
    }
    if (!t.found) {
        errno = ENOENT;
        return nullptr;
    }
    return ops_of(t.m).open_read(t);
}

FILE* dos_fopen_medium(const char* path) {
    ensure_drives();
    target t;
    if (int err = resolve(path, t)) {
        set_errno_for(err);
        return nullptr;
    }
    if (!t.found || (t.entry.attr & ATTR_DIRECTORY)) {
        errno = t.found ? EACCES : ENOENT;
        return nullptr;
    }
    return ops_of(t.m).open_read(t);
}

const char* dos_file_kind(const char* path) {
    ensure_drives();
    target t;
    if (resolve(path, t) != 0 || !t.found) return nullptr;
    if (t.entry.attr & ATTR_DIRECTORY) return "a directory";
    struct stat st;
    if (t.m.kind != MEDIUM_DIR || stat(t.host.c_str(), &st) != 0) return nullptr;
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return nullptr;
}

int dos_rename(const char* from, const char* to) {
    listings_dropped fresh;
    ensure_drives();
    if (!device_name(parse_path(from)).empty() || !device_name(parse_path(to)).empty())
        return DOSERR_ACCESS_DENIED;
    target a, b;
    if (int err = resolve(from, a)) return err;
    if (!a.found) return DOSERR_FILE_NOT_FOUND;
    if (int err = resolve(to, b)) return err;
    if (a.m.ds != b.m.ds) return DOSERR_NOT_SAME_DEVICE;
    if (!ops_of(a.m).files_writable) return DOSERR_WRITE_PROTECTED; // image media: only the label
    if (b.found) return DOSERR_ACCESS_DENIED;
    if (std::rename(a.host.c_str(), b.host.c_str()) != 0) return DOSERR_ACCESS_DENIED;
    return 0;
}

int dos_unlink(const char* path) {
    listings_dropped fresh;
    ensure_drives();
    if (!device_name(parse_path(path)).empty()) return DOSERR_ACCESS_DENIED;
    target t;
    if (int err = resolve(path, t)) return err;
    if (!t.found) return DOSERR_FILE_NOT_FOUND;
    if (!ops_of(t.m).files_writable) return DOSERR_WRITE_PROTECTED;
    if (t.entry.attr & (ATTR_DIRECTORY | ATTR_READONLY)) return DOSERR_ACCESS_DENIED;
    return unlink(t.host.c_str()) == 0 ? 0 : DOSERR_ACCESS_DENIED;
}

int dos_exists(const char* path) {
    ensure_drives();
    if (!device_name(parse_path(path)).empty()) return 0;
    target t;
    if (resolve(path, t) != 0) return 0;
    return t.found && !(t.entry.attr & ATTR_DIRECTORY) ? 1 : 0;
}

int dos_is_device(const char* path) {
    ensure_drives();
    if (!device_name(parse_path(path)).empty()) return 1;
    target t;
    if (resolve(path, t) != 0 || !t.found || t.m.kind != MEDIUM_DIR) return 0;
    struct stat st;
    if (stat(t.host.c_str(), &st) != 0) return 0;
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? 0 : 1;
}

void dos_set_fs_hook(dos_fs_hook hook) {
    fs_hook = hook;
}

FILE* dos_create_new(const char* path) {
    listings_dropped fresh;
    ensure_drives();
    if (int err = hooked("create", path)) {
        set_errno_for(err);
        return nullptr;
    }
    target t;
    if (int err = resolve_host_file(path, t)) {
        set_errno_for(err);
        return nullptr;
    }
    if (t.found) {
        errno = EEXIST;
        return nullptr;
    }
    int fd = open(t.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "w+b");
    if (f == nullptr) {
        int err = errno;
        close(fd);
        unlink(t.host.c_str());
        errno = err;
    }
    return f;
}

int dos_commit(FILE* f) {
    listings_dropped fresh;
    if (int err = hooked("commit", "")) return err;
    if (std::fflush(f) != 0) return DOSERR_WRITE_FAULT;
    int fd = fileno(f);
    if (fd < 0) return 0; // a device stream of our own: nothing on a medium
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (fsync(fd) != 0) return write_failure(errno) ? DOSERR_WRITE_FAULT : 0;
    return 0;
}

int dos_commit_dir(const char* path) {
    ensure_drives();
    if (int err = hooked("commitdir", path)) return err;
    target t;
    if (int err = resolve_host_file(path, t)) return err;
    std::string dir = t.parent.host.empty() ? "/" : t.parent.host;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DOSERR_PATH_NOT_FOUND;
    int r = fsync(fd);
    int err = errno;
    close(fd);
    // Some file systems cannot commit a directory (EINVAL); their names are then as
    // safe as they get.
    return r != 0 && write_failure(err) ? DOSERR_WRITE_FAULT : 0;
}

int dos_replace(const char* from, const char* to) {
    listings_dropped fresh;
    ensure_drives();
    if (int err = hooked("replace", from)) return err;
    target a, b;
    if (int err = resolve_host_file(from, a)) return err;
    if (!a.found) return DOSERR_FILE_NOT_FOUND;
    if (int err = resolve_host_file(to, b)) return err;
    if (a.m.ds != b.m.ds) return DOSERR_NOT_SAME_DEVICE;
    // b.host is the existing file when there is one (found whatever its case).
    if (std::rename(a.host.c_str(), b.host.c_str()) != 0) return DOSERR_ACCESS_DENIED;
    return 0;
}

int dos_link(const char* from, const char* to) {
    listings_dropped fresh;
    ensure_drives();
    if (int err = hooked("link", from)) return err;
    target a, b;
    if (int err = resolve_host_file(from, a)) return err;
    if (!a.found) return DOSERR_FILE_NOT_FOUND;
    if (int err = resolve_host_file(to, b)) return err;
    if (a.m.ds != b.m.ds) return DOSERR_NOT_SAME_DEVICE;
    if (b.found) return DOSERR_FILE_EXISTS;
    if (link(a.host.c_str(), b.host.c_str()) != 0) return DOSERR_ACCESS_DENIED;
    return 0;
}
