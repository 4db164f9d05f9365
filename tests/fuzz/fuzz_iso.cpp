// libFuzzer target for ISO 9660 media: any bytes as a CD in drive A must give answers
// or DOS errors from the free-space, label, find and file calls, and the refused label
// writes, never a crash, a hang, or a read outside the image. The input is the image
// from sector 16 on (the volume descriptors): the 16 sectors of the system area, which
// the reader never looks at, are put in front of it here.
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

constexpr size_t SYSTEM_AREA = 16 * 2048;

fs::path work_dir;
std::string image_path;

void setup_once() {
    platform_init_headless();
    work_dir = fs::temp_directory_path() / ("fuzz_iso_" + std::to_string(getpid()));
    fs::create_directories(work_dir);
    image_path = (work_dir / "FUZZ.ISO").string();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(work_dir, ignored);
    });
    setenv("DISKLORE_DRIVE_A", image_path.c_str(), 1);
}

bool write_image(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(image_path.c_str(), "wb");
    if (f == nullptr) return false;
    static const uint8_t zeros[SYSTEM_AREA] = {};
    bool ok = std::fwrite(zeros, 1, sizeof zeros, f) == sizeof zeros &&
              std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

uint8_t fcb_buf[88];

uint8_t* label_fcb() {
    std::memset(fcb_buf, 0, sizeof fcb_buf);
    uint8_t* x = fcb_buf + 44;
    x[0] = 0xFF;
    x[6] = ATTR_LABEL;
    x[7] = 'A' & 0x1F;
    dos_setdta(fcb_buf);
    return x;
}

// A CD keeps its label: both writes must fail.
void label_writes() {
    uint8_t* x = label_fcb();
    std::memcpy(x + 8, "FUZZLABEL  ", 11);
    check(dos_fcb_create(x) == 0xFF);
    x = label_fcb();
    std::memset(x + 8, '?', 11);
    std::memcpy(x + 24, "RENAMED    ", 11);
    check(dos_fcb_rename(x) == 0xFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setup_once(), true);
    (void)ready;
    if (!write_image(data, size)) return 0;

    platform_init_headless(); // fresh vectors and core budget
    dos_setcritvec(ignore_critical);
    drives_reinit(); // the image changed; never trust a cached volume

    free_space(1);
    label_search('A');
    walk_state w;
    walk(
        "A:", 0, w,
        [](const std::string& path, const char*) { return dos_fopen_medium(path.c_str()); }, true);
    label_writes();
    dos_setcritvec(nullptr);
    platform_take_output();
    return 0;
}
