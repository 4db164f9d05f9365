// DOS drives on the host: the drive table from DISKLORE_DRIVE_x, DOS path resolution,
// host directories as drives (short aliases, attributes, dates), FAT media through
// fatfs, the find / FCB / free-space services, and dos_fopen with the DOS devices.
#include "platform/drives.h"

#include "platform/dos.h"
#include "platform/fatfs.h"
#include "platform/term.h"
#include "platform/video.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// ---- the drive table ---------------------------------------------------------------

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
    // The FAT volume now read from the medium, while the image is unchanged.
    fat_volume vol;
    bool vol_open = false;
    struct stat vol_stat = {};
};

std::array<drive_state, 26> drives;
bool drives_ready = false;
uint8_t current_drive = 2; // C:
uint8_t* dta_ptr = nullptr;

std::string expand_tilde(const std::string& s) {
    if (s.empty() || s[0] != '~') return s;
    size_t slash = s.find('/');
    std::string user = s.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : s.substr(slash);
    const char* home = nullptr;
    if (user.empty()) {
        home = std::getenv("HOME");
        if (!home) {
            struct passwd* pw = getpwuid(getuid());
            if (pw) home = pw->pw_dir;
        }
    } else {
        struct passwd* pw = getpwnam(user.c_str());
        if (pw) home = pw->pw_dir;
    }
    return home ? std::string(home) + rest : s;
}

// One element of a mapping: a path, or a glob that may stand for several media. A glob
// that matches nothing stays as it is written, marked so that its failure says so.
void add_media(const std::string& item, drive_state& ds) {
    std::string path = expand_tilde(item);
    bool unmatched = false;
    if (path.find_first_of("*?[") != std::string::npos) {
        glob_t g;
        int rc = glob(path.c_str(), 0, nullptr, &g);
        if (rc == 0) {
            for (size_t i = 0; i < g.gl_pathc; ++i) {
                ds.media.emplace_back(g.gl_pathv[i]);
                ds.unmatched.push_back(false);
            }
            globfree(&g);
            return;
        }
        unmatched = rc == GLOB_NOMATCH;
        globfree(&g);
    }
    ds.media.push_back(path);
    ds.unmatched.push_back(unmatched);
}

void ensure_drives() {
    if (drives_ready) return;
    drives_ready = true;
    for (int d = 0; d < 26; ++d) {
        drive_state& ds = drives[size_t(d)];
        std::string var = "DISKLORE_DRIVE_";
        var += char('A' + d);
        const char* value = std::getenv(var.c_str());
        if (!value || !*value) continue;
        std::string v = value;
        ds.mapping = v;
        size_t start = 0;
        while (start <= v.size()) {
            size_t colon = v.find(':', start);
            std::string item =
                v.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!item.empty()) add_media(item, ds);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        ds.mapped = !ds.media.empty();
    }
    if (!drives[2].mapped) {
        drives[2].mapped = true;
        drives[2].host_default = true;
        drives[2].media = {"/"};
        drives[2].unmatched = {false};
    }
}

void drop_volume(drive_state& ds) {
    if (ds.vol_open) fat_close(ds.vol);
    ds.vol_open = false;
}

// ---- media -------------------------------------------------------------------------

enum medium_kind { MEDIUM_INVALID, MEDIUM_ERROR, MEDIUM_DIR, MEDIUM_FAT };

struct medium {
    medium_kind kind = MEDIUM_INVALID;
    int error = 0;    // DOS error for MEDIUM_ERROR
    std::string root; // MEDIUM_DIR: the host directory that is the drive's root
    fat_volume* vol = nullptr;
    drive_state* ds = nullptr;
};

bool same_file_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_rdev == b.st_rdev;
}

// Keeps why an access to a medium that was read failed after all.
void set_fault(const medium& m, std::string why) {
    if (m.ds == nullptr) return;
    m.ds->fault_what = m.kind == MEDIUM_DIR ? m.root : m.ds->media[m.ds->index];
    m.ds->fault = std::move(why);
}

// What is in drive d (0 = A) now. A medium that cannot be read raises the critical
// error here, once per DOS call.
medium get_medium(int d) {
    ensure_drives();
    // A disk access may take long (a tree walk makes thousands): what the program has
    // shown before it must be on the terminal meanwhile, as it would be on DOS.
    con_flush();
    video_touch();
    medium m;
    if (d < 0 || d >= 26 || !drives[size_t(d)].mapped) return m;
    drive_state& ds = drives[size_t(d)];
    m.ds = &ds;
    auto fail = [&](int error, const std::string& what, std::string why) {
        drop_volume(ds);
        ds.fault_what = what;
        ds.fault = std::move(why);
        dos_raise_critical();
        m.kind = MEDIUM_ERROR;
        m.error = error;
        return m;
    };
    if (ds.index >= ds.media.size())
        return fail(DOSERR_NOT_READY, ds.mapping,
                    ds.media.size() > 1 ? "the changer is empty" : "no medium in the drive");
    const std::string& path = ds.media[ds.index];
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        int err = errno;
        if (ds.unmatched[ds.index])
            return fail(DOSERR_NOT_READY, path, "the pattern matches no file");
        // A name written with a trailing '/' was meant as a directory.
        if (err == ENOENT && path.size() > 1 && path.back() == '/')
            return fail(DOSERR_NOT_READY, path, "no such directory");
        return fail(DOSERR_NOT_READY, path, system_fault(err));
    }
    ds.fault.clear();
    if (S_ISDIR(st.st_mode)) {
        drop_volume(ds);
        m.kind = MEDIUM_DIR;
        m.root = path;
        while (m.root.size() > 1 && m.root.back() == '/')
            m.root.pop_back();
        return m;
    }
    if (!ds.vol_open || !same_file_state(st, ds.vol_stat)) {
        drop_volume(ds);
        fat_status fs = fat_open(path.c_str(), ds.vol);
        if (fs != FAT_OK)
            return fail(fs == FAT_UNREADABLE ? DOSERR_NOT_READY : DOSERR_GENERAL_FAILURE, path,
                        ds.vol.fault);
        ds.vol_open = true;
        ds.vol_stat = st;
    }
    m.kind = MEDIUM_FAT;
    m.vol = &ds.vol;
    return m;
}

