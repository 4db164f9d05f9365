// A FAT image or block device as a medium: the operations of medium_ops over the reader
// in fatfs_posix.cpp. Directories are searched in directory order; a subdirectory that
// points back at the root or at one of its own ancestors is never entered.
#include "platform/drives/media.h"

#include "platform/dos.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace dosfs {

namespace {

location fat_start(const medium&, const dos_path&) {
    return location();
}

int fat_list_dir(const medium& m, const location& loc, dir_listing& out) {
    uint32_t c = loc.clusters.empty() ? 0 : loc.clusters.back();
    // What was read before a damage is listed; the damage is told after it.
    if (fat_list(*m.vol, c, out.entries) != FAT_OK) out.fault = "a damaged directory";
    return 0;
}

int fat_enter(const medium& m, location& loc, const std::string& comp) {
    if (comp == ".") return 0;
    if (comp == "..") {
        if (!loc.clusters.empty()) loc.clusters.pop_back();
        return 0;
    }
    int err;
    listing_ptr list = list_location(m, loc, &err);
    if (!list) return err;
    std::string want = upper(comp);
    for (const dos_entry& e : list->entries) {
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
    if (int err = listing_fault(m, *list)) return err;
    return DOSERR_PATH_NOT_FOUND;
}

int fat_lookup(target& t, const std::string& name) {
    int err;
    listing_ptr list = list_location(t.m, t.parent, &err);
    if (!list) return err;
    std::string want = upper(name);
    for (const dos_entry& e : list->entries)
        if (!(e.attr & ATTR_LABEL) && upper(e.name) == want) {
            t.found = true;
            t.entry = e;
            return 0;
        }
    return listing_fault(t.m, *list);
}

// The label entry of the root: from the root's listing when one is kept, else read (a
// root that cannot be read before its label just has no label here). A label entry of
// blanks is none.
bool fat_label(const medium& m, dos_entry& label) {
    std::vector<dos_entry> read;
    const std::vector<dos_entry>* root = &read;
    listing_ptr kept = cached_listing(m, location());
    if (kept)
        root = &kept->entries;
    else
        fat_list(*m.vol, 0, read);
    for (const dos_entry& e : *root)
        if (attr_match(e.attr, ATTR_LABEL) && !blank_label(e.fcb)) {
            label = e;
            return true;
        }
    return false;
}

int fat_space(const medium& m, uint64_t* total, uint64_t* avail, uint32_t* bps, uint32_t* spc) {
    const fat_volume& v = *m.vol;
    uint64_t bpc = uint64_t(v.bytes_per_sector) * v.sectors_per_cluster;
    *total = uint64_t(v.clusters) * bpc;
    *avail = uint64_t(fat_free_clusters(v)) * bpc;
    *bps = v.bytes_per_sector;
    *spc = v.sectors_per_cluster;
    return 0;
}

// A file of the medium as a read-only stream over its data.
FILE* fat_open_read(const target& t) {
    std::vector<uint8_t> data;
    if (fat_read_file(*t.m.vol, t.entry, data) != FAT_OK) {
        set_fault(t.m, "a damaged file");
        dos_raise_critical();
        errno = EIO;
        return nullptr;
    }
    return memory_stream(std::move(data));
}

int fat_label_write(const medium& m, const uint8_t* old_name, const uint8_t new_name[11],
                    uint16_t date, uint16_t time) {
    errno = 0;
    fat_status st = fat_write_label(*m.vol, old_name, new_name, date, time);
    if (st == FAT_OK) return 0;
    // The image could not be opened for writing or written: the system says why.
    if (st == FAT_UNREADABLE && errno != 0) set_fault(m, system_fault(errno));
    return DOSERR_GENERAL_FAILURE;
}

// A FAT listing holds while the volume stays open: the layer reads the image afresh,
// and drops its listings, when the image changes.
bool fat_unchanged(const medium&, const location&, const dir_listing&) {
    return true;
}

} // namespace

const medium_ops fat_ops = {
    .start = fat_start,
    .list = fat_list_dir,
    .unchanged = fat_unchanged,
    .enter = fat_enter,
    .settle = nullptr,
    .lookup = fat_lookup,
    .label = fat_label,
    .space = fat_space,
    .open_read = fat_open_read,
    .write_label = fat_label_write,
    .files_writable = false,
};

} // namespace dosfs
