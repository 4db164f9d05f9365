// The core's hints to the host's memory manager.
#include "platform/core.h"

#include <cstdint>

#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it and nothing happens
#endif

// Small pages only: asking for large ones (MADV_HUGEPAGE) made a load of 1,000,000
// entries slower, not faster, on a virtual machine whose host takes free memory back:
// the large pages were the ones that had to come back from the host first.
void core_prefault(void* p, size_t n) {
    constexpr uintptr_t page = 4096;
    const auto at = reinterpret_cast<uintptr_t>(p);
    uintptr_t start = (at + page - 1) & ~(page - 1);
    uintptr_t end = (at + n) & ~(page - 1);
    if (end <= start) return;
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}
