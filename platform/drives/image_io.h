// Inside the platform only: reading a disk or CD image by offset, for the media readers.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <unistd.h>

// Reads exactly n bytes at offset of an image of image_size bytes, refusing anything
// outside it; short reads are continued, an interrupted one retried.
inline bool image_read_at(int fd, uint64_t image_size, uint64_t offset, void* buf, size_t n) {
    if (offset > image_size || n > image_size - offset) return false;
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        ssize_t got = pread(fd, p, n, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}
