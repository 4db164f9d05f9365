// The program's own time for one key in the comment editor: from the key coming out of
// the keyboard queue to its echo being on the way to the terminal (in the direct-video
// modes the renderer's repaint of the changed cells included). The editor is run on the
// headless console with a line of typing, cursor moves and insertions, and once with no
// keys at all; the difference over the number of keys is the time per key. The baseline
// is the least any echo costs: a key read and its character written and the cursor
// placed, through the same console layer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "comments/categories.h"
#include "comments/comments.h"
#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/terminal/video.h"
#include "reports/reports.h"

namespace {

char message_space[MSGBUF_SIZE];

// Typing with the cursor keys, word moves and insertions in between: 64 keys, which
// leave a line of 60 characters.
std::string editing_keys() {
    std::string keys;
    for (int i = 0; i < 40; ++i)
        keys += static_cast<char>('a' + i % 26);
    keys += "\x1b[H";             // Home
    keys += "\x1b[2~";            // Insert on
    keys += "insert ";            // 7 keys, each redrawing the rest of the line
    keys += "\x1b[1;5C\x1b[1;5D"; // Ctrl-Right, Ctrl-Left
    keys += "\x1b[F";             // End
    keys += "\x1b[2~";            // Insert off
    keys += " more words";        // 11
    return keys;
}
constexpr int KEY_COUNT = 40 + 1 + 1 + 7 + 2 + 1 + 1 + 11;

void set_up(int mode) {
    static bool once = false;
    platform_init_headless();
    if (!once) {
        once = true;
        msgbuf = message_space;
        outstream = dos_stdout();
        config_program_defaults();
        edit_categories(0);
        allocate_database(10, 5, 5);
        disk_entry& d = disk_table[0];
        std::snprintf(d.name, sizeof d.name, "%-11s", "WORK");
        nv = 1;
        file_entry& f = file_table[0];
        f = file_entry{};
        std::strcpy(f.name, "README");
        std::strcpy(f.ext, "TXT");
        nf = 1;
    }
    config_info.screen_mode = static_cast<uint16_t>(mode);
    config_info.screen_segment = mode == 0 ? 0 : SEG_COLOR;
    config_info.snow_check = 0;
    setcolours(0);
    skip_id_entries = 0;
    sort_keys[0] = 0;
    sort_key_count = 1;
}

// Seconds for one run of C with these keys between the selection and PF10.
double run_editor(const std::string& keys) {
    platform_take_output();
    platform_feed_input("\r\r" + keys + "\x1b[21~");
    auto t0 = std::chrono::steady_clock::now();
    addcom();
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(platform_take_output().size());
    return std::chrono::duration<double>(t1 - t0).count();
}

// Seconds for the bare echo of each key: read, write, place the cursor.
double run_echo(const std::string& keys) {
    platform_take_output();
    platform_feed_input(keys);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < KEY_COUNT; ++i) {
        uint16_t key = getkey();
        moveto(13 + i % 60, 11, 1);
        putchr((key & 0xFF) ? key & 0xFF : ' ', 1);
        setcursor(1);
    }
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(platform_take_output().size());
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_CommentEditorKey(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    set_up(mode);
    const std::string keys = editing_keys();
    double editor = 0, echo = 0;
    for (auto _ : state) {
        double with_keys = run_editor(keys);
        double without = run_editor("");
        double per_key = (with_keys - without) / KEY_COUNT;
        editor += per_key;
        echo += run_echo(keys) / KEY_COUNT;
        state.SetIterationTime(per_key > 0 ? per_key : 1e-9);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["us_per_key"] = editor / n * 1e6;
    state.counters["baseline_us"] = echo / n * 1e6;
    state.counters["ratio"] = echo > 0 ? editor / echo : 0;
}

} // namespace

BENCHMARK(BM_CommentEditorKey)
    ->Arg(0)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
