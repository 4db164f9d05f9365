// Selection and sorting over a full file table: 16379 entries on 300 disks with 16379
// subdirectories, a third of them with a comment and a category, one in twelve an ARC
// member. The selection test runs reject_file over every entry with three criteria
// (disk pattern, size range, comment rejection); the sorts run sort_indices with
// compare_files on the keys 3,-6,1 and on 9,10,1,2, each from the selection order.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "bench_catalogue.h"
#include "console/console.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "reports/reports.h"

namespace {

// Times the scan that fills work_index and the sorts that reorder it, over global tables built on
// first use and shared by the three benchmarks. Each benchmark sets the global criteria or sort
// keys before its timed loop, and each pass rebuilds work_index from its start. The loops count in
// 16 bits, so the table sizes must stay below 65536.
constexpr uint16_t FILES = 16379, SUBDIRS = 16379, DISKS = 300;
// Names that begin with DISK1 are those of disks 1, 10 to 19 and 100 to 199: 111 of the 300.
char disk_pattern[] = "DISK1*";
char comment_reject[] = "*KEEP";

struct bench_env {
    bench_env() {
        bench::init_core();
        allocate_database(FILES, SUBDIRS, DISKS);
        // The fixed seed repeats the same table on every run; adding or reordering a draw below
        // changes the data after it.
        std::mt19937 random(1988);
        char text[64];
        for (uint16_t d = 0; d < DISKS; ++d) {
            disk_entry& e = disk_table[nv++];
            std::snprintf(e.name, sizeof e.name, "DISK%-7u", d);
        }
        // Subdirectories 1.. spread over the disks; 0 is the shared Root.
        while (ns < SUBDIRS) {
            std::snprintf(text, sizeof text, "\\DIR%u\\SUB%u", ns % 97, ns);
            subdir_table[ns].path = core_strdup(text);
            subdir_table[ns].disk = static_cast<uint16_t>(ns % DISKS);
            ++ns;
        }
        uint16_t archive = 0;
        // Entry 0 is itself an archive, so index 0 cannot stand for "none yet".
        bool have_archive = false;
        while (nf < FILES) {
            file_entry& f = file_table[nf];
            std::memset(&f, 0, sizeof f);
            // 5000 possible names for 16379 entries make repeats certain, so the sorts meet ties
            // on the name.
            std::snprintf(f.name, sizeof f.name, "F%u", static_cast<unsigned>(random() % 5000));
            std::strcpy(f.ext, nf % 7 == 0 ? "ARC" : (nf % 3 == 0 ? "TXT" : "EXE"));
            f.size = random() % 2000000;
            f.date = static_cast<uint16_t>(random() % 5000 + 4000);
            f.time = static_cast<uint16_t>(random());
            uint16_t subdir = static_cast<uint16_t>(random() % SUBDIRS);
            f.subdir = subdir;
            f.disk = subdir_table[subdir].disk;
            // Entry 17 joins archive 14: it takes that archive's disk plus the ARC_MEMBER bit, and
            // its subdir holds the archive's file index.
            if (nf % 12 == 5 && have_archive) { // a member of the last archive
                f.disk = file_table[archive].disk | ARC_MEMBER;
                f.subdir = archive;
            }
            // Members do not nest: entry 77 has the extension ARC but belongs to archive 70, which
            // stays current until entry 84.
            if (std::strcmp(f.ext, "ARC") == 0 && !(f.disk & ARC_MEMBER)) {
                archive = nf;
                have_archive = true;
            }
            if (nf % 3 == 1) {
                std::snprintf(text, sizeof text, "comment %u %s", nf, nf % 2 ? "KEEP" : "DROP");
                f.comment = core_strdup(text);
                std::snprintf(text, sizeof text, "Category %u", nf % 26);
                f.category = core_strdup(text);
            }
            ++nf;
        }
    }
    ~bench_env() { release_tables(); }
};

bench_env& env() {
    static bench_env e;
    return e;
}

void BM_reject_file_three_criteria(benchmark::State& state) {
    env();
    std::memset(option_used, 0, sizeof option_used);
    option_used[3] = option_used[7] = option_used[14] = 1;
    criteria.disk_pattern = disk_pattern;
    criteria.min_size = 1000;
    criteria.max_size = 1000000;
    criteria.comment_reject = comment_reject;
    skip_id_entries = 1;
    for (auto _ : state) {
        // Without this reset the count would run on from pass to pass and index past the end of
        // work_index.
        selected_count = 0;
        for (uint16_t i = 0; i < nf; ++i)
            if (reject_file(i) == 0) work_index[selected_count++] = i;
        benchmark::DoNotOptimize(selected_count);
    }
    state.counters["selected"] = selected_count;
    criteria = {};
    std::memset(option_used, 0, sizeof option_used);
}
BENCHMARK(BM_reject_file_three_criteria)->Unit(benchmark::kMillisecond);

void sort_bench(benchmark::State& state, std::initializer_list<int16_t> keys) {
    env();
    sort_key_count = 0;
    // The sign is split off: 3,-6,1 gives keys 3,6,1 and directions 1,-1,1.
    for (int16_t k : keys) {
        sort_keys[sort_key_count] = static_cast<int16_t>(k < 0 ? -k : k);
        sort_dirs[sort_key_count] = static_cast<int16_t>(k < 0 ? -1 : 1);
        ++sort_key_count;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // The sort works in place, so the table order is restored, untimed, before each pass;
        // otherwise later passes would sort sorted input.
        for (uint16_t i = 0; i < nf; ++i)
            work_index[i] = i;
        state.ResumeTiming();
        sort_files(work_index, nf);
        benchmark::ClobberMemory();
    }
}

void BM_sort_disk_newest_name(benchmark::State& state) {
    sort_bench(state, {3, -6, 1});
}
BENCHMARK(BM_sort_disk_newest_name)->Unit(benchmark::kMillisecond);

void BM_sort_archive_groups(benchmark::State& state) {
    sort_bench(state, {9, 10, 1, 2});
}
BENCHMARK(BM_sort_archive_groups)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
