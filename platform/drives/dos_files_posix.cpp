// The DOS file calls: streams on DOS paths (devices in any directory, host files, files
// of image media for reading), rename, delete, exists, device information, and what a
// program needs to replace a file safely: create new, temporary files that write through
// a loop of their own, commit, commit of the directory, true names, replacing rename
// and second names, with hooks for tests.
#include "platform/drives/drives.h"

#include "platform/drives/media.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The descriptor under a stream (a temporary file's too); -1 for a device of our own.
int stream_fd(FILE* f);

// A new file of a name that nothing has yet, open for reading and writing: its
// descriptor and host path, or -1 with errno set (EEXIST when the name is taken).
int create_new(const char* path, mode_t mode, std::string& host) {
    ensure_drives();
    if (int err = hooked("create", path)) {
        set_errno_for(err);
        return -1;
    }
    target t;
    if (int err = resolve_host_file(path, t)) {
        set_errno_for(err);
        return -1;
    }
    if (t.found) {
        errno = EEXIST;
        return -1;
    }
    host = t.host;
    return open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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

FILE* dos_fopen_host(const char* path) {
    return open_host_file(path, "rb");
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
    std::string host;
    int fd = create_new(path, 0666, host);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "w+b");
    if (f == nullptr) {
        int err = errno;
        close(fd);
        unlink(host.c_str());
        errno = err;
    }
    return f;
}

int dos_commit(FILE* f) {
    listings_dropped fresh;
    if (int err = hooked("commit", "")) return err;
    if (std::fflush(f) != 0) return DOSERR_WRITE_FAULT;
    int fd = stream_fd(f);
    if (fd < 0) return 0; // a device stream of our own: nothing on a medium
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (fsync(fd) != 0) return write_failure(errno) ? DOSERR_WRITE_FAULT : 0;
    return 0;
}

void dos_commit_start(FILE* f) {
    int fd = stream_fd(f);
#if defined(SYNC_FILE_RANGE_WRITE)
    // Through the end of the file; pages already on their way are left as they are.
    if (fd >= 0) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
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

// ---- temporary files of a replacement ------------------------------------------------

namespace {

// The mark of a temporary file while it is written: writable by its owner only, which
// no file a user keeps is.
constexpr mode_t TEMP_MARK = S_IWUSR;
// An interrupted write is retried, but not without end: a signal storm that lets no
// byte through fails the write.
constexpr int EINTR_RETRIES = 1000;

dos_write_call write_call = nullptr;

// The stream of a temporary file: its descriptor, found again by dos_commit and
// dos_set_file_like, since a cookie stream has no descriptor of its own to show.
struct temp_stream {
    FILE* f = nullptr;
    int fd = -1;
};
std::vector<temp_stream*> temp_streams;

long system_write(int fd, const void* buf, size_t n) {
    return write(fd, buf, n);
}

ssize_t temp_write(void* cookie, const char* buf, size_t n) {
    auto* s = static_cast<temp_stream*>(cookie);
    long (*call)(int, const void*, size_t) = write_call != nullptr ? write_call : system_write;
    size_t done = 0;
    int interrupted = 0;
    while (done < n) {
        long k = call(s->fd, buf + done, n - done);
        if (k < 0 && errno == EINTR && ++interrupted < EINTR_RETRIES) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO; // no progress: the medium takes nothing more
            break;
        }
        interrupted = 0;
        done += static_cast<size_t>(k);
    }
    // A short count tells the stream the write failed (a negative one would not).
    return static_cast<ssize_t>(done);
}

ssize_t temp_read(void* cookie, char* buf, size_t n) {
    auto* s = static_cast<temp_stream*>(cookie);
    for (int i = 0;; ++i) {
        ssize_t k = read(s->fd, buf, n);
        if (k >= 0 || errno != EINTR || i == EINTR_RETRIES) return k;
    }
}

int temp_seek(void* cookie, off64_t* pos, int whence) {
    auto* s = static_cast<temp_stream*>(cookie);
    off_t at = lseek(s->fd, static_cast<off_t>(*pos), whence);
    if (at < 0) return -1;
    *pos = at;
    return 0;
}

int temp_close(void* cookie) {
    auto* s = static_cast<temp_stream*>(cookie);
    temp_streams.erase(std::remove(temp_streams.begin(), temp_streams.end(), s),
                       temp_streams.end());
    int r = close(s->fd); // never retried: the descriptor is gone whatever it says
    delete s;
    return r;
}

int stream_fd(FILE* f) {
    for (const temp_stream* s : temp_streams)
        if (s->f == f) return s->fd;
    return fileno(f);
}

// The host path a link leads to in the end, through at most 40 links; the path itself
// when it is no link. False (errno set) when a link cannot be read or they go round.
bool follow_links(std::string& path, bool* was_link) {
    *was_link = false;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        char buf[4096];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        if (n < 0) return false;
        if (n == static_cast<ssize_t>(sizeof buf)) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string to(buf, static_cast<size_t>(n));
        if (to.empty() || to[0] != '/') to = path.substr(0, path.rfind('/') + 1) + to;
        path = to;
        *was_link = true;
    }
}

