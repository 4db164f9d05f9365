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

#include "platform/dos.h"
#include "platform/drives.h"

namespace {

namespace fs = std::filesystem;

// A valid image may be deep and full; the walk stops at these, as a test of the layer
// rather than of the image's size.
constexpr int MAX_DEPTH = 20;
constexpr int MAX_ENTRIES = 2000;
constexpr size_t MAX_FILE_BYTES = 1 << 20; // read from all files of one input together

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

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The critical-error handler of the program: ignore, and let the call fail.
int ignore_critical() {
    return 0;
}

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void free_space(uint8_t drive) {
    uint16_t avail = 0, bps = 0, total = 0;
    uint16_t spc = dos_getfree(drive, &avail, &bps, &total);
    check(spc != 0xFFFF);
    check(avail <= total);
    check(uint64_t(spc) * bps * total <= 0xFFFFFFFFull);
}

// The label as the scan asks for it: DTA and extended FCB side by side.
void label_search(char drive) {
    uint8_t buf[88] = {};
    uint8_t* x = buf + 44;
    x[0] = 0xFF;
    x[6] = ATTR_LABEL;
    x[7] = uint8_t(drive & 0x1F);
    std::memset(x + 8, '?', 11);
    dos_setdta(buf);
    if (dos_fcb_findfirst(x) == 0) check(buf[0] == 0xFF && (buf[8 + 11] & ATTR_LABEL));
    dos_dta dta;
    std::string spec = std::string(1, drive) + ":\\*.*";
    if (dos_findfirst(spec.c_str(), ATTR_LABEL, &dta) == 0) {
        check(std::memchr(dta.name, 0, sizeof dta.name) != nullptr);
        while (dos_findnext(&dta) == 0) {
        }
    }
}

size_t file_bytes = 0;
int entries = 0;

// A file named like a DOS device opens the device, as on DOS: CON would read the keys.
bool device_name(const char* name) {
    std::string base(name, std::strcspn(name, "."));
    return base == "CON" || base == "NUL" || base == "PRN" || base == "LPT1";
}

void read_file(const std::string& path) {
    FILE* f = dos_fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    char buf[4096];
    while (file_bytes < MAX_FILE_BYTES) {
        size_t n = std::fread(buf, 1, sizeof buf, f);
        if (n == 0) break;
        file_bytes += n;
    }
    std::fclose(f);
}

// Every directory and file under dir ("A:" for the root), as the scan walks a disk.
void walk(const std::string& dir, int depth) {
    dos_dta dta;
    std::string spec = dir + "\\*.*";
    int rc = dos_findfirst(spec.c_str(), ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY, &dta);
    for (; rc == 0 && entries < MAX_ENTRIES; rc = dos_findnext(&dta)) {
        ++entries;
        check(std::memchr(dta.name, 0, sizeof dta.name) != nullptr);
        check(!(dta.attrib & ATTR_LABEL));
        if (std::strcmp(dta.name, ".") == 0 || std::strcmp(dta.name, "..") == 0) continue;
        std::string path = dir + "\\" + dta.name;
        if (dta.attrib & ATTR_DIRECTORY) {
            if (depth < MAX_DEPTH) walk(path, depth + 1);
        } else if (!device_name(dta.name)) {
            read_file(path);
        }
    }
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
    entries = 0;
    file_bytes = 0;
    walk("A:", 0);
    label_writes();
    dos_setcritvec(nullptr);
    platform_take_output();
    return 0;
}
