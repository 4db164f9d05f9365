// Start-up of DISKLORE and its main command loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comments/categories.h"
#include "config/config.h"
#include "console/console.h"
#include "console/text.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "platform/idle.h"
#include "platform/notices.h"
#include "shell/commands.h"
#include "shell/shell.h"

// Starts the program and then runs the menu, one key at a time. Start-up sets defaults before the
// platform, takes the time and date, reads the command line, and only then runs the category and
// configuration steps. In the loop each key passes a check against the empty database, then is
// handled here or handed to run_menu_command. The answer comes back through menushown, which
// commands may also clear themselves: while it is set, the loop reuses the menu on the screen
// instead of drawing it.
uint16_t readycheck = 1;
uint16_t curyear, curmonth, curday;
uint16_t curhour, curmin;

namespace {

// The width of the prompt written at column 0: 13 for "Enter option ", 37 for 19 letters and 18
// commas, 2 for the colon and blank, together 52. It must change with the prompt text.
constexpr int MENU_PROMPT_COLUMN = 52;
constexpr uint32_t LOW_CORE_WARNING = 4096;

const char banner[] = "\n\nDISKLORE disk indexing program, version 3.38, September 7, 1988\n"
                      "Made by the DISKLORE developers\n"
                      "Standard version for most MS/PC-DOS machines\n";

// Waits for the start of the next second: the first reading counts as a change, the
// loop ends at the second one. A frozen clock would hold us here forever, so give up
// after a few seconds of idling.
void wait_next_second() {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
    int last = -1, changes = 0;
    for (int idles = 0; idles < 3000; ++idles) {
        dos_gettime(&hour, &minute, &second, &hundredths);
        if (second != last) {
            last = second;
            if (++changes == 2) break;
        }
        dos_idle();
    }
    // Taken from the last reading, whether the second turned or the count ran out.
    curhour = hour;
    curmin = minute;
}

// A year before 1988 is questioned, not corrected: N ends the program with status 0, and any other
// outcome keeps the date as read.
void check_date() {
    uint16_t year = 0;
    uint8_t month = 0, day = 0;
    dos_getdate(&year, &month, &day);
    if (year < 1988) {
        // Character 7 is the bell.
        fprintf(outstream,
                "You have not initialized the date properly.  This will mess up the\n"
                "date indexed field if you add a new disk to the database, as well\n"
                "as giving an incorrect creation date for any volume labels written.\n\n"
                "%cDo you want to continue (Y/N)? ",
                7);
        if (!yesno(0)) dos_exit(0);
    }
    curyear = year;
    curmonth = month;
    curday = day;
}

// The names are copied because read_command_line releases a slot's old text before filling it,
// which must not happen to argv memory. Without core the result is null.
char* copy_argument(const char* arg) {
    size_t n = strlen(arg) + 1;
    char* copy = static_cast<char*>(core_alloc(n));
    if (copy) memcpy(copy, arg, n);
    return copy;
}

// Shown where it always was, and kept to be repeated on standard error at the end: the
// screen clears that follow would leave nobody the time to read it.
void command_line_notice(const char* format, const char* arg) {
    // A longer notice is cut at 511 characters.
    char text[512];
    snprintf(text, sizeof text, format, arg);
    fputs(text, outstream);
    platform_notice(text);
}

void read_command_line(int argc, char** argv) {
    int plain = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '/') {
            // The mask folds lower case to upper: 0x6E (n) becomes 0x4E (N). Only this letter is
            // looked at, so /NOW works like /N.
            if ((arg[1] & 0xDF) == 'N')
                readycheck = 0;
            else
                command_line_notice("Bad command line parameter %s ignored", arg);
            continue;
        }
        // Reading stops at the third name, so a /N after it has no effect.
        if (plain == 2) {
            command_line_notice("Extra command line parameter(s) starting with %s ignored", arg);
            break;
        }
        // Set for a star too: giving the second place is what counts, not naming a file.
        if (plain == 1) load_named = 1;
        if (arg[0] != '*') {
            char** slot = plain == 0 ? &config_file_name : &db_file_name;
            freeifset(*slot);
            *slot = copy_argument(arg);
        }
        ++plain;
    }
}

