// P to a report file over a full table: 16379 entries on 300 disks, every print field
// on, a comment and a category on every third entry. The report is driven through the
// headless console with the keys a user types (all entries, unsorted, disk file with
// headers), against a baseline that formats the same lines with snprintf into one
// buffer and writes it with one fwrite.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "reports/reports.h"
#include "shell/shell.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t FILES = 16379, SUBDIRS = 2000, DISKS = 300;
char msgbuf_space[MSGBUF_SIZE];

struct bench_env {
    fs::path dir;
    fs::path old_cwd;
    bench_env() {
        platform_init_headless();
        core_set_budget(size_t(512) << 20);
        msgbuf = msgbuf_space;
        config_program_defaults();
        config_info.max_files = FILES;
        config_info.max_subdirs = SUBDIRS;
        config_info.max_disks = DISKS;
        config_info.printer_width = 132;
        config_info.page_lines = 60;
        config_info.left_margin = 0;
        config_info.one_line = 1;
        config_info.truncate_lines = 0;
        config_info.page_pause = 0;
        config_info.print_dup_flag = 1;
        config_info.print_size = config_info.print_date = config_info.print_time = 1;
        config_info.print_seconds = config_info.print_volume = config_info.print_subdir = 1;
        config_info.print_arc_name = config_info.print_comment = config_info.print_category = 1;
        config_info.date_style = 0;
        apply_date_style();
        readycheck = 0;
        skip_id_entries = 0;
        curhour = 9;
        curmin = 5;
        curday = 7;
        curmonth = 9;
        curyear = 1988;
        old_cwd = fs::current_path();
        dir = fs::temp_directory_path() / "bench_report_output";
        fs::create_directories(dir);
        fs::current_path(dir);
        drives_reinit();
        fill();
    }
    ~bench_env() {
        release_tables();
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }

    static char* text(const char* s) {
        size_t n = std::strlen(s) + 1;
        char* p = static_cast<char*>(core_alloc(n));
        std::memcpy(p, s, n);
        return p;
    }

    static void fill() {
        allocate_database(FILES, SUBDIRS, DISKS);
        char buf[64];
        for (uint16_t d = 0; d < DISKS; ++d) {
            disk_entry& e = disk_table[nv++];
            std::snprintf(e.name, sizeof e.name, "DISK%-7u", d);
            e.bootable = 'N';
        }
        for (uint16_t s = 1; s < SUBDIRS; ++s) {
            std::snprintf(buf, sizeof buf, "\\PROJECTS\\SUB%u", s);
            subdir_table[ns].path = text(buf);
            subdir_table[ns].disk = static_cast<uint16_t>(s % DISKS);
            ++ns;
        }
        for (uint16_t i = 0; i < FILES; ++i) {
            file_entry& f = file_table[nf++];
            f = file_entry{};
            std::snprintf(f.name, sizeof f.name, "F%u", i);
            std::snprintf(f.ext, sizeof f.ext, "%s", i % 7 ? "TXT" : "COM");
            f.date =
                static_cast<uint16_t>(((8 + i % 20) << 9) | ((1 + i % 12) << 5) | (1 + i % 28));
            f.time = static_cast<uint16_t>(((i % 24) << 11) | ((i % 60) << 5) | (i % 30));
            f.size = 1000u + 37u * i;
            f.disk = static_cast<uint16_t>(i * DISKS / FILES);
            f.subdir = static_cast<uint16_t>(i % SUBDIRS);
            if (i % 3 == 0) {
                std::snprintf(buf, sizeof buf, "comment number %u, kept short", i);
                f.comment = text(buf);
                f.category = text(i % 2 ? "Utilities" : "Games");
            }
        }
    }
};

bench_env& env() {
    static bench_env e;
    return e;
}

void BM_PrintToFile(benchmark::State& state) {
    env();
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove("REPORT.TXT");
        platform_take_output();
        platform_feed_input("\r\rDREPORT.TXT\rY");
        state.ResumeTiming();
        file_report(2);
        state.PauseTiming();
        bytes = fs::file_size("REPORT.TXT");
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(bytes);
    state.counters["entries"] = FILES;
}
BENCHMARK(BM_PrintToFile)->Unit(benchmark::kMillisecond);

// keys: the answers after the selection; out: the report file they name.
void run_report(benchmark::State& state, const char* keys, const char* out) {
    env();
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        platform_take_output();
        platform_feed_input(keys);
        state.ResumeTiming();
        file_report(2);
        state.PauseTiming();
        bytes = fs::file_size(out);
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(bytes);
}

// Sorted by disk, then newest first, then name, no blank lines: the listing a user
// asks for most, sort included.
void BM_SortedPrintToFile(benchmark::State& state) {
    run_report(state, "\r3,-6,1\rDSORTED.TXT\rY0\r", "SORTED.TXT");
}
BENCHMARK(BM_SortedPrintToFile)->Unit(benchmark::kMillisecond);

void BM_ExportToFile(benchmark::State& state) {
    run_report(state, "\r\rE,EXPORT.TXT\r", "EXPORT.TXT");
}
BENCHMARK(BM_ExportToFile)->Unit(benchmark::kMillisecond);

// The peer: GNU sort over the exported records, by disk (field 11), newest first (year,
// month and day are fields 7, 5 and 6) and name, as one process of its own.
void BM_GnuSortOfExport(benchmark::State& state) {
    env();
    platform_take_output();
    platform_feed_input("\r\rE,EXPORT.TXT\r");
    fs::remove("EXPORT.TXT");
    file_report(2);
    for (auto _ : state) {
        int rc = std::system("LC_ALL=C sort -t, -k11,11 -k7,7nr -k5,5nr -k6,6nr -k1,1 EXPORT.TXT "
                             "> GNUSORT.TXT");
        if (rc != 0) state.SkipWithError("sort failed");
    }
}
BENCHMARK(BM_GnuSortOfExport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same fixed fields, comment and category, formatted into one buffer and written
// with a single fwrite: what the line loop costs at the least.
void BM_SnprintfBaseline(benchmark::State& state) {
    env();
    std::vector<char> out(size_t(FILES) * 200);
    size_t bytes = 0;
    for (auto _ : state) {
        size_t used = 0;
        for (uint16_t i = 0; i < nf; ++i) {
            const file_entry& f = file_table[i];
            date_parts p = split_date(i);
            char* at = out.data() + used;
            size_t room = out.size() - used;
            int n = std::snprintf(at, room, "%-9s%-3s%c%8lu  %2u/%2u/%2u  %2u:%02u:%02u  %-11s %s",
                                  f.name, f.ext, ' ', static_cast<unsigned long>(f.size), p.month,
                                  p.day, p.year, p.hours, p.minutes, p.seconds,
                                  disk_table[f.disk].name, subdir_table[f.subdir].path);
            if (f.comment)
                n += std::snprintf(at + n, room - size_t(n), "  %s  (%s)", f.comment, f.category);
            at[n++] = '\r';
            at[n++] = '\n';
            used += size_t(n);
        }
        FILE* file = std::fopen("BASE.TXT", "wb");
        std::fwrite(out.data(), 1, used, file);
        std::fclose(file);
        bytes = used;
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SnprintfBaseline)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
