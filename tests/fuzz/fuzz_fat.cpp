// libFuzzer target for FAT media: any bytes as the image in drive A must give answers or
// DOS errors from the free-space, label, find and file calls, and the label writes,
// never a crash, a hang, or a read outside the image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "medium_checks.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"

namespace {

namespace fs = std::filesystem;
using namespace medium_checks;

fs::path work_dir;
std::string image_path, copy_path;

void setup_once() {
    platform_init_headless();
    work_dir = fs::temp_directory_path() / ("fuzz_fat_" + std::to_string(getpid()));
    fs::create_directories(work_dir);
    image_path = (work_dir / "FUZZ.IMG").string();
    copy_path = (work_dir / "COPY.IMG").string();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(work_dir, ignored);
    });
    setenv("DISKLORE_DRIVE_A", image_path.c_str(), 1);
    setenv("DISKLORE_DRIVE_B", copy_path.c_str(), 1);
}

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// A file named like a DOS device opens the device, as on DOS: CON would read the keys.
bool device_name(const char* name) {
    std::string base(name, std::strcspn(name, "."));
    return base == "CON" || base == "NUL" || base == "PRN" || base == "LPT1";
}

// The label writes the program makes on a disk without and with a label.
void label_writes() {
    uint8_t buf[88] = {};
    uint8_t* x = buf + 44;
    x[0] = 0xFF;
    x[6] = ATTR_LABEL;
    x[7] = 'B' & 0x1F;
    std::memcpy(x + 8, "FUZZLABEL  ", 11);
    dos_setdta(buf);
    if (dos_fcb_create(x) == 0) dos_fcb_close(x);
    std::memset(x + 8, '?', 11);
    std::memcpy(x + 24, "RENAMED ?? ", 11);
    dos_fcb_rename(x);
    label_search('B');
    free_space(2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setup_once(), true);
    (void)ready;
    if (!write_file(image_path, data, size) || !write_file(copy_path, data, size)) return 0;

    platform_init_headless(); // fresh vectors and core budget
    dos_setcritvec(ignore_critical);
    drives_reinit(); // the image changed; never trust a cached volume

    free_space(1);
    label_search('A');
    walk_state w;
    walk(
        "A:", 0, w,
        [](const std::string& path, const char* name) {
            return device_name(name) ? nullptr : dos_fopen(path.c_str(), "rb");
        },
        false);
    label_writes();
    dos_setcritvec(nullptr);
    platform_take_output();
    return 0;
}
