// libFuzzer target for the configuration file: any bytes as the file must end in the
// configuration read or the damaged-file message, and the settings it leaves must let
// the screen work and be written back, never a crash, a hang, or an index out of range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "config/config.h"
#include "config/config_file.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "shell/shell.h"

namespace {

namespace fs = std::filesystem;

char msgbuf_space[MSGBUF_SIZE];
char category_space[CATEGORY_COUNT][CATEGORY_SIZE];
char root_space[2][4], spec_space[2][7];
fs::path work_dir;
std::string input_path, output_path; // absolute: libFuzzer's own paths may be relative

void setup_once() {
    platform_init_headless();
    msgbuf = msgbuf_space;
    for (int i = 0; i < CATEGORY_COUNT; ++i)
        categories[i] = category_space[i];
    for (int d = 0; d < 2; ++d) {
        config_info.drive_root[d] = root_space[d];
        config_info.drive_spec[d] = spec_space[d];
    }
    readycheck = 0;
    work_dir = fs::temp_directory_path() / ("fuzz_config_" + std::to_string(getpid()));
    fs::create_directories(work_dir);
    input_path = (work_dir / "FUZZ.CNF").string();
    output_path = (work_dir / "FUZZ.OUT").string();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(work_dir, ignored);
    });
    drives_reinit();
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void check_record() {
    for (int i = 0; i < CATEGORY_COUNT; ++i)
        check(std::memchr(categories[i], 0, CATEGORY_SIZE) != nullptr);
    for (int d = 0; d < 2; ++d) {
        check(std::memchr(config_info.drive_root[d], 0, 4) != nullptr);
        check(std::memchr(config_info.drive_spec[d], 0, 7) != nullptr);
    }
    check(config_info.date_style <= 3);
    // Table sizes the database can take (the start-up step allocates them next).
    check(config_info.max_files <= MAX_TABLE_LIMIT && config_info.max_disks <= MAX_TABLE_LIMIT);
    check(config_info.max_subdirs >= 1 && config_info.max_subdirs <= MAX_TABLE_LIMIT);
    for (const filespec* e = config_info.exceptions; e != nullptr; e = e->next) {
        check(std::memchr(e->name, 0, sizeof e->name) != nullptr);
        check(std::memchr(e->ext, 0, sizeof e->ext) != nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setup_once(), true);
    (void)ready;

    FILE* f = std::fopen(input_path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    platform_init_headless(); // fresh key queue and core budget
    // Every message that waits for a key gets one: more than a read can show.
    platform_feed_input("        ");
    config_program_defaults();
    config_startup_defaults(CORE_DEFAULT_BUDGET);
    setcolours(0);
    try {
        getconf(input_path.c_str());
        check_record();
        // The screen as the settings left it: a message on the bottom row, a full clear.
        showmsg("fuzz", 1 | 2 | 4);
        clearscreen(1);
        puttext("\fA\tdd disks\n", 1);
        // What was read is written back in the same layout and reads again.
        write_config(output_path.c_str());
        getconf(output_path.c_str());
        check_record();
    } catch (const std::runtime_error&) {
        __builtin_trap(); // more waits for a key than the messages can ask
    }
    freelist(config_info.exceptions);
    config_info.exceptions = nullptr;
    config_program_defaults();
    setcolours(0);
    platform_take_output();
    return 0;
}
