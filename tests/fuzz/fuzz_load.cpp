// libFuzzer target for the database loader: any bytes as a database file must end in a
// loaded database or an empty one, never a crash, a hang, or an index out of range; the
// same for the quiet load of the shell's commands, which sizes its tables to the file.
#include <cstdint>
#include <cstring>

#include "db_input.h"

namespace {

using db_input::check;

// What every other command relies on after a load.
void check_invariants() {
    check(nv <= alloc_disks && ns <= alloc_subdirs && nf <= alloc_files);
    check(ns >= 1 && subdir_table[0].path != nullptr);
    for (uint32_t i = 0; i < ns; ++i) {
        check(subdir_table[i].path != nullptr);
        check(i == 0 || subdir_table[i].disk < nv);
    }
    for (uint32_t i = 0; i < nv; ++i)
        check(std::memchr(disk_table[i].name, 0, sizeof disk_table[i].name) != nullptr);
    for (uint32_t i = 0; i < nf; ++i) {
        const file_entry& e = file_table[i];
        check((e.disk & DISK_MASK) < nv);
        check((e.disk & ARC_MEMBER) ? e.subdir < i : e.subdir < ns);
        check(std::memchr(e.name, 0, sizeof e.name) != nullptr);
        check(std::memchr(e.ext, 0, sizeof e.ext) != nullptr);
        if (e.comment) check(std::strlen(e.comment) < 255);
        if (e.category) check(std::strlen(e.category) < 255);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (db_input::setup_once("fuzz_load_"), true);
    (void)ready;
    if (!db_input::load(data, size)) return 0;
    check_invariants();
    // The shell's quiet load of the same bytes: the same invariants, tables no larger
    // than the file can fill, no word on the console and no key asked for (the key
    // queue is empty: a read would throw).
    platform_init_headless();
    char reason[256];
    int failed = 1;
    try {
        failed = load_database_quiet("FUZZ.DIR", reason, sizeof reason);
    } catch (const std::runtime_error&) {
        __builtin_trap();
    }
    check_invariants();
    if (failed)
        check(reason[0] != 0);
    else
        check(alloc_files <= size / 26 + 1 && alloc_subdirs <= size / 3 + 1);
    check(platform_take_output().empty());
    // Back to the small tables the interactive load is held to.
    allocate_database(40, 12, 6);
    return 0;
}
