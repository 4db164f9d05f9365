// Where a report goes (printer, screen, text file, export file), the page settings
// that follow from it, and what every report does around its lines: the printer pause,
// the break question, the keyboard check, the closing and the output-error message.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "database/dbfile.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "reports/reports.h"

char destination = 'S';
uint16_t export_mode;
uint16_t headers_wanted = 1;
char field_sep = ',';
uint16_t page_length;
uint16_t margin;
uint16_t line_width;

namespace {

constexpr int FILE_NAME_SIZE = 50;
constexpr uint16_t EXPORT_LINE_WIDTH = 63000;
// The reason row leaves room for " - hit any key" short of the 80th column.
constexpr int REASON_ROW = 79 - 14;
constexpr int REASON_MIN_WHAT = 16; // "DISKLORE_PRN=" and the start of its value
constexpr int REASON_NAME = 13;     // "DISKLORE_PRN="

// Asking the keyboard costs a system call; a report writes thousands of lines a second.
// Every 20 ms is often enough that a Ctrl-C still answers at once.
constexpr uint64_t KEYBOARD_CHECK_MS = 20;
uint64_t last_keyboard_check;
// The next check asks whatever the time: at the start of a report and after a key was
// read, so that a Ctrl-C typed ahead with it counts at the next line as it always has.
bool keyboard_check_due = true;

// A failure of the printer: the message, and under it what the printer is set to and
// why it failed ("DISKLORE_PRN=|lpx: command not found: lpx"), before the wait.
void show_printer_failure(const char* text) {
    const char* what = "";
    const char* why = destination == 'P' ? printer_fault(&what) : nullptr;
    if (why == nullptr) {
        showmsg(text, 0);
        return;
    }
    showmsg(text, 4);
    int why_len = std::min(static_cast<int>(std::strlen(why)), REASON_ROW - 2 - REASON_MIN_WHAT);
    int room = REASON_ROW - 2 - why_len;
    int what_len = static_cast<int>(std::strlen(what));
    char row[REASON_ROW + 1];
    if (what_len > room) {
        // The middle gives way: the variable's name and the start of a command stay, and
        // the end of a file's path.
        int head = std::max((room - 3) / 2, std::min(REASON_NAME, room - 3));
        int tail = room - 3 - head;
        std::snprintf(row, sizeof row, "%.*s...%s: %.*s", head, what, what + what_len - tail,
                      why_len, why);
    } else
        std::snprintf(row, sizeof row, "%s: %.*s", what, why_len, why);
    // Host bytes show as their glyphs, but a line end would move on a row.
    for (char* c = row; *c; ++c)
        if (*c == '\n') *c = ' ';
    showmsg(row, 2);
}

// The name of a report file, asked until confirm_overwrite accepts it. nullptr ends the
// command (ESC, or an empty name after the invalid-key response).
char* ask_report_file() {
    for (;;) {
        puttext("\nEnter disk file name: ", 1);
        char* name = getname(FILE_NAME_SIZE, 1);
        if (name == nullptr) {
            if (!inputaborted) invalid_key();
            return nullptr;
        }
        if (confirm_overwrite(name) == 0) return name;
        core_free(name);
    }
}

// Opens the stream for P, D and E: 0 ready, 1 the command ends (message shown).
int open_report_stream(const char* name) {
    if (destination != 'P' && check_drive_ready(name)) return 1;
    // Text mode: every line end reaches the printer or the file as CR LF.
    FILE* f = dos_fopen(name, "wt");
    if (f == nullptr) {
        outstream = dos_stdout();
        std::snprintf(msgbuf, MSGBUF_SIZE, "Unable to open %s for output", name);
        show_printer_failure(msgbuf);
        return 1;
    }
    outstream = f;
    return 0;
}

// Steps 3 and 4 of choose_output for one destination: 0 ready, 1 the command ends.
int set_destination() {
    switch (destination) {
    case 'P':
        return open_report_stream("PRN");
    case 'S':
        margin = 0;
        page_length = static_cast<uint16_t>(listing_rows() - 1);
        line_width = static_cast<uint16_t>(config_info.screen_columns - 1);
        outstream = dos_stdout();
        return 0;
    case 'E': {
        export_mode = 1;
        headers_wanted = 0;
        margin = 0;
        line_width = EXPORT_LINE_WIDTH;
        puttext("Enter character to use as field separator (comma, space, tab, etc): ", 1);
        int sep = getkeyecho(0xFF);
        if (sep == 27) return 1;
        field_sep = static_cast<char>(sep);
        break;
    }
    case 'D':
        break;
    default:
        invalid_key();
        return 1;
    }

    char* name = ask_report_file();
    if (name == nullptr) return 1;
    if (destination == 'D') {
        puttext("Do you want headers in disk file? (Y/N) ", 1);
        headers_wanted = static_cast<uint16_t>(yesno(1));
        if (margin > 0) {
            puttext("Do you want left margin allowance in disk file? (Y/N) ", 1);
            if (!yesno(headers_wanted)) margin = 0;
        }
    }
    int result = open_report_stream(name);
    core_free(name);
    return result;
}

} // namespace

int choose_output(int force_screen) {
    if (force_screen) {
        destination = 'S';
    } else {
        puttext("Output to Printer, Screen, Disk or Export (P/S/D/E)? ", 1);
        destination = static_cast<char>(getkeyecho(0xFF));
    }
    export_mode = 0;
    headers_wanted = 1;
    int result = set_destination();
    if (result == 0) {
        std::clearerr(outstream);
        breakhit = 0;
        keyboard_check_due = true;
    }
    setcursor(1);
    return result;
}

void ready_printer() {
    showmsg("Ready printer", 3);
    linestart();
    cleareol(1);
    keyboard_check_due = true;
}

int break_question() {
    if (!breakhit) return 0;
    puttext("Abort printing (Y/N)? ", 1);
    if (yesno(-1) == 1) {
        // Nothing more for the printer: a slow one must not hold the end of the report.
        if (destination == 'P') printer_abandon();
        return 1;
    }
    breakhit = 0;
    keyboard_check_due = true;
    return 0;
}

void report_pause() {
    more_pause();
    keyboard_check_due = true;
}

void keyboard_check() {
    uint64_t now = dos_coarse_ms();
    if (!keyboard_check_due && now >= last_keyboard_check &&
        now - last_keyboard_check < KEYBOARD_CHECK_MS)
        return;
    keyboard_check_due = false;
    last_keyboard_check = now;
    // int 21h 0Bh: the chance to see a Ctrl-C typed while nothing reads the keyboard.
    dos_checkbreak();
}

int output_failed() {
    if (!std::ferror(outstream)) return 0;
    if (destination != 'S') std::fclose(outstream);
    outstream = dos_stdout();
    std::clearerr(outstream);
    show_printer_failure("Output error (full disk?)");
    return 1;
}

void end_of_report() {
    if (destination == 'S') {
        wait_main_menu();
        return;
    }
    if (headers_wanted && !config_info.page_pause) puttext("\f\r", 0);
    bool failed = std::ferror(outstream) != 0;
    if (std::fclose(outstream) != 0) failed = true;
    outstream = dos_stdout();
    if (failed) show_printer_failure("Output error (full disk?)");
}