// ---- DOS paths ---------------------------------------------------------------------

struct dos_path {
    int drive = 0; // 0 = A
    bool absolute = false;
    std::vector<std::string> parts;
};

dos_path parse_path(const char* p) {
    dos_path r;
    r.drive = current_drive;
    if (p[0] && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        r.drive = (p[0] & 0x1F) - 1;
        p += 2;
    }
    r.absolute = *p == '\\' || *p == '/';
    // As on DOS, "NAME." is NAME with an empty extension.
    auto add = [&r](std::string& part) {
        if (part.size() > 1 && part.back() == '.' &&
            part.find_first_not_of('.') != std::string::npos)
            part.pop_back();
        if (!part.empty()) r.parts.push_back(part);
        part.clear();
    };
    std::string part;
    for (; *p; ++p) {
        if (*p == '\\' || *p == '/')
            add(part);
        else
            part += *p;
    }
    add(part);
    return r;
}

// DOS's upper-case map of code page 437 for 80h..A5h: accented letters without a
// capital of their own lose the accent, as DOS upper-cases file names.
constexpr uint8_t cp437_upper(uint8_t c) {
    constexpr uint8_t map[0xA6 - 0x80] = {
        0x80, 0x9A, 0x90, 'A',  0x8E, 'A',  0x8F, 0x80, 'E', 'E', 'E',  'I',  'I',
        'I',  0x8E, 0x8F, 0x90, 0x92, 0x92, 'O',  0x99, 'O', 'U', 'U',  'Y',  0x99,
        0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 'A',  'I',  'O', 'U', 0xA5, 0xA5,
    };
    return c >= 0x80 && c < 0xA6 ? map[c - 0x80] : c;
}

// DOS names compare without regard to case, accented letters included.
char upper(char c) {
    if (c >= 'a' && c <= 'z') return char(c - 32);
    return char(cp437_upper(uint8_t(c)));
}

std::string upper(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        c = upper(c);
    return r;
}

bool equal_nocase(const std::string& a, const std::string& b) {
    return upper(a) == upper(b);
}

// ---- short names on host directories -----------------------------------------------

bool short_char(uint8_t c) {
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// A name DOS could hold as it is: 1-8 characters, optionally '.' and 1-3 more.
bool valid_short(const std::string& s) {
    size_t dot = s.find('.');
    std::string base = s.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : s.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (char c : base + ext)
        if (!short_char(uint8_t(c))) return false;
    return true;
}

// Host name bytes (UTF-8) to CP437, upper case; what CP437 lacks becomes '_'.
std::string to_cp437(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        uint8_t c = uint8_t(s[i]);
        if (c < 0x80) {
            out += upper(char(c));
            ++i;
            continue;
        }
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        uint32_t cp = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
        bool ok = len > 1 && i + size_t(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            uint8_t cc = uint8_t(s[i + size_t(k)]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = cp << 6 | (cc & 0x3F);
        }
        int b = ok ? cp437_from_unicode(cp) : -1;
        out += b >= 0x80 ? char(cp437_upper(uint8_t(b))) : '_';
        i += ok ? size_t(len) : 1;
    }
    return out;
}

// The DOS names of a directory's host names (given in name order): 8.3 upper-case names
// as they are, names that are 8.3 once upper-cased in upper case, others a unique alias.
std::vector<std::string> short_names(const std::vector<std::string>& hosts) {
    std::vector<std::string> dos(hosts.size());
    std::set<std::string> taken;
    // Host names are UTF-8: only plain ASCII ones can stand as they are.
    auto ascii = [](const std::string& h) {
        return std::all_of(h.begin(), h.end(), [](char c) { return uint8_t(c) < 0x80; });
    };
    for (size_t i = 0; i < hosts.size(); ++i)
        if (ascii(hosts[i]) && valid_short(hosts[i]) && upper(hosts[i]) == hosts[i] &&
            taken.insert(hosts[i]).second)
            dos[i] = hosts[i];
    // Names that are 8.3 once upper-cased keep that name before any alias is made, so
    // an alias never takes the name another file shows as it is.
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (!dos[i].empty()) continue;
        std::string up = to_cp437(hosts[i]);
        if (valid_short(up) && taken.insert(up).second) dos[i] = up;
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (!dos[i].empty()) continue;
        std::string up = to_cp437(hosts[i]);
        size_t lead = up.find_first_not_of(". ");
        up = lead == std::string::npos ? "" : up.substr(lead);
        size_t dot = up.rfind('.');
        std::string base, ext;
        for (size_t k = 0; k < std::min(dot, up.size()); ++k)
            if (up[k] != '.' && up[k] != ' ') base += short_char(uint8_t(up[k])) ? up[k] : '_';
        if (dot != std::string::npos)
            for (size_t k = dot + 1; k < up.size() && ext.size() < 3; ++k)
                if (up[k] != ' ') ext += short_char(uint8_t(up[k])) ? up[k] : '_';
        if (base.empty()) base.assign(1, '_');
        for (unsigned n = 1;; ++n) {
            std::string tail(1, '~');
            tail += std::to_string(n);
            std::string cand = base.substr(0, 8 - tail.size()) + tail;
            if (!ext.empty()) cand += "." + ext;
            if (taken.insert(cand).second) {
                dos[i] = cand;
                break;
            }
        }
    }
    return dos;
}

struct host_name {
    std::string host, dos;
};

// The host name a new file gets for a DOS name: as typed, with its CP437 characters in
// UTF-8, so that the directory shows it again under the same DOS name.
std::string host_name_of(const std::string& dos) {
    std::string h;
    for (char c : dos)
        h += uint8_t(c) < 0x80 ? std::string(1, c) : std::string(cp437_utf8(uint8_t(c)));
    return h;
}

