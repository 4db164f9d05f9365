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

#include "platform/dos.h"
#include "platform/drives.h"

namespace {

namespace fs = std::filesystem;

// A valid image may be deep and full; the walk stops at these, as a test of the layer
// rather than of the image's size.
constexpr int MAX_DEPTH = 20;
constexpr int MAX_ENTRIES = 2000;
constexpr size_t MAX_FILE_BYTES = 1 << 20; // read from all files of one input together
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

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The critical-error handler of the program: ignore, and let the call fail.
int ignore_critical() {
    return 0;
}

bool write_image(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(image_path.c_str(), "wb");
    if (f == nullptr) return false;
    static const uint8_t zeros[SYSTEM_AREA] = {};
    bool ok = std::fwrite(zeros, 1, sizeof zeros, f) == sizeof zeros &&
              std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void free_space() {
    uint16_t avail = 0, bps = 0, total = 0;
    uint16_t spc = dos_getfree(1, &avail, &bps, &total);
    check(spc != 0xFFFF);
    check(avail <= total);
    check(uint64_t(spc) * bps * total <= 0xFFFFFFFFull);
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

void label_search() {
    uint8_t* x = label_fcb();
    std::memset(x + 8, '?', 11);
    if (dos_fcb_findfirst(x) == 0) check(fcb_buf[0] == 0xFF && (fcb_buf[8 + 11] & ATTR_LABEL));
    dos_dta dta;
    if (dos_findfirst("A:\\*.*", ATTR_LABEL, &dta) == 0) {
        check(std::memchr(dta.name, 0, sizeof dta.name) != nullptr);
        while (dos_findnext(&dta) == 0) {
        }
    }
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

size_t file_bytes = 0;
int entries = 0;

void read_file(const std::string& path) {
    FILE* f = dos_fopen_medium(path.c_str());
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
        check(std::strpbrk(dta.name, "\\/") == nullptr);
        check(!(dta.attrib & ATTR_LABEL));
        if (std::strcmp(dta.name, ".") == 0 || std::strcmp(dta.name, "..") == 0) continue;
        std::string path = dir + "\\" + dta.name;
        if (dta.attrib & ATTR_DIRECTORY) {
            if (depth < MAX_DEPTH) walk(path, depth + 1);
        } else {
            read_file(path);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setup_once(), true);
    (void)ready;
    if (!write_image(data, size)) return 0;

    platform_init_headless(); // fresh vectors and core budget
    dos_setcritvec(ignore_critical);
    drives_reinit(); // the image changed; never trust a cached volume

    free_space();
    label_search();
    entries = 0;
    file_bytes = 0;
    walk("A:", 0);
    label_writes();
    dos_setcritvec(nullptr);
    platform_take_output();
    return 0;
}
