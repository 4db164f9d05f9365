// U, ^U and B to a report file over a full table, and V over 300 disks. The table holds
// 16379 entries: an ID entry per disk (every other one with a comment and a category),
// the rest files drawn from 2500 names, so most names exist several times, often with
// the same date and time; disk 0 holds a third of the files. Each report is driven
// through the headless console with the keys a user types. The peer is GNU sort | uniq -d
// over the name, extension, date and time of every file, written as text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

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
        skip_id_entries = 1;
        scratch.enter("bench_dupes_vollist");
        fill();
        write_peer_input();
    }
    ~bench_env() { release_tables(); }

    static void fill() {
        allocate_database(FILES, SUBDIRS, DISKS);
        std::mt19937 random(1988);
        char buf[64];
        for (uint16_t d = 0; d < DISKS; ++d) {
            disk_entry& e = disk_table[nv++];
            std::snprintf(e.name, sizeof e.name, "DISK%-7u", d);
            e.total_bytes = 1474560;
            e.free_bytes = static_cast<uint32_t>(random() % 1474560);
            e.file_count = 50;
            e.subdir_count = 6;
            e.date_indexed = static_cast<uint16_t>((8 << 9) | ((1 + d % 12) << 5) | (1 + d % 28));
            e.bootable = d % 5 ? 'N' : 'Y';
            file_entry& id = file_table[nf++];
            id = file_entry{};
            std::strcpy(id.ext, "ID");
            id.disk = d;
            if (d % 2) {
                std::snprintf(buf, sizeof buf, "disk %u of the archive, with a comment", d);
                id.comment = core_strdup(buf);
                id.category = core_strdup(d % 4 == 1 ? "Games" : "Utilities");
            }
        }
        bench::fill_project_subdirs(SUBDIRS, DISKS);
        while (nf < FILES) {
            file_entry& f = file_table[nf++];
            f = file_entry{};
            unsigned name = random() % 2500;
            std::snprintf(f.name, sizeof f.name, "F%u", name);
            std::strcpy(f.ext, name % 7 ? "TXT" : "COM");
            // Few dates per name, so many copies agree in date and time as well.
            unsigned version = random() % 3;
            f.date = static_cast<uint16_t>(((8 + name % 20) << 9) | ((1 + version) << 5) | 1);
            f.time = static_cast<uint16_t>((name % 24) << 11);
            f.size = 1000u + 37u * name;
            f.disk = random() % 3 == 0 ? 0 : static_cast<uint16_t>(random() % DISKS);
            f.subdir = static_cast<uint16_t>(random() % SUBDIRS);
        }
    }

    // The fields sort | uniq -d compares, one file a line.
    static void write_peer_input() {
        FILE* out = std::fopen("FIELDS.TXT", "w");
        for (uint16_t i = 0; i < nf; ++i) {
            const file_entry& f = file_table[i];
            if (f.name[0]) std::fprintf(out, "%s %s %u %u\n", f.name, f.ext, f.date, f.time);
        }
        std::fclose(out);
    }
};

bench_env& env() {
    static bench_env e;
    return e;
}

// keys: everything typed for the report; out: the report file they name.
template <typename F>
void run_report(benchmark::State& state, const char* keys, const char* out, F report) {
    env();
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        platform_take_output();
        platform_feed_input(keys);
        state.ResumeTiming();
        report();
        state.PauseTiming();
        bytes = fs::file_size(out);
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(bytes);
}

void BM_DuplicatesToFile(benchmark::State& state) {
    run_report(state, "\rYDDUP.TXT\rY", "DUP.TXT", [] { file_report(4); });
}
BENCHMARK(BM_DuplicatesToFile)->Unit(benchmark::kMillisecond);

void BM_UniqueToFile(benchmark::State& state) {
    run_report(state, "\rYDUNIQUE.TXT\rY", "UNIQUE.TXT", [] { file_report(5); });
}
BENCHMARK(BM_UniqueToFile)->Unit(benchmark::kMillisecond);

// Disk 0 holds a third of the table; disk 7 an ordinary share.
void BM_BackupOfTheBigDiskToFile(benchmark::State& state) {
    run_report(state, "DISK0\r\rDBACKUP.TXT\rY", "BACKUP.TXT", [] { file_report(3); });
}
BENCHMARK(BM_BackupOfTheBigDiskToFile)->Unit(benchmark::kMillisecond);

void BM_BackupOfASmallDiskToFile(benchmark::State& state) {
    run_report(state, "DISK7\r\rDBACKUP.TXT\rY", "BACKUP.TXT", [] { file_report(3); });
}
BENCHMARK(BM_BackupOfASmallDiskToFile)->Unit(benchmark::kMillisecond);

void BM_VolumesByFreeSpaceWithComments(benchmark::State& state) {
    run_report(state, "1YDVOL.TXT\rY", "VOL.TXT", [] { vollist(0); });
}
BENCHMARK(BM_VolumesByFreeSpaceWithComments)->Unit(benchmark::kMillisecond);

void BM_VolumesExport(benchmark::State& state) {
    run_report(state, "0YE,VOL.CSV\r", "VOL.CSV", [] { vollist(0); });
}
BENCHMARK(BM_VolumesExport)->Unit(benchmark::kMillisecond);

// The peer: one process of GNU sort and one of uniq over the same fields.
void BM_SortUniqPeer(benchmark::State& state) {
    env();
    for (auto _ : state) {
        int rc = std::system("LC_ALL=C sort FIELDS.TXT | uniq -d > PEER.TXT");
        if (rc != 0) state.SkipWithError("sort | uniq failed");
    }
}
BENCHMARK(BM_SortUniqPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
