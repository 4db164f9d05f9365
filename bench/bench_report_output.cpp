// P to a report file over a full table: 16379 entries on 300 disks, every print field
// on, a comment and a category on every third entry. The report is driven through the
// headless console with the keys a user types (all entries, unsorted, disk file with
// headers), against a floor that writes the identical bytes the fastest way there is:
// the page headers, lines, comments and categories put together by hand into one
// buffer, line ends included, and written with one fwrite. The floor's bytes are held
// against the report's after the run. Both remove their file before each timed run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "bench_pairs.h"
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

// The floor's line: bytes appended by hand.
struct out_buffer {
    char* at;
    void text(const char* t) {
        while (*t)
            *at++ = *t++;
    }
    void padded(const char* t, int width) {
        char* start = at;
        text(t);
        for (int n = int(at - start); n < width; ++n)
            *at++ = ' ';
    }
    void number(unsigned long v, int width, char fill = ' ') {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        for (int i = n; i < width; ++i)
            *at++ = fill;
        while (n > 0)
            *at++ = digits[--n];
    }
    void line_end() {
        *at++ = '\r';
        *at++ = '\n';
    }
};

// The report of the benchmark's settings (132 columns, 60 lines a page, every field,
// one line per entry where the texts fit): headers, lines, own lines for texts that do
// not fit, the closing form feed.
size_t hand_written_report(char* buf) {
    const int page_length = config_info.page_lines, width = config_info.printer_width;
    out_buffer out{buf};
    char title[16];
    report_title(title, sizeof title);
    int page = 1, line_counter = 0;
    auto header = [&] {
        line_counter = 2;
        out.text(page > 1 ? "\f " : " ");
        out.padded("", 8 - (page > 1 ? 2 : 1));
        out.text(title);
        out.text(" Listing ");
        out.number(unsigned(curhour), 2);
        *out.at++ = ':';
        out.number(unsigned(curmin), 2, '0');
        out.text("  ");
        out.text(month_name(curmonth));
        *out.at++ = ' ';
        out.number(unsigned(curday), 0);
        out.text(", ");
        char* year = out.at;
        out.number(unsigned(curyear), 0);
        out.padded("", 18 - int(out.at - year));
        out.text("page ");
        out.number(unsigned(page), 0);
        out.line_end();
        ++page;
        out.text("  File name      Size     Last updated     Disk volume Subdirectory");
        out.line_end();
    };
    header();
    for (uint16_t i = 0; i < nf; ++i) {
        const file_entry& f = file_table[i];
        char* line = out.at;
        out.padded(f.name, 9);
        out.padded(f.ext, 3);
        bool dup = i > 0 && std::strcmp(file_table[i - 1].name, f.name) == 0 &&
                   std::strcmp(file_table[i - 1].ext, f.ext) == 0;
        *out.at++ = dup ? '*' : ' ';
        out.number(f.size, 8);
        date_parts p = split_date(i);
        uint16_t ordered[3];
        order_date(p, ordered);
        for (int k = 0; k < 3; ++k) {
            out.text(k == 0 ? "  " : "/");
            out.number(ordered[k], 2);
        }
        out.text("  ");
        out.number(p.hours, 2);
        *out.at++ = ':';
        out.number(p.minutes, 2, '0');
        *out.at++ = ':';
        out.number(p.seconds, 2, '0');
        out.text("  ");
        out.padded(disk_table[f.disk].name, 11);
        *out.at++ = ' ';
        out.text(subdir_table[f.subdir].path);

        int length = int(out.at - line);
        int com = f.comment && *f.comment ? int(std::strlen(f.comment)) : 0;
        int cat = f.category && *f.category ? int(std::strlen(f.category)) : 0;
        bool com_own = com && length + com + 2 > width;
        length = com_own ? com + 5 : length + (com ? com + 2 : 0);
        bool cat_own = cat && length + cat + 4 > width;
        line_counter += 1 + com_own + cat_own;
        if (line_counter > page_length) {
            // The line is built; the header goes before it.
            char held[512];
            size_t n = size_t(out.at - line);
            std::memcpy(held, line, n);
            out.at = line;
            header();
            line_counter += 1 + com_own + cat_own;
            std::memcpy(out.at, held, n);
            out.at += n;
        }
        if (com) {
            if (com_own) {
                out.line_end();
                out.text("   ");
            }
            out.text("  ");
            out.text(f.comment);
        }
        if (cat) {
            if (cat_own) {
                out.line_end();
                out.text("   ");
            }
            out.text("  (");
            out.text(f.category);
            *out.at++ = ')';
        }
        out.line_end();
    }
    out.text("\f\r");
    return size_t(out.at - buf);
}

std::vector<char>& floor_buffer() {
    static std::vector<char> b(size_t(FILES) * 400 + 65536);
    return b;
}

bool write_floor(const char* name) {
    std::vector<char>& buf = floor_buffer();
    size_t n = hand_written_report(buf.data());
    FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(buf.data(), 1, n, file) == n;
    return std::fclose(file) == 0 && ok;
}

std::string file_bytes(const char* name) {
    std::string s;
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return s;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        s.append(chunk, n);
    std::fclose(f);
    return s;
}

// The floor alone.
void BM_HandWrittenFloor(benchmark::State& state) {
    env();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove("FLOOR.TXT");
        state.ResumeTiming();
        if (!write_floor("FLOOR.TXT")) state.SkipWithError("floor not written");
    }
    state.counters["bytes"] = double(fs::file_size("FLOOR.TXT"));
}
BENCHMARK(BM_HandWrittenFloor)->Unit(benchmark::kMillisecond);

// P and the floor in turn, each writing a new file; the two files must be identical.
void BM_PrintVsFloor(benchmark::State& state) {
    env();
    bench::pairs pairs;
    for (auto _ : state) {
        double report = 0, floor = 0;
        for (int side = 0; side < 2; ++side) {
            bool print = (side + pairs.ours.size()) % 2 == 0;
            fs::remove(print ? "REPORT.TXT" : "FLOOR.TXT");
            if (print) {
                platform_take_output();
                platform_feed_input("\r\rDREPORT.TXT\rY");
            }
            bench::pair_clock::time_point t = bench::pair_clock::now();
            if (print) {
                file_report(2);
                report = bench::lap(t);
            } else {
                write_floor("FLOOR.TXT");
                floor = bench::lap(t);
            }
        }
        pairs.add(report, floor);
        state.SetIterationTime(report);
    }
    std::string ours = file_bytes("REPORT.TXT");
    if (ours.empty() || ours != file_bytes("FLOOR.TXT"))
        state.SkipWithError("the floor's bytes differ from the report's");
    pairs.report(state, "print", "floor");
    state.counters["bytes"] = double(ours.size());
}
BENCHMARK(BM_PrintVsFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::PAIRS);

} // namespace

BENCHMARK_MAIN();
