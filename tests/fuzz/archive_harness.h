// The harness of the archive readers' fuzz targets: any bytes as an archive on a scanned
// disk must end in its members recorded right after it, each naming it, within the file
// table, or in a message about the archive; never a crash, a hang, or a read outside the
// file. Each target names the archive file (its extension picks the reader).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "config/config.h"
#include "console/console.h"
#include "console/text.h"
#include "database/database.h"
#include "indexing/indexing.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"

namespace {

namespace fs = std::filesystem;

// Small enough that a short input reaches the full table.
constexpr uint16_t FILES = 24;

char msgbuf_space[MSGBUF_SIZE];
fs::path work_dir;
std::string archive_path;
const char* archive_file_name = "";

void setup_once(const char* name) {
    archive_file_name = name;
    platform_init_headless();
    msgbuf = msgbuf_space;
    config_program_defaults();
    config_info.max_files = FILES;
    config_info.max_subdirs = 4;
    config_info.max_disks = 4;
    allocate_database(FILES, 4, 4);
    work_dir = fs::temp_directory_path() / ("fuzz_archive_" + std::to_string(getpid()));
    fs::create_directories(work_dir);
    archive_path = (work_dir / archive_file_name).string();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(work_dir, ignored);
    });
    setenv("DISKLORE_DRIVE_A", work_dir.c_str(), 1);
    drives_reinit();
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

// NAME.EXT of the archive, e.g. "FUZZ.ZIP"; members at most one per min_member bytes.
inline int fuzz_archive(const uint8_t* data, size_t size, const char* name, size_t min_member) {
    static bool ready = (setup_once(name), true);
    (void)ready;
    FILE* f = std::fopen(archive_path.c_str(), "wb");
    if (f == nullptr) return 0;
    bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;

    platform_init_headless();    // fresh key queue and core budget
    platform_feed_input("    "); // the limit message waits for a key
    free_database();
    // Disk 0 as the scan has it when it meets the archive: its ID entry, then the
    // archive's own entry in the root.
    nv = 0;
    file_entry id{};
    std::strcpy(id.ext, "ID");
    check(append_file(id) == 0);
    file_entry archive{};
    splitname(name, archive.name, archive.ext);
    check(append_file(archive) == 0);
    const uint16_t archive_index = static_cast<uint16_t>(nf - 1);

    int result = 0;
    try {
        result = read_arc_members("A:\\*.*", name);
    } catch (const std::runtime_error&) {
        __builtin_trap(); // it kept waiting for keys
    }
    platform_take_output();

    check(result == 0 || result == 1);
    check(nf <= FILES);
    // A member for every header read, each at least min_member bytes of the archive.
    check(nf - archive_index - 1u <= size / min_member + 1);
    for (uint16_t i = archive_index + 1; i < nf; ++i) {
        const file_entry& e = file_table[i];
        check(e.disk == (0 | ARC_MEMBER));
        check(e.subdir == archive_index);
        check(e.name[0] != 0); // a member never passes for an ID entry
        check(std::memchr(e.name, 0, sizeof e.name) != nullptr);
        check(std::memchr(e.ext, 0, sizeof e.ext) != nullptr);
        check(e.comment == nullptr && e.category == nullptr);
    }
    return 0;
}
