// The core budget: every allocation the program lets fail goes through here and is
// charged against DISKLORE_CORE bytes (16 MiB by default).
#pragma once
#include <cstddef>
#include <cstdint>

void* core_alloc(size_t n);  // nullptr when the budget is exhausted
void* core_calloc(size_t n); // zero-filled
void core_free(void* p);     // nullptr does nothing
char* core_strdup(const char* s);
uint32_t core_largest_block(); // free core: the budget less what is in use
void core_set_budget(size_t bytes);
size_t core_in_use();
// The budget DISKLORE_CORE asks for: a decimal number of bytes. Returns false (and
// leaves *bytes alone) for anything else, so a bad value keeps the default.
bool core_parse_budget(const char* text, size_t* bytes);
constexpr size_t CORE_DEFAULT_BUDGET = 16u * 1024 * 1024;

// Many small blocks made at once (the texts of a database load) carved one after
// another from large host blocks instead of a malloc each. Each is charged, refused and
// released exactly as a core_alloc'ed block, core_free included, so the budget sees the
// same requests; a host block goes back once the run has moved on from it and its last
// block has been freed.
struct core_run {
    void* chunk = nullptr; // the host block being carved
};
void* core_run_alloc(core_run& run, size_t n); // as core_alloc
void core_run_end(core_run& run);              // no more blocks from this run
