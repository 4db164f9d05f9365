// libFuzzer target for the configuration file: any bytes as the file must end in the
// configuration read or the damaged-file message, and the settings it leaves must let
// the screen work and be written back, never a crash, a hang, or an index out of range.
// Each input is read once as it is and once behind the wide form's first line, so both
// forms are reached; what is written back must read again and write the same bytes, in
// the wide form exactly when a limit exceeds the classic bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
std::string input_path, output_path, again_path; // absolute: libFuzzer's may be relative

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
    // In the working directory rather than in /tmp, whose many entries every open of a
    // host path lists again.
    work_dir = fs::current_path() / ("fuzz_config_" + std::to_string(getpid()));
    fs::create_directories(work_dir);
    input_path = (work_dir / "FUZZ.CNF").string();
    output_path = (work_dir / "FUZZ.OUT").string();
    again_path = (work_dir / "FUZZ.AGN").string();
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
    check(config_info.max_files <= MAX_FILES_LIMIT && config_info.max_disks <= MAX_DISKS_LIMIT);
    check(config_info.max_subdirs >= 1 && config_info.max_subdirs <= MAX_SUBDIRS_LIMIT);
    for (const filespec* e = config_info.exceptions; e != nullptr; e = e->next) {
        check(std::memchr(e->name, 0, sizeof e->name) != nullptr);
        check(std::memchr(e->ext, 0, sizeof e->ext) != nullptr);
    }
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool limits_fit_classic() {
    return config_info.max_files <= CLASSIC_TABLE_LIMIT &&
           config_info.max_disks <= CLASSIC_TABLE_LIMIT &&
           config_info.max_subdirs <= CLASSIC_TABLE_LIMIT;
}

void read_one(const std::string& bytes) {
    FILE* f = std::fopen(input_path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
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
        // What was read, even up to damage, is written in the form its limits call for,
        // reads again and writes the same bytes.
        write_config(output_path.c_str());
        const std::string written = contents(output_path);
        check(written.compare(0, 10, limits_fit_classic() ? "QELconfig\n" : "QELconf32\n") == 0);
        check(getconf(output_path.c_str()) == 0);
        check_record();
        write_config(again_path.c_str());
        check(contents(again_path) == written);
    } catch (const std::runtime_error&) {
        __builtin_trap(); // more waits for a key than the messages can ask
    }
    freelist(config_info.exceptions);
    config_info.exceptions = nullptr;
    config_program_defaults();
    setcolours(0);
    platform_take_output();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setup_once(), true);
    (void)ready;
    const std::string input(reinterpret_cast<const char*>(data), size);
    read_one(input);
    // The same bytes after the wide form's first line, in place of the input's own.
    const size_t line_end = input.find('\n');
    read_one("QELconf32\n" + (line_end < 10 ? input.substr(line_end + 1) : input));
    return 0;
}
