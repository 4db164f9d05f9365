#include "platform/drives/fatfs.h"
#include "platform/drives/image_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

bool read_at(const fat_volume& v, uint64_t offset, void* buf, size_t n) {
    return image_read_at(v.fd, v.image_size, offset, buf, n);
}

bool write_at(int fd, uint64_t offset, const void* buf, size_t n) {
    auto* p = static_cast<const uint8_t*>(buf);
    while (n > 0) {
        ssize_t put = pwrite(fd, p, n, off_t(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= size_t(put);
        offset += uint64_t(put);
    }
    return true;
}

bool power_of_two(uint32_t x) {
    return x != 0 && (x & (x - 1)) == 0;
}

// A boot sector that another file system of the PC wrote: the user is told which one,
// rather than that a FAT boot sector is damaged.
const char* foreign_boot_sector(const uint8_t* bs) {
    if (std::memcmp(bs + 3, "NTFS    ", 8) == 0) return "an NTFS file system, not FAT";
    if (std::memcmp(bs + 3, "EXFAT   ", 8) == 0) return "an exFAT file system, not FAT";
    return nullptr;
}

// Fills the geometry from a boot sector at byte offset base. nullptr when it is a FAT
// boot sector this reader can trust, else why not.
const char* parse_bpb(fat_volume& v, const uint8_t* bs, uint64_t base) {
    if (bs[0] != 0xEB && bs[0] != 0xE9) return "no FAT file system";
    if (const char* other = foreign_boot_sector(bs)) return other;
    uint32_t bps = get16(bs + 11), spc = bs[13], reserved = get16(bs + 14), nfats = bs[16];
    uint32_t root_entries = get16(bs + 17), total = get16(bs + 19), media = bs[21];
    uint32_t fatsz = get16(bs + 22);
    if (bps < 512 || bps > 4096 || !power_of_two(bps))
        return "damaged FAT boot sector (sector size)";
    if (!power_of_two(spc) || spc > 128) return "damaged FAT boot sector (cluster size)";
    if (reserved < 1) return "damaged FAT boot sector (reserved sectors)";
    if (nfats < 1 || nfats > 4) return "damaged FAT boot sector (number of FATs)";
    if (media != 0xF0 && media < 0xF8) return "damaged FAT boot sector (media byte)";
    if (total == 0) total = get32(bs + 32);
    bool fat32 = fatsz == 0;
    uint32_t root_cluster = 0, backup = 0, active = 0;
    if (fat32) {
        fatsz = get32(bs + 36);
        if (root_entries != 0) return "damaged FAT boot sector (root directory size)";
        root_cluster = get32(bs + 44);
        backup = get16(bs + 50);
        uint16_t flags = get16(bs + 40);
        if (flags & 0x80) active = flags & 0x0F;
        if (active >= nfats) return "damaged FAT boot sector (active FAT)";
    } else if (root_entries == 0) {
        return "damaged FAT boot sector (root directory size)";
    }
    if (total == 0) return "damaged FAT boot sector (volume size)";
    if (fatsz == 0) return "damaged FAT boot sector (FAT size)";
    uint64_t root_sectors = (uint64_t(root_entries) * 32 + bps - 1) / bps;
    uint64_t root_sector = uint64_t(reserved) + uint64_t(nfats) * fatsz;
    uint64_t data = root_sector + root_sectors;
    if (data >= total) return "damaged FAT boot sector (volume size)";
    uint64_t clusters = (total - data) / spc;
    if (clusters < 1 || clusters > 0x0FFFFFF5) return "damaged FAT boot sector (volume size)";
    int type = fat32 ? 32 : clusters < 4085 ? 12 : 16;
    if (!fat32 && clusters >= 65525) return "damaged FAT boot sector (volume size)";
    uint64_t fat_bytes = type == 12 ? (clusters + 2) * 3 / 2 + 1 : (clusters + 2) * (type / 8);
    if (fat_bytes > uint64_t(fatsz) * bps) return "damaged FAT boot sector (FAT size)";
    // The system area (boot sector, FATs, root directory) must be inside the image.
    if (base + data * bps > v.image_size) return "truncated image (shorter than its FATs)";
    if (fat32 && (root_cluster < 2 || root_cluster > clusters + 1))
        return "damaged FAT boot sector (root directory cluster)";
    if (backup >= reserved) backup = 0;

    v.base = base;
    v.type = type;
    v.bytes_per_sector = bps;
    v.sectors_per_cluster = spc;
    v.reserved_sectors = reserved;
    v.fat_count = nfats;
    v.fat_sectors = fatsz;
    v.root_entries = root_entries;
    v.total_sectors = total;
    v.root_sector = uint32_t(root_sector);
    v.first_data_sector = uint32_t(data);
    v.root_cluster = root_cluster;
    v.clusters = uint32_t(clusters);
    v.backup_boot = backup;
    v.fat.assign(size_t(fat_bytes), 0);
    uint64_t fat_at = base + (uint64_t(reserved) + uint64_t(active) * fatsz) * bps;
    if (!read_at(v, fat_at, v.fat.data(), v.fat.size())) return "the FAT cannot be read";
    return nullptr;
}

// What a medium holds that is no FAT volume, when it says so where it is not a boot
// sector; nullptr when nothing is known of it.
const char* foreign_volume(const fat_volume& v) {
    uint8_t magic[5];
    if (read_at(v, 1080, magic, 2) && magic[0] == 0x53 && magic[1] == 0xEF)
        return "an ext2/3/4 file system, not FAT";
    return nullptr;
}

constexpr uint32_t CHAIN_END = 0xFFFFFFFF, CHAIN_BAD = 0xFFFFFFFE;

// The cluster after c: a valid cluster number, CHAIN_END, or CHAIN_BAD for anything a
// sound chain cannot hold (free, reserved, bad-cluster mark, out of range).
uint32_t next_cluster(const fat_volume& v, uint32_t c) {
    uint32_t n;
    if (v.type == 12) {
        uint32_t off = c + c / 2;
        uint16_t w = get16(&v.fat[off]);
        n = (c & 1) ? w >> 4 : w & 0xFFF;
        if (n >= 0xFF8) return CHAIN_END;
    } else if (v.type == 16) {
        n = get16(&v.fat[size_t(c) * 2]);
        if (n >= 0xFFF8) return CHAIN_END;
    } else {
        n = get32(&v.fat[size_t(c) * 4]) & 0x0FFFFFFF;
        if (n >= 0x0FFFFFF8) return CHAIN_END;
    }
    if (n < 2 || n > v.clusters + 1) return CHAIN_BAD;
    return n;
}

// The clusters of a chain, at most limit of them (0: no limit but the cluster count);
// false for a chain that leaves the range, meets a free cluster or loops, with out
// holding the clusters before the fault.
bool follow_chain(const fat_volume& v, uint32_t start, uint64_t limit, std::vector<uint32_t>& out) {
    out.clear();
    if (start < 2 || start > v.clusters + 1) return false;
    std::vector<bool> seen(size_t(v.clusters) + 2, false);
    uint32_t c = start;
    while (true) {
        if (seen[c]) return false;
        seen[c] = true;
        out.push_back(c);
        if (limit != 0 && out.size() >= limit) return true;
        uint32_t n = next_cluster(v, c);
        if (n == CHAIN_END) return limit == 0;
        if (n == CHAIN_BAD) return false;
        c = n;
    }
}

uint64_t cluster_offset(const fat_volume& v, uint32_t c) {
    return v.base + (uint64_t(v.first_data_sector) + uint64_t(c - 2) * v.sectors_per_cluster) *
                        v.bytes_per_sector;
}

uint32_t cluster_bytes(const fat_volume& v) {
    return v.bytes_per_sector * v.sectors_per_cluster;
}

// Appends the live entries of one block of 32-byte entries; false at the end marker.
bool parse_entries(const fat_volume& v, const uint8_t* buf, size_t n, uint64_t where,
                   std::vector<dos_entry>& out) {
    for (size_t i = 0; i + 32 <= n; i += 32) {
        const uint8_t* d = buf + i;
        if (d[0] == 0x00) return false;
        if (d[0] == 0xE5) continue;
        uint8_t attr = d[11];
        if ((attr & 0x3F) == 0x0F) continue; // long-name piece
        dos_entry e;
        std::memcpy(e.fcb, d, 11);
        if (e.fcb[0] == 0x05) e.fcb[0] = 0xE5;
        name_from_fcb(e.fcb, e.name);
        // DOS never writes a path separator into a name; a damaged or hostile entry
        // such as "\.." must not turn a path built from it into the way up the tree.
        for (char& c : e.name)
            if (c == '\\' || c == '/') c = '_';
        e.attr = attr;
        e.time = get16(d + 22);
        e.date = get16(d + 24);
        e.size = get32(d + 28);
        e.cluster = get16(d + 26) | (v.type == 32 ? uint32_t(get16(d + 20)) << 16 : 0);
        e.where = where + i;
        out.push_back(std::move(e));
    }
    return true;
}

} // namespace

bool blank_label(const uint8_t name[11]) {
    return std::all_of(name, name + 11, [](uint8_t c) { return c == ' '; });
}

void fcb_from_name(const char* name, uint8_t fcb[11]) {
    std::memset(fcb, ' ', 11);
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        std::memcpy(fcb, name, std::strlen(name));
        return;
    }
    const char* dot = std::strrchr(name, '.');
    size_t base = dot ? size_t(dot - name) : std::strlen(name);
    for (size_t i = 0; i < base && i < 8; ++i)
        fcb[i] = uint8_t(name[i]);
    if (dot)
        for (size_t i = 0; i < 3 && dot[1 + i]; ++i)
            fcb[8 + i] = uint8_t(dot[1 + i]);
}

