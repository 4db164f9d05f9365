// The core's hints to the host's memory manager.
#include "platform/core.h"

#include <cstdint>

#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it and nothing happens
#endif

namespace {
constexpr uintptr_t PAGE = 4096;
constexpr uintptr_t LARGE_PAGE = uintptr_t{2} << 20;
} // namespace

void core_prefault(void* p, size_t n) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    uintptr_t start = (at + PAGE - 1) & ~(PAGE - 1);
    uintptr_t end = (at + n) & ~(PAGE - 1);
    if (end <= start) return;
    // Large pages first, so that the faults taken at once take them where they can;
    // asked only for the whole large pages inside the block, so that a small block
    // leaves the mapping it lies in as it was.
    uintptr_t large_start = (at + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    uintptr_t large_end = (at + n) & ~(LARGE_PAGE - 1);
    if (large_start < large_end)
        madvise(reinterpret_cast<void*>(large_start), large_end - large_start, MADV_HUGEPAGE);
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}
