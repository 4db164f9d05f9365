// What the fuzz targets of the disk media share: the free-space and label questions and
// a walk of the whole drive as the scan makes it, reading every file, within bounds
// that keep one input's run short. Any answer or DOS error is fine; a broken promise of
// the calls traps.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/drives/drives.h"

namespace medium_checks {

// A valid image may be deep and full; the walk stops at these, as a test of the layer
// rather than of the image's size.
constexpr int MAX_DEPTH = 20;
constexpr int MAX_ENTRIES = 2000;
constexpr size_t MAX_FILE_BYTES = 1 << 20; // read from all files of one input together

inline void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The critical-error handler of the program: ignore, and let the call fail.
inline int ignore_critical() {
    return 0;
}

// drive 1 is A:.
inline void free_space(uint8_t drive) {
    uint16_t avail = 0, bps = 0, total = 0;
    uint16_t spc = dos_getfree(drive, &avail, &bps, &total);
    check(spc != 0xFFFF);
    check(avail <= total);
    check(uint64_t(spc) * bps * total <= 0xFFFFFFFFull);
}

// The label as the scan asks for it: DTA and extended FCB side by side, then the
// label through find first/next.
inline void label_search(char drive) {
    uint8_t buf[88] = {};
    uint8_t* x = buf + 44;
    x[0] = 0xFF;
    x[6] = ATTR_LABEL;
    x[7] = uint8_t(drive & 0x1F);
    std::memset(x + 8, '?', 11);
    dos_setdta(buf);
    if (dos_fcb_findfirst(x) == 0) check(buf[0] == 0xFF && (buf[8 + 11] & ATTR_LABEL));
    dos_dta dta;
    std::string spec = std::string(1, drive) + ":\\*.*";
    if (dos_findfirst(spec.c_str(), ATTR_LABEL, &dta) == 0) {
        check(std::memchr(dta.name, 0, sizeof dta.name) != nullptr);
        while (dos_findnext(&dta) == 0) {
        }
    }
}

struct walk_state {
    size_t file_bytes = 0;
    int entries = 0;
};

// Every directory and file under dir ("A:" for the root). open(path, name) gives a
// file to read to its end, or nullptr to leave it. no_separators: a medium whose
// names the layer makes must never give one holding a path separator.
template <class Open>
void walk(const std::string& dir, int depth, walk_state& w, Open open, bool no_separators) {
    dos_dta dta;
    std::string spec = dir + "\\*.*";
    int rc = dos_findfirst(spec.c_str(), ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY, &dta);
    for (; rc == 0 && w.entries < MAX_ENTRIES; rc = dos_findnext(&dta)) {
        ++w.entries;
        check(std::memchr(dta.name, 0, sizeof dta.name) != nullptr);
        if (no_separators) check(std::strpbrk(dta.name, "\\/") == nullptr);
        check(!(dta.attrib & ATTR_LABEL));
        if (std::strcmp(dta.name, ".") == 0 || std::strcmp(dta.name, "..") == 0) continue;
        std::string path = dir + "\\" + dta.name;
        if (dta.attrib & ATTR_DIRECTORY) {
            if (depth < MAX_DEPTH) walk(path, depth + 1, w, open, no_separators);
            continue;
        }
        FILE* f = open(path, dta.name);
        if (f == nullptr) continue;
        char buf[4096];
        while (w.file_bytes < MAX_FILE_BYTES) {
            size_t n = std::fread(buf, 1, sizeof buf, f);
            if (n == 0) break;
            w.file_bytes += n;
        }
        std::fclose(f);
    }
}

} // namespace medium_checks
