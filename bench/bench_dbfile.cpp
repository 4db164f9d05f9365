// Save (W) and load (G) of a full database: 16379 files, 16379 subdirectories and 300
// disks, with a comment and a category on every file, against a plain read/write copy
// of the same file. The save includes its overwrite check and the move into place.
//
// BM_SaveLoadVsPlain gives the figure the pair is judged by, measured side by side in
// each iteration: ratio = (save + load) / (plain read + plain write of the same bytes).
// The save commits the file and then its directory to the disk (fsync of both), so the
// plain write does the same: a new file written whole, fsync, renamed over the previous
// one, fsync of the directory. ratio_unsynced compares with a plain write to a new file
// without the two fsyncs, which the save cannot leave out; those writes are timed after
// the others, whose commits would otherwise carry their blocks to the disk. The counters
// save_ms, load_ms, read_ms, write_ms and write_unsynced_ms are per iteration.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_catalogue.h"
#include "database/dbfile.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t FILES = 16379, SUBDIRS = 16379, DISKS = 300;

struct bench_env {
    bench::scratch_dir scratch;
    bench_env() {
        bench::init_config(FILES, SUBDIRS, DISKS);
        config_info.make_bak = 0;
        scratch.enter("bench_dbfile");
        fill();
    }
    ~bench_env() { release_tables(); }

    // Disks take an equal share of subdirectories and files, in indexing order.
    static void fill() {
        allocate_database(FILES, SUBDIRS, DISKS);
        char text[64];
        for (uint16_t d = 0; d < DISKS; ++d) {
            disk_entry& e = disk_table[nv++];
            std::snprintf(e.name, sizeof e.name, "DISK%-7u", d);
            e.total_bytes = 1457664;
            e.free_bytes = 1000u * d;
            e.bootable = 'N';
        }
        for (uint16_t s = 1; s < SUBDIRS; ++s) {
            std::snprintf(text, sizeof text, "\\PROJECTS\\SUB%05u", s);
            subdir_table[ns].path = core_strdup(text);
            subdir_table[ns].disk = static_cast<uint16_t>((s - 1) * DISKS / (SUBDIRS - 1));
            ++ns;
        }
        for (uint16_t i = 0; i < FILES; ++i) {
            file_entry& f = file_table[nf++];
            f = file_entry{};
            std::snprintf(f.name, sizeof f.name, "F%07u", i);
            std::strcpy(f.ext, "DAT");
            f.date = 0x1234;
            f.time = 0x4321;
            f.size = 1000u + i;
            uint16_t s = static_cast<uint16_t>(1 + i * uint32_t(SUBDIRS - 1) / FILES);
            f.subdir = s;
            f.disk = subdir_table[s].disk;
            std::snprintf(text, sizeof text, "Comment for file number %u, kept short", i);
            f.comment = core_strdup(text);
            f.category = core_strdup("Utilities");
        }
    }

    static void save(const char* typed_and_answers) {
        platform_feed_input(typed_and_answers);
        save_database();
        platform_take_output();
    }
};

bench_env& env() {
    static bench_env e;
    return e;
}

void BM_SaveDatabase(benchmark::State& state) {
    env();
    if (!fs::exists(env().scratch.dir / "BENCH.DIR")) bench_env::save("BENCH.DIR\r");
    for (auto _ : state)
        bench_env::save("BENCH.DIR\rY");
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(fs::file_size(env().scratch.dir / "BENCH.DIR")));
}
BENCHMARK(BM_SaveDatabase)->Unit(benchmark::kMillisecond);

void load_bench_file() {
    db_modified = 0;
    load_named = 1;
    core_free(db_file_name);
    db_file_name = core_strdup("BENCH.DIR");
    platform_feed_input("");
    getqel();
    platform_take_output();
}

void BM_LoadDatabase(benchmark::State& state) {
    env();
    if (!fs::exists(env().scratch.dir / "BENCH.DIR")) bench_env::save("BENCH.DIR\r");
    for (auto _ : state) {
        load_bench_file();
        if (nf != FILES) state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(fs::file_size(env().scratch.dir / "BENCH.DIR")));
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);