// The names of a host directory in name order, with their DOS names; false when the
// directory cannot be read.
bool host_names(const std::string& dir, std::vector<host_name>& out) {
    out.clear();
    DIR* dp = opendir(dir.c_str());
    if (!dp) return false;
    std::vector<std::string> hosts;
    while (struct dirent* de = readdir(dp)) {
        if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
        hosts.emplace_back(de->d_name);
    }
    closedir(dp);
    std::sort(hosts.begin(), hosts.end());
    std::vector<std::string> dos = short_names(hosts);
    for (size_t i = 0; i < hosts.size(); ++i)
        out.push_back({hosts[i], dos[i]});
    return true;
}

std::string join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The host name in dir that a DOS component names: the one the directory's listing
// shows under that DOS name, else (a long name typed in full) the host name without
// regard to case. A host name is never taken as it stands for a DOS name it does not
// show as: a file literally named with the byte 8Eh would shadow the one shown as that.
bool host_lookup(const std::string& dir, const std::string& comp, std::string& host) {
    // A plain ASCII 8.3 upper-case host name is always shown as itself and no other
    // entry can take that DOS name, so it needs no listing.
    struct stat st;
    if (std::all_of(comp.begin(), comp.end(), [](char c) { return uint8_t(c) < 0x80; }) &&
        valid_short(comp) && upper(comp) == comp && lstat(join(dir, comp).c_str(), &st) == 0) {
        host = comp;
        return true;
    }
    std::vector<host_name> names;
    if (!host_names(dir, names)) return false;
    std::string want = upper(comp);
    for (const host_name& n : names)
        if (n.dos == want) return host = n.host, true;
    for (const host_name& n : names)
        if (equal_nocase(n.host, comp)) return host = n.host, true;
    return false;
}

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

void set_names(dos_entry& e, const std::string& dos) {
    std::snprintf(e.name, sizeof e.name, "%s", dos.c_str());
    fcb_from_name(e.name, e.fcb);
}

dos_entry entry_from_stat(const struct stat& st, const std::string& dos) {
    dos_entry e;
    set_names(e, dos);
    if (S_ISDIR(st.st_mode))
        e.attr |= ATTR_DIRECTORY;
    else if (!S_ISREG(st.st_mode))
        e.attr |= ATTR_SYSTEM;
    if (!(st.st_mode & S_IWUSR)) e.attr |= ATTR_READONLY;
    pack_time(st.st_mtime, &e.date, &e.time);
    if (S_ISREG(st.st_mode))
        e.size = uint64_t(st.st_size) > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(st.st_size);
    return e;
}

