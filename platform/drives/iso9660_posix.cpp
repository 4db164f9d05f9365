// The ISO 9660 reader: the volume descriptor set from sector 16, the primary volume
// descriptor, and directories record by record, each record checked against its sector
// and each extent against the image. Joliet and Rock Ridge are never looked at: DOS
// showed the primary tree only.
#include "platform/drives/iso9660.h"
#include "platform/drives/image_io.h"

#include "platform/drives/media.h"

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

// Where a byte of the logical sectors lies in the image file; *piece: how many of the n
// bytes from there lie in the same sector.
uint64_t raw_offset(const iso_layout& l, uint64_t offset, size_t n, size_t* piece) {
    if (l.stride == ISO_SECTOR && l.data == 0) {
        *piece = n;
        return l.base + offset;
    }
    uint64_t sector = offset / ISO_SECTOR, into = offset % ISO_SECTOR;
    *piece = size_t(std::min<uint64_t>(n, ISO_SECTOR - into));
    return l.base + sector * l.stride + l.data + into;
}

// Reads exactly n bytes at offset of the logical sectors, refusing anything outside them.
bool read_at(const iso_volume& v, uint64_t offset, void* buf, size_t n) {
    if (offset > v.image_size || n > v.image_size - offset) return false;
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        size_t k;
        uint64_t at = raw_offset(v.layout, offset, n, &k);
        if (!image_read_at(v.fd, UINT64_MAX, at, p, k)) return false;
        p += k;
        n -= k;
        offset += k;
    }
    return true;
}

// Whether the descriptor at sector 16 + i of the volume descriptor area has this
// identifier (CD001 for ISO 9660; BEA01, NSR02, NSR03, TEA01 for the UDF area).
bool descriptor_is(const iso_volume& v, uint32_t i, const char* id) {
    uint8_t magic[6];
    return read_at(v, (16 + uint64_t(i)) * ISO_SECTOR, magic, sizeof magic) &&
           std::memcmp(magic + 1, id, 5) == 0;
}

// A UDF volume recognition sequence: an NSR descriptor before its terminating TEA01.
bool udf_volume(const iso_volume& v) {
    for (uint32_t i = 0; i < ISO_MAX_DESCRIPTORS; ++i) {
        if (descriptor_is(v, i, "NSR02") || descriptor_is(v, i, "NSR03")) return true;
        if (descriptor_is(v, i, "TEA01")) return false;
    }
    return false;
}

// A raw image of 2352-byte sectors whose first sector is a data sector (the sync pattern
// 00 FF*10 00, then its address and mode): v's layout set to its user data.
bool raw_layout(iso_volume& v, uint64_t file_size) {
    constexpr uint32_t RAW = 2352;
    static const uint8_t sync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    uint8_t head[16];
    if (!image_read_at(v.fd, file_size, 0, head, sizeof head) ||
        std::memcmp(head, sync, sizeof sync) != 0 || (head[15] != 1 && head[15] != 2))
        return false;
    v.layout = {0, RAW, head[15] == 1 ? 16u : 24u};
    uint64_t sectors = file_size / RAW;
    if (file_size % RAW >= v.layout.data + ISO_SECTOR) ++sectors;
    v.image_size = sectors * ISO_SECTOR;
    return true;
}

// A Nero image: its footer ("NER5" and a 64-bit offset, or "NERO" and a 32-bit one) leads
// to the chunks that describe its tracks, which must lie inside the image.
bool nero_image(const iso_volume& v, uint64_t file_size) {
    uint8_t tail[12];
    if (file_size < sizeof tail || !image_read_at(v.fd, file_size, file_size - 12, tail, 12))
        return false;
    uint64_t at = 0;
    if (std::memcmp(tail, "NER5", 4) == 0) {
        for (int i = 4; i < 12; ++i)
            at = at << 8 | tail[i];
    } else if (std::memcmp(tail + 4, "NERO", 4) == 0) {
        for (int i = 8; i < 12; ++i)
            at = at << 8 | tail[i];
    } else {
        return false;
    }
    uint8_t chunk[4];
    if (at >= file_size - 12 || !image_read_at(v.fd, file_size, at, chunk, 4)) return false;
    for (const char* id : {"CUEX", "CUES", "DAOX", "DAOI", "ETN2", "ETNF", "SINF", "MTYP"})
        if (std::memcmp(chunk, id, 4) == 0) return true;
    return false;
}

