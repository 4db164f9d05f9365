// The DOS services DISKLORE uses, provided on Linux (terminal, keyboard, clock,
// Ctrl-Break and critical-error vectors, console device information, exit).
// Nothing above platform/ includes a POSIX header; it calls these instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---- start and end of the program ------------------------------------------
// Puts the terminal in raw mode and on the alternate screen when stdin/stdout are a
// terminal, installs signal handlers (SIGINT -> break vector, crash signals restore
// the terminal), reads DISKLORE_CORE. Warns (and goes on) when the terminal is
// smaller than 80 x min_rows. The locale is consulted for its character set only;
// LC_CTYPE stays "C" for the program.
void platform_init(int min_rows);
// Before platform_init: stay on the terminal's main screen (a line-by-line program whose
// messages must stay visible after it ends).
void platform_keep_main_screen();
// int 21h 4Ch: restore the terminal and end the process with this status.
[[noreturn]] void dos_exit(int status);
// Called when non-terminal input runs out: returns the exit status to use (non-zero
// when unsaved changes are in core). The platform then restores the console, says on
// stderr that input ended, and exits with that status.
void platform_set_input_end_handler(int (*status_fn)());
// Give the terminal back as found (cooked, main screen) and take it again; used
// around the command-processor shell. platform_resume_terminal also makes the
// direct-video renderer repaint everything.
void platform_suspend_terminal();
void platform_resume_terminal();
// True when standard output is a terminal.
bool platform_stdout_is_tty();

// ---- clock (int 21h 2Ah, 2Ch): the host's local time -----------------------
void dos_getdate(uint16_t* year, uint8_t* month, uint8_t* day);
void dos_gettime(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths);
// Milliseconds of a monotonic clock read at the kernel's tick (a few milliseconds
// coarse): cheap enough to read after every line of a report.
uint64_t dos_coarse_ms();

// ---- console output -------------------------------------------------------------
// The DOS console (mode 0) looks as under ANSI.SYS: the reset means 07h, and a clear
// or an erase fills every cell with the attribute in force. What it has drawn is kept,
// and shown again after a stop.
// int 21h 06h: one character as data. Bytes 00h-1Fh, 7Fh and 80h-FFh are shown as
// their CP437 glyphs in the locale's character set (a plain ASCII stand-in where it has
// none), never passed to the terminal as controls; 00h is a blank. con_write shows
// 80h-FFh the same way.
void dos_conout(uint8_t c);
// n characters as data: the same as n calls of dos_conout, in one write.
void dos_conout_text(const char* text, size_t n);
// A control the console layer writes on purpose: BEL (7), BS (8), LF (10, written as
// CR LF), CR (13). Other bytes are treated as dos_conout.
void dos_conctl(uint8_t c);
// int 21h 09h: a '$'-terminated text of the program's own (escape sequences pass).
void dos_putstr(const char* text);
// The program's own bytes to "standard output" (escape sequences, CR, LF, BEL): passed
// through, except that bytes 80h-FFh are shown as CP437 glyphs and LF becomes CR LF.
void con_write(const char* text, size_t n);
// Standard output as a stdio stream whose bytes go through con_write, in program order
// with dos_conout. This is what the console layer's outstream starts as.
FILE* dos_stdout();
// Send what has been written so far to the terminal.
void con_flush();

// ---- text without the console ----------------------------------------------------
// For output that never takes the terminal (the command line's answers): the locale's
// character set chosen as platform_init chooses it, the terminal left alone.
void platform_text_charset();
// The bytes that show CP437 byte c in that character set, as the screen shows it: never
// a control byte (00h is a blank).
const char* dos_glyph(uint8_t c);
// The UTF-8 text of the glyph of CP437 byte c, whatever the locale (00h is a blank).
const char* dos_glyph_utf8(uint8_t c);
// Whether that character set is UTF-8, and the CP437 byte that shows Unicode code point
// cp (-1 when CP437 has none): text typed in the locale turned into the catalogue's.
bool dos_charset_utf8();
int dos_cp437_of(uint32_t cp);

// ---- keyboard -------------------------------------------------------------------
// int 21h 07h: one byte without echo; an extended key is 0 then its scan code.
// Renders the direct-video screen and flushes output before it waits.
uint8_t dos_conin();
// int 21h 0Bh: non-zero when a key is waiting. A Ctrl-C waiting in the input is taken
// out and runs the break vector instead, as DOS does.
int dos_kbhit();
// Polled between lines of a long job: same Ctrl-C rule as dos_kbhit, returns nothing.
void dos_checkbreak();
// int 21h 0Ch with AL = 0: discard type-ahead. On a terminal that is everything typed
// so far; input that is not a terminal is a script, of which only the rest of a
// half-read extended key is dropped.
void dos_flushkbd();

// ---- interrupt vectors (int 21h 25h / 35h) --------------------------------------
using break_vector = void (*)(); // int 23h: Ctrl-Break; only sets flags
using crit_vector = int (*)();   // int 24h: critical error; returns the DOS action (0 ignore)
break_vector dos_getbreakvec();
void dos_setbreakvec(break_vector handler);
crit_vector dos_getcritvec();
void dos_setcritvec(crit_vector handler); // nullptr: no handler, failing calls just fail
// Raised by drive access when a medium cannot be read: runs the int 24h handler if
// one is installed. Returns 1 when a handler absorbed the error.
int dos_raise_critical();

// ---- console device information (int 21h 4400h / 4401h, handle 1) ---------------
// Bit 7 device, bit 5 raw. Returns 0 on success, 1 on failure.
int dos_ioctl_getinfo(int handle, uint16_t* info);
int dos_ioctl_setinfo(int handle, uint16_t info);

// ---- testing seams -----------------------------------------------------------------
// Headless console for unit tests: output is collected instead of written, input
// comes from the queue. Reading past the end of the queue throws std::runtime_error.
// The fed bytes are decoded as a terminal sends them ("\r" is Enter, "\n" Ctrl-Enter,
// "\x1b[A" Up); the queue never waits, so an ESC last in it is a lone ESC and ESC
// before a letter is Alt with that letter. The locale counts as the C locale (see
// platform_set_utf8). dos_flushkbd keeps the fed bytes, as for any scripted input;
// dos_exit throws std::runtime_error("exit <status>"). Resets the vectors, the console
// device information and the core budget.
void platform_init_headless();
void platform_feed_input(const std::string& bytes);
// What was written since the last call, after con_write's translation, as the
// terminal would receive it.
std::string platform_take_output();
// Tests: act as if the locale were (or were not) UTF-8, for output and input alike;
// not UTF-8 is the C locale's ASCII.
void platform_set_utf8(bool on);
// Tests: act as if the locale's codeset were this one (nl_langinfo(CODESET) names).
void platform_set_codeset(const char* codeset);
// Tests: act as if the terminal had this many columns and rows (0, 0: ask it).
void platform_set_terminal_size(int cols, int rows);
// Tests: hold dos_coarse_ms at this value; a negative one lets the real clock run again.
void platform_set_coarse_ms(int64_t ms);
// Tests: the headless console's window, as TIOCGWINSZ would give it (0, 0: none). Its
// size is asked once and kept until SIGWINCH; platform_size_queries counts the asks.
void platform_set_window_size(int cols, int rows);
int platform_size_queries();