// The floor: the same bytes copied with plain stdio reads and writes.
void BM_PlainCopy(benchmark::State& state) {
    env();
    if (!fs::exists(env().scratch.dir / "BENCH.DIR")) bench_env::save("BENCH.DIR\r");
    std::string buf(65536, '\0');
    for (auto _ : state) {
        FILE* in = std::fopen("BENCH.DIR", "rb");
        FILE* out = std::fopen("COPY.DIR", "wb");
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0)
            std::fwrite(buf.data(), 1, n, out);
        std::fclose(in);
        std::fclose(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(fs::file_size(env().scratch.dir / "BENCH.DIR")));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

using bench_clock = std::chrono::steady_clock;

double seconds_since(bench_clock::time_point& t) {
    bench_clock::time_point now = bench_clock::now();
    double s = std::chrono::duration<double>(now - t).count();
    t = now;
    return s;
}

struct plain_bytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
};

plain_bytes plain_read(const char* name) {
    plain_bytes b;
    size_t want = size_t(fs::file_size(name));
    b.data.reset(new char[want]);
    FILE* in = std::fopen(name, "rb");
    if (in == nullptr) return b;
    b.size = std::fread(b.data.get(), 1, want, in);
    std::fclose(in);
    return b;
}

// The bytes in a new file that replaces name, committed as the save commits its own:
// the file, then the directory after the rename.
bool plain_write_committed(const plain_bytes& b, const char* temp, const char* name) {
    FILE* out = std::fopen(temp, "wb");
    if (out == nullptr) return false;
    bool ok = std::fwrite(b.data.get(), 1, b.size, out) == b.size;
    ok = std::fflush(out) == 0 && ok;
    ok = fsync(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    ok = std::rename(temp, name) == 0 && ok;
    int dir = open(".", O_RDONLY | O_DIRECTORY);
    ok = dir >= 0 && fsync(dir) == 0 && ok;
    if (dir >= 0) close(dir);
    return ok;
}

bool plain_write(const plain_bytes& b, const char* name) {
    FILE* out = std::fopen(name, "wb");
    if (out == nullptr) return false;
    bool ok = std::fwrite(b.data.get(), 1, b.size, out) == b.size;
    return std::fclose(out) == 0 && ok;
}

void BM_SaveLoadVsPlain(benchmark::State& state) {
    env();
    if (!fs::exists(env().scratch.dir / "BENCH.DIR")) bench_env::save("BENCH.DIR\r");
    plain_write_committed(plain_read("BENCH.DIR"), "PLAIN.$$$", "PLAIN.DIR");
    double save = 0, load = 0, read = 0, write = 0;
    for (auto _ : state) {
        bench_clock::time_point t = bench_clock::now();
        bench_env::save("BENCH.DIR\rY");
        double s = seconds_since(t);
        load_bench_file();
        double l = seconds_since(t);
        if (nf != FILES) state.SkipWithError("load failed");
        plain_bytes bytes = plain_read("BENCH.DIR");
        read += seconds_since(t);
        if (!plain_write_committed(bytes, "PLAIN.$$$", "PLAIN.DIR")) state.SkipWithError("write");
        write += seconds_since(t);
        save += s;
        load += l;
        state.SetIterationTime(s + l);
    }
    // The write without commits, as many times, after the others: its blocks would go
    // to the disk during the next commit and charge whichever write came first.
    double write_unsynced = 0;
    plain_bytes bytes = plain_read("BENCH.DIR");
    for (int64_t i = 0; i < state.iterations(); ++i) {
        fs::remove("COPY.DIR");
        bench_clock::time_point t = bench_clock::now();
        plain_write(bytes, "COPY.DIR");
        write_unsynced += seconds_since(t);
    }
    sync();

    using benchmark::Counter;
    auto per_iteration_ms = [&](double total) {
        return Counter(total * 1000, Counter::kAvgIterations);
    };
    state.counters["save_ms"] = per_iteration_ms(save);
    state.counters["load_ms"] = per_iteration_ms(load);
    state.counters["read_ms"] = per_iteration_ms(read);
    state.counters["write_ms"] = per_iteration_ms(write);
    state.counters["write_unsynced_ms"] = per_iteration_ms(write_unsynced);
    state.counters["ratio"] = (save + load) / (read + write);
    state.counters["ratio_unsynced"] = (save + load) / (read + write_unsynced);
}
BENCHMARK(BM_SaveLoadVsPlain)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
