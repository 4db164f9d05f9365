// Bytes the direct-video renderer sends: a full repaint of typical 80x25 screens and
// a one-cell change, against the bytes of the characters the screen shows.
#include "platform/terminal/term.h"
#include "platform/terminal/video.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

uint8_t* mem() {
    return video_memory(SEG_COLOR);
}

void put(int row, int col, uint8_t ch, uint8_t attr) {
    mem()[(row * 80 + col) * 2] = ch;
    mem()[(row * 80 + col) * 2 + 1] = attr;
}

// Text with the highlight markup of menus: form feed highlights, tab goes back.
void put_marked(int row, int col, const char* s) {
    uint8_t attr = 0x07;
    for (; *s; ++s) {
        if (*s == '\f')
            attr = 0x0F;
        else if (*s == '\t')
            attr = 0x07;
        else
            put(row, col++, static_cast<uint8_t>(*s), attr);
    }
}

void set_cursor(int cell) {
    outportb(0x3D4, 14);
    outportb(0x3D5, static_cast<uint8_t>(cell >> 8));
    outportb(0x3D4, 15);
    outportb(0x3D5, static_cast<uint8_t>(cell));
}

void blank_screen() {
    for (int i = 0; i < 2000; ++i)
        put(i / 80, i % 80, ' ', 0x07);
}

void menu_screen() {
    blank_screen();
    const char* lines[] = {
        "              DISK CATALOGUE                         Files: 1234  Disks: 56",
        "",
        "  \fA\tdd disks              \fF\tind a file             \fV\tolume listing",
        "  \fD\tuplicate files        \fU\tnique files            \fB\tackups",
        "  \fP\trint a listing        \fC\tomments                \fR\tename a disk",
        "  \fK\till a disk            \fL\toad the database       \fW\trite the database",
        "  \fO\tptions                \fS\thell to DOS            \fQ\tuit",
        "",
        "Command: ",
    };
    int row = 0;
    for (const char* line : lines)
        put_marked(row++, 0, line);
    for (int c = 0; c < 80; ++c)
        put(24, c, ' ', 0x70);
    const char* status = " DISKLORE.DIR   16379 files free";
    for (int c = 0; status[c]; ++c)
        put(24, c, static_cast<uint8_t>(status[c]), 0x70);
    set_cursor(8 * 80 + 9);
}

void text_screen() {
    const char* words = "MYFILE  TXT    12345 06-01-87 10:00a  GAMES      \\UTILS\\DEEP  ";
    size_t n = std::strlen(words);
    for (int i = 0; i < 2000; ++i)
        put(i / 80, i % 80, static_cast<uint8_t>(words[i % n]), 0x07);
    set_cursor(24 * 80);
}

struct Screen_bytes {
    size_t all = 0;      // every cell's glyph, blanks included
    size_t nonblank = 0; // glyphs other than blanks
};

Screen_bytes visible_bytes() {
    Screen_bytes b;
    bool utf8 = term_utf8();
    for (int i = 0; i < 2000; ++i) {
        uint8_t ch = mem()[i * 2];
        size_t len = utf8 ? std::strlen(cp437_utf8(ch)) : 1;
        b.all += len;
        if (ch != ' ' && ch != 0) b.nonblank += len;
    }
    return b;
}

// Google Benchmark first runs each function for one iteration; report the real run.
void report_once(benchmark::State& state, const char* name, const std::string& text) {
    static std::set<std::string> done;
    if (state.iterations() > 1 && done.insert(name).second)
        std::printf("%s: %s\n", name, text.c_str());
}

void full_repaint(benchmark::State& state, void (*fill)(), const char* name) {
    video_select(SEG_COLOR);
    fill();
    std::string out;
    for (auto _ : state) {
        out.clear();
        video_invalidate();
        video_render_into(out);
        benchmark::DoNotOptimize(out.data());
    }
    Screen_bytes vis = visible_bytes();
    state.counters["bytes"] = double(out.size());
    state.counters["glyph_bytes"] = double(vis.all);
    state.counters["nonblank_bytes"] = double(vis.nonblank);
    state.counters["ratio"] = double(out.size()) / double(vis.all);
    report_once(state, name,
                std::to_string(out.size()) + " bytes for " + std::to_string(vis.all) +
                    " glyph bytes (" + std::to_string(vis.nonblank) + " not blank), ratio " +
                    std::to_string(double(out.size()) / vis.all));
    video_select(0);
}

