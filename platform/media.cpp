// The medium interface: the operations table of each kind of medium, listing a
// directory, and DOS paths resolved through a medium's directories to what they name.
// Nothing here knows how a kind of medium is read.
#include "platform/media.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace dosfs {

namespace {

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

} // namespace

FILE* memory_stream(std::vector<uint8_t> data) {
    auto* ms = new mem_stream;
    ms->data = std::move(data);
    cookie_io_functions_t io = {mem_read, nullptr, mem_seek, mem_close};
    FILE* f = fopencookie(ms, "r", io);
    if (!f) delete ms;
    return f;
}

const medium_ops& ops_of(const medium& m) {
    return m.kind == MEDIUM_DIR ? hostdir_ops : fat_ops;
}

int list_location(const medium& m, const location& loc, dir_listing& out) {
    out = dir_listing();
    return ops_of(m).list(m, loc, out);
}

int resolve_parent(const medium& m, const dos_path& p, location& loc) {
    const medium_ops& ops = ops_of(m);
    loc = ops.start(m, p);
    for (size_t i = 0; i + 1 < p.parts.size(); ++i)
        if (int err = ops.enter(m, loc, p.parts[i])) return err;
    return 0;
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
    if (last == "." || last == "..") return DOSERR_ACCESS_DENIED;
    return ops_of(t.m).lookup(t, last);
}

} // namespace dosfs
