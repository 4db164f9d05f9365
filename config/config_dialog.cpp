// The configuration step: the start-up defaults and file, the O command's display and
// change questions, the reallocation of the tables and the save question.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "config/config_file.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "console/text.h"
#include "database/database.h"
#include "database/dbfile.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/terminal/video.h"

namespace {

constexpr uint16_t ROW_BYTES = 160;
constexpr const char* date_style_names[4] = {"mm/dd/yy", "dd/mm/yy", "yy/mm/dd", "01-Jan-87"};
constexpr int EXCEPTIONS_PER_ROW = 4;
constexpr int EXCEPTIONS_INDENT = 19;

struct limits {
    uint32_t files, subdirs, disks;
};

limits limits_in_force() {
    return {config_info.max_files, config_info.max_subdirs, config_info.max_disks};
}

bool limits_changed(const limits& old) {
    return old.files != config_info.max_files || old.subdirs != config_info.max_subdirs ||
           old.disks != config_info.max_disks;
}

// On a terminal that shows fewer rows than the screen has, the display pages as the
// listings do, so that none of its lines scrolls away unseen; on a full one it is
// written as it always was.
bool paged = false;
int display_lines = 0;

void end_line() {
    newline(1);
    if (!paged || ++display_lines < listing_rows() - 1) return;
    selattr(0); // the pause and the next page in normal text (a line may end in another)
    more_pause();
    display_lines = 0;
}

// Text of the display; each newline in it ends a line.
void show(const char* text) {
    if (!paged) {
        puttext(text, 1);
        return;
    }
    char line[160];
    for (;;) {
        size_t len = std::strcspn(text, "\n");
        std::snprintf(line, sizeof line, "%.*s", static_cast<int>(len), text);
        puttext(line, 1);
        if (text[len] == 0) return;
        end_line();
        text += len + 1;
    }
}

int digits(uint32_t n) {
    int count = 1;
    for (; n >= 10; n /= 10)
        ++count;
    return count;
}

void put_drive_letter(int drive) {
    const char* root = config_info.drive_root[drive];
    putchr(root != nullptr ? root[0] : 'A', 1);
}

void show_exceptions() {
    const filespec* e = config_info.exceptions;
    if (e == nullptr) {
        show("Exception list is empty\n");
        return;
    }
    show("  Exceptions list: ");
    for (int n = 0; e != nullptr; e = e->next, ++n) {
        if (n > 0 && n % EXCEPTIONS_PER_ROW == 0) {
            end_line();
            putspaces(EXCEPTIONS_INDENT, 1);
        }
        show(e->name);
        putchr('.', 1);
        show(e->ext);
        putspaces(2, 1);
    }
    end_line();
}

void show_configuration() {
    const config_record& c = config_info;
    paged = listing_rows() <= bottom_row();
    display_lines = 0;
    show("Current configuration info:\n");
    show("  Disks to be indexed will be read alternately from drive(s) ");
    put_drive_letter(0);
    show(" and ");
    put_drive_letter(1);
    // The last digits line up in column 17; a limit of files of more than six digits
    // moves all three one column on, so they still line up.
    int wider = std::max(digits(c.max_files) - 6, 0);
    show("\n  Limit of ");
    putint(static_cast<int32_t>(c.max_files), 6, 1);
    show(" files\n");
    putint(static_cast<int32_t>(c.max_subdirs), 17 + wider, 1);
    show(" subdirectories\n");
    putint(static_cast<int32_t>(c.max_disks), 17 + wider, 1);
    show(" disks\n");
    show(c.arc_extract ? "  Information will be extracted from .ARC files\n"
                       : "  Information will not be extracted from .ARC files\n");
    show(c.make_bak ? "  .BAK files will be created if necessary\n"
                    : "  .BAK files will not be created\n");
    show("  Printer is ");
    putint(static_cast<int16_t>(c.printer_width), 0, 1);
    show(" columns wide with ");
    putint(static_cast<int16_t>(c.page_lines), 0, 1);
    show(" printable lines per page\n");
    show("  Allow ");
    putint(static_cast<int16_t>(c.left_margin), 0, 1);
    show(" columns for left margin\n");
    if (c.screen_mode == 1 || c.screen_mode == 2) {
        show("  Screen I/O uses direct video writes\n");
    } else {
        show("  Screen I/O uses DOS calls");
        if (c.raw_mode) show(" (raw mode)");
        end_line();
    }
    if (c.one_line) {
        show("  All information will be printed on one line if possible\n");
        if (c.truncate_lines) show("  Long lines will be truncated\n");
    } else {
        show("  Comments and categories, if printed, will be on separate lines\n");
    }
    show("  Information printed for each file:\n");
    show("    Name");
    const struct {
        uint16_t flag;
        const char* text;
    } printed[] = {{c.print_dup_flag, ", dup. flag"},  {c.print_size, ", size"},
                   {c.print_date, ", date"},           {c.print_time, ", time"},
                   {c.print_seconds, " (with secs)"},  {c.print_volume, ", volume"},
                   {c.print_subdir, ", subdirectory"}, {c.print_arc_name, "\n    .ARC file name"},
                   {c.print_comment, ", comment"},     {c.print_category, ", category"}};
    for (const auto& p : printed)
        if (p.flag) show(p.text);
    show("\n  Dates are printed as ");
    show(date_style_names[c.date_style <= 3 ? c.date_style : 0]);
    show(c.page_pause ? "\n  Printing will pause at page breaks\n"
                      : "\n  Printing will not pause at page breaks\n");
    show(c.expert_mode ? "  Menu display off (expert mode)\n"
                       : "  Menu display on (non-expert mode)\n");
    show(c.ibm_pf_layout ? "  PF key layout matches IBM PC\n" : "  Alternate PF key layout\n");
    show("  Screen colors: Normal text \f Highlights ");
    selattr(2);
    show(" Status \n");
    selattr(0);
    show_exceptions();
}

void ask_flag(const char* question, uint16_t& setting) {
    puttext(question, 1);
    setting = static_cast<uint16_t>(yesno(setting));
}

// A number question: the text, then getnumber with the setting as default. The 32-bit
// answer is kept in 16 bits, where the bounds are then tested.
uint16_t ask_number(const char* question, uint16_t current) {
    puttext(question, 1);
    return static_cast<uint16_t>(getnumber(current));
}

// A table limit: the whole 32-bit answer, a negative one taken as beyond every ceiling.
uint32_t ask_limit(const char* question, uint32_t current) {
    puttext(question, 1);
    return static_cast<uint32_t>(getnumber(static_cast<int32_t>(current)));
}

void ask_screen_mode() {
    config_record& c = config_info;
    static constexpr char letters[3] = {'D', 'M', 'C'};
    for (;;) {
        puttext("Screen I/O: D=Dos calls, M=Monochrome, C=Color graphics adaptor: ", 1);
        int key = getkeyecho(letters[c.screen_mode <= 2 ? c.screen_mode : 0]);
        if (key == 'D') {
            c.screen_mode = 0;
            setcolours(0); // the terminal shows the DOS console again
            moveto(0, bottom_row(), 1);
            puttext("Want raw mode (faster screen I/O)? ", 1);
            if (yesno(c.raw_mode)) {
                c.raw_mode = 1;
                setraw(1);
            } else {
                setraw(0); // while raw_mode still says whether the console is raw
                c.raw_mode = 0;
            }
            return;
        }
        if (key == 'M') {
            c.snow_check = 0;
            c.screen_segment = SEG_MONO;
            cursoroff = static_cast<uint16_t>((c.screen_lines - 1) * ROW_BYTES);
            c.screen_mode = 1;
            setcolours(0); // the terminal shows the monochrome buffer from now on
            return;
        }
        if (key == 'C') {
            c.screen_segment = SEG_COLOR;
            cursoroff = static_cast<uint16_t>((c.screen_lines - 1) * ROW_BYTES);
            c.screen_mode = 2;
            setcolours(0); // the colour buffer, and the adaptor's registers
            scrollcheck(0);
            ask_flag("Do you suffer from snow and flicker: ", c.snow_check);
            return;
        }
    }
}

void change_questions() {
    config_record& c = config_info;
    choose_indexing_drives();

    c.max_files = ask_limit("Enter max number of files", c.max_files);
    if (c.max_files > MAX_FILES_LIMIT) {
        c.max_files = MAX_FILES_LIMIT;
        puttext("Limited to ", 1);
        putint(static_cast<int32_t>(MAX_FILES_LIMIT), 0, 1);
        newline(1);
    }
    c.max_subdirs = ask_limit("Enter max number of subdirectories (at least 1)", c.max_subdirs);
    if (c.max_subdirs == 0) c.max_subdirs = 1;
    if (c.max_subdirs > MAX_SUBDIRS_LIMIT) c.max_subdirs = MAX_SUBDIRS_LIMIT;
    c.max_disks = ask_limit("Enter max number of disks", c.max_disks);
    if (c.max_disks > MAX_DISKS_LIMIT) c.max_disks = MAX_DISKS_LIMIT;

    ask_flag("Do you want to extract info from .ARC files? ", c.arc_extract);
    ask_flag("Do you want to create .BAK files? ", c.make_bak);
    c.printer_width = ask_number("Enter printer width (columns)", c.printer_width);
    c.page_lines = ask_number("Enter (printable) lines per page on printer", c.page_lines);
    c.left_margin = ask_number("Enter number of spaces for left margin", c.left_margin);

    ask_flag("Print all info on the same line if possible? ", c.one_line);
    if (c.one_line)
        ask_flag("Truncate long lines? ", c.truncate_lines);
    else
        c.truncate_lines = 0;
    ask_flag("Pause at end of page? ", c.page_pause);
    ask_flag("Flag duplicate file names? ", c.print_dup_flag);
    ask_flag("Print file sizes? ", c.print_size);
    ask_flag("Print file update dates? ", c.print_date);
    if (c.print_date) {
        ask_flag("Include time? ", c.print_time);
        if (c.print_time)
            ask_flag("Include seconds? ", c.print_seconds);
        else
            c.print_seconds = 0;
    } else {
        c.print_time = 0;
        c.print_seconds = 0;
    }
    ask_flag("Print volume name? ", c.print_volume);
    ask_flag("Print subdirectory names? ", c.print_subdir);
    ask_flag("Print .ARC file name for members of .ARC file? ", c.print_arc_name);
    ask_flag("Print comments? ", c.print_comment);
    ask_flag("Print categories? ", c.print_category);

    do {
        puttext("Date style, 0=", 1);
        puttext(date_style_names[0], 1);
        puttext(", 1=", 1);
        puttext(date_style_names[1], 1);
        puttext(", 2=", 1);
        puttext(date_style_names[2], 1);
        puttext(", 3=", 1);
        puttext(date_style_names[3], 1);
        c.date_style = static_cast<uint16_t>(getnumber(c.date_style));
    } while (c.date_style > 3);
    apply_date_style();

    ask_flag("Start in expert mode (menu display off)? ", c.expert_mode);
    ask_flag("PF key layout matching IBM PC? ", c.ibm_pf_layout);

    puttext("Do you want to change the exception list? ", 1);
    if (yesno(0)) {
        puttext("Enter new exception list (one per line)\n", 1);
        freelist(c.exceptions);
        c.exceptions = GET_LIST();
    }

    ask_screen_mode();

    puttext("Do you want to change the screen colors? ", 1);
    if (yesno(0)) color_dialog();
}

// false when core ran out for the configuration file name (the user has been told).
bool startup_settings() {
    config_startup_defaults(core_largest_block());
    cursoroff = 0;
    video_off_value = 0x01;
    video_on_value = 0x2D;
    setcolours(1);
    if (!msgbuf) msgbuf = static_cast<char*>(core_calloc(MSGBUF_SIZE));
    if (!msgbuf) {
        // Start-up does not expect this to fail; with a tiny budget keep a buffer anyway.
        static char fallback[MSGBUF_SIZE];
        msgbuf = fallback;
    }
    clearscreen(1);

    char* name = merge_file_name(config_file_name, std::getenv("QELICNF"), "DISKLORE.CNF");
    if (name == nullptr) {
        // Without the name no file can be read: any other name would be the wrong one.
        showmsg("Out of memory in getconf", 0);
        return false;
    }
    freeifset(config_file_name);
    config_file_name = name;
    return true;
}

} // namespace