void name_from_fcb(const uint8_t fcb[11], char name[13]) {
    size_t n = 0, base = 8, ext = 3;
    while (base > 0 && fcb[base - 1] == ' ')
        --base;
    while (ext > 0 && fcb[8 + ext - 1] == ' ')
        --ext;
    for (size_t i = 0; i < base; ++i)
        name[n++] = char(fcb[i]);
    if (ext > 0) {
        name[n++] = '.';
        for (size_t i = 0; i < ext; ++i)
            name[n++] = char(fcb[8 + i]);
    }
    name[n] = 0;
}

std::string system_fault(int err) {
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

fat_status fat_open(const char* path, fat_volume& v) {
    fat_close(v);
    v.path = path;
    v.fault.clear();
    auto fail = [&v](fat_status status, std::string why) {
        fat_close(v);
        v.fault = std::move(why);
        return status;
    };
    // Without waiting: a FIFO named as a medium would block the open for good.
    v.fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (v.fd < 0) return fail(FAT_UNREADABLE, system_fault(errno));
    struct stat st;
    if (fstat(v.fd, &st) != 0) return fail(FAT_UNREADABLE, system_fault(errno));
    if (S_ISCHR(st.st_mode)) return fail(FAT_UNREADABLE, "a character device, not a disk");
    if (S_ISFIFO(st.st_mode)) return fail(FAT_UNREADABLE, "a FIFO, not a disk");
    if (S_ISSOCK(st.st_mode)) return fail(FAT_UNREADABLE, "a socket, not a disk");
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return fail(FAT_UNREADABLE, "not a disk");
    off_t end = lseek(v.fd, 0, SEEK_END);
    if (end < 0) return fail(FAT_UNREADABLE, system_fault(errno));
    v.image_size = uint64_t(end);
    if (v.image_size == 0)
        return fail(FAT_UNREADABLE, S_ISBLK(st.st_mode) ? "no medium found" : "empty file");
    uint8_t bs[512] = {};
    errno = 0;
    if (!read_at(v, 0, bs, size_t(std::min<uint64_t>(v.image_size, sizeof bs)))) {
        int err = errno;
        return fail(FAT_UNREADABLE, err ? system_fault(err) : "the boot sector cannot be read");
    }
    if (v.image_size < sizeof bs)
        return fail(FAT_DAMAGED, bs[0] == 0xEB || bs[0] == 0xE9
                                     ? "truncated image (shorter than its boot sector)"
                                     : "no FAT file system");
    const char* why = parse_bpb(v, bs, 0);
    if (why == nullptr) return FAT_OK;
    bool boot_sector = bs[0] == 0xEB || bs[0] == 0xE9;
    // An MBR (whose boot code may begin with a jump too): the first partition of a FAT
    // type. Without one, a sector that looked like a boot sector keeps its own fault.
    bool fat_partition = false;
    if (bs[510] == 0x55 && bs[511] == 0xAA) {
        if (!boot_sector) why = "no FAT partition in the partition table";
        for (int i = 0; i < 4; ++i) {
            const uint8_t* pe = bs + 446 + 16 * i;
            uint8_t kind = pe[4];
            uint32_t lba = get32(pe + 8);
            if (lba == 0) continue;
            if (kind != 0x01 && kind != 0x04 && kind != 0x06 && kind != 0x0B && kind != 0x0C &&
                kind != 0x0E)
                continue;
            fat_partition = true;
            uint8_t pbs[512];
            uint64_t base = uint64_t(lba) * 512;
            if (!read_at(v, base, pbs, sizeof pbs)) {
                why = "truncated image (its FAT partition is missing)";
                break;
            }
            why = parse_bpb(v, pbs, base);
            if (why == nullptr) return FAT_OK;
            break;
        }
    }
    if (!boot_sector && !fat_partition)
        if (const char* other = foreign_volume(v)) why = other;
    return fail(FAT_DAMAGED, why);
}

void fat_close(fat_volume& v) {
    if (v.fd >= 0) close(v.fd);
    v.fd = -1;
    v.fat.clear();
    v.fat.shrink_to_fit();
}

fat_status fat_list(fat_volume& v, uint32_t dir_cluster, std::vector<dos_entry>& out) {
    out.clear();
    if (v.fd < 0) return FAT_UNREADABLE;
    if (dir_cluster == 0 && v.type != 32) {
        std::vector<uint8_t> buf(size_t(v.root_entries) * 32);
        uint64_t at = v.base + uint64_t(v.root_sector) * v.bytes_per_sector;
        if (!read_at(v, at, buf.data(), buf.size())) return FAT_DAMAGED;
        parse_entries(v, buf.data(), buf.size(), at, out);
        return FAT_OK;
    }
    if (dir_cluster == 0) dir_cluster = v.root_cluster;
    // A chain that loops or leaves the range still holds sound clusters up to the fault:
    // their entries are returned with the damage, as DOS reads them before it meets it.
    std::vector<uint32_t> chain;
    bool sound = follow_chain(v, dir_cluster, 0, chain);
    std::vector<uint8_t> buf(cluster_bytes(v));
    for (uint32_t c : chain) {
        uint64_t at = cluster_offset(v, c);
        if (!read_at(v, at, buf.data(), buf.size())) return FAT_DAMAGED;
        if (!parse_entries(v, buf.data(), buf.size(), at, out)) break;
    }
    return sound ? FAT_OK : FAT_DAMAGED;
}

fat_status fat_read_file(fat_volume& v, const dos_entry& e, std::vector<uint8_t>& data) {
    data.clear();
    if (v.fd < 0) return FAT_UNREADABLE;
    if (e.size == 0) return FAT_OK;
    uint32_t bpc = cluster_bytes(v);
    uint64_t need = (uint64_t(e.size) + bpc - 1) / bpc;
    if (need > v.clusters) return FAT_DAMAGED;
    std::vector<uint32_t> chain;
    if (!follow_chain(v, e.cluster, need, chain) || chain.size() != need) return FAT_DAMAGED;
    // The size is only the entry's word: the room for the data is taken once every
    // cluster of it is known to lie inside the image.
    uint64_t left = e.size;
    for (uint32_t c : chain) {
        uint64_t n = std::min<uint64_t>(bpc, left), at = cluster_offset(v, c);
        if (at > v.image_size || n > v.image_size - at) return FAT_DAMAGED;
        left -= n;
    }
    data.resize(e.size);
    uint64_t done = 0;
    for (uint32_t c : chain) {
        size_t n = size_t(std::min<uint64_t>(bpc, e.size - done));
        if (!read_at(v, cluster_offset(v, c), data.data() + done, n)) return FAT_DAMAGED;
        done += n;
    }
    return FAT_OK;
}

uint32_t fat_free_clusters(const fat_volume& v) {
    uint32_t n = 0;
    for (uint32_t c = 2; c <= v.clusters + 1; ++c) {
        uint32_t x;
        if (v.type == 12) {
            uint16_t w = get16(&v.fat[c + c / 2]);
            x = (c & 1) ? w >> 4 : w & 0xFFF;
        } else if (v.type == 16) {
            x = get16(&v.fat[size_t(c) * 2]);
        } else {
            x = get32(&v.fat[size_t(c) * 4]) & 0x0FFFFFFF;
        }
        if (x == 0) ++n;
    }
    return n;
}

fat_status fat_write_label(fat_volume& v, const uint8_t* old_name, const uint8_t new_name[11],
                           uint16_t date, uint16_t time) {
    std::vector<dos_entry> root;
    fat_status st = fat_list(v, 0, root);
    if (st != FAT_OK) return st;
    // A label entry of blanks is no label: a new label takes its place.
    const dos_entry *label = nullptr, *blank = nullptr;
    for (const dos_entry& e : root) {
        if (!(e.attr & 0x08) || (e.attr & 0x10)) continue;
        if (blank_label(e.fcb)) {
            if (!blank) blank = &e;
        } else if (!label) {
            label = &e;
        }
    }
    uint64_t where = 0;
    if (old_name == nullptr && blank && !label) {
        where = blank->where;
    } else if (old_name == nullptr) {
        if (label) return FAT_DAMAGED;
        // The first free slot of the root: deleted (E5h) or the end marker.
        bool found = false;
        auto scan = [&](uint64_t at, size_t bytes) -> bool {
            std::vector<uint8_t> buf(bytes);
            if (!read_at(v, at, buf.data(), bytes)) return false;
            for (size_t i = 0; i + 32 <= bytes; i += 32)
                if (buf[i] == 0x00 || buf[i] == 0xE5) {
                    where = at + i;
                    found = true;
                    return true;
                }
            return true;
        };
        if (v.type != 32) {
            if (!scan(v.base + uint64_t(v.root_sector) * v.bytes_per_sector,
                      size_t(v.root_entries) * 32))
                return FAT_DAMAGED;
        } else {
            std::vector<uint32_t> chain;
            if (!follow_chain(v, v.root_cluster, 0, chain)) return FAT_DAMAGED;
            for (uint32_t c : chain) {
                if (!scan(cluster_offset(v, c), cluster_bytes(v))) return FAT_DAMAGED;
                if (found) break;
            }
        }
        if (!found) return FAT_DAMAGED; // root directory full
    } else {
        if (!label) return FAT_DAMAGED;
        for (int i = 0; i < 11; ++i)
            if (old_name[i] != '?' && old_name[i] != label->fcb[i]) return FAT_DAMAGED;
        where = label->where;
    }

    uint8_t entry[32] = {};
    std::memcpy(entry, new_name, 11);
    if (entry[0] == 0xE5) entry[0] = 0x05;
    entry[11] = 0x08;
    put16(entry + 22, time);
    put16(entry + 24, date);

    int fd = open(v.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return FAT_UNREADABLE;
    bool ok = write_at(fd, where, entry, sizeof entry);
    // The boot sector keeps a copy of the label where it has the extended signature.
    uint32_t sig_at = v.type == 32 ? 0x42 : 0x26, label_at = v.type == 32 ? 0x47 : 0x2B;
    std::vector<uint64_t> boots{v.base};
    if (v.type == 32 && v.backup_boot != 0)
        boots.push_back(v.base + uint64_t(v.backup_boot) * v.bytes_per_sector);
    for (uint64_t at : boots) {
        uint8_t bs[512];
        if (!ok || !read_at(v, at, bs, sizeof bs)) break;
        if (bs[sig_at] != 0x29) continue;
        ok = write_at(fd, at + label_at, new_name, 11);
    }
    if (close(fd) != 0) ok = false;
    return ok ? FAT_OK : FAT_UNREADABLE;
}
