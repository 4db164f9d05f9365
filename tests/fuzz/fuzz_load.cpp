// libFuzzer target for the database loader: any bytes as a database file must end in a
// loaded database or an empty one, never a crash, a hang, or an index out of range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "database/dbfile.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "shell/shell.h"

namespace {

namespace fs = std::filesystem;

char msgbuf_space[MSGBUF_SIZE];
fs::path work_dir;

void setup_once() {
    platform_init_headless();
    msgbuf = msgbuf_space;
    config_program_defaults();
    // Small limits, so that the too-large refusal and the exact fit are both reachable.
    config_info.max_files = 40;
    config_info.max_subdirs = 12;
    config_info.max_disks = 6;
    allocate_database(40, 12, 6);
    readycheck = 0;
    work_dir = fs::temp_directory_path() / ("fuzz_load_" + std::to_string(getpid()));
    fs::create_directories(work_dir);
    std::atexit([] {
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(work_dir, ignored);
    });
    fs::current_path(work_dir);
    drives_reinit();
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// What every other command relies on after a load.
void check_invariants() {
    check(nv <= alloc_disks && ns <= alloc_subdirs && nf <= alloc_files);
    check(ns >= 1 && subdir_table[0].path != nullptr);
    for (uint16_t i = 0; i < ns; ++i) {
        check(subdir_table[i].path != nullptr);
        check(i == 0 || subdir_table[i].disk < nv);
    }
    for (uint16_t i = 0; i < nv; ++i)
        check(std::memchr(disk_table[i].name, 0, sizeof disk_table[i].name) != nullptr);
    for (uint16_t i = 0; i < nf; ++i) {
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
    static bool ready = (setup_once(), true);
    (void)ready;

    FILE* f = std::fopen("FUZZ.DIR", "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    platform_init_headless(); // fresh key queue and core budget
    platform_feed_input("        ");
    db_modified = 0;
    load_named = 1;
    core_free(db_file_name);
    db_file_name = core_strdup("FUZZ.DIR");
    try {
        getqel();
    } catch (const std::runtime_error&) {
        __builtin_trap(); // more waits for a key than any load can show
    }
    platform_take_output();
    check_invariants();
    return 0;
}