void ask_config_file_name() {
    puttext("Enter configuration file name (default is ", 1);
    puttext(config_file_name != nullptr ? config_file_name : "", 1);
    puttext("):\n", 1);
    char* merged = ask_file_name(config_file_name);
    if (merged == nullptr) return;
    freeifset(config_file_name);
    config_file_name = merged;
}

void config_dialog(int mode) {
    limits entry = limits_in_force();
    bool startup = mode == 0;
    bool display = mode == 1;
    bool first_pass_clears = true;

    if (startup) {
        entry = {0, 0, 0}; // no tables exist yet
        if (!startup_settings() || getconf(config_file_name) != 0) {
            load_named = 0;
            display = true;
            first_pass_clears = false; // keep the message of getconf in sight
        }
    }

    if (mode != 2) {
        bool displayed = false;
        for (;;) {
            while (display) {
                if (displayed || first_pass_clears)
                    clearscreen(1);
                else
                    newline(1);
                displayed = true;
                show_configuration();
                show("\nDo you want to make any changes or read in a configuration file? ");
                if (!yesno(0)) break;
                puttext("\nRead a configuration file? ", 1);
                if (yesno(0)) {
                    ask_config_file_name();
                    if (!inputaborted) getconf(config_file_name);
                } else {
                    clearscreen(1);
                    change_questions();
                }
            }
            if (!limits_changed(entry)) break;
            // The budget follows the limits about to be allocated, and returns to the old
            // ones when the user keeps the data in core instead.
            size_core_for_limits();
            int result = change_limits(entry.files, entry.subdirs, entry.disks);
            size_core_for_limits();
            if (result != 2) break;
            // The tables are gone: whatever sizes the user leaves are allocated next time.
            entry = {0, 0, 0};
            display = true;
        }
        if (startup && !displayed) {
            getqel();
            return;
        }
    }

    puttext("\nDo you want to save configuration info? ", 1);
    if (yesno(0)) {
        ask_config_file_name();
        if (!inputaborted) write_config(config_file_name);
    }
}