// Must run before the menu is drawn, which reads the first letter of both roots.
void allocate_drive_texts() {
    for (int d = 0; d < 2; ++d) {
        config_info.drive_root[d] = static_cast<char*>(core_calloc(4));
        config_info.drive_spec[d] = static_cast<char*>(core_calloc(7));
    }
}

// Fills ten rows, 0 to 9, leaving one blank above the prompt at row 11; another menu line means
// moving that row. \f and \t enclose the highlighted letters.
void draw_menu() {
    puttext("Options: A - \fA\tdd disks (\f^A\t add dummy entries) O - change c\fO\tnfiguration "
            "info\n         B - list files not \fB\tacked up         P - \fP\trint (and sort)\n"
            "         C - add or modify \fC\tomments for files Q - \fQ\tuit (\f^Q\t quick)\n"
            "         D - \fD\tisplay statistics (\f^D\t - DIR)    R - \fR\temove disks from "
            "database\n         E - change pr\fE\tdefined categories     S - push to DO\fS\t\n"
            "         F - \fF\tind a file (\f^F\t quick find)      U - d\fU\tplicate files "
            "(\f^U\t - Unique)\n         G - \fG\tet a database from disk         V - List "
            "\fV\tolumes (\f^V\t quick)\n         I - \fI\tndexing drives (now ",
            1);
    putchr(config_info.drive_root[0][0], 1);
    puttext(", ", 1);
    putchr(config_info.drive_root[1][0], 1);
    puttext(")       W - \fW\trite database to disk\n         L - \fL\tabel a disk on drive ", 1);
    putchrhi(config_info.drive_root[0][0]);
    puttext("          X - toggle e\fX\tpert mode\n         N - re\fN\tame a disk (\f^N\t mixed "
            "case)\n",
            1);
}

void show_statistics() {
    snprintf(msgbuf, MSGBUF_SIZE,
             "\n%10u  files          (%u max)\n%10u  subdirectories (%u max)\n%10u  disks      "
             "    (%u max)\n%10ld  bytes of (contiguous) core remaining.",
             nf, config_info.max_files, ns, config_info.max_subdirs, nv, config_info.max_disks,
             static_cast<long>(core_largest_block()));
    puttext(msgbuf, 1);
}

// Q and ^Q: returns 1 when the user confirmed.
int confirm_quit(bool quick) {
    // A changed but empty database does not count, as W would refuse to save it.
    bool unsaved = db_modified && nv > 0;
    if (quick && !unsaved) return 1;
    if (unsaved) showmsg("Warning: in core data has not been saved to disk\n", 6);
    showmsg("\nReturn to DOS (Y/N)? ", 6);
    return yesno(unsaved ? 0 : 1);
}

enum class after { keep, redraw };

// Keys without a row run on an empty database. Control keys stand as codes: 6 is ^F, 14 ^N, 21 ^U
// and 22 ^V.
struct precondition {
    int key;
    bool needs_files; // otherwise needs disks
};

// Commands that need a non-empty database, and the message when it is empty.
constexpr precondition preconditions[] = {
    {'B', true},  {'C', true}, {'F', true},  {6, true},    {'P', true}, {'U', true},  {21, true},
    {'N', false}, {14, false}, {'R', false}, {'V', false}, {22, false}, {'W', false},
};

// 0 when the key may run; otherwise its message has been shown.
int check_precondition(int key) {
    for (const precondition& p : preconditions) {
        if (p.key != key) continue;
        // Disks can be present without files: with nf 0 and nv 2, V runs but F is refused.
        if (p.needs_files ? nf > 0 : nv > 0) return 0;
        // W tests the disks but speaks of files, like the table says.
        showmsg(p.needs_files || key == 'W' ? "No files in database" : "No disks in database", 4);
        return 1;
    }
    return 0;
}

