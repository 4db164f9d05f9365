// What the fuzz targets that take their bytes as a database file share: small tables
// in a working directory of the process's own, and the load of the bytes as G does it
// at start-up.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "database/dbfile.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "shell/shell.h"

namespace db_input {

inline void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Small limits, so that the too-large refusal and the exact fit are both reachable.
// The process works in a directory of its own under prefix, removed at its exit.
inline void setup_once(const char* prefix) {
    namespace fs = std::filesystem;
    static char msgbuf_space[MSGBUF_SIZE];
    static fs::path work_dir;
    platform_init_headless();
    msgbuf = msgbuf_space;
    config_program_defaults();
    config_info.max_files = 40;
    config_info.max_subdirs = 12;
    config_info.max_disks = 6;
    allocate_database(40, 12, 6);
    readycheck = 0;
    work_dir = fs::temp_directory_path() / (prefix + std::to_string(getpid()));
    fs::create_directories(work_dir);
    std::atexit([] {
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(work_dir, ignored);
    });
    fs::current_path(work_dir);
    drives_reinit();
}

// The bytes as FUZZ.DIR, loaded by getqel; false when the file could not be written.
inline bool load(const uint8_t* data, size_t size) {
    FILE* f = std::fopen("FUZZ.DIR", "wb");
    if (f == nullptr) return false;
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
    return true;
}

} // namespace db_input
