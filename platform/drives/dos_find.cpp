// The DOS find calls: find first and find next (int 21h 4Eh, 4Fh) with several searches
// open at once, the FCB search for the label (11h), the label written by FCB create and
// rename (16h, 17h), and the FCB close (10h).
#include "platform/drives/drives.h"

#include "platform/dos.h"
#include "platform/drives/media.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace dosfs {

namespace {

uint8_t* dta_ptr = nullptr;

struct search_slot {
    bool used = false;
    uint32_t serial = 0;
    uint64_t last_use = 0;
    // The entries found: those of list at the positions in hits. The search goes on over
    // the listing as it was when it began, as it does on DOS, on the medium m.
    medium m;
    listing_ptr list;
    std::vector<uint32_t> hits;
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
        // A directory cut short by damage ends with its error, after what could be read.
        search_slot done = std::move(s);
        s = search_slot();
        std::memset(dta->reserved + 1, 0, 4);
        if (int err = listing_fault(done.m, *done.list)) return err;
        return DOSERR_NO_MORE_FILES;
    }
    s.last_use = ++search_clock;
    fill_dta(dta, s.list->entries[s.hits[s.next++]]);
    return 0;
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

// The volume-label entry of a medium's root, if it has one.
bool medium_label(const medium& m, dos_entry& label) {
    return ops_of(m).label(m, label);
}

} // namespace

void searches_reset() {
    for (search_slot& s : searches)
        s = search_slot();
}

} // namespace dosfs

using namespace dosfs;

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
    listing_ptr list;
    std::vector<uint32_t> hits;
    if (attrib & ATTR_LABEL) {
        // The label lives in the root, whatever directory the search names.
        dos_entry label;
        if (medium_label(m, label) && fcb_match(pfcb, label.fcb)) {
            auto only = std::make_shared<dir_listing>();
            only->entries.push_back(label);
            list = only;
            hits.push_back(0);
        }
    } else {
        location loc;
        if (p.parts.empty()) {
            loc = ops_of(m).start(m, p);
        } else if (int err = resolve_parent(m, p, loc)) {
            return err;
        }
        int err;
        list = list_location(m, loc, &err);
        if (!list) return err;
        for (size_t i = 0; i < list->entries.size(); ++i) {
            const dos_entry& e = list->entries[i];
            if (attr_match(e.attr, attrib) && fcb_match(pfcb, e.fcb)) hits.push_back(uint32_t(i));
        }
    }
    if (hits.empty()) {
        if (int err = list ? listing_fault(m, *list) : 0) return err;
        return DOSERR_NO_MORE_FILES;
    }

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
    s.m = m;
    s.list = std::move(list);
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
    if (m.kind == MEDIUM_INVALID || m.kind == MEDIUM_ERROR) return 0xFF;
    dos_entry found;
    bool ok = false;
    if (attr & ATTR_LABEL) {
        ok = medium_label(m, found) && fcb_match(name, found.fcb);
    } else {
        location loc = ops_of(m).start(m, dos_path());
        int err;
        listing_ptr list = list_location(m, loc, &err);
        if (!list) return 0xFF;
        for (const dos_entry& e : list->entries)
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
    if (m.kind == MEDIUM_INVALID || m.kind == MEDIUM_ERROR) return 0xFF;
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
    int err = ops_of(m).write_label(m, rename ? name : nullptr, new_name, date, time);
    drop_volume(*m.ds); // read afresh: the medium may have changed
    listing_cache_drop();
    return err == 0 ? 0 : 0xFF;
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