// Runs one menu key; returns whether the menu is to be drawn again.
after dispatch(int key) {
    if (check_precondition(key)) return after::keep;
    switch (key) {
    case 'D':
        show_statistics();
        return after::keep;
    case 'X':
        config_info.expert_mode ^= 1;
        // The prompt moves between row 11 and row 0, so the old screen cannot be kept.
        return after::redraw;
    case 'Q':
    case 17:
        if (confirm_quit(key == 17)) {
            leavescreen();
            dos_exit(0);
        }
        return after::keep;
    default:
        break;
    }
    switch (run_menu_command(key)) {
    case MENU_REDRAW:
        return after::redraw;
    case MENU_KEEP:
        return after::keep;
    default:
        invalid_key();
        return after::keep;
    }
}

} // namespace

// Only raises a flag, so the interrupted work can stop at a point of its own choosing.
void breakhandler() {
    breakhit = 1;
}

void showinstructions() {
    fputs("\n\n\nThe skimpy help screen which used to be displayed here has been replaced\n"
          "by separate documentation and tips files.  Please refer to the DOC files\n"
          "for detailed instructions, including a way to supress this message.\n\n"
          "Hit any key to continue...",
          outstream);
    // A whole key: the scan code of a function key would otherwise answer the next
    // question of the start-up.
    if (dos_conin() == 0) dos_conin();
    fputs("\n\n\n\n", outstream);
}

void leavescreen() {
    setraw(2);
    uint16_t mode = config_info.screen_mode;
    // Mode 0 holds just for the setcolours call. The real mode is put back because push_to_dos
    // returns to the menu and sets the screen up again from it.
    config_info.screen_mode = 0;
    setcolours(1);
    config_info.screen_mode = mode;
    clearscreen(1);
}

int input_end_status() {
    return db_modified ? 1 : 0;
}

int mainmenu(int argc, char** argv) {
    config_program_defaults();
    platform_notices_init();
    drives_report_mappings();
    platform_init(config_info.screen_lines);
    // Set before the first question, since piped input may already run out there.
    platform_set_input_end_handler(input_end_status);
    nf = nv = 0;
    db_modified = 0;
    outstream = dos_stdout();

    fputs(banner, outstream);
    wait_next_second();
    check_date();
    // A variable that is set but empty also skips the question.
    if (!getenv("QELICNF")) {
        fputs("\nDo you want instructions (Y/N)? ", outstream);
        if (yesno(1)) showinstructions();
    }
    if (getenv("QELREADY")) readycheck = 0;
    dos_setbreakvec(breakhandler);
    allocate_drive_texts();
    read_command_line(argc, argv);
    // Gives time to read the notices before the screen is cleared. Piped input is not asked, as
    // the pause would swallow a key meant for a command.
    if (platform_notice_count() > 0 && platform_interactive()) {
        fputs("\nHit any key to continue...", outstream);
        if (dos_conin() == 0) dos_conin();
    }
    edit_categories(0);
    config_dialog(0);
    menushown = 0;

    for (;;) {
        int prompt_row = config_info.expert_mode ? 0 : 11;
        if (!menushown) clearscreen(1);
        if (!config_info.expert_mode && !menushown) draw_menu();
        uint32_t left = core_largest_block();
        if (left < LOW_CORE_WARNING) {
            snprintf(msgbuf, MSGBUF_SIZE, "Warning, only %ld bytes of core left",
                     static_cast<long>(left));
            showmsg(msgbuf, 7);
        }
        if (menushown) {
            moveto(MENU_PROMPT_COLUMN, prompt_row, 1);
        } else {
            moveto(0, prompt_row, 1);
            puttext("Enter option A,B,C,D,E,F,G,I,L,N,O,P,Q,R,S,U,V,W,X: ", 1);
            menushown = 1;
        }
        // Blanks two columns, where the last key's echo may stand, and steps back to the prompt's
        // end.
        putspaces(2, 1);
        putspaces(-2, 1);
        int key = getkeyecho(0xFF);
        // A break from before this key must not stop the command it starts.
        breakhit = 0;
        if (outputshown) clearrows(prompt_row + 1, bottom_row());
        outputshown = 1;
        // Keep does not set menushown: remove_disks clears it in the DOS mode and still answers
        // keep, and the menu is drawn again.
        if (dispatch(key) == after::redraw) menushown = 0;
    }
}
