// Set-up shared by the benchmarks over a full catalogue: the headless console with room
// for large tables, the configuration limits, the report settings, and a scratch
// directory that is C:'s current directory while the benchmarks run. Each benchmark
// fills the tables in its own shape.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "shell/shell.h"

namespace bench {

namespace fs = std::filesystem;

inline char msgbuf_space[MSGBUF_SIZE];

// The headless console, 512 MB of core and the message buffer.
inline void init_core() {
    platform_init_headless();
    core_set_budget(size_t(512) << 20);
    msgbuf = msgbuf_space;
}

// init_core, then the program's defaults with these table limits and no drive-ready
// questions.
inline void init_config(uint32_t files, uint32_t subdirs, uint32_t disks) {
    init_core();
    config_program_defaults();
    config_info.max_files = files;
    config_info.max_subdirs = subdirs;
    config_info.max_disks = disks;
    readycheck = 0;
}

// A 132-column printer, 60 lines a page, no pauses, every print field on, dates as
// mm/dd/yy, and the clock at 9:05 on September 7, 1988.
inline void report_settings() {
    config_record& c = config_info;
    c.printer_width = 132;
    c.page_lines = 60;
    c.left_margin = 0;
    c.one_line = 1;
    c.truncate_lines = 0;
    c.page_pause = 0;
    c.print_dup_flag = 1;
    c.print_size = c.print_date = c.print_time = 1;
    c.print_seconds = c.print_volume = c.print_subdir = 1;
    c.print_arc_name = c.print_comment = c.print_category = 1;
    c.date_style = 0;
    apply_date_style();
    curhour = 9;
    curmin = 5;
    curday = 7;
    curmonth = 9;
    curyear = 1988;
}

// Subdirectories 1..count-1 as \PROJECTS\SUBn, spread over the disks in turn.
inline void fill_project_subdirs(uint16_t count, uint16_t disks) {
    char buf[64];
    for (uint16_t s = 1; s < count; ++s) {
        std::snprintf(buf, sizeof buf, "\\PROJECTS\\SUB%u", s);
        subdir_table[ns].path = core_strdup(buf);
        subdir_table[ns].disk = static_cast<uint16_t>(s % disks);
        ++ns;
    }
}

// A fresh directory under the temporary one, current (and so C:'s) from enter until
// the object goes.
struct scratch_dir {
    fs::path dir;
    fs::path old_cwd;
    void enter(const char* name) {
        old_cwd = fs::current_path();
        dir = fs::temp_directory_path() / name;
        fs::create_directories(dir);
        fs::current_path(dir);
        drives_reinit();
    }
    ~scratch_dir() {
        if (dir.empty()) return;
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }
};

} // namespace bench
