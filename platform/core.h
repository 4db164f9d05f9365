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
