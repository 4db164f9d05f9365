// Save (W) and load (G) of a full database: 16379 files, 16379 subdirectories and 300
// disks, with a comment and a category on every file, against floors that do the least
// the same work can be done with. The save includes its overwrite check and the move
// into place.
//
// The floor of a load reads the file whole with one call and splits its records into
// tables of the program's own entry types, each text ended in place where its line feed
// was: no copy, no allocation, no check. BM_LoadVsReadAndSplit times the two in turn.
//
// The floor of a save is the committed copy of the same bytes: a new file written
// whole, fsync, renamed over the previous one, fsync of the directory, as the save
// commits its own. BM_SaveLoadVsCopy gives save + load against that copy + the read and
// split of it, with the fsyncs (commits:1) and without them on both sides (commits:0:
// every fsync of the process, the program's and the floor's, returns at once).
// Each pair runs in turn, the side that goes first alternating; the counters are the
// medians of each side, of the ratios of the pairs and their quartiles.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "bench_pairs.h"
#include "database/dbfile.h"
#include "database/dbformat.h"

namespace {
bool commits = true; // false: fsync does nothing, for the program and the floors alike
} // namespace

// Every fsync of the process comes here, the program's through its platform layer
// included.
extern "C" int fsync(int fd) {
    if (!commits) return 0;
    return static_cast<int>(syscall(SYS_fsync, fd));
}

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

struct plain_bytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
};

// The whole file into a new block of b's (the texts of a split live there, so each
// read needs its own); false when it could not be read.
bool plain_read(const char* name, plain_bytes& b) {
    FILE* in = std::fopen(name, "rb");
    if (in == nullptr) return false;
    bool ok = std::fseek(in, 0, SEEK_END) == 0;
    long size = std::ftell(in);
    ok = ok && size >= 0 && std::fseek(in, 0, SEEK_SET) == 0;
    b.data.reset();
    if (ok) b.data.reset(new char[size_t(size)]);
    b.size = ok ? std::fread(b.data.get(), 1, size_t(size), in) : 0;
    std::fclose(in);
    return ok && b.size == size_t(size);
}

// The records of a database file split in place: the texts point into the bytes.
struct split_tables {
    plain_bytes bytes;
    std::vector<disk_entry> disks = std::vector<disk_entry>(DISKS);
    std::vector<subdir_entry> subdirs = std::vector<subdir_entry>(SUBDIRS);
    std::vector<file_entry> files = std::vector<file_entry>(FILES);
    uint16_t nv = 0, ns = 0, nf = 0;
};

// The text line at p ended in place; p moves past its line feed. nullptr at the end.
char* split_line(char*& p, char* end) {
    auto* lf = static_cast<char*>(std::memchr(p, '\n', size_t(end - p)));
    if (lf == nullptr) return nullptr;
    *lf = 0;
    char* text = p;
    p = lf + 1;
    return text;
}

char* split_text_field(char*& p, char* end) {
    if (p == end || *p++ == FLAG_NO_TEXT) return nullptr;
    return split_line(p, end);
}

uint16_t word_at(const char* p) {
    return static_cast<uint16_t>(uint8_t(p[0]) | (uint8_t(p[1]) << 8));
}

// Read and split: false when the file is short or holds more than the tables.
bool read_and_split(const char* name, split_tables& t) {
    if (!plain_read(name, t.bytes)) return false;
    char* p = t.bytes.data.get();
    char* end = p + t.bytes.size;
    if (!split_line(p, end) || !split_line(p, end) || end - p < 6) return false;
    t.nv = word_at(p);
    t.ns = word_at(p + 2);
    t.nf = word_at(p + 4);
    p += 6;
    if (t.nv > t.disks.size() || t.ns > t.subdirs.size() || t.nf > t.files.size()) return false;
    if (size_t(end - p) < t.nv * DISK_RECORD_SIZE) return false;
    for (uint16_t i = 0; i < t.nv; ++i, p += DISK_RECORD_SIZE) {
        std::memcpy(t.disks[i].name, p, DISK_NAME_LEN);
        t.disks[i].name[DISK_NAME_LEN] = 0;
        db_unpack_disk(reinterpret_cast<uint8_t*>(p + DISK_NAME_LEN), t.disks[i]);
    }
    for (uint16_t i = 0; i < t.ns; ++i) {
        if (end - p < 2) return false;
        t.subdirs[i].disk = word_at(p);
        p += 2;
        if ((t.subdirs[i].path = split_line(p, end)) == nullptr) return false;
    }
    for (uint16_t i = 0; i < t.nf; ++i) {
        if (size_t(end - p) < FILE_FIXED_SIZE) return false;
        file_entry& e = t.files[i];
        db_unpack_file(reinterpret_cast<uint8_t*>(p), e);
        p += FILE_FIXED_SIZE;
        e.comment = split_text_field(p, end);
        e.category = split_text_field(p, end);
    }
    return true;
}