// What an image without "CD001" at sector 16 is, when it is a CD image of a kind this
// reader knows: "" when it is none, or a raw image whose track holds an ISO 9660
// volume after all (v's layout then leads to it).
std::string foreign_cd(iso_volume& v, uint64_t file_size) {
    if (raw_layout(v, file_size)) {
        if (descriptor_is(v, 0, "CD001")) return "";
        if (udf_volume(v)) return "raw CD image (2352-byte sectors): UDF (not supported)";
        if (!nero_image(v, file_size)) return "raw CD image (2352-byte sectors) without ISO 9660";
        v.layout = iso_layout();
        v.image_size = file_size;
    }
    if (nero_image(v, file_size)) return "Nero image (not supported)";
    if (udf_volume(v)) return "UDF volume without ISO 9660 (not supported)";
    return "";
}

// A recording date (years since 1900, month, day, hour, minute, second, zone) as DOS
// packs it, as recorded: the zone offset is not applied. Dates DOS cannot hold are held
// to 1980-01-01 and 2107-12-31 as on directory drives; a date that is no date (month 0,
// as an unrecorded one is) reads as 1980-01-01.
void pack_record_date(const uint8_t* d, uint16_t* date, uint16_t* time) {
    int year = 1900 + d[0], month = d[1], day = d[2], hour = d[3], minute = d[4], second = d[5];
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
        year < 1980) {
        *date = 1 << 5 | 1;
        *time = 0;
        return;
    }
    if (year > 2107) {
        *date = uint16_t(127 << 9 | 12 << 5 | 31);
        *time = uint16_t(23 << 11 | 59 << 5 | 29);
        return;
    }
    *date = uint16_t((year - 1980) << 9 | month << 5 | day);
    *time = uint16_t(hour << 11 | minute << 5 | second / 2);
}

// File flags of a directory record.
constexpr uint8_t FLAG_HIDDEN = 0x01, FLAG_DIRECTORY = 0x02, FLAG_ASSOCIATED = 0x04,
                  FLAG_MULTI_EXTENT = 0x80;

// The identifier as DOS showed it: the version (";1") and then a trailing '.' dropped.
std::string plain_identifier(const uint8_t* id, size_t n) {
    std::string s(reinterpret_cast<const char*>(id), n);
    size_t semi = s.find(';');
    if (semi != std::string::npos) s.erase(semi);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// The checks of the primary volume descriptor: nullptr when this reader can trust it,
// else the damage in a few words.
const char* parse_pvd(iso_volume& v, const uint8_t* pvd) {
    uint32_t bs = get16(pvd + 128);
    if (bs != 512 && bs != 1024 && bs != 2048) return "logical block size";
    uint32_t blocks = get32(pvd + 80);
    if (blocks == 0) return "volume space size";
    const uint8_t* root = pvd + 156;
    if (root[0] < 34 || root[32] != 1 || !(root[25] & FLAG_DIRECTORY))
        return "root directory record";
    uint64_t at = (uint64_t(get32(root + 2)) + root[1]) * bs;
    uint32_t length = get32(root + 10);
    if (length == 0 || at > v.image_size || length > v.image_size - at)
        return "root directory out of range";
    v.block_size = bs;
    v.volume_blocks = blocks;
    v.root.offset = at;
    v.root.length = length;
    pack_record_date(root + 18, &v.label_date, &v.label_time);
    // The label: the volume identifier's first 11 bytes; a blank one is no label.
    std::memcpy(v.label, pvd + 40, 11);
    for (uint8_t& c : v.label)
        if (c == 0) c = ' ';
    v.has_label = !blank_label(v.label);
    return nullptr;
}

std::string damaged(const char* why) {
    return std::string("damaged ISO 9660 volume (") + why + ")";
}

// A file's data as a stdio stream: a descriptor of its own (the volume may be closed
// while the stream is open), the extents in order, and the position.
struct iso_stream {
    int fd = -1;
    iso_layout layout;
    std::vector<iso_extent> extents;
    uint64_t size = 0, pos = 0;
};

ssize_t stream_read(void* c, char* buf, size_t n) {
    auto* s = static_cast<iso_stream*>(c);
    size_t done = 0;
    while (done < n && s->pos < s->size) {
        uint64_t start = 0; // of the extent holding pos, in the file
        const iso_extent* e = nullptr;
        for (const iso_extent& x : s->extents) {
            if (s->pos < start + x.length) {
                e = &x;
                break;
            }
            start += x.length;
        }
        if (e == nullptr) break;
        uint64_t into = s->pos - start;
        size_t k = size_t(std::min<uint64_t>(n - done, e->length - into));
        uint64_t at = raw_offset(s->layout, e->offset + into, k, &k);
        ssize_t got = pread(s->fd, buf + done, k, off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && done == 0) return -1;
        if (got <= 0) break; // an error after some data, or the image shrank under us
        done += size_t(got);
        s->pos += uint64_t(got);
    }
    return ssize_t(done);
}

int stream_seek(void* c, off64_t* off, int whence) {
    auto* s = static_cast<iso_stream*>(c);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(s->pos) : off64_t(s->size);
    off64_t to = base + *off;
    if (to < 0) return -1;
    s->pos = uint64_t(to);
    *off = to;
    return 0;
}

int stream_close(void* c) {
    auto* s = static_cast<iso_stream*>(c);
    int rc = close(s->fd);
    delete s;
    return rc;
}

} // namespace

