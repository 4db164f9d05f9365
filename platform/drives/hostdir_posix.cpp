// A host directory as a medium: its entries as DOS shows them (names in 8.3 form or a
// short alias, attributes from the file type and permissions, packed dates, sizes held
// to 32 bits, links followed but never back up the walk's path), lookups of DOS names,
// the label of the file system it is on, free space from statvfs, and host files opened
// as streams without waiting on a FIFO.
#include "platform/drives/media.h"

#include "platform/dos.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace dosfs {

std::string join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

namespace {

// A plain ASCII 8.3 upper-case host name is always shown as itself, and no other entry
// can take that DOS name.
bool plain_name(const std::string& s) {
    return is_ascii(s) && valid_short(s) &&
           std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Host directories last listed holding names that are not shown as themselves (in
// another case, or as an alias): there a plain DOS name is looked up in the listing at
// once rather than tried as typed first, which would cost a look that finds nothing. Only
// a hint: the answers are the same either way.
std::unordered_set<std::string> mixed_dirs;

void note_names(const std::string& dir, bool all_plain) {
    if (all_plain) {
        mixed_dirs.erase(dir);
        return;
    }
    if (mixed_dirs.size() >= 4096) mixed_dirs.clear();
    mixed_dirs.insert(dir);
}

bool try_as_typed(const location& loc, const std::string& comp) {
    return plain_name(comp) && (mixed_dirs.empty() || mixed_dirs.count(loc.host) == 0);
}

// loc as it stands now: host was looked at just now (st), or its last name is in the
// directory of the listing parent, as read or checked in this call; else nothing known.
void stated(location& loc, const struct stat& st) {
    loc.stated = true;
    loc.st = st;
    loc.parent = nullptr;
}

void unknown(location& loc) {
    loc.stated = false;
    loc.parent = nullptr;
}

// What a DOS component names in a directory: its host name, whether it is a directory,
// and where that was seen (a stat of it, or the directory's listing).
struct looked_up {
    std::string host;
    bool dir = false;
    bool stated = false;
    struct stat st;
    listing_ptr in;
};

// The host name in loc that a DOS component names: the one the directory's listing
// shows under that DOS name, else (a long name typed in full) the host name without
// regard to case. A host name is never taken as it stands for a DOS name it does not
// show as: a file literally named with the byte 8Eh would shadow the one shown as that.
// False when nothing has that name.
bool host_lookup(const medium& m, const location& loc, const std::string& comp, looked_up& out) {
    // A plain name that is there needs no listing: a single name looked up in a large
    // directory, or each directory of a walk's path at each step, costs one stat. Where
    // it is not there as it stands (a link to nothing, or a name in another case), the
    // listing tells.
    struct stat st;
    if (try_as_typed(loc, comp) && stat(join(loc.host, comp).c_str(), &st) == 0) {
        out.host = comp;
        out.dir = S_ISDIR(st.st_mode);
        out.stated = true;
        out.st = st;
        return true;
    }
    int err;
    listing_ptr list = list_location(m, loc, &err);
    if (!list) return false;
    const host_name* n = find_host_name(*list, comp);
    if (n == nullptr) return false;
    out.host = n->host;
    out.dir = n->entry >= 0 && (list->entries[size_t(n->entry)].attr & ATTR_DIRECTORY);
    out.in = std::move(list);
    return true;
}

} // namespace

void pack_time(time_t t, uint16_t* date, uint16_t* time) {
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        *date = 1 << 5 | 1;
        *time = 0;
        return;
    }
    if (tm.tm_year > 207) {
        *date = uint16_t(127 << 9 | 12 << 5 | 31);
        *time = uint16_t(23 << 11 | 59 << 5 | 29);
        return;
    }
    *date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    *time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

} // namespace dosfs

void dos_pack_time(int64_t unix_time, uint16_t* date, uint16_t* time) {
    dosfs::pack_time(static_cast<time_t>(unix_time), date, time);
}

namespace dosfs {

namespace {

void set_names(dos_entry& e, const std::string& dos) {
    size_t n = std::min(dos.size(), sizeof e.name - 1);
    std::memcpy(e.name, dos.data(), n);
    e.name[n] = 0;
    fcb_from_name(e.name, e.fcb);
}

} // namespace

dos_entry entry_from_stat(const struct stat& st, const std::string& dos, packed_time* last) {
    dos_entry e;
    set_names(e, dos);
    if (S_ISDIR(st.st_mode))
        e.attr |= ATTR_DIRECTORY;
    else if (!S_ISREG(st.st_mode))
        e.attr |= ATTR_SYSTEM;
    if (!(st.st_mode & S_IWUSR)) e.attr |= ATTR_READONLY;
    if (last == nullptr) {
        pack_time(st.st_mtime, &e.date, &e.time);
    } else {
        // The files of a directory often share their times: localtime once for each.
        if (!last->valid || last->t != st.st_mtime) {
            *last = {true, st.st_mtime, 0, 0};
            pack_time(st.st_mtime, &last->date, &last->time);
        }
        e.date = last->date;
        e.time = last->time;
    }
    if (S_ISREG(st.st_mode))
        e.size = uint64_t(st.st_size) > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(st.st_size);
    return e;
}

namespace {

// A name of a host directory as read: its first 8 bytes as a number that orders as
// they do, where it starts in the pool of names read (each ends with a NUL), and what
// the directory says of its type.
struct dir_name {
    uint64_t head;
    uint32_t at;
    unsigned char type;
};

// Host name order: the bytes as unsigned, as std::string compares them.
bool name_before(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return uint8_t(*a) < uint8_t(*b);
}

// The DOS names of a directory's host names where every one is ASCII and 8.3 once
// upper-cased and no two are the same then: those upper-case forms, as short_names makes
// them, with the names in their order in by_dos. False where short_names must choose.
bool upper_case_names(const std::vector<std::string>& hosts, std::vector<std::string>& dos,
                      std::vector<size_t>& by_dos) {
    dos.resize(hosts.size());
    for (size_t i = 0; i < hosts.size(); ++i) {
        dos[i] = hosts[i];
        for (char& c : dos[i]) {
            if (uint8_t(c) >= 0x80) return false;
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        }
        if (!valid_short(dos[i])) return false;
    }
    by_dos.resize(hosts.size());
    for (size_t i = 0; i < by_dos.size(); ++i)
        by_dos[i] = i;
    // Names all in one case are in that order already.
    if (!std::is_sorted(dos.begin(), dos.end()))
        std::sort(by_dos.begin(), by_dos.end(),
                  [&dos](size_t a, size_t b) { return dos[a] < dos[b]; });
    for (size_t k = 1; k < by_dos.size(); ++k)
        if (dos[by_dos[k]] == dos[by_dos[k - 1]]) {
            by_dos.clear(); // not the order of the names short_names gives
            return false;
        }
    return true;
}

// The directories of the walk's own path to dir (which may run through links out of the
// drive and back) and the real ancestors of dir: a link to one of them is a loop.
std::vector<std::pair<dev_t, ino_t>> ancestors_of(const std::string& dir) {
    std::vector<std::pair<dev_t, ino_t>> ancestors;
    auto add_prefixes = [&ancestors](std::string p) {
        while (true) {
            struct stat a;
            if (stat(p.c_str(), &a) == 0) ancestors.emplace_back(a.st_dev, a.st_ino);
            if (p == "/" || p.empty()) break;
            size_t slash = p.rfind('/');
            if (slash == std::string::npos) break;
            p = slash == 0 ? "/" : p.substr(0, slash);
        }
    };
    add_prefixes(dir);
    if (char* real = realpath(dir.c_str(), nullptr)) {
        add_prefixes(real);
        std::free(real);
    }
    return ancestors;
}

// Every directory a listing keeps open, to close them all before the user is waited for.
// Never destroyed: listings kept in other files' tables may go after it at exit.
std::unordered_set<host_dir_fd*>& kept_dirs() {
    static auto* kept = new std::unordered_set<host_dir_fd*>;
    return *kept;
}

void keep_dir(host_dir_fd& dir, int fd) {
    dir.fd = fd;
    kept_dirs().insert(&dir);
}

// Whether a listing may keep its directory open: only while the descriptors stay well
// below the process's limit, so that the files the program opens never run short.
bool may_keep_open(int fd) {
    static int below = [] {
        struct rlimit rl;
        if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
        return int(std::min<rlim_t>(rl.rlim_cur / 4, 256));
    }();
    return fd < below;
}

// Whether a name of a listing is a link, or not there: its names are in host order.
bool named_by_link(const dir_listing& list, const char* host) {
    auto at = std::lower_bound(
        list.names.begin(), list.names.end(), host,
        [](const host_name& n, const char* h) { return name_before(n.host.c_str(), h); });
    return at == list.names.end() || at->host != host || at->entry < 0 || at->link;
}

// The names in an open directory, "." and ".." left out. False when it cannot be read.
bool read_names(int dfd, std::string& pool, std::vector<dir_name>& read) {
    static char buf[32768];
    while (true) {
        ssize_t n = getdents64(dfd, buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t at = 0; at < n;) {
            const auto* de = reinterpret_cast<const struct dirent64*>(buf + at);
            at += de->d_reclen;
            const char* name = de->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            uint64_t head = 0;
            for (int i = 0; i < 8 && name[i]; ++i)
                head |= uint64_t(uint8_t(name[i])) << (56 - 8 * i);
            read.push_back({head, uint32_t(pool.size()), de->d_type});
            pool.append(name, std::strlen(name) + 1);
        }
    }
}

// The directory entries DOS would show for a host directory, read once, in DOS name
// order: one fstatat per name relative to the open directory (a second, without
// following, only where the directory cannot tell whether the name is a link). A
// symbolic link to the directory itself or to one of its ancestors is shown as a system
// directory, so a walk that skips system entries never enters it again.
int host_read(const location& loc, bool is_root, dir_listing& out) {
    const std::string& dir = loc.host;
    // Opened in its parent where that is open and checked already, as the lookup of its
    // listing does it.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const bool opened_in_parent = !loc.stated && loc.parent && loc.parent->dir.fd >= 0;
    int dfd = opened_in_parent ? openat(loc.parent->dir.fd, dir.c_str() + dir.rfind('/') + 1, flags)
                               : open(dir.c_str(), flags);
    if (dfd < 0) return DOSERR_PATH_NOT_FOUND;
    // Its times before its names: a name made while it is read moves them on, and the
    // listing is then read again.
    std::string pool;
    std::vector<dir_name> read;
    if (fstat(dfd, &out.self) != 0 || !read_names(dfd, pool, read)) {
        close(dfd);
        return DOSERR_PATH_NOT_FOUND;
    }
    const char* names = pool.data();
    std::sort(read.begin(), read.end(), [names](const dir_name& a, const dir_name& b) {
        return a.head != b.head ? a.head < b.head : name_before(names + a.at, names + b.at);
    });
    std::vector<std::string> hosts;
    hosts.reserve(read.size());
    bool all_plain = true;
    for (const dir_name& n : read) {
        hosts.emplace_back(names + n.at);
        all_plain = all_plain && plain_name(hosts.back());
    }
    // Plain names are their own DOS names (the usual directory of 8.3 names), and 8.3
    // names in another case their upper-case forms unless two meet there. by_dos: the
    // names in DOS order (unique in a directory), the host order where every name is its
    // own DOS name.
    std::vector<std::string> dos;
    std::vector<size_t> by_dos;
    if (all_plain) {
        dos = hosts;
    } else if (!upper_case_names(hosts, dos, by_dos)) {
        dos = short_names(hosts);
    }
    if (by_dos.empty()) {
        by_dos.resize(hosts.size());
        for (size_t i = 0; i < by_dos.size(); ++i)
            by_dos[i] = i;
        if (!all_plain)
            std::sort(by_dos.begin(), by_dos.end(),
                      [&dos](size_t a, size_t b) { return dos[a] < dos[b]; });
    }
    note_names(dir, all_plain);

    if (!is_root) {
        dos_entry dot = entry_from_stat(out.self, ".");
        dot.attr &= uint8_t(~ATTR_READONLY);
        out.entries.push_back(dot);
        // ".." is the directory it was opened in, as checked in this call, unless the
        // name there is a link.
        struct stat parent;
        bool up = opened_in_parent && !named_by_link(*loc.parent, dir.c_str() + dir.rfind('/') + 1);
        if (up)
            parent = loc.parent->self;
        else
            up = fstatat(dfd, "..", &parent, 0) == 0;
        if (up) {
            dos_entry dotdot = entry_from_stat(parent, "..");
            dotdot.attr &= uint8_t(~ATTR_READONLY);
            out.entries.push_back(dotdot);
        }
    }
    out.names.reserve(hosts.size());
    for (size_t i = 0; i < hosts.size(); ++i)
        out.names.push_back({std::move(hosts[i]), std::move(dos[i]), -1});
    std::vector<std::pair<dev_t, ino_t>> ancestors;
    bool have_ancestors = false;
    packed_time last_time;
    out.entries.reserve(out.entries.size() + read.size());
    out.by_dos.reserve(by_dos.size());
    for (size_t i : by_dos) {
        out.by_dos.push_back(uint32_t(i));
        host_name& n = out.names[i];
        struct stat st;
        if (fstatat(dfd, n.host.c_str(), &st, 0) != 0) continue;
        bool link = read[i].type == DT_LNK;
        if (read[i].type == DT_UNKNOWN) {
            struct stat lst;
            if (fstatat(dfd, n.host.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
            link = S_ISLNK(lst.st_mode);
        }
        n.link = link;
        n.entry = int(out.entries.size());
        out.entries.push_back(entry_from_stat(st, n.dos, &last_time));
        dos_entry& e = out.entries.back();
        e.host = n.host;
        if (n.host[0] == '.') e.attr |= ATTR_HIDDEN;
        if (link && S_ISDIR(st.st_mode)) {
            if (!have_ancestors) {
                have_ancestors = true;
                ancestors = ancestors_of(dir);
            }
            for (const auto& a : ancestors)
                if (a.first == st.st_dev && a.second == st.st_ino) e.attr |= ATTR_SYSTEM;
        }
    }
    out.dos_sorted = true;
    if (may_keep_open(dfd))
        keep_dir(out.dir, dfd);
    else
        close(dfd);
    return 0;
}

} // namespace

host_dir_fd::~host_dir_fd() {
    if (fd < 0) return;
    close(fd);
    kept_dirs().erase(this);
}

bool label_from_udev_name(const char* link, uint8_t label[11]) {
    // udev writes unsafe characters as \xNN.
    std::string name;
    for (const char* p = link; *p; ++p) {
        unsigned v;
        if (p[0] == '\\' && p[1] == 'x' && std::sscanf(p + 2, "%2x", &v) == 1) {
            name += char(v);
            p += 3;
        } else {
            name += *p;
        }
    }
    name = to_cp437(name);
    std::memset(label, ' ', 11);
    std::memcpy(label, name.data(), std::min<size_t>(11, name.size()));
    return !blank_label(label);
}

namespace {

// The label of the file system holding a host directory, from /dev/disk/by-label.
bool host_label(const std::string& root, uint8_t label[11]) {
    struct stat rs;
    if (stat(root.c_str(), &rs) != 0) return false;
    DIR* dp = opendir("/dev/disk/by-label");
    if (!dp) return false;
    bool found = false;
    while (struct dirent* de = readdir(dp)) {
        if (de->d_name[0] == '.') continue;
        struct stat ds;
        std::string dev = std::string("/dev/disk/by-label/") + de->d_name;
        if (stat(dev.c_str(), &ds) != 0 || !S_ISBLK(ds.st_mode) || ds.st_rdev != rs.st_dev)
            continue;
        found = label_from_udev_name(de->d_name, label);
        break;
    }
    closedir(dp);
    return found;
}

bool host_is_root(const medium& m, const std::string& host) {
    return host == m.root || (m.root == "/" && host == "/");
}

// ---- the medium's operations ---------------------------------------------------------

location host_start(const medium& m, const dos_path& p) {
    location loc;
    loc.host = m.root;
    if (!p.absolute && m.ds && m.ds->host_default) {
        char* cwd = getcwd(nullptr, 0);
        if (cwd) loc.host = cwd;
        std::free(cwd);
    }
    if (loc.host == m.root) stated(loc, m.root_st);
    return loc;
}

int host_list_dir(const medium& m, const location& loc, dir_listing& out) {
    return host_read(loc, host_is_root(m, loc.host), out);
}

// The directory is as it was listed: the same one, with no name made, renamed or
// removed in it since (which changes its times). What the path names is known from this
// call, or its last name is looked up in its parent, open already and checked in this
// call, rather than the whole path from the root again.
bool host_unchanged(const medium&, const location& loc, const dir_listing& list) {
    struct stat st;
    if (loc.stated) {
        st = loc.st;
    } else if (loc.parent && loc.parent->dir.fd >= 0) {
        const char* name = loc.host.c_str() + loc.host.rfind('/') + 1;
        if (fstatat(loc.parent->dir.fd, name, &st, 0) != 0) return false;
    } else if (stat(loc.host.c_str(), &st) != 0) {
        return false;
    }
    const struct stat& was = list.self;
    return st.st_dev == was.st_dev && st.st_ino == was.st_ino &&
           st.st_mtim.tv_sec == was.st_mtim.tv_sec && st.st_mtim.tv_nsec == was.st_mtim.tv_nsec &&
           st.st_ctim.tv_sec == was.st_ctim.tv_sec && st.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
}

// One component looked up in its directory now.
int enter_looked_up(const medium& m, location& loc, const std::string& comp) {
    looked_up found;
    if (!host_lookup(m, loc, comp, found) || !found.dir) return DOSERR_PATH_NOT_FOUND;
    loc.host = join(loc.host, found.host);
    if (found.stated)
        stated(loc, found.st);
    else {
        loc.stated = false;
        loc.parent = std::move(found.in);
    }
    return 0;
}

int host_settle(const medium& m, location& loc) {
    if (loc.unchecked == std::string::npos) return 0;
    struct stat st;
    size_t base = loc.unchecked;
    loc.unchecked = std::string::npos;
    if (stat(loc.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        stated(loc, st);
        return 0;
    }
    unknown(loc);
    // Not there as typed: each component looked up in turn, as enter does it.
    std::string rest = loc.host.substr(base == 1 && loc.host[0] == '/' ? 1 : base + 1);
    loc.host.resize(base);
    for (size_t from = 0; from <= rest.size();) {
        size_t slash = std::min(rest.find('/', from), rest.size());
        if (int err = enter_looked_up(m, loc, rest.substr(from, slash - from))) return err;
        from = slash + 1;
    }
    return 0;
}

// A plain name is taken on trust: a walk enters every directory of its path at each
// step, and the one look at the whole path when it has been entered (settle) costs a
// stat, where looking at each component costs one for each.
int host_enter(const medium& m, location& loc, const std::string& comp) {
    if (comp == ".") return 0;
    if (try_as_typed(loc, comp)) {
        if (loc.unchecked == std::string::npos) loc.unchecked = loc.host.size();
        loc.host = join(loc.host, comp);
        unknown(loc);
        return 0;
    }
    if (int err = host_settle(m, loc)) return err;
    if (comp == "..") {
        unknown(loc);
        if (!host_is_root(m, loc.host)) {
            size_t slash = loc.host.rfind('/');
            loc.host = slash == 0 || slash == std::string::npos ? "/" : loc.host.substr(0, slash);
        }
        return 0;
    }
    return enter_looked_up(m, loc, comp);
}

int host_lookup_name(target& t, const std::string& name) {
    looked_up found;
    if (host_lookup(t.m, t.parent, name, found)) {
        struct stat st;
        t.host = join(t.parent.host, found.host);
        if (stat(t.host.c_str(), &st) == 0) {
            t.found = true;
            t.entry = entry_from_stat(st, upper(name));
        }
    } else {
        t.host = join(t.parent.host, host_name_of(name));
    }
    return 0;
}

bool host_medium_label(const medium& m, dos_entry& label) {
    uint8_t name[11];
    if (!host_label(m.root, name)) return false;
    label = dos_entry();
    std::memcpy(label.fcb, name, 11);
    name_from_fcb(name, label.name);
    label.attr = ATTR_LABEL;
    struct stat st;
    if (stat(m.root.c_str(), &st) == 0) pack_time(st.st_mtime, &label.date, &label.time);
    return true;
}

int host_space(const medium& m, uint64_t* total, uint64_t* avail, uint32_t* bps, uint32_t* spc) {
    struct statvfs sv;
    if (statvfs(m.root.c_str(), &sv) != 0) {
        set_fault(m, system_fault(errno));
        dos_raise_critical();
        return DOSERR_NOT_READY;
    }
    uint64_t unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
    *total = uint64_t(sv.f_blocks) * unit;
    *avail = uint64_t(sv.f_bavail) * unit;
    *bps = 512;
    *spc = uint32_t(std::max<uint64_t>(1, unit / 512));
    return 0;
}

FILE* host_open_read(const target& t) {
    return open_host_file(t.host, "rb");
}

// A directory's file system keeps its label itself: writing one is refused.
int host_write_label(const medium& m, const uint8_t*, const uint8_t*, uint16_t, uint16_t) {
    set_fault(m, "a host directory has no label to write");
    return DOSERR_WRITE_PROTECTED;
}

} // namespace

const medium_ops hostdir_ops = {
    .start = host_start,
    .list = host_list_dir,
    .unchanged = host_unchanged,
    .enter = host_enter,
    .settle = host_settle,
    .lookup = host_lookup_name,
    .label = host_medium_label,
    .space = host_space,
    .open_read = host_open_read,
    .write_label = host_write_label,
    .files_writable = true,
};

// A host file as a stdio stream, opened without waiting and only when it is a regular
// file: a FIFO would block the open (or the first read) until some other process came,
// and reading a device node (a terminal, /dev/zero) as a data file is never what the
// user meant. A character device typed as the file to write (a printer port, /dev/full)
// is taken: writing to it does not wait for another process.
FILE* open_host_file(const std::string& host, const char* mode) {
    int flags = std::strchr(mode, '+') ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    if (mode[0] != 'r') flags |= O_CREAT;
    if (mode[0] == 'a') flags |= O_APPEND;
    if (std::strchr(mode, 'x')) flags |= O_EXCL;
    int fd = open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == ENXIO || errno == EWOULDBLOCK) errno = EACCES; // a FIFO, no reader
        return nullptr;
    }
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode) && !(S_ISCHR(st.st_mode) && writing_mode(mode)))
        err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    else if (mode[0] == 'w' && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) // only now
        err = errno;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno;
    FILE* f = err ? nullptr : fdopen(fd, mode);
    if (f == nullptr) {
        if (!err) err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

} // namespace dosfs

void drives_close_kept_dirs() {
    for (dosfs::host_dir_fd* dir : dosfs::kept_dirs()) {
        close(dir->fd);
        dir->fd = -1;
    }
    dosfs::kept_dirs().clear();
}
