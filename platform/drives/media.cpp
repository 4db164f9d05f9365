// The medium interface: the operations table of each kind of medium, the cache of
// directory listings, and DOS paths resolved through a medium's directories to what
// they name. Nothing here knows how a kind of medium is read.
#include "platform/drives/media.h"

#include "platform/dos.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace dosfs {

namespace {

// The FILE made by memory_stream owns this object, and mem_close frees it when the stream is
// closed. A seek may leave pos beyond the end of data.
struct mem_stream {
    std::vector<uint8_t> data;
    size_t pos = 0;
};

ssize_t mem_read(void* c, char* buf, size_t n) {
    auto* m = static_cast<mem_stream*>(c);
    // Clamping pos first keeps the unsigned subtraction from wrapping. With 10 bytes and pos 15 it
    // gives 10 - 10 = 0, so the read returns 0, which stdio takes as end of file.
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
    // A target before the start is refused with pos unchanged; one past the end is accepted, and
    // mem_read copes with it.
    if (to < 0) return -1;
    m->pos = size_t(to);
    *off = to;
    return 0;
}

int mem_close(void* c) {
    delete static_cast<mem_stream*>(c);
    return 0;
}

} // namespace

FILE* memory_stream(std::vector<uint8_t> data) {
    auto* ms = new mem_stream;
    ms->data = std::move(data);
    cookie_io_functions_t io = {mem_read, nullptr, mem_seek, mem_close};
    FILE* f = fopencookie(ms, "r", io);
    // Without a stream mem_close will never run, so the data is freed here.
    if (!f) delete ms;
    return f;
}

// Any kind other than MEDIUM_DIR and MEDIUM_ISO gets fat_ops, even MEDIUM_INVALID and
// MEDIUM_ERROR, so callers must rule those two out first, as resolve does.
const medium_ops& ops_of(const medium& m) {
    return m.kind == MEDIUM_DIR ? hostdir_ops : m.kind == MEDIUM_ISO ? iso_ops : fat_ops;
}

namespace {

// The listings kept: the directories of the paths a walk is in and the last ones it
// listed. A walk touches every directory of its path at each step, so those stay.
struct cached {
    const drive_state* ds;
    medium_kind kind;
    std::string key;
    listing_ptr list;
    uint64_t last_use;
};

constexpr size_t CACHE_LISTINGS = 32;
constexpr size_t CACHE_ENTRIES = 500000; // beyond this the oldest listings go first

std::vector<cached> listing_cache;
uint64_t cache_clock = 0;
bool listing_check = true;

// On an image medium, clusters 5 and 9 under an empty host give "/5/9", and the root gives an
// empty key. Two image drives can therefore share a key, which is why cached also holds ds and
// kind.
std::string location_key(const location& loc) {
    std::string key = loc.host;
    for (uint32_t c : loc.clusters) {
        key += '/';
        key += std::to_string(c);
    }
    return key;
}

void keep_listing(const medium& m, std::string key, listing_ptr list) {
    size_t entries = list->entries.size();
    for (const cached& c : listing_cache)
        entries += c.list->entries.size();
    // The count already includes the new listing. One that alone exceeds CACHE_ENTRIES empties the
    // cache and is still stored, since the loop ends when nothing is left to evict.
    while (!listing_cache.empty() &&
           (listing_cache.size() >= CACHE_LISTINGS || entries > CACHE_ENTRIES)) {
        auto oldest = std::min_element(
            listing_cache.begin(), listing_cache.end(),
            [](const cached& a, const cached& b) { return a.last_use < b.last_use; });
        entries -= oldest->list->entries.size();
        listing_cache.erase(oldest);
    }
    listing_cache.push_back({m.ds, m.kind, std::move(key), std::move(list), ++cache_clock});
}

} // namespace

