// The cost per entry of the reports at 1,000,000 entries against their cost at 16,379,
// the old ceiling: P sorted 3,-6,1 to a disk file, F of one name (option 1, no
// wildcards, to the screen), U to a disk file and V with comments to a disk file. Both
// catalogues have one shape: a disk per 100 entries with its ID entry (a third with a
// comment), a directory per 20 entries, names drawn from a pool of one per 5 entries, an
// entry in 12 a member of the archive before it, a third with a comment and a fifth with
// a category, and FINDME.TXT five times. Both stay in core; each pair of runs swaps the
// tables in and times one run at each size, and the figure is the ratio of the cost per
// entry at 1,000,000 to that at 16,379 (its median and quartiles over the pairs).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "bench_catalogue.h"
#include "bench_pairs.h"
#include "reports/reports.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t SMALL = CLASSIC_TABLE_LIMIT, LARGE = 1000000;

// The globals of one catalogue, swapped in and out of the tables' places.
struct tables {
    disk_entry* disks = nullptr;
    subdir_entry* subdirs = nullptr;
    file_entry* files = nullptr;
    uint32_t* work = nullptr;
    uint32_t counts[3] = {};
    uint32_t allocated[3] = {};

    void swap_in_out() {
        std::swap(disks, disk_table);
        std::swap(subdirs, subdir_table);
        std::swap(files, file_table);
        std::swap(work, work_index);
        std::swap(counts[0], nv);
        std::swap(counts[1], ns);
        std::swap(counts[2], nf);
        std::swap(allocated[0], alloc_disks);
        std::swap(allocated[1], alloc_subdirs);
        std::swap(allocated[2], alloc_files);
    }
};

void fill(uint32_t entries) {
    const uint32_t disks = entries / 100, subdirs = entries / 20, names = entries / 5;
    allocate_database(entries + 1, subdirs + 1, disks);
    config_info.max_files = entries + 1;
    config_info.max_subdirs = subdirs + 1;
    config_info.max_disks = disks;
    std::mt19937 random(1988);
    char text[64];
    for (uint32_t s = 1; s <= subdirs; ++s) {
        std::snprintf(text, sizeof text, "\\PROJECTS\\P%u\\SUB%u", s % 97, s);
        subdir_table[ns].path = core_strdup(text);
        subdir_table[ns].disk = static_cast<uint32_t>(uint64_t{s - 1} * disks / subdirs);
        ++ns;
    }
    uint32_t archive = 0;
    for (uint32_t d = 0; d < disks; ++d) {
        disk_entry& disk = disk_table[nv++];
        disk = disk_entry{};
        std::snprintf(disk.name, sizeof disk.name, "DISK%-7u", (d * 7919u) % disks);
        disk.total_bytes = 1474560;
        disk.free_bytes = static_cast<uint32_t>(random() % 1474560);
        disk.file_count = 99;
        disk.subdir_count = 5;
        disk.date_indexed = static_cast<uint16_t>((8 << 9) | ((1 + d % 12) << 5) | (1 + d % 28));
        disk.bootable = 'N';
        const uint32_t begin = static_cast<uint32_t>(uint64_t{entries} * d / disks);
        const uint32_t end = static_cast<uint32_t>(uint64_t{entries} * (d + 1) / disks);
        while (nf < end) {
            file_entry& f = file_table[nf];
            f = file_entry{};
            f.disk = d;
            f.subdir = static_cast<uint32_t>(uint64_t{d} * subdirs / disks + random() % 5 + 1);
            if (f.subdir > subdirs) f.subdir = subdirs;
            if (nf == begin) {
                std::strcpy(f.ext, "ID");
                f.subdir = 0;
                if (d % 3 == 0) {
                    std::snprintf(text, sizeof text, "disk %u, a comment on its ID entry", d);
                    f.comment = core_strdup(text);
                }
                ++nf;
                continue;
            }
            std::snprintf(f.name, sizeof f.name, "F%u", static_cast<unsigned>(random() % names));
            std::strcpy(f.ext, nf % 7 == 0 ? "ARC" : (nf % 3 == 0 ? "TXT" : "EXE"));
            if (nf % (entries / 5) == 17) {
                std::strcpy(f.name, "FINDME");
                std::strcpy(f.ext, "TXT");
            }
            f.size = static_cast<uint32_t>(random() % 2000000);
            f.date = static_cast<uint16_t>(random() % 5000 + 4000);
            f.time = static_cast<uint16_t>(random());
            if (nf % 12 == 5 && archive != 0 && (file_table[archive].disk & DISK_MASK) == d) {
                f.disk = d | ARC_MEMBER;
                f.subdir = archive;
            } else if (std::strcmp(f.ext, "ARC") == 0) {
                archive = nf;
            }
            if (nf % 3 == 1) {
                std::snprintf(text, sizeof text, "comment %u", nf % 5000);
                f.comment = core_strdup(text);
            }
            if (nf % 5 == 2) {
                std::snprintf(text, sizeof text, "Category %u", nf % 26);
                f.category = core_strdup(text);
            }
            ++nf;
        }
    }
}

