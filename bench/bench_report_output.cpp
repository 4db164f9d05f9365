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

#include "bench_catalogue.h"
#include "reports/reports.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t FILES = 16379, SUBDIRS = 2000, DISKS = 300;

struct bench_env {
    bench::scratch_dir scratch;
    bench_env() {
        bench::init_config(FILES, SUBDIRS, DISKS);
        bench::report_settings();
        skip_id_entries = 0;
        scratch.enter("bench_report_output");
        fill();
    }
    ~bench_env() { release_tables(); }

    static void fill() {
        allocate_database(FILES, SUBDIRS, DISKS);
        char buf[64];
        for (uint16_t d = 0; d < DISKS; ++d) {
            disk_entry& e = disk_table[nv++];
            std::snprintf(e.name, sizeof e.name, "DISK%-7u", d);
            e.bootable = 'N';
        }
        bench::fill_project_subdirs(SUBDIRS, DISKS);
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
                f.comment = core_strdup(buf);
                f.category = core_strdup(i % 2 ? "Utilities" : "Games");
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
