// libFuzzer target for the database loader: any bytes as a database file must end in a
// loaded database or an empty one, never a crash, a hang, or an index out of range. What
// loads must come back from a save in either form (the classic and the wide one) as the
// same tables. The same bytes through the quiet load of the shell's commands, which sizes
// its tables to the file, keep the same invariants.
#include <cstdint>
#include <cstring>
#include <string>

#include "../stream_bytes.h"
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

// The tables as a save writes them (the form W picks, or the wide one): the bytes.
std::string saved(bool force_wide) {
    FILE* f = std::fopen("ROUND.DIR", "w+b");
    check(f != nullptr);
    check(write_database(f, force_wide) == 0);
    std::string bytes = stream_bytes(f);
    std::fclose(f);
    return bytes;
}

// A load of bytes a save wrote must succeed (db_named is set only then).
void load_saved(const std::string& bytes) {
    db_named = 0;
    check(db_input::load(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    check(db_named == 1);
    check_invariants();
}

// The first save settles what a file may hold in more than one way (a disk name's
// bytes after its end); from then on a save and a load in either form change nothing.
void check_round_trips() {
    const std::string first = saved(false);
    load_saved(first);
    check(saved(false) == first);
    load_saved(saved(true));
    check(saved(false) == first);
}

// The shell's quiet load of the bytes: the same invariants, tables no larger than the
// file can fill, no word on the console and no key asked for (the key queue is empty:
// a read would throw). Then back to the small tables the interactive load is held to.
void check_quiet_load(const uint8_t* data, size_t size) {
    FILE* f = std::fopen("QUIET.DIR", "wb");
    if (f == nullptr) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    platform_init_headless();
    char reason[256];
    int failed = 1;
    try {
        failed = load_database_quiet("QUIET.DIR", reason, sizeof reason);
    } catch (const std::runtime_error&) {
        __builtin_trap();
    }
    check_invariants();
    if (failed)
        check(reason[0] != 0);
    else
        check(alloc_files <= size / 26 + 1 && alloc_subdirs <= size / 3 + 1);
    check(platform_take_output().empty());
    allocate_database(40, 12, 6);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (db_input::setup_once("fuzz_load_"), true);
    (void)ready;
    db_named = 0;
    if (!db_input::load(data, size)) return 0;
    check_invariants();
    if (db_named == 1) check_round_trips();
    check_quiet_load(data, size);
    return 0;
}