// The directory entries DOS would show for a host directory. A symbolic link to the
// directory itself or to one of its ancestors is shown as a system directory, so a
// walk that skips system entries never enters it again.
bool host_list(const std::string& dir, bool is_root, std::vector<dos_entry>& out) {
    out.clear();
    std::vector<host_name> names;
    if (!host_names(dir, names)) return false;
    struct stat self;
    if (stat(dir.c_str(), &self) != 0) return false;
    if (!is_root) {
        dos_entry dot = entry_from_stat(self, ".");
        dot.attr &= uint8_t(~ATTR_READONLY);
        out.push_back(dot);
        struct stat parent;
        if (stat(join(dir, "..").c_str(), &parent) == 0) {
            dos_entry dotdot = entry_from_stat(parent, "..");
            dotdot.attr &= uint8_t(~ATTR_READONLY);
            out.push_back(dotdot);
        }
    }
    std::vector<std::pair<dev_t, ino_t>> ancestors;
    bool have_ancestors = false;
    std::vector<dos_entry> found;
    for (const host_name& n : names) {
        std::string full = join(dir, n.host);
        struct stat st, lst;
        if (lstat(full.c_str(), &lst) != 0 || stat(full.c_str(), &st) != 0) continue;
        dos_entry e = entry_from_stat(st, n.dos);
        e.host = n.host;
        if (n.host[0] == '.') e.attr |= ATTR_HIDDEN;
        if (S_ISLNK(lst.st_mode) && S_ISDIR(st.st_mode)) {
            if (!have_ancestors) {
                have_ancestors = true;
                // The directories of the walk's own path (which may run through links
                // out of the drive and back) and the real ancestors of this one.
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
            }
            for (const auto& a : ancestors)
                if (a.first == st.st_dev && a.second == st.st_ino) e.attr |= ATTR_SYSTEM;
        }
        found.push_back(std::move(e));
    }
    std::sort(found.begin(), found.end(), [](const dos_entry& a, const dos_entry& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
    for (dos_entry& e : found)
        out.push_back(std::move(e));
    return true;
}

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
        // udev writes unsafe characters as \xNN.
        std::string name;
        for (const char* p = de->d_name; *p; ++p) {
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
        found = true;
        break;
    }
    closedir(dp);
    return found;
}

// ---- resolving DOS paths on a medium -------------------------------------------------

// A directory on a medium: a host path, or the first cluster of a FAT directory
// (0 = root) with the chain of its parents.
struct location {
    std::string host;
    std::vector<uint32_t> clusters; // FAT: the directories from the root down
    bool is_root() const { return host.empty() ? clusters.empty() : false; }
};

bool host_is_root(const medium& m, const std::string& host) {
    return host == m.root || (m.root == "/" && host == "/");
}

// Lists the directory at loc: its entries, including the label entry on FAT media.
int list_location(const medium& m, const location& loc, std::vector<dos_entry>& out) {
    if (m.kind == MEDIUM_DIR) {
        if (!host_list(loc.host, host_is_root(m, loc.host), out)) return DOSERR_PATH_NOT_FOUND;
        return 0;
    }
    uint32_t c = loc.clusters.empty() ? 0 : loc.clusters.back();
    if (fat_list(*m.vol, c, out) != FAT_OK) {
        set_fault(m, "a damaged directory");
        dos_raise_critical();
        return DOSERR_GENERAL_FAILURE;
    }
    return 0;
}

// Moves loc into the directory named by one component. 0 or a DOS error.
int enter(const medium& m, location& loc, const std::string& comp) {
    if (comp == ".") return 0;
    if (comp == "..") {
        if (m.kind == MEDIUM_DIR) {
            if (!host_is_root(m, loc.host)) {
                size_t slash = loc.host.rfind('/');
                loc.host =
                    slash == 0 || slash == std::string::npos ? "/" : loc.host.substr(0, slash);
            }
        } else if (!loc.clusters.empty()) {
            loc.clusters.pop_back();
        }
        return 0;
    }
    if (m.kind == MEDIUM_DIR) {
        std::string host;
        struct stat st;
        if (!host_lookup(loc.host, comp, host)) return DOSERR_PATH_NOT_FOUND;
        std::string full = join(loc.host, host);
        if (stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DOSERR_PATH_NOT_FOUND;
        loc.host = full;
        return 0;
    }
    std::vector<dos_entry> list;
    if (int err = list_location(m, loc, list)) return err;
    std::string want = upper(comp);
    for (const dos_entry& e : list) {
        if ((e.attr & (ATTR_DIRECTORY | ATTR_LABEL)) != ATTR_DIRECTORY || e.name[0] == '.')
            continue;
        if (want != upper(e.name)) continue;
        if (e.cluster == 0) return DOSERR_PATH_NOT_FOUND;
        // A damaged image can point a subdirectory at the root or at one of its own
        // ancestors; entering it would make every tree walk endless.
        bool cycle = m.vol->type == 32 && e.cluster == m.vol->root_cluster;
        for (uint32_t c : loc.clusters)
            cycle |= c == e.cluster;
        if (cycle) return DOSERR_PATH_NOT_FOUND;
        loc.clusters.push_back(e.cluster);
        return 0;
    }
    return DOSERR_PATH_NOT_FOUND;
}

location start_location(const medium& m, const dos_path& p) {
    location loc;
    if (m.kind == MEDIUM_DIR) {
        loc.host = m.root;
        if (!p.absolute && m.ds && m.ds->host_default) {
            char* cwd = getcwd(nullptr, 0);
            if (cwd) loc.host = cwd;
            std::free(cwd);
        }
    }
    return loc;
}

// The directory holding the last component of p. 0 or a DOS error.
int resolve_parent(const medium& m, const dos_path& p, location& loc) {
    loc = start_location(m, p);
    for (size_t i = 0; i + 1 < p.parts.size(); ++i)
        if (int err = enter(m, loc, p.parts[i])) return err;
    return 0;
}

// ---- find first / find next ----------------------------------------------------------

void pattern_fcb(const std::string& pat, uint8_t out[11]) {
    std::memset(out, ' ', 11);
    if (pat == "." || pat == "..") {
        std::memcpy(out, pat.data(), pat.size());
        return;
    }
    size_t dot = pat.find('.');
    auto field = [&](const std::string& s, uint8_t* f, size_t width) {
        for (size_t i = 0, k = 0; i < s.size() && k < width; ++i) {
            if (s[i] == '*') {
                while (k < width)
                    f[k++] = '?';
                break;
            }
            f[k++] = uint8_t(upper(s[i]));
        }
    };
    field(pat.substr(0, dot), out, 8);
    if (dot != std::string::npos) field(pat.substr(dot + 1), out + 8, 3);
}

bool fcb_match(const uint8_t* pat, const uint8_t* name) {
    for (int i = 0; i < 11; ++i)
        if (pat[i] != '?' && upper(char(pat[i])) != upper(char(name[i]))) return false;
    return true;
}

bool attr_match(uint8_t entry, uint16_t search) {
    if (search & ATTR_LABEL) return (entry & ATTR_LABEL) && !(entry & ATTR_DIRECTORY);
    if (entry & ATTR_LABEL) return false;
    return (entry & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~search) == 0;
}

// The volume-label entry of a medium's root, if it has one.
bool medium_label(const medium& m, dos_entry& label) {
    if (m.kind == MEDIUM_DIR) {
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
    std::vector<dos_entry> root;
    if (fat_list(*m.vol, 0, root) != FAT_OK) return false;
    for (const dos_entry& e : root)
        if (attr_match(e.attr, ATTR_LABEL)) {
            label = e;
            return true;
        }
    return false;
}

struct search_slot {
    bool used = false;
    uint32_t serial = 0;
    uint64_t last_use = 0;
    std::vector<dos_entry> hits;
    size_t next = 0;
};

// Several searches can be open at once (a tree walk keeps one per level); the DTA's
// reserved bytes name the slot and its serial, so a stale DTA is never mistaken.
std::array<search_slot, 64> searches;
uint32_t search_serial = 0;
uint64_t search_clock = 0;
constexpr uint8_t SEARCH_MAGIC[4] = {'D', 'L', 'F', 'S'};

void fill_dta(dos_dta* dta, const dos_entry& e) {
    dta->attrib = e.attr;
    dta->time = e.time;
    dta->date = e.date;
    dta->size = e.size;
    std::memset(dta->name, 0, sizeof dta->name);
    std::memcpy(dta->name, e.name, std::min(std::strlen(e.name), sizeof dta->name - 1));
}

int take_next(dos_dta* dta) {
    if (std::memcmp(dta->reserved + 1, SEARCH_MAGIC, 4) != 0) return DOSERR_NO_MORE_FILES;
    size_t slot = dta->reserved[5];
    uint32_t serial;
    std::memcpy(&serial, dta->reserved + 6, 4);
    if (slot >= searches.size()) return DOSERR_NO_MORE_FILES;
    search_slot& s = searches[slot];
    if (!s.used || s.serial != serial) return DOSERR_NO_MORE_FILES;
    if (s.next >= s.hits.size()) {
        s = search_slot();
        std::memset(dta->reserved + 1, 0, 4);
        return DOSERR_NO_MORE_FILES;
    }
    s.last_use = ++search_clock;
    fill_dta(dta, s.hits[s.next++]);
    return 0;
}

// ---- free space ----------------------------------------------------------------------

// Total and free bytes as DOS's four 16-bit values whose products fit in 32 bits.
uint16_t pack_free(uint64_t total, uint64_t avail, uint32_t bps, uint32_t spc, uint16_t* bx,
                   uint16_t* cx, uint16_t* dx) {
    if (bps == 0 || bps > 32768) bps = 512;
    if (spc == 0) spc = 1;
    uint64_t bpc = uint64_t(bps) * spc;
    while (total / bpc > 65535 && bpc * 2 * 65535 <= 0xFFFFFFFFull && spc < 32768) {
        spc *= 2;
        bpc *= 2;
    }
    uint64_t limit = std::min<uint64_t>(65535, 0xFFFFFFFFull / bpc);
    *dx = uint16_t(std::min(total / bpc, limit));
    *bx = uint16_t(std::min(std::min(avail / bpc, limit), uint64_t(*dx)));
    *cx = uint16_t(bps);
    return uint16_t(spc);
}

// ---- streams ---------------------------------------------------------------------------

struct mem_stream {
    std::vector<uint8_t> data;
    size_t pos = 0;
};

ssize_t mem_read(void* c, char* buf, size_t n) {
    auto* m = static_cast<mem_stream*>(c);
    size_t k = std::min(n, m->data.size() - std::min(m->pos, m->data.size()));
    if (k) std::memcpy(buf, m->data.data() + m->pos, k);
    m->pos += k;
    return ssize_t(k);
}

int mem_seek(void* c, off64_t* off, int whence) {
    auto* m = static_cast<mem_stream*>(c);
    off64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? off64_t(m->pos)
                                        : off64_t(m->data.size());
    off64_t to = base + *off;
    if (to < 0) return -1;
    m->pos = size_t(to);
    *off = to;
    return 0;
}

int mem_close(void* c) {
    delete static_cast<mem_stream*>(c);
    return 0;
}

// What a program writes to CON is data (a report, a copied file): line ends, tabs,
// bells and backspaces act, every other control byte shows as its glyph, so an ESC in
// a file name or comment never reaches the terminal as the start of a sequence.
ssize_t con_stream_write(void*, const char* buf, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        auto c = uint8_t(buf[i]);
        if (c == '\t')
            term_write_raw("\t", 1);
        else
            dos_conctl(c);
    }
    return ssize_t(n);
}

ssize_t con_stream_read(void*, char* buf, size_t n) {
    size_t k = 0;
    while (k < n) {
        uint8_t c = dos_conin();
        if (c == 0x1A) break;
        if (c == '\r') c = '\n';
        buf[k++] = char(c);
        if (c == '\n') break;
    }
    return ssize_t(k);
}

int con_stream_close(void*) {
    return 0;
}

struct pipe_stream {
    int fd;
    pid_t pid;
};

ssize_t pipe_write(void* c, const char* buf, size_t n) {
    auto* p = static_cast<pipe_stream*>(c);
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(p->fd, buf + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return done ? ssize_t(done) : -1;
        done += size_t(w);
    }
    return ssize_t(done);
}

int pipe_close(void* c) {
    auto* p = static_cast<pipe_stream*>(c);
    close(p->fd);
    int status = 0;
    while (waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
    }
    delete p;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EOF;
}

// DOS text mode for writing (a 't' in the mode): each LF reaches the file as CR LF.
// The inner stream is unbuffered, so a failed write (a full disk) sets the error
// indicator of the stream the program holds.
ssize_t text_write(void* c, const char* buf, size_t n) {
    auto* inner = static_cast<FILE*>(c);
    char out[8192];
    size_t used = 0;
    for (size_t i = 0; i < n; ++i) {
        if (used + 2 > sizeof out) {
            if (std::fwrite(out, 1, used, inner) != used) return -1;
            used = 0;
        }
        if (buf[i] == '\n') out[used++] = '\r';
        out[used++] = buf[i];
    }
    if (used && std::fwrite(out, 1, used, inner) != used) return -1;
    return ssize_t(n);
}

int text_close(void* c) {
    return std::fclose(static_cast<FILE*>(c)) == 0 ? 0 : EOF;
}

FILE* text_stream(FILE* inner) {
    if (!inner) return nullptr;
    std::setvbuf(inner, nullptr, _IONBF, 0);
    cookie_io_functions_t io = {nullptr, text_write, nullptr, text_close};
    FILE* f = fopencookie(inner, "w", io);
    if (!f) {
        int e = errno;
        std::fclose(inner);
        errno = e;
    }
    return f;
}

// Whether the first word of a shell command names a program that exists; a command
// that starts with shell syntax is taken on trust.
bool command_exists(const std::string& cmd) {
    size_t a = cmd.find_first_not_of(" \t");
    if (a == std::string::npos) return false;
    size_t b = cmd.find_first_of(" \t", a);
    std::string word = cmd.substr(a, b == std::string::npos ? std::string::npos : b - a);
    if (word.find_first_of("'\"$`\\;&|<>(){}*?[=~") != std::string::npos) return true;
    if (word.find('/') != std::string::npos) return access(word.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t s = 0;
    while (s <= dirs.size()) {
        size_t e = dirs.find(':', s);
        std::string d = dirs.substr(s, e == std::string::npos ? std::string::npos : e - s);
        if (d.empty()) d.assign(1, '.');
        d += '/';
        d += word;
        if (access(d.c_str(), X_OK) == 0) return true;
        if (e == std::string::npos) break;
        s = e + 1;
    }
    return false;
}

// The printer as a command reading the report on its standard input. Its own output
// would land on the full-screen display, so it goes to /dev/null.
FILE* open_printer_command(const std::string& cmd) {
    if (!command_exists(cmd)) {
        errno = ENOENT;
        return nullptr;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    struct sigaction old;
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN); // a printer that quits early must not end us
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &def);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string c = cmd;
    char sh[] = "/bin/sh", dash_c[] = "-c";
    char* argv[] = {sh, dash_c, c.data(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, "/bin/sh", &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        errno = rc;
        return nullptr;
    }
    auto* p = new pipe_stream{fds[1], pid};
    cookie_io_functions_t io = {nullptr, pipe_write, nullptr, pipe_close};
    FILE* f = fopencookie(p, "w", io);
    if (!f) {
        int e = errno;
        pipe_close(p);
        errno = e;
    }
    return f;
}

bool writing_mode(const char* mode) {
    return std::strpbrk(mode, "wa+") != nullptr;
}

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

FILE* open_device(const std::string& dev, const char* mode) {
    if (dev == "NUL") return std::fopen("/dev/null", mode);
    if (dev == "CON") {
        cookie_io_functions_t io = {con_stream_read, con_stream_write, nullptr, con_stream_close};
        return fopencookie(nullptr, mode, io);
    }
    // PRN, LPT1: write only.
    if (!writing_mode(mode)) {
        errno = EACCES;
        return nullptr;
    }
    const char* prn = std::getenv("DISKLORE_PRN");
    std::string target = prn && *prn ? prn : "|lp";
    if (target[0] == '|') return open_printer_command(target.substr(1));
    // A printer file collects one report after another, as paper does.
    return std::fopen(expand_tilde(target).c_str(), "a");
}

// The DOS device a path names, or "" when it names none.
std::string device_name(const dos_path& p) {
    if (p.parts.empty()) return "";
    std::string last = upper(p.parts.back());
    size_t dot = last.find('.');
    if (dot != std::string::npos) last.resize(dot);
    if (!last.empty() && last.back() == ':') last.pop_back();
    if (last == "NUL" || last == "PRN" || last == "LPT1" || last == "CON") return last;
    return "";
}

// A DOS path resolved to what it names on its medium.
struct target {
    medium m;
    location parent;
    bool found = false;
    dos_entry entry;  // when found
    std::string host; // directory drives: the host path (found, or to be created)
};

// 0 with t filled (t.found tells whether the name exists), else a DOS error.
int resolve(const char* path, target& t) {
    ensure_drives();
    dos_path p = parse_path(path);
    t.m = get_medium(p.drive);
    if (t.m.kind == MEDIUM_INVALID) return DOSERR_INVALID_DRIVE;
    if (t.m.kind == MEDIUM_ERROR) return t.m.error;
    if (p.parts.empty()) return DOSERR_PATH_NOT_FOUND;
    if (int err = resolve_parent(t.m, p, t.parent)) return err;
    const std::string& last = p.parts.back();
    if (last == "." || last == "..") return DOSERR_ACCESS_DENIED;
    if (t.m.kind == MEDIUM_DIR) {
        std::string host;
        if (host_lookup(t.parent.host, last, host)) {
            struct stat st;
            t.host = join(t.parent.host, host);
            if (stat(t.host.c_str(), &st) == 0) {
                t.found = true;
                t.entry = entry_from_stat(st, upper(last));
            }
        } else {
            t.host = join(t.parent.host, host_name_of(last));
        }
        return 0;
    }
    std::vector<dos_entry> list;
    if (int err = list_location(t.m, t.parent, list)) return err;
    std::string want = upper(last);
    for (const dos_entry& e : list)
        if (!(e.attr & ATTR_LABEL) && upper(e.name) == want) {
            t.found = true;
            t.entry = e;
            break;
        }
    return 0;
}

// A file of a FAT medium as a read-only stream over its data.
FILE* fat_stream(const target& t) {
    auto* ms = new mem_stream;
    if (fat_read_file(*t.m.vol, t.entry, ms->data) != FAT_OK) {
        delete ms;
        set_fault(t.m, "a damaged file");
        dos_raise_critical();
        errno = EIO;
        return nullptr;
    }
    cookie_io_functions_t io = {mem_read, nullptr, mem_seek, mem_close};
    FILE* f = fopencookie(ms, "r", io);
    if (!f) delete ms;
    return f;
}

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

// The drive an extended or plain FCB names (0 = A), and where its name field is.
int fcb_drive(const uint8_t* fcb, uint8_t* attr, const uint8_t** name) {
    bool ext = fcb[0] == 0xFF;
    const uint8_t* f = ext ? fcb + 7 : fcb;
    *attr = ext ? fcb[6] : 0;
    *name = f + 1;
    return f[0] == 0 ? current_drive : f[0] - 1;
}

void current_stamp(uint16_t* date, uint16_t* time) {
    uint16_t y;
    uint8_t mo, d, h, mi, s, hs;
    dos_getdate(&y, &mo, &d);
    dos_gettime(&h, &mi, &s, &hs);
    *date = uint16_t((y < 1980 ? 0 : y - 1980) << 9 | mo << 5 | d);
    *time = uint16_t(h << 11 | mi << 5 | s / 2);
}

} // namespace

// ---- the DOS services ------------------------------------------------------------------

void drives_reinit() {
    for (drive_state& ds : drives) {
        drop_volume(ds);
        ds = drive_state();
    }
    for (search_slot& s : searches)
        s = search_slot();
    drives_ready = false;
    current_drive = 2;
    ensure_drives();
}

void dos_setdta(void* dta) {
    dta_ptr = static_cast<uint8_t*>(dta);
}

int dos_findfirst(const char* spec, uint16_t attrib, dos_dta* dta) {
    ensure_drives();
    dos_path p = parse_path(spec);
    medium m = get_medium(p.drive);
    if (m.kind == MEDIUM_INVALID) return DOSERR_INVALID_DRIVE;
    if (m.kind == MEDIUM_ERROR) return m.error;
    std::string pat = p.parts.empty() ? "*.*" : p.parts.back();
    uint8_t pfcb[11];
    pattern_fcb(pat, pfcb);
    std::vector<dos_entry> hits;
    if (attrib & ATTR_LABEL) {
        // The label lives in the root, whatever directory the search names.
        dos_entry label;
        if (medium_label(m, label) && fcb_match(pfcb, label.fcb)) hits.push_back(label);
    } else {
        location loc;
        if (p.parts.empty()) {
            loc = start_location(m, p);
        } else if (int err = resolve_parent(m, p, loc)) {
            return err;
        }
        std::vector<dos_entry> list;
        if (int err = list_location(m, loc, list)) return err;
        for (dos_entry& e : list)
            if (attr_match(e.attr, attrib) && fcb_match(pfcb, e.fcb)) hits.push_back(std::move(e));
    }
    if (hits.empty()) return DOSERR_NO_MORE_FILES;

    // A free slot, else the one unused longest (a search its caller abandoned).
    size_t slot = 0;
    for (size_t i = 0; i < searches.size(); ++i) {
        if (!searches[i].used) {
            slot = i;
            break;
        }
        if (searches[i].last_use < searches[slot].last_use) slot = i;
    }
    search_slot& s = searches[slot];
    s = search_slot();
    s.used = true;
    s.serial = ++search_serial;
    s.last_use = ++search_clock;
    s.hits = std::move(hits);
    std::memset(dta->reserved, 0, sizeof dta->reserved);
    dta->reserved[0] = uint8_t(p.drive + 1);
    std::memcpy(dta->reserved + 1, SEARCH_MAGIC, 4);
    dta->reserved[5] = uint8_t(slot);
    std::memcpy(dta->reserved + 6, &s.serial, 4);
    std::memcpy(dta->reserved + 10, pfcb, 11);
    return take_next(dta);
}

int dos_findnext(dos_dta* dta) {
    return take_next(dta);
}

uint8_t dos_fcb_findfirst(uint8_t* xfcb) {
    ensure_drives();
    uint8_t attr;
    const uint8_t* name;
    int d = fcb_drive(xfcb, &attr, &name);
    medium m = get_medium(d);
    if (m.kind != MEDIUM_DIR && m.kind != MEDIUM_FAT) return 0xFF;
    dos_entry found;
    bool ok = false;
    if (attr & ATTR_LABEL) {
        ok = medium_label(m, found) && fcb_match(name, found.fcb);
    } else {
        location loc = start_location(m, dos_path());
        std::vector<dos_entry> list;
        if (list_location(m, loc, list) != 0) return 0xFF;
        for (const dos_entry& e : list)
            if (attr_match(e.attr, attr) && fcb_match(name, e.fcb)) {
                found = e;
                ok = true;
                break;
            }
    }
    if (!ok) return 0xFF;
    if (dta_ptr) {
        uint8_t* out = dta_ptr;
        std::memset(out, 0, 40);
        out[0] = 0xFF;
        out[6] = attr;
        out[7] = uint8_t(d + 1);
        uint8_t* de = out + 8; // the directory entry as DOS keeps it
        std::memcpy(de, found.fcb, 11);
        de[11] = found.attr;
        de[22] = uint8_t(found.time);
        de[23] = uint8_t(found.time >> 8);
        de[24] = uint8_t(found.date);
        de[25] = uint8_t(found.date >> 8);
        de[26] = uint8_t(found.cluster);
        de[27] = uint8_t(found.cluster >> 8);
        for (int i = 0; i < 4; ++i)
            de[28 + i] = uint8_t(found.size >> (8 * i));
    }
    return 0;
}

namespace {
uint8_t write_label(uint8_t* xfcb, bool rename) {
    ensure_drives();
    uint8_t attr;
    const uint8_t* name;
    int d = fcb_drive(xfcb, &attr, &name);
    if (!(attr & ATTR_LABEL)) return 0xFF; // only labels can be written
    medium m = get_medium(d);
    if (m.kind != MEDIUM_FAT) return 0xFF;
    uint8_t new_name[11];
    const uint8_t* src = rename ? name + 16 : name; // the new-name field at 24..34
    std::memcpy(new_name, src, 11);
    if (rename) {
        dos_entry old;
        if (!medium_label(m, old)) return 0xFF;
        for (int i = 0; i < 11; ++i)
            if (new_name[i] == '?') new_name[i] = old.fcb[i];
    }
    uint16_t date, time;
    current_stamp(&date, &time);
    fat_status st = fat_write_label(*m.vol, rename ? name : nullptr, new_name, date, time);
    drop_volume(*m.ds); // read afresh: the image has changed
    return st == FAT_OK ? 0 : 0xFF;
}
} // namespace

uint8_t dos_fcb_create(uint8_t* xfcb) {
    return write_label(xfcb, false);
}
uint8_t dos_fcb_rename(uint8_t* xfcb) {
    return write_label(xfcb, true);
}

uint8_t dos_fcb_close(uint8_t* xfcb) {
    // Labels are written at once; the close only checks that the FCB names a drive.
    ensure_drives();
    uint8_t attr;
    const uint8_t* name;
    int d = fcb_drive(xfcb, &attr, &name);
    return d >= 0 && d < 26 && drives[size_t(d)].mapped ? 0 : 0xFF;
}

uint16_t dos_getfree(uint8_t drive, uint16_t* avail_clusters, uint16_t* bytes_per_sector,
                     uint16_t* total_clusters) {
    ensure_drives();
    *avail_clusters = *bytes_per_sector = *total_clusters = 0;
    int d = drive == 0 ? current_drive : drive - 1;
    medium m = get_medium(d);
    if (m.kind == MEDIUM_INVALID) return 0xFFFF;
    if (m.kind == MEDIUM_ERROR) return 0;
    if (m.kind == MEDIUM_DIR) {
        struct statvfs sv;
        if (statvfs(m.root.c_str(), &sv) != 0) {
            set_fault(m, system_fault(errno));
            dos_raise_critical();
            return 0;
        }
        uint64_t unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
        return pack_free(uint64_t(sv.f_blocks) * unit, uint64_t(sv.f_bavail) * unit, 512,
                         uint32_t(std::max<uint64_t>(1, unit / 512)), avail_clusters,
                         bytes_per_sector, total_clusters);
    }
    const fat_volume& v = *m.vol;
    uint64_t bpc = uint64_t(v.bytes_per_sector) * v.sectors_per_cluster;
    return pack_free(uint64_t(v.clusters) * bpc, uint64_t(fat_free_clusters(v)) * bpc,
                     v.bytes_per_sector, v.sectors_per_cluster, avail_clusters, bytes_per_sector,
                     total_clusters);
}

void dos_diskreset() {
    ensure_drives();
    for (drive_state& ds : drives)
        drop_volume(ds);
}

uint8_t dos_getdrive() {
    ensure_drives();
    return current_drive;
}

int dos_setdrive(uint8_t drive) {
    ensure_drives();
    if (drive >= 26 || !drives[drive].mapped) return DOSERR_INVALID_DRIVE;
    current_drive = drive;
    return 0;
}

FILE* dos_fopen(const char* path, const char* mode) {
    std::string plain = mode;
    bool text = std::strchr(mode, 't') != nullptr;
    if (text) {
        plain.erase(std::remove(plain.begin(), plain.end(), 't'), plain.end());
        if (writing_mode(mode)) return text_stream(dos_fopen(path, plain.c_str()));
    }
    mode = plain.c_str();
    ensure_drives();
    dos_path p = parse_path(path);
    std::string dev = device_name(p);
    if (!dev.empty()) return open_device(dev, mode);
    target t;
    if (int err = resolve(path, t)) {
        set_errno_for(err);
        return nullptr;
    }
    bool write = writing_mode(mode);
    if (t.found && (t.entry.attr & ATTR_DIRECTORY)) {
        errno = EACCES;
        return nullptr;
    }
    if (t.m.kind == MEDIUM_DIR) return open_host_file(t.host, mode);
    if (write) {
        errno = EROFS;
        return nullptr;
    }
    if (!t.found) {
        errno = ENOENT;
        return nullptr;
    }
    return fat_stream(t);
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
    if (t.m.kind == MEDIUM_DIR) return open_host_file(t.host, "rb");
    return fat_stream(t);
}

int dos_rename(const char* from, const char* to) {
    ensure_drives();
    if (!device_name(parse_path(from)).empty() || !device_name(parse_path(to)).empty())
        return DOSERR_ACCESS_DENIED;
    target a, b;
    if (int err = resolve(from, a)) return err;
    if (!a.found) return DOSERR_FILE_NOT_FOUND;
    if (int err = resolve(to, b)) return err;
    if (a.m.ds != b.m.ds) return DOSERR_NOT_SAME_DEVICE;
    if (a.m.kind != MEDIUM_DIR) return DOSERR_WRITE_PROTECTED; // FAT media: only the label
    if (b.found) return DOSERR_ACCESS_DENIED;
    if (std::rename(a.host.c_str(), b.host.c_str()) != 0) return DOSERR_ACCESS_DENIED;
    return 0;
}

int dos_unlink(const char* path) {
    ensure_drives();
    if (!device_name(parse_path(path)).empty()) return DOSERR_ACCESS_DENIED;
    target t;
    if (int err = resolve(path, t)) return err;
    if (!t.found) return DOSERR_FILE_NOT_FOUND;
    if (t.m.kind != MEDIUM_DIR) return DOSERR_WRITE_PROTECTED;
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

namespace {
int letter_index(uint8_t letter) {
    uint8_t up = uint8_t(upper(char(letter)));
    return up >= 'A' && up <= 'Z' ? up - 'A' : -1;
}
} // namespace

int drive_media_count(uint8_t drive_letter) {
    ensure_drives();
    int d = letter_index(drive_letter);
    return d < 0 || !drives[size_t(d)].mapped ? 0 : int(drives[size_t(d)].media.size());
}

int drive_changer_next(uint8_t drive_letter) {
    ensure_drives();
    int d = letter_index(drive_letter);
    if (d < 0 || !drives[size_t(d)].mapped) return 1;
    drive_state& ds = drives[size_t(d)];
    drop_volume(ds);
    if (ds.index < ds.media.size()) ++ds.index;
    return ds.index < ds.media.size() ? 0 : 1;
}

const char* drive_medium_name(uint8_t drive_letter) {
    ensure_drives();
    int d = letter_index(drive_letter);
    if (d < 0 || !drives[size_t(d)].mapped) return nullptr;
    const drive_state& ds = drives[size_t(d)];
    return ds.index < ds.media.size() ? ds.media[ds.index].c_str() : nullptr;
}

const char* drive_fault(uint8_t drive_letter, const char** what) {
    ensure_drives();
    int d = letter_index(drive_letter);
    if (d < 0 || !drives[size_t(d)].mapped || drives[size_t(d)].fault.empty()) return nullptr;
    const drive_state& ds = drives[size_t(d)];
    if (what) *what = ds.fault_what.c_str();
    return ds.fault.c_str();
}

namespace {

// A host path or mapping for a line on standard error: control bytes, bytes that are
// no UTF-8 and the C1 controls written in UTF-8 become \xNN, so that no name can send
// the terminal an escape sequence.
std::string printable(const std::string& s) {
    std::string out;
    auto escape = [&out](uint8_t c) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    };
    for (size_t i = 0; i < s.size();) {
        auto c = uint8_t(s[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || c == '\\')
                escape(c);
            else
                out += char(c);
            ++i;
            continue;
        }
        size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        bool ok = len > 0 && c < 0xF5 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k)
            ok = (uint8_t(s[i + k]) & 0xC0) == 0x80;
        if (ok && c == 0xC2 && uint8_t(s[i + 1]) < 0xA0) ok = false; // U+0080..U+009F
        if (!ok) {
            escape(c);
            ++i;
            continue;
        }
        out.append(s, i, len);
        i += len;
    }
    return out;
}

} // namespace

void drives_report_mappings() {
    ensure_drives();
    for (int d = 0; d < 26; ++d) {
        const drive_state& ds = drives[size_t(d)];
        if (ds.host_default || ds.mapping.empty()) continue;
        std::string head = "disklore: DISKLORE_DRIVE_";
        head += char('A' + d);
        head += "=" + printable(ds.mapping) + ": ";
        if (ds.media.empty()) {
            std::fprintf(stderr, "%sno medium named\n", head.c_str());
            continue;
        }
        for (size_t i = 0; i < ds.media.size(); ++i) {
            struct stat st;
            if (stat(ds.media[i].c_str(), &st) == 0) continue;
            std::string why = ds.unmatched[i] ? "the pattern matches no file" : system_fault(errno);
            // In a list of media, the one that is missing.
            std::string which = ds.media.size() > 1 ? printable(ds.media[i]) + ": " : "";
            std::fprintf(stderr, "%s%s%s\n", head.c_str(), which.c_str(), why.c_str());
        }
    }
    std::fflush(stderr);
}

// ---- replacing files safely ----------------------------------------------------------

namespace {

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
    if (t.m.kind != MEDIUM_DIR) return DOSERR_WRITE_PROTECTED;
    if (!t.found) return 0;
    struct stat st;
    if (stat(t.host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return DOSERR_ACCESS_DENIED;
    return 0;
}

bool write_failure(int err) {
    return err == ENOSPC || err == EDQUOT || err == EIO || err == EFBIG || err == EROFS;
}

} // namespace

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