listing_ptr cached_listing(const medium& m, const location& loc) {
    // A host directory's key is its path: no copy of it made for each look.
    std::string key = loc.clusters.empty() ? std::string() : location_key(loc);
    const std::string& want = loc.clusters.empty() ? loc.host : key;
    for (auto it = listing_cache.begin(); it != listing_cache.end(); ++it) {
        if (it->ds != m.ds || it->kind != m.kind || it->key != want) continue;
        if (listing_check && !ops_of(m).unchanged(m, loc, *it->list)) {
            // The erase invalidates the iterator, so the search ends here; list_location then
            // reads the directory afresh.
            listing_cache.erase(it);
            return nullptr;
        }
        it->last_use = ++cache_clock;
        return it->list;
    }
    return nullptr;
}

listing_ptr list_location(const medium& m, const location& loc, int* err) {
    if (listing_ptr list = cached_listing(m, loc)) return list;
    auto list = std::make_shared<dir_listing>();
    if (int e = ops_of(m).list(m, loc, *list)) {
        *err = e;
        return nullptr;
    }
    // The cache shares ownership with the caller, so a later eviction or listing_cache_drop leaves
    // a listing in use intact.
    keep_listing(m, location_key(loc), list);
    return list;
}

void listing_cache_drop() {
    listing_cache.clear();
}

// The result points into list.names, so the caller must keep the listing alive while using it.
const host_name* find_host_name(const dir_listing& list, const std::string& comp) {
    std::string want = upper(comp);
    const std::vector<host_name>& names = list.names;
    if (!list.dos_sorted) {
        list.by_dos.resize(names.size());
        for (size_t i = 0; i < names.size(); ++i)
            list.by_dos[i] = uint32_t(i);
        std::stable_sort(list.by_dos.begin(), list.by_dos.end(),
                         [&names](uint32_t a, uint32_t b) { return names[a].dos < names[b].dos; });
        list.dos_sorted = true;
    }
    auto at = std::lower_bound(
        list.by_dos.begin(), list.by_dos.end(), want,
        [&names](uint32_t i, const std::string& dos) { return names[i].dos < dos; });
    // lower_bound gives the first name not less than want, which may be a different one, hence the
    // equality test.
    if (at != list.by_dos.end() && names[*at].dos == want) return &names[*at];
    if (!list.upper_indexed) {
        list.by_upper.reserve(list.names.size());
        // emplace ignores a key already present: for "README" and "Readme" the earlier in names
        // wins.
        for (size_t i = 0; i < list.names.size(); ++i)
            list.by_upper.emplace(upper(list.names[i].host), i);
        list.upper_indexed = true;
    }
    auto it = list.by_upper.find(want);
    return it == list.by_upper.end() ? nullptr : &list.names[it->second];
}

int listing_fault(const medium& m, const dir_listing& list) {
    if (list.fault.empty()) return 0;
    set_fault(m, list.fault);
    dos_raise_critical();
    return DOSERR_GENERAL_FAILURE;
}

int resolve_parent(const medium& m, const dos_path& p, location& loc) {
    const medium_ops& ops = ops_of(m);
    loc = ops.start(m, p);
    // Writing i + 1 < size avoids the wrap of size - 1 when parts is empty. For A\B\C it enters A
    // and B.
    for (size_t i = 0; i + 1 < p.parts.size(); ++i)
        if (int err = ops.enter(m, loc, p.parts[i])) return err;
    return ops.settle ? ops.settle(m, loc) : 0;
}

int resolve(const char* path, target& t) {
    ensure_drives();
    dos_path p = parse_path(path);
    t.m = get_medium(p.drive);
    if (t.m.kind == MEDIUM_INVALID) return DOSERR_INVALID_DRIVE;
    if (t.m.kind == MEDIUM_ERROR) return t.m.error;
    if (p.parts.empty()) return DOSERR_PATH_NOT_FOUND;
    if (int err = resolve_parent(t.m, p, t.parent)) return err;
    const std::string& last = p.parts.back();
    // Tested after resolve_parent, so a bad directory earlier in the path reports its own error
    // first.
    if (last == "." || last == "..") return DOSERR_ACCESS_DENIED;
    return ops_of(t.m).lookup(t, last);
}

} // namespace dosfs

void drives_set_listing_check(bool on) {
    // Turning the check off makes cached_listing return a match without calling unchanged;
    // listings already cached stay.
    dosfs::listing_check = on;
}