iso_status iso_open(const char* path, iso_volume& v) {
    iso_close(v);
    v.fault.clear();
    // Without waiting: a FIFO named as a medium would block the open for good.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return ISO_NONE;
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        close(fd);
        return ISO_NONE;
    }
    iso_status s = iso_open_fd(fd, v);
    v.path = path;
    return s;
}

iso_status iso_open_fd(int fd, iso_volume& v) {
    iso_close(v);
    v.fault.clear();
    v.fd = fd;
    auto fail = [&v](iso_status s, std::string why) {
        iso_close(v);
        v.fault = std::move(why);
        return s;
    };
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) return fail(ISO_NONE, "");
    v.layout = iso_layout();
    v.image_size = uint64_t(end);
    constexpr uint64_t first = 16 * uint64_t(ISO_SECTOR);
    if (!descriptor_is(v, 0, "CD001")) {
        std::string other = foreign_cd(v, uint64_t(end));
        if (!other.empty()) return fail(ISO_FOREIGN, other);
        if (!descriptor_is(v, 0, "CD001")) return fail(ISO_NONE, "");
    }
    // The descriptor set: boot records, the primary and supplementary descriptors, up to
    // the terminator. Without one it ends at the first sector that is no descriptor, or
    // after ISO_MAX_DESCRIPTORS: the primary descriptor seen by then is the volume.
    std::vector<uint8_t> sector(ISO_SECTOR), pvd;
    for (uint32_t i = 0; i < ISO_MAX_DESCRIPTORS; ++i) {
        errno = 0;
        if (!read_at(v, first + uint64_t(i) * ISO_SECTOR, sector.data(), ISO_SECTOR)) {
            if (i == 0 && errno) return fail(ISO_UNREADABLE, system_fault(errno));
            if (i == 0) return fail(ISO_DAMAGED, damaged("truncated image"));
            break;
        }
        if (std::memcmp(sector.data() + 1, "CD001", 5) != 0) break;
        if (sector[0] == 0xFF) break;
        if (sector[0] == 1 && pvd.empty()) pvd = sector;
    }
    if (pvd.empty()) return fail(ISO_DAMAGED, damaged("no primary volume descriptor"));
    if (const char* why = parse_pvd(v, pvd.data())) return fail(ISO_DAMAGED, damaged(why));
    return ISO_OK;
}

void iso_close(iso_volume& v) {
    if (v.fd >= 0) close(v.fd);
    v.fd = -1;
    v.dir_parent.clear();
}

