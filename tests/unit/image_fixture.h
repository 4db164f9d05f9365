// Shared by the tests that run over FAT images built by the scripts in tests/fixtures:
// reading host files, running the Linux tools, and a per-process image directory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h> // getpid: tests may use POSIX

#include "config/config.h"
#include "console/console.h"
#include "console/text.h"
#include "database/database.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/dos.h"

namespace image_fixture {

// The whole of a host file; empty when it cannot be read.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool have(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

inline size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// What a shell command line writes to its pipe; its wait status in *status.
inline std::string pipe_output(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    if (status) *status = st;
    return out;
}

// Standard output and standard error of a command, together.
inline std::string shell_output(const std::string& cmd, int* status = nullptr) {
    return pipe_output(cmd + " 2>&1", status);
}

// Standard output alone of an mtools or arc command, run with TZ=UTC and mtools unchecked.
inline std::string tool_output(const std::string& cmd) {
    return pipe_output("MTOOLS_SKIP_CHECK=1 TZ=UTC " + cmd + " 2>/dev/null");
}

inline std::string fixture_script(const char* name) {
    return (std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / name)
        .string();
}

// Runs a fixture script to build its images into dir: its wait status, what it printed
// in *log.
inline int make_images(const char* script, const std::string& dir, std::string* log = nullptr) {
    int status = -1;
    std::string out = shell_output("sh '" + fixture_script(script) + "' '" + dir + "'", &status);
    if (log) *log = out;
    return status;
}

// A directory of this process's own (tests may run in parallel processes), removed with
// the object, holding the images the script builds; its path is empty when a tool is
// missing or the script fails. Keep one in a function-local static, to build it once.
struct image_set {
    std::string path;
    pid_t owner = 0;
    image_set(const char* prefix, const char* script, std::initializer_list<const char*> tools) {
        for (const char* t : tools)
            if (!have(t)) return;
        std::random_device rd;
        std::string dir = (std::filesystem::temp_directory_path() /
                           (prefix + std::to_string(rd()) + std::to_string(rd())))
                              .string();
        if (make_images(script, dir) == 0) {
            path = dir;
            owner = getpid();
        } else
            std::filesystem::remove_all(dir);
    }
    // Forked children (death tests, terminal tests) end through exit() too; only the
    // process that made the images removes them.
    ~image_set() {
        if (!path.empty() && getpid() == owner) std::filesystem::remove_all(path);
    }
    image_set(const image_set&) = delete;
    image_set& operator=(const image_set&) = delete;
};

// What a directory scan starts from: a headless console, the default configuration with
// ARC extraction on, tables of these sizes, a message buffer, no Ctrl-Break seen and no
// listing lines counted. Returns what allocate_database returned.
inline int begin_scan(uint16_t files, uint16_t subdirs, uint16_t disks) {
    platform_init_headless();
    config_program_defaults();
    config_info.arc_extract = 1;
    config_info.max_files = files;
    config_info.max_subdirs = subdirs;
    config_info.max_disks = disks;
    release_tables();
    int rc = allocate_database(files, subdirs, disks);
    msgbuf = static_cast<char*>(core_calloc(MSGBUF_SIZE));
    breakhit = 0;
    listing_lines = 0;
    return rc;
}

// DOS packed dates and times, as a scan records them.
constexpr uint16_t dos_date(int y, int m, int d) {
    return uint16_t((y - 1980) * 512 + m * 32 + d);
}
constexpr uint16_t dos_time(int h, int m, int s) {
    return uint16_t(h * 2048 + m * 32 + s / 2);
}

// Disk nv's ID entry and the archive's own entry in directory subdir, as the scan appends
// them just before the members are read: the archive's index, or 0 when the table is full.
inline uint16_t begin_archive(const char* name, uint16_t subdir) {
    file_entry id{};
    std::strcpy(id.ext, "ID");
    id.disk = nv;
    file_entry archive{};
    splitname(name, archive.name, archive.ext);
    archive.disk = nv;
    archive.subdir = subdir;
    if (append_file(id) != 0 || append_file(archive) != 0) return 0;
    return static_cast<uint32_t>(nf - 1);
}

// Undoes begin_scan, and any core budget a test set.
inline void end_scan() {
    release_tables();
    core_free(msgbuf);
    msgbuf = nullptr;
    breakhit = 0;
    core_set_budget(CORE_DEFAULT_BUDGET);
}

} // namespace image_fixture
