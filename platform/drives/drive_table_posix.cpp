// The drive table: what DISKLORE_DRIVE_A .. DISKLORE_DRIVE_Z map each letter to, the
// medium now in each drive (a host directory or an image, read afresh when it changes),
// the changers that move from one medium to the next, why a drive's last access
// failed, the current drive, disk reset and free space.
#include "platform/drives/drives.h"

#include "platform/dos.h"
#include "platform/drives/media.h"
#include "platform/terminal/term.h"
#include "platform/terminal/video.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <glob.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dosfs {

std::array<drive_state, 26> drives;
uint8_t current_drive = 2; // C:

namespace {

bool drives_ready = false;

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

bool same_file_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_rdev == b.st_rdev;
}

int letter_index(uint8_t letter) {
    uint8_t up = uint8_t(upper(char(letter)));
    return up >= 'A' && up <= 'Z' ? up - 'A' : -1;
}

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

} // namespace

void drop_volume(drive_state& ds) {
    if (ds.vol_open) {
        fat_close(ds.vol);
        iso_close(ds.iso);
        listing_cache_drop();
    }
    ds.vol_open = false;
}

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
        m.root_st = st;
        while (m.root.size() > 1 && m.root.back() == '/')
            m.root.pop_back();
        return m;
    }
    if (!ds.vol_open || !same_file_state(st, ds.vol_stat)) {
        drop_volume(ds);
        // A CD is told by its content, whatever the file's name: the volume descriptor at
        // sector 16, or the marks of a CD image the reader names but cannot read. A
        // damaged or unread one is said to be so, unless the image is a sound FAT volume
        // after all (whose data happens to hold those bytes there).
        iso_status is = iso_open(path.c_str(), ds.iso);
        ds.vol_iso = is == ISO_OK;
        if (!ds.vol_iso) {
            fat_status fs = fat_open(path.c_str(), ds.vol);
            if (fs != FAT_OK && (is == ISO_DAMAGED || is == ISO_FOREIGN))
                return fail(DOSERR_GENERAL_FAILURE, path, ds.iso.fault);
            if (fs != FAT_OK)
                return fail(fs == FAT_UNREADABLE ? DOSERR_NOT_READY : DOSERR_GENERAL_FAILURE, path,
                            ds.vol.fault);
        }
        ds.vol_open = true;
        ds.vol_stat = st;
    }
    m.kind = ds.vol_iso ? MEDIUM_ISO : MEDIUM_FAT;
    m.vol = &ds.vol;
    m.iso = &ds.iso;
    return m;
}

} // namespace dosfs

using namespace dosfs;

void drives_reinit() {
    for (drive_state& ds : drives) {
        drop_volume(ds);
        ds = drive_state();
    }
    searches_reset();
    listing_cache_drop();
    drives_ready = false;
    current_drive = 2;
    ensure_drives();
}

uint16_t dos_getfree(uint8_t drive, uint16_t* avail_clusters, uint16_t* bytes_per_sector,
                     uint16_t* total_clusters) {
    ensure_drives();
    *avail_clusters = *bytes_per_sector = *total_clusters = 0;
    int d = drive == 0 ? current_drive : drive - 1;
    medium m = get_medium(d);
    if (m.kind == MEDIUM_INVALID) return 0xFFFF;
    if (m.kind == MEDIUM_ERROR) return 0;
    uint64_t total, avail;
    uint32_t bps, spc;
    if (ops_of(m).space(m, &total, &avail, &bps, &spc) != 0) return 0;
    return pack_free(total, avail, bps, spc, avail_clusters, bytes_per_sector, total_clusters);
}

void dos_diskreset() {
    ensure_drives();
    for (drive_state& ds : drives)
        drop_volume(ds);
    listing_cache_drop();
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

int drive_media_count(uint8_t drive_letter) {
    ensure_drives();
    int d = letter_index(drive_letter);
    return d < 0 || !drives[size_t(d)].mapped ? 0 : int(drives[size_t(d)].media.size());
}

int drive_changer_position(uint8_t drive_letter) {
    ensure_drives();
    int d = letter_index(drive_letter);
    return d < 0 || !drives[size_t(d)].mapped ? 0 : int(drives[size_t(d)].index);
}

int drive_changer_next(uint8_t drive_letter) {
    // Past the last medium the drive stays empty.
    return drive_changer_load(drive_letter, drive_changer_position(drive_letter) + 1);
}

int drive_changer_load(uint8_t drive_letter, int index) {
    ensure_drives();
    int d = letter_index(drive_letter);
    if (d < 0 || !drives[size_t(d)].mapped) return 1;
    drive_state& ds = drives[size_t(d)];
    drop_volume(ds);
    listing_cache_drop();
    ds.index = index < 0 ? ds.media.size() : std::min(size_t(index), ds.media.size());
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

void drives_report_mappings() {
    ensure_drives();
    for (int d = 0; d < 26; ++d) {
        const drive_state& ds = drives[size_t(d)];
        if (ds.host_default || ds.mapping.empty()) continue;
        std::string head = "disklore: DISKLORE_DRIVE_";
        head += char('A' + d);
        head += '=';
        head += printable(ds.mapping);
        head += ": ";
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
