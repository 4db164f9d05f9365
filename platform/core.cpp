#include "platform/core.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

size_t budget = CORE_DEFAULT_BUDGET;
bool budget_given = false; // by core_set_budget: the tables no longer move it
size_t in_use = 0;

constexpr size_t align = alignof(std::max_align_t);
constexpr size_t round_up(size_t n) {
    return (n + align - 1) / align * align;
}

// The host block a run carves its blocks from, at its start.
struct chunk {
    size_t live;  // blocks carved and not yet freed
    bool carving; // still the run's current block: more may come
    unsigned char* next;
    unsigned char* end;
};
constexpr size_t CHUNK_SIZE = 262144;
constexpr size_t chunk_header = round_up(sizeof(chunk));
// Larger blocks go to malloc: a few of them would leave most of a chunk unused.
constexpr size_t RUN_BLOCK_LIMIT = CHUNK_SIZE / 16;

// A block of its own starts with its size, its last eight header bytes zero, padded so
// the caller's bytes keep the alignment malloc gives. A carved block has only eight
// bytes before the caller's: its size and its offset from the chunk's start, which is
// never 0 (at least chunk_header); that is how core_free tells the two apart. It saves
// eight bytes a text, and a load of 1,000,000 entries makes 400,000 of them.
constexpr size_t header_size = round_up(sizeof(size_t) + sizeof(chunk*));
constexpr size_t run_header = 2 * sizeof(uint32_t);
static_assert(header_size >= sizeof(size_t) + run_header);

void write_header(unsigned char* block, size_t n) {
    std::memcpy(block, &n, sizeof n);
    std::memset(block + header_size - run_header, 0, run_header);
}

// The size and offset of a carved block; both 0 for a block of its own.
struct run_word {
    uint32_t size, offset;
};
run_word word_before(const unsigned char* p) {
    run_word w;
    std::memcpy(&w, p - run_header, run_header);
    return w;
}

// A freed run block stays poisoned under AddressSanitizer, as a freed malloc block is.
#if defined(__SANITIZE_ADDRESS__)
void poison(const void* p, size_t n) {
    ASAN_POISON_MEMORY_REGION(p, n);
}
void unpoison(const void* p, size_t n) {
    ASAN_UNPOISON_MEMORY_REGION(p, n);
}
#else
void poison(const void*, size_t) {}
void unpoison(const void*, size_t) {}
#endif

void release_if_done(chunk* c) {
    if (c->live > 0 || c->carving) return;
    unpoison(c, CHUNK_SIZE);
    std::free(c);
}

size_t free_core() {
    return in_use >= budget ? 0 : budget - in_use;
}

} // namespace

namespace {

// calloc rather than malloc and memset: a large block then comes as fresh zero pages
// that stay untouched until used, so tables sized for millions of entries cost only
// the pages their entries fill.
void* take_block(size_t n, bool zeroed) {
    if (n > free_core() || n > std::numeric_limits<size_t>::max() - header_size) return nullptr;
    void* host = zeroed ? std::calloc(1, header_size + n) : std::malloc(header_size + n);
    auto* block = static_cast<unsigned char*>(host);
    if (!block) return nullptr;
    write_header(block, n);
    in_use += n;
    return block + header_size;
}

} // namespace

void* core_alloc(size_t n) {
    return take_block(n, false);
}

void* core_calloc(size_t n) {
    return take_block(n, true);
}

void core_free(void* p) {
    if (!p) return;
    auto* bytes = static_cast<unsigned char*>(p);
    const run_word w = word_before(bytes);
    if (w.offset == 0) {
        unsigned char* block = bytes - header_size;
        size_t n;
        std::memcpy(&n, block, sizeof n);
        in_use -= n;
        std::free(block);
        return;
    }
    auto* owner = reinterpret_cast<chunk*>(bytes - w.offset);
    in_use -= w.size;
    poison(bytes - run_header, run_header + w.size);
    --owner->live;
    release_if_done(owner);
}

void* core_run_alloc(core_run& run, size_t n) {
    if (n > RUN_BLOCK_LIMIT) return core_alloc(n);
    if (n > free_core()) return nullptr;
    // Eight-byte steps: the caller's bytes stay aligned to eight, and texts need no more.
    size_t need = run_header + (n + 7) / 8 * 8;
    auto* c = static_cast<chunk*>(run.chunk);
    if (c == nullptr || static_cast<size_t>(c->end - c->next) < need) {
        auto* fresh = static_cast<chunk*>(std::malloc(CHUNK_SIZE));
        if (fresh == nullptr) return core_alloc(n);
        core_run_end(run);
        auto* base = reinterpret_cast<unsigned char*>(fresh);
        *fresh = chunk{0, true, base + chunk_header, base + CHUNK_SIZE};
        core_prefault(fresh, CHUNK_SIZE);
        poison(fresh->next, CHUNK_SIZE - chunk_header);
        run.chunk = c = fresh;
    }
    unsigned char* block = c->next;
    c->next += need;
    ++c->live;
    unpoison(block, run_header + n);
    unsigned char* bytes = block + run_header;
    const run_word w = {static_cast<uint32_t>(n),
                        static_cast<uint32_t>(bytes - reinterpret_cast<unsigned char*>(c))};
    std::memcpy(block, &w, run_header);
    in_use += n;
    return bytes;
}

void core_run_end(core_run& run) {
    auto* c = static_cast<chunk*>(run.chunk);
    run.chunk = nullptr;
    if (c == nullptr) return;
    c->carving = false;
    release_if_done(c);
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
    budget_given = true;
}

void core_size_for_tables(size_t bytes) {
    if (!budget_given) budget = std::max(bytes, CORE_DEFAULT_BUDGET);
}

void core_reset_budget() {
    budget = CORE_DEFAULT_BUDGET;
    budget_given = false;
}

size_t core_budget() {
    return budget;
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
