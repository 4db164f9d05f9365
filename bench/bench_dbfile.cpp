// Save (W) and load (G) of a full database: 16379 files, 16379 subdirectories and 300
// disks, with a comment and a category on every file, against a plain read/write copy
// of the same file. The save includes its overwrite check and the move into place.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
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

void BM_LoadDatabase(benchmark::State& state) {
    env();
    if (!fs::exists(env().scratch.dir / "BENCH.DIR")) bench_env::save("BENCH.DIR\r");
    for (auto _ : state) {
        db_modified = 0;
        load_named = 1;
        core_free(db_file_name);
        db_file_name = core_strdup("BENCH.DIR");
        platform_feed_input("");
        getqel();
        platform_take_output();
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

} // namespace

BENCHMARK_MAIN();
