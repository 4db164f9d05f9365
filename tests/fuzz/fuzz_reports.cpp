// libFuzzer target for the reports: any bytes as a database file that the loader takes
// must go through the selection with its criteria, every sort key, F and ^F on the
// screen, P to NUL as a listing and as an export, U, ^U, B, V and the comment editor
// without a crash, a hang, or an index out of range. Each command runs from the main menu's
// dispatch on the keys a user would type, with spaces after them for the pauses the data brings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "db_input.h"
#include "reports/reports.h"
#include "shell/commands.h"

namespace {

using db_input::check;

constexpr int KEY_CTRL_F = 6, KEY_CTRL_U = 21, KEY_CTRL_V = 22;

// What the file listing prints: every column, the comments and categories.
void print_everything(bool on) {
    config_record& c = config_info;
    c.print_dup_flag = c.print_size = c.print_date = c.print_time = c.print_seconds = 1;
    c.print_comment = c.print_category = c.print_arc_name = 1;
    c.print_volume = c.print_subdir = on;
    c.truncate_lines = !on;
    c.one_line = on;
}

// One menu command on these keys. Running out of keys is no finding: the data decides
// how many pauses and messages there are. Every report gives its stream back.
void command(int key, const std::string& keys) {
    platform_init_headless(); // fresh key queue and core budget
    platform_feed_input(keys + std::string(64, ' '));
    try {
        run_menu_command(key);
    } catch (const std::runtime_error&) {
        if (outstream != dos_stdout()) std::fclose(outstream);
        outstream = dos_stdout();
    }
    if (std::getenv("FUZZ_REPORTS_SHOW"))
        std::fprintf(stderr, "%s\n", platform_take_output().c_str());
    platform_take_output();
    check(outstream == dos_stdout());
    check(selected_count <= nf);
}

// P over the selection of these options and their values, sorted on these keys, to NUL.
void print_to_nul(const std::string& selection, const std::string& keys) {
    command('P', selection + keys + "\rDNUL\rY1\r");
}

void run_reports() {
    print_everything(true);
    // Every key alone, each way, then keys that tie and fall through to the next.
    for (int k = 1; k <= 10; ++k) {
        print_to_nul("\r", std::to_string(k));
        print_to_nul("\r", std::to_string(-k));
    }
    print_to_nul("\r", "9,10,1,2,-6,5,3,4,7,8");

    // The criteria: names, directory, disk, dates and sizes; comments and categories;
    // rejections and ARC members only; each to another destination.
    print_to_nul("1,2,3,6,7\r*.*\r\r\\*\r*\r01/01/80\r12/31/99\r0\r100000\r", "3,1");
    command('P', "4,5,9\r*\r\r1,2\rE,NUL\r");
    command('P', "10,11,12,13,14,15,8\r*.TXT\r\r\\X\r*Z\r*\r\r2\rS");
    print_everything(false);
    print_to_nul("\r", "4,-1");
    command('P', "\r\rE\tNUL\r");

    command('F', "\r");
    command(KEY_CTRL_F, "*.*\r\r");
    command('U', "\rYDNUL\rY");
    command(KEY_CTRL_U, "\rNDNUL\rN");
    if (nv > 0) {
        // The first disk's name as typed; a name that cannot be typed is left out, as
        // its bytes would stand for keys of the prompts after it.
        std::string disk(disk_table[0].name);
        while (!disk.empty() && disk.back() == ' ')
            disk.pop_back();
        bool typable = !disk.empty();
        for (char c : disk)
            typable = typable && c > ' ' && c < 0x7F;
        if (typable) command('B', disk + "\r\rDNUL\rY");
    }
    for (char order : {'0', '1', '2', 'U'})
        command('V', std::string(1, order) + "YDNUL\rY");
    command('V', "0YE,NUL\r");
    command(KEY_CTRL_V, "");

    // Last, as it changes the entries: C stores a comment, turns back and forth, and
    // walks on to the end of the selection. PF keys as numbered, the indexing drives
    // both A: (unmapped, should a key ever reach the viewer).
    static char root[] = "A:\\", spec[] = "A:\\*.*";
    config_info.ibm_pf_layout = 0;
    config_info.drive_root[0] = config_info.drive_root[1] = root;
    config_info.drive_spec[0] = config_info.drive_spec[1] = spec;
    const std::string pf4 = "\x1bOS", pf5 = "\x1b[15~", pf8 = "\x1b[19~", pf10 = "\x1b[21~";
    std::string walk = "\r\rx" + pf5 + pf4 + pf8 + pf4 + pf8;
    for (int i = 0; i < 45; ++i)
        walk += pf4;
    command('C', walk + pf10);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (db_input::setup_once("fuzz_reports_"), true);
    (void)ready;
    if (!db_input::load(data, size)) return 0;
    if (nf == 0 && nv == 0) return 0; // nothing for a report to read
    run_reports();
    return 0;
}
