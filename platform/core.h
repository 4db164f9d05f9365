// The core budget: every allocation the program lets fail goes through here and is
// charged against the budget. The budget is a count of bytes, never memory set aside:
// DISKLORE_CORE bytes when that is set, otherwise what the configured tables need with
// every text filled, and never less than CORE_DEFAULT_BUDGET.
#pragma once
#include <cstddef>
#include <cstdint>

void* core_alloc(size_t n);  // nullptr when the budget is exhausted
void* core_calloc(size_t n); // zero-filled; pages of a large block are not touched
void core_free(void* p);     // nullptr does nothing
char* core_strdup(const char* s);
// A block about to be filled whole at once (a table sized to the file being read into
// it): the system is asked to back it now instead of taking a fault for every page as
// the filling reaches it. A hint only: nothing else changes, whether it is taken or not.
void core_prefault(void* p, size_t n);
uint32_t core_largest_block(); // free core: the budget less what is in use
// A budget of its own (DISKLORE_CORE): from now on the configured tables do not move it.
void core_set_budget(size_t bytes);
// The budget the configured tables ask for, held to at least CORE_DEFAULT_BUDGET; has no
// effect while a budget set by core_set_budget is in force.
void core_size_for_tables(size_t bytes);
// Back to the default budget, which the configured tables may move again.
void core_reset_budget();
size_t core_budget();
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