// The path with its directory made canonical (the last component, which need not
// exist, as it is); empty (errno set) when the directory cannot be.
std::string canonical_parent(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    char* real = realpath(dir.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string out = join(real, path.substr(slash + 1));
    std::free(real);
    return out;
}

} // namespace

void dos_set_write_call(dos_write_call call) {
    write_call = call;
}

FILE* dos_create_temp(const char* path) {
    listings_dropped fresh;
    std::string host;
    int fd = create_new(path, TEMP_MARK, host);
    if (fd < 0) return nullptr;
    // The mode asked for is cut by the umask; the mark is set whatever it is.
    fchmod(fd, TEMP_MARK);
    flock(fd, LOCK_EX | LOCK_NB); // a run that looks for stale files leaves this one
    auto* s = new temp_stream;
    s->fd = fd;
    s->f = fopencookie(s, "w+b", {temp_read, temp_write, temp_seek, temp_close});
    if (s->f == nullptr) {
        int err = errno;
        close(fd);
        unlink(host.c_str());
        delete s;
        errno = err;
        return nullptr;
    }
    temp_streams.push_back(s);
    return s->f;
}

int dos_remove_stale_temp(const char* path) {
    listings_dropped fresh;
    ensure_drives();
    target t;
    if (resolve_host_file(path, t) != 0 || !t.found) return 1;
    struct stat st;
    if (lstat(t.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 07777) != TEMP_MARK || st.st_nlink != 1)
        return 1;
    int fd = open(t.host.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 1;
    // Locked: a run is writing it now. Another file under the name by now: not this one.
    struct stat now;
    bool stale = flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &now) == 0 &&
                 now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
                 (now.st_mode & 07777) == TEMP_MARK;
    bool removed = stale && unlink(t.host.c_str()) == 0;
    close(fd);
    return removed ? 0 : 1;
}

int dos_set_file_like(FILE* f, const char* like) {
    int fd = stream_fd(f);
    if (fd < 0) return 0; // a device: nothing to set
    struct stat st;
    target t;
    if (resolve(like, t) == 0 && t.found && t.m.kind == MEDIUM_DIR &&
        stat(t.host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // The owner only where the user may give it (root; or a group of the user's);
        // what cannot be given stays the user's own.
        if (fchown(fd, st.st_uid, st.st_gid) != 0)
            (void)!fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        return fchmod(fd, st.st_mode & 07777) == 0 ? 0 : DOSERR_ACCESS_DENIED;
    }
    mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, 0666 & ~mask) == 0 ? 0 : DOSERR_ACCESS_DENIED;
}

int dos_true_name(const char* path, char* out, size_t size) {
    ensure_drives();
    auto give = [&](const std::string& name) {
        if (name.size() + 1 > size) {
            errno = ENAMETOOLONG;
            return DOSERR_PATH_NOT_FOUND;
        }
        std::memcpy(out, name.c_str(), name.size() + 1);
        return 0;
    };
    target t;
    if (!device_name(parse_path(path)).empty() || resolve(path, t) != 0 || !t.found ||
        t.m.kind != MEDIUM_DIR)
        return give(path);
    std::string host = t.host;
    bool was_link = false;
    if (!follow_links(host, &was_link)) return DOSERR_PATH_NOT_FOUND;
    if (!was_link) return give(path);
    std::string real = canonical_parent(host);
    char* root_real = realpath(t.m.root.c_str(), nullptr);
    std::string root = root_real != nullptr ? root_real : "";
    std::free(root_real);
    if (real.empty() || root.empty()) return DOSERR_PATH_NOT_FOUND;
    std::string inside = root == "/" ? "/" : root + "/";
    if (real.compare(0, inside.size(), inside) != 0) {
        errno = EXDEV;
        return DOSERR_NOT_SAME_DEVICE;
    }
    std::string name = std::string(1, char('A' + parse_path(path).drive)) + ":\\";
    for (char c : real.substr(inside.size()))
        name += c == '/' ? '\\' : c;
    // The DOS name must lead back to that very file: a host name DOS sees otherwise (a
    // case twin, a backslash in it) would send the write elsewhere.
    target back;
    if (resolve(name.c_str(), back) != 0 || back.m.ds != t.m.ds ||
        canonical_parent(back.host) != real) {
        errno = EXDEV;
        return DOSERR_NOT_SAME_DEVICE;
    }
    return give(name);
}
