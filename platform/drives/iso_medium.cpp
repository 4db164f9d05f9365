// An ISO 9660 image or CD-ROM as a medium: the operations of medium_ops over the reader
// in iso9660_posix.cpp. Read-only, label included. A location holds, for each directory
// below the root, the first block of its data and its length; a subdirectory whose data
// is the root's or an ancestor's is never entered, nor one already entered through
// another record.
#include "platform/drives/media.h"

#include "platform/dos.h"

#include <cerrno>
#include <string>
#include <vector>

namespace dosfs {

namespace {

iso_dir dir_at(const medium& m, const location& loc) {
    if (loc.clusters.size() < 2) return m.iso->root;
    size_t n = loc.clusters.size();
    return iso_dir{uint64_t(loc.clusters[n - 2]) * m.iso->block_size, loc.clusters[n - 1]};
}

// The reader's words for a damage, as the drive shows them under its error.
void damaged(const medium& m, const char* why) {
    set_fault(m, std::string("damaged ISO 9660 volume (") + why + ")");
    dos_raise_critical();
}

location iso_start(const medium&, const dos_path&) {
    return location();
}

int iso_list_dir(const medium& m, const location& loc, dir_listing& out) {
    std::vector<iso_record> records;
    const char* why = nullptr;
    if (iso_list(*m.iso, dir_at(m, loc), records, &why) != ISO_OK) {
        damaged(m, why);
        return DOSERR_GENERAL_FAILURE;
    }
    out.entries.reserve(records.size());
    for (iso_record& r : records)
        out.entries.push_back(std::move(r.entry));
    return 0;
}

// What a listing holds is the image's and stays so while the volume is open.
bool iso_unchanged(const medium&, const location&, const dir_listing&) {
    return true;
}

// The entry a DOS name shows in loc, without regard to case; nullptr when none.
const dos_entry* find_entry(const dir_listing& list, const std::string& name) {
    std::string want = upper(name);
    for (const dos_entry& e : list.entries) {
        size_t i = 0;
        while (i < want.size() && e.name[i] && upper(e.name[i]) == want[i])
            ++i;
        if (i == want.size() && e.name[i] == 0) return &e;
    }
    return nullptr;
}

int iso_enter(const medium& m, location& loc, const std::string& comp) {
    if (comp == ".") return 0;
    if (comp == "..") {
        if (loc.clusters.size() >= 2) loc.clusters.resize(loc.clusters.size() - 2);
        return 0;
    }
    int err;
    listing_ptr list = list_location(m, loc, &err);
    if (!list) return err;
    const dos_entry* e = find_entry(*list, comp);
    if (e == nullptr || !(e->attr & ATTR_DIRECTORY) || e->name[0] == '.')
        return DOSERR_PATH_NOT_FOUND;
    // A damaged image can point a subdirectory at the root, at an ancestor, or at a
    // directory another record already leads to; entering it would make a tree walk
    // endless, or one that doubles with every level.
    iso_dir child = iso_dir_of(*m.iso, *e);
    bool loop = child.offset == m.iso->root.offset;
    for (size_t i = 0; i + 1 < loc.clusters.size(); i += 2)
        loop |= uint64_t(loc.clusters[i]) * m.iso->block_size == child.offset;
    auto it = m.iso->dir_parent.find(child.offset);
    if (loop || (it != m.iso->dir_parent.end() && it->second != e->where))
        return DOSERR_PATH_NOT_FOUND;
    if (it == m.iso->dir_parent.end()) m.iso->dir_parent.emplace(child.offset, e->where);
    loc.clusters.push_back(e->cluster);
    loc.clusters.push_back(e->size);
    return 0;
}

int iso_lookup(target& t, const std::string& name) {
    int err;
    listing_ptr list = list_location(t.m, t.parent, &err);
    if (!list) return err;
    if (const dos_entry* e = find_entry(*list, name)) {
        t.found = true;
        t.entry = *e;
    }
    return 0;
}

bool iso_label(const medium& m, dos_entry& label) {
    const iso_volume& v = *m.iso;
    if (!v.has_label) return false;
    label = dos_entry();
    std::copy(v.label, v.label + 11, label.fcb);
    name_from_fcb(label.fcb, label.name);
    label.attr = ATTR_LABEL;
    label.date = v.label_date;
    label.time = v.label_time;
    return true;
}

int iso_space(const medium& m, uint64_t* total, uint64_t* avail, uint32_t* bps, uint32_t* spc) {
    *total = uint64_t(m.iso->volume_blocks) * m.iso->block_size;
    *avail = 0;
    *bps = m.iso->block_size;
    *spc = 1;
    return 0;
}

// The file's records are read again from its directory for where its data lies (a
// multi-extent file has several pieces); the listing keeps only what find first shows.
FILE* iso_open_read(const target& t) {
    std::vector<iso_record> records;
    const char* why = nullptr;
    if (iso_list(*t.m.iso, dir_at(t.m, t.parent), records, &why) != ISO_OK) {
        damaged(t.m, why);
        errno = EIO;
        return nullptr;
    }
    for (const iso_record& r : records) {
        if (r.entry.where != t.entry.where) continue;
        FILE* f = iso_open_file(*t.m.iso, r, &why);
        if (f == nullptr && errno == EIO) damaged(t.m, why);
        return f;
    }
    errno = ENOENT;
    return nullptr;
}

// A CD is written once: its label is refused as on a write-protected disk.
int iso_label_write(const medium& m, const uint8_t*, const uint8_t[11], uint16_t, uint16_t) {
    set_fault(m, "a CD-ROM's label cannot be written");
    return DOSERR_WRITE_PROTECTED;
}

} // namespace

const medium_ops iso_ops = {
    .start = iso_start,
    .list = iso_list_dir,
    .unchanged = iso_unchanged,
    .enter = iso_enter,
    .settle = nullptr,
    .lookup = iso_lookup,
    .label = iso_label,
    .space = iso_space,
    .open_read = iso_open_read,
    .write_label = iso_label_write,
    .files_writable = false,
};

} // namespace dosfs
