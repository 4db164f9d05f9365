#include "platform/core.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

size_t budget = CORE_DEFAULT_BUDGET;
size_t in_use = 0;

// Each block starts with its size, padded so the caller's bytes keep the alignment
// malloc gives.
constexpr size_t header_size = alignof(std::max_align_t) > sizeof(size_t)
                                   ? alignof(std::max_align_t)
                                   : sizeof(size_t);

size_t free_core() {
    return in_use >= budget ? 0 : budget - in_use;
}

} // namespace

void* core_alloc(size_t n) {
    if (n > free_core() || n > std::numeric_limits<size_t>::max() - header_size) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(header_size + n));
    if (!block) return nullptr;
    std::memcpy(block, &n, sizeof n);
    in_use += n;
    return block + header_size;
}

void* core_calloc(size_t n) {
    void* p = core_alloc(n);
    if (p) std::memset(p, 0, n);
    return p;
}

void core_free(void* p) {
    if (!p) return;
    unsigned char* block = static_cast<unsigned char*>(p) - header_size;
    size_t n;
    std::memcpy(&n, block, sizeof n);
    in_use -= n;
    std::free(block);
}

char* core_strdup(const char* s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    auto* copy = static_cast<char*>(core_alloc(n));
    if (copy) std::memcpy(copy, s, n);
    return copy;
}

uint32_t core_largest_block() {
    size_t f = free_core();
    return f > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(f);
}

void core_set_budget(size_t bytes) {
    budget = bytes;
}

size_t core_in_use() {
    return in_use;
}

bool core_parse_budget(const char* text, size_t* bytes) {
    if (!text || !*text) return false;
    size_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        size_t digit = static_cast<size_t>(*p - '0');
        if (value > (std::numeric_limits<size_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *bytes = value;
    return true;
}