iso_status iso_list(const iso_volume& v, const iso_dir& dir, std::vector<iso_record>& out,
                    const char** why) {
    out.clear();
    static const char* unused;
    if (why == nullptr) why = &unused;
    *why = "";
    if (v.fd < 0) return ISO_UNREADABLE;
    auto fail = [&](const char* what) {
        out.clear();
        *why = what;
        return ISO_DAMAGED;
    };
    if (dir.offset > v.image_size || dir.length > v.image_size - dir.offset)
        return fail("directory beyond the end of the image");
    if (dir.length > ISO_MAX_DIR_BYTES) return fail("directory too large");
    const bool root = dir.offset == v.root.offset;
    uint8_t buf[ISO_SECTOR];
    bool pending = false; // a multi-extent file whose last record is still to come
    for (uint32_t pos = 0; pos < dir.length; pos += ISO_SECTOR) {
        size_t n = std::min<uint32_t>(ISO_SECTOR, dir.length - pos);
        if (!read_at(v, dir.offset + pos, buf, n)) return fail("directory cannot be read");
        for (size_t i = 0; i < n;) {
            const uint8_t* rec = buf + i;
            size_t len = rec[0];
            // A zero length is the padding that ends a sector's records: the next record,
            // if any, begins in the next sector.
            if (len == 0) break;
            if (len < 34 || 33 + size_t(rec[32]) > len) return fail("directory record too short");
            if (i + len > n) return fail("directory record overruns its sector");
            const uint64_t where = dir.offset + pos + i;
            i += len;
            const uint8_t flags = rec[25];
            const uint8_t* id = rec + 33;
            const size_t id_len = rec[32];
            bool dot = id_len == 1 && (id[0] == 0 || id[0] == 1);
            if (dot && pending) return fail("multi-extent file cut short");
            if (dot && root) continue;
            if (flags & FLAG_ASSOCIATED) continue;
            uint64_t data = (uint64_t(get32(rec + 2)) + rec[1]) * v.block_size;
            uint32_t length = get32(rec + 10);
            std::string ident = dot ? (id[0] == 0 ? "." : "..") : plain_identifier(id, id_len);
            if (pending) {
                iso_record& r = out.back();
                if (r.ident != ident || (flags & FLAG_DIRECTORY))
                    return fail("multi-extent file cut short");
                r.more.push_back({data, length});
                r.length += length;
            } else {
                if ((flags & (FLAG_DIRECTORY | FLAG_MULTI_EXTENT)) ==
                    (FLAG_DIRECTORY | FLAG_MULTI_EXTENT))
                    return fail("multi-extent directory");
                iso_record r;
                r.ident = std::move(ident);
                r.length = length;
                r.first = {data, length};
                r.interleaved = rec[26] != 0;
                dos_entry& e = r.entry;
                e.attr = flags & FLAG_DIRECTORY ? ATTR_DIRECTORY : ATTR_READONLY;
                if (flags & FLAG_HIDDEN) e.attr |= ATTR_HIDDEN;
                pack_record_date(rec + 18, &e.date, &e.time);
                e.cluster = uint32_t(std::min<uint64_t>(data / v.block_size, 0xFFFFFFFFu));
                e.where = where;
                out.push_back(std::move(r));
            }
            pending = (flags & FLAG_MULTI_EXTENT) != 0;
        }
    }
    if (pending) return fail("multi-extent file cut short");

    // DOS names: "." and "..", and for the rest the names a directory drive would show
    // for these names in this order.
    std::vector<std::string> idents;
    for (const iso_record& r : out)
        if (r.ident != "." && r.ident != "..") idents.push_back(r.ident);
    std::vector<std::string> dos = dosfs::short_names(idents);
    size_t k = 0;
    for (iso_record& r : out) {
        const std::string& name = r.ident == "." || r.ident == ".." ? r.ident : dos[k++];
        std::snprintf(r.entry.name, sizeof r.entry.name, "%s", name.c_str());
        fcb_from_name(r.entry.name, r.entry.fcb);
        r.entry.size = uint32_t(std::min<uint64_t>(r.length, 0xFFFFFFFFu));
    }
    return ISO_OK;
}

iso_dir iso_dir_of(const iso_volume& v, const dos_entry& e) {
    return iso_dir{uint64_t(e.cluster) * v.block_size, e.size};
}

FILE* iso_open_file(const iso_volume& v, const iso_record& r, const char** why) {
    static const char* unused;
    if (why == nullptr) why = &unused;
    *why = "";
    auto fail = [why](const char* what) -> FILE* {
        *why = what;
        errno = EIO;
        return nullptr;
    };
    if (v.fd < 0) return fail("volume not open");
    if (r.interleaved) return fail("an interleaved file, which is not read here");
    std::vector<iso_extent> extents{r.first};
    extents.insert(extents.end(), r.more.begin(), r.more.end());
    for (const iso_extent& e : extents)
        if (e.offset > v.image_size || e.length > v.image_size - e.offset)
            return fail("file beyond the end of the image");
    auto* s = new iso_stream;
    s->fd = fcntl(v.fd, F_DUPFD_CLOEXEC, 0);
    if (s->fd < 0) {
        delete s;
        return nullptr;
    }
    s->layout = v.layout;
    s->extents = std::move(extents);
    s->size = r.length;
    cookie_io_functions_t io = {stream_read, nullptr, stream_seek, stream_close};
    FILE* f = fopencookie(s, "r", io);
    if (!f) {
        close(s->fd);
        delete s;
    }
    return f;
}