struct bench_env {
    bench::scratch_dir scratch;
    tables small, large;
    bench_env() {
        bench::init_core();
        core_set_budget(size_t(1) << 30);
        config_program_defaults();
        readycheck = 0;
        bench::report_settings();
        scratch.enter("bench_reports_scale");
        fill(LARGE);
        large.swap_in_out(); // the large tables out; none in place
        fill(SMALL);
        small.swap_in_out();
    }
};

bench_env& env() {
    static bench_env e;
    return e;
}

// One run of the report in the tables now in place: its seconds.
double timed_run(const std::string& keys, const char* out, const std::function<void()>& report) {
    if (out) fs::remove(out);
    platform_take_output();
    platform_feed_input(keys);
    bench::pair_clock::time_point t = bench::pair_clock::now();
    report();
    double s = bench::lap(t);
    platform_take_output();
    if (out) fs::remove(out);
    return s;
}

void per_entry_ratio(benchmark::State& state, const std::string& keys, const char* out,
                     std::function<void()> report, int skip_ids = 0) {
    bench_env& e = env();
    skip_id_entries = static_cast<uint16_t>(skip_ids);
    for (auto _ : state) {
        bench::pairs runs;
        for (int i = 0; i < bench::PAIRS; ++i) {
            e.large.swap_in_out();
            double at_large = timed_run(keys, out, report) / LARGE;
            e.large.swap_in_out();
            e.small.swap_in_out();
            double at_small = timed_run(keys, out, report) / SMALL;
            e.small.swap_in_out();
            runs.add(at_large, at_small);
        }
        runs.report(state, "large_per_1000", "small_per_1000");
        // The costs per 1,000 entries, not per entry: milliseconds read better.
        state.counters["large_per_1000_ms"] *= 1000;
        state.counters["small_per_1000_ms"] *= 1000;
    }
}

void BM_PrintSorted_3_m6_1(benchmark::State& state) {
    per_entry_ratio(state, "\r3,-6,1\rDP.TXT\rN0\r", "P.TXT", [] { file_report(2); });
}
BENCHMARK(BM_PrintSorted_3_m6_1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FindOneName(benchmark::State& state) {
    per_entry_ratio(state, "1\rFINDME.TXT\r\r ", nullptr, [] { file_report(0); });
}
BENCHMARK(BM_FindOneName)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Duplicates(benchmark::State& state) {
    per_entry_ratio(
        state, "\rNDU.TXT\rN", "U.TXT", [] { file_report(4); }, 1);
}
BENCHMARK(BM_Duplicates)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_VolumesWithComments(benchmark::State& state) {
    per_entry_ratio(state, "0YDV.TXT\rN", "V.TXT", [] { vollist(0); });
}
BENCHMARK(BM_VolumesWithComments)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