split_tables& floor_tables() {
    static split_tables t;
    return t;
}

void BM_ReadAndSplit(benchmark::State& state) {
    env();
    if (!fs::exists(env().scratch.dir / "BENCH.DIR")) bench_env::save("BENCH.DIR\r");
    for (auto _ : state)
        if (!read_and_split("BENCH.DIR", floor_tables()) || floor_tables().nf != FILES)
            state.SkipWithError("split failed");
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(fs::file_size(env().scratch.dir / "BENCH.DIR")));
}
BENCHMARK(BM_ReadAndSplit)->Unit(benchmark::kMillisecond);

void BM_LoadVsReadAndSplit(benchmark::State& state) {
    env();
    if (!fs::exists(env().scratch.dir / "BENCH.DIR")) bench_env::save("BENCH.DIR\r");
    bench::pairs pairs;
    for (auto _ : state) {
        double load = 0, split = 0;
        for (int side = 0; side < 2; ++side) {
            bench::pair_clock::time_point t = bench::pair_clock::now();
            if ((side + pairs.ours.size()) % 2 == 0) {
                load_bench_file();
                load = bench::lap(t);
                if (nf != FILES) state.SkipWithError("load failed");
            } else {
                bool ok = read_and_split("BENCH.DIR", floor_tables());
                split = bench::lap(t);
                if (!ok) state.SkipWithError("split failed");
            }
        }
        pairs.add(load, split);
        state.SetIterationTime(load);
    }
    pairs.report(state, "load", "read_split");
}
BENCHMARK(BM_LoadVsReadAndSplit)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::PAIRS);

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

void BM_SaveLoadVsCopy(benchmark::State& state) {
    env();
    commits = state.range(0) != 0;
    if (!fs::exists(env().scratch.dir / "BENCH.DIR")) bench_env::save("BENCH.DIR\r");
    plain_bytes bytes;
    if (!plain_read("BENCH.DIR", bytes)) state.SkipWithError("read");
    plain_write_committed(bytes, "PLAIN.$$$", "PLAIN.DIR");
    bench::pairs pairs;
    double save = 0, load = 0, write = 0, split = 0;
    for (auto _ : state) {
        double ours = 0, floor = 0;
        for (int side = 0; side < 2; ++side) {
            bench::pair_clock::time_point t = bench::pair_clock::now();
            if ((side + pairs.ours.size()) % 2 == 0) {
                bench_env::save("BENCH.DIR\rY");
                double s = bench::lap(t);
                load_bench_file();
                double l = bench::lap(t);
                if (nf != FILES) state.SkipWithError("load failed");
                save += s;
                load += l;
                ours = s + l;
            } else {
                bool ok = plain_write_committed(bytes, "PLAIN.$$$", "PLAIN.DIR");
                double w = bench::lap(t);
                ok = read_and_split("PLAIN.DIR", floor_tables()) && ok;
                double r = bench::lap(t);
                if (!ok) state.SkipWithError("copy failed");
                write += w;
                split += r;
                floor = w + r;
            }
        }
        pairs.add(ours, floor);
        state.SetIterationTime(ours);
    }
    commits = true;
    sync();

    pairs.report(state, "save_load", "copy_split");
    using benchmark::Counter;
    auto per_iteration_ms = [&](double total) {
        return Counter(total * 1000, Counter::kAvgIterations);
    };
    state.counters["save_ms"] = per_iteration_ms(save);
    state.counters["load_ms"] = per_iteration_ms(load);
    state.counters["write_ms"] = per_iteration_ms(write);
    state.counters["read_split_ms"] = per_iteration_ms(split);
}
BENCHMARK(BM_SaveLoadVsCopy)
    ->ArgName("commits")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::PAIRS);

} // namespace

BENCHMARK_MAIN();
