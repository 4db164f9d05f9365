// libFuzzer target for host names: any tree of host files, directories, FIFOs and links
// to the directory itself or its parent, with any bytes in their names, as a directory
// drive. Every directory lists unique 8.3 names; every listed name opens the very file
// it was listed for and no other, so each regular file of the root is read once under
// its own name; a FIFO never opens and never blocks; a link never leads the walk back
// into its own ancestors; never a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos.h"
#include "platform/drives/drives.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t MAX_RECORDS = 24;
constexpr size_t MAX_NAME = 48;
constexpr int MAX_DEPTH = 4;

fs::path work_dir, root;

void setup_once() {
    platform_init_headless();
    work_dir = fs::temp_directory_path() / ("fuzz_hostname_" + std::to_string(getpid()));
    root = work_dir / "root";
    fs::create_directories(root);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(work_dir, ignored);
    });
    setenv("DISKLORE_DRIVE_A", root.c_str(), 1);
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// What the input built: every regular file holds its own path below the root, so that
// reading it tells which host file a DOS name reached.
std::set<std::string> root_files;
int deepest = 0;

// Records separated by NUL: a kind byte, then the name. Kinds (low 3 bits): 0 to 2 a
// regular file, 3 a directory that the following records go into, 4 a FIFO, 5 a link to
// ".", 6 a link to "..", 7 back up one level (no name).
void build(const uint8_t* data, size_t size) {
    std::vector<std::string> at; // the host path of the current directory, by component
    size_t records = 0;
    for (size_t i = 0; i < size && records < MAX_RECORDS; ++records) {
        size_t end = i;
        while (end < size && data[end] != 0)
            ++end;
        int kind = data[i] & 7;
        std::string name(reinterpret_cast<const char*>(data) + i + 1,
                         end > i ? std::min(end - i - 1, MAX_NAME) : 0);
        i = end + 1;
        if (kind == 7) {
            if (!at.empty()) at.pop_back();
            continue;
        }
        for (char& c : name)
            if (c == '/') c = '_';
        if (name.empty() || name == "." || name == "..") continue;
        std::string rel;
        for (const std::string& c : at)
            rel += c + "/";
        rel += name;
        fs::path host = root / rel;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(host, ec))) continue;
        switch (kind) {
        case 3:
            if (int(at.size()) < MAX_DEPTH && fs::create_directory(host, ec)) {
                at.push_back(name);
                deepest = std::max(deepest, int(at.size()));
            }
            break;
        case 4:
            mkfifo(host.c_str(), 0600);
            break;
        case 5:
        case 6:
            fs::create_directory_symlink(kind == 5 ? "." : "..", host, ec);
            break;
        default: {
            FILE* f = std::fopen(host.c_str(), "wb");
            if (f == nullptr) break;
            std::fputs(rel.c_str(), f);
            std::fclose(f);
            if (at.empty()) root_files.insert(rel);
        }
        }
    }
}

bool valid_dos_name(const char* name) {
    const char* dot = std::strchr(name, '.');
    size_t base = dot ? size_t(dot - name) : std::strlen(name);
    size_t ext = dot ? std::strlen(dot + 1) : 0;
    if (base == 0 || base > 8 || ext > 3 || (dot && std::strchr(dot + 1, '.'))) return false;
    for (const char* p = name; *p; ++p)
        if (uint8_t(*p) < 0x20 || std::strchr("\\/:*?\"<>|", *p)) return false;
    return true;
}

// A file named like a DOS device opens the device through dos_fopen, as on DOS.
bool device_name(const char* name) {
    std::string base(name, std::strcspn(name, "."));
    return base == "CON" || base == "NUL" || base == "PRN" || base == "LPT1";
}

std::string slurp(FILE* f) {
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

void walk(const std::string& dir, int depth) {
    check(depth <= deepest); // a link never leads back in
    dos_dta dta;
    std::set<std::string> names, read_here;
    std::string spec = dir + "\\*.*";
    int rc = dos_findfirst(spec.c_str(), ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY, &dta);
    for (; rc == 0; rc = dos_findnext(&dta)) {
        check(std::memchr(dta.name, 0, sizeof dta.name) != nullptr);
        if (std::strcmp(dta.name, ".") == 0 || std::strcmp(dta.name, "..") == 0) continue;
        check(valid_dos_name(dta.name));
        check(names.insert(dta.name).second);
        std::string path = dir + "\\" + dta.name;
        if (dta.attrib & ATTR_DIRECTORY) {
            // Links to a directory on the walk's own path show as system directories.
            if (!(dta.attrib & ATTR_SYSTEM)) walk(path, depth + 1);
            continue;
        }
        FILE* f = dos_fopen_medium(path.c_str());
        if (f == nullptr) {
            check(dta.attrib & ATTR_SYSTEM); // only what is no regular file is refused
            continue;
        }
        std::string content = slurp(f);
        // Regular files are never empty here: an empty read is a FIFO that opened.
        check(!content.empty() && content.size() == dta.size);
        check(read_here.insert(content).second);
        if (depth == 0) check(root_files.count(content) == 1);
        if (!device_name(dta.name)) {
            FILE* g = dos_fopen(path.c_str(), "rb");
            check(g != nullptr && slurp(g) == content);
        }
    }
    if (depth == 0) check(read_here == root_files);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setup_once(), true);
    (void)ready;
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);
    root_files.clear();
    deepest = 0;
    build(data, size);

    platform_init_headless();
    drives_reinit(); // the tree changed
    walk("A:", 0);
    platform_take_output();
    return 0;
}