void BM_FullRepaintMenu(benchmark::State& state) {
    full_repaint(state, menu_screen, "menu");
}
void BM_FullRepaintText(benchmark::State& state) {
    full_repaint(state, text_screen, "text");
}

// A cell away from the cursor changes back and forth; the cursor stays.
void BM_OneCellChange(benchmark::State& state) {
    video_select(SEG_COLOR);
    menu_screen();
    std::string out;
    video_render_into(out);
    // The first change after the repaint also switches the attribute back from the
    // status line's.
    put(12, 40, 'y', 0x07);
    out.clear();
    video_render_into(out);
    size_t first = out.size();
    size_t total = 0, count = 0;
    uint8_t ch = 'x';
    for (auto _ : state) {
        put(12, 40, ch, 0x07);
        ch = ch == 'x' ? 'y' : 'x';
        out.clear();
        video_render_into(out);
        total += out.size();
        ++count;
    }
    state.counters["first_change_bytes"] = double(first);
    state.counters["bytes_per_change"] = double(total) / double(count);
    report_once(state, "one cell",
                std::to_string(first) + " bytes for the first change, then " +
                    std::to_string(double(total) / count) + " bytes per change");
    video_select(0);
}

// A key echoed at the cursor of the prompt: the cell and the cursor one further. The
// first key after the repaint also moves the cursor there and is counted apart, so
// that the figure per key is the same for any number of iterations.
void BM_TypedCharacter(benchmark::State& state) {
    video_select(SEG_COLOR);
    menu_screen();
    std::string out;
    video_render_into(out);
    put(8, 9, 'k', 0x07);
    set_cursor(8 * 80 + 10);
    out.clear();
    video_render_into(out);
    size_t first = out.size();
    size_t total = 0, count = 0;
    int col = 10;
    for (auto _ : state) {
        put(8, col, 'k', 0x07);
        set_cursor(8 * 80 + col + 1);
        out.clear();
        video_render_into(out);
        total += out.size();
        ++count;
        if (++col == 79) { // start the prompt over
            for (int c = 9; c < 80; ++c)
                put(8, c, ' ', 0x07);
            col = 9;
            set_cursor(8 * 80 + col);
            out.clear();
            video_render_into(out);
        }
    }
    state.counters["first_key_bytes"] = double(first);
    state.counters["bytes_per_key"] = double(total) / double(count);
    report_once(state, "typed character",
                std::to_string(first) + " bytes for the first key, then " +
                    std::to_string(double(total) / count) + " bytes per key");
    video_select(0);
}

// X at the main menu: the menu taken off (a prompt on the top row of an empty screen)
// and put back, and the changed rows painted.
void BM_MenuToggle(benchmark::State& state) {
    video_select(SEG_COLOR);
    static uint8_t screens[2][4000];
    blank_screen();
    put_marked(0, 0, "Command: ");
    std::memcpy(screens[0], mem(), sizeof screens[0]);
    menu_screen();
    std::memcpy(screens[1], mem(), sizeof screens[1]);
    std::string out;
    video_render_into(out);
    size_t total = 0, count = 0;
    for (auto _ : state) {
        std::memcpy(mem(), screens[(count + 1) % 2], sizeof screens[0]);
        set_cursor(count % 2 ? 8 * 80 + 9 : 9);
        out.clear();
        video_render_into(out);
        total += out.size();
        ++count;
    }
    state.counters["bytes_per_key"] = double(total) / double(count);
    report_once(state, "menu toggle", std::to_string(double(total) / count) + " bytes per key");
    video_select(0);
}

BENCHMARK(BM_FullRepaintMenu);
BENCHMARK(BM_MenuToggle);
BENCHMARK(BM_FullRepaintText);
BENCHMARK(BM_OneCellChange);
BENCHMARK(BM_TypedCharacter);

} // namespace

BENCHMARK_MAIN();
