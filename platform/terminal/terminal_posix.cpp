// The DOS console on a POSIX terminal: raw mode and the alternate screen, one
// output buffer, the keyboard through the key decoder, and giving the terminal back
// on every way out.
#include "platform/dos.h"
#include "platform/core.h"
#include "platform/drives/drives.h"
#include "platform/terminal/dosscreen.h"
#include "platform/terminal/keys.h"
#include "platform/notices.h"
#include "platform/terminal/term.h"
#include "platform/terminal/video.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t output_limit = 16 * 1024; // written out once the buffer passes this
constexpr long esc_delay_ms = 50;          // a lone ESC is ESC after this long

// The screen is painted white on black at once, as a PC's screen is: otherwise every
// cell the program has not written yet keeps the terminal's own (perhaps light)
// background around the first texts. The rows are erased one by one as well, since
// some terminals erase only the cells they have held. Made before it is needed, as
// the signal handlers send it.
constexpr char enter_start[] = "\x1b[?1049h\x1b[0;37;40m\x1b[2J\x1b[H";
constexpr char erase_row[] = "\x1b[K\x1b[B";
char enter_screen[sizeof enter_start + VIDEO_MAX_ROWS * (sizeof erase_row - 1) + 4];
size_t enter_screen_len = 0;
int enter_screen_rows = 0; // the rows it erases
constexpr char leave_screen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// Alt with a letter must arrive as ESC and the letter: a stock xterm sends it as a byte
// with bit 7 set instead, which is a character of its own (Alt+G would type a c
// cedilla). Its meta-sends-escape mode is asked for, the setting found saved first
// (XTSAVE) and given back (XTRESTORE); the shell gets its own setting back. Terminals
// without the mode ignore both, and none of it waits for an answer.
constexpr char meta_escape_on[] = "\x1b[?1036s\x1b[?1036h";
constexpr char meta_escape_off[] = "\x1b[?1036r";

// ---- terminal state; the flags are read by signal handlers ---------------------------
bool headless = false;
bool in_tty = false;  // standard input is a terminal
bool out_tty = false; // standard output is a terminal
bool utf8 = false;
bool want_raw = false, want_screen = false; // what the program holds while it runs
bool want_meta = false;                     // keys are read from the terminal it writes to
bool screen_allowed = true;                 // a line-mode program keeps the main screen
volatile sig_atomic_t raw_on = 0, screen_on = 0, meta_on = 0;
volatile sig_atomic_t term_owned = 0; // not handed to the shell
volatile sig_atomic_t resumed = 0;    // came back from a stop: repaint
volatile sig_atomic_t size_stale = 1; // the window changed (SIGWINCH): ask its size again
// Rows from the top whose every cell the terminal has held since the window took its
// size: a clear fills those in the colours in force on any terminal that fills at all.
volatile sig_atomic_t rows_held = 0;
struct termios original_mode, raw_mode;

// ---- output ----------------------------------------------------------------------------
constexpr long output_delay_ms = 30; // written out once the oldest byte waits this long
std::string out_buffer;
long out_since = 0;      // when the first byte now in out_buffer was written (clock_ms)
std::string capture;     // headless: everything written
std::string console_out; // what one console call sends, kept for its capacity

// ---- input -----------------------------------------------------------------------------
key_decoder decoder;
std::deque<pc_key> keys;
int pending_scan = -1; // second byte of an extended key already half read
bool input_eof = false;
bool waiting_since_set = false;
struct timespec waiting_since;
std::string fed_input;                // headless
int forced_cols = 0, forced_rows = 0; // tests: the size the terminal would have
int known_cols = 0, known_rows = 0;   // the window's size as last asked
int (*input_end_status)() = nullptr;
int size_queries = 0;                 // TIOCGWINSZ asked (tests)
int window_cols = 0, window_rows = 0; // headless: what TIOCGWINSZ would answer

long ms_since(const struct timespec& t) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1000000;
}

// The coarse clock is enough for the output's 30 ms and costs next to nothing.
long clock_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                struct pollfd pfd = {fd, POLLOUT, 0};
                poll(&pfd, 1, 100);
                continue;
            }
            return; // the terminal is gone; nothing sensible to do with the bytes
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Async-signal-safe: only write(2) and tcsetattr(3). The mode goes back first, so it is
// restored even when the terminal no longer takes output, and whoever sees the main
// screen again finds the terminal cooked.
void release_terminal() {
    if (raw_on) {
        tcsetattr(STDIN_FILENO, TCSANOW, &original_mode);
        raw_on = 0;
    }
    if (meta_on) {
        write_all(STDOUT_FILENO, meta_escape_off, sizeof meta_escape_off - 1);
        meta_on = 0;
    }
    if (screen_on) {
        write_all(STDOUT_FILENO, leave_screen, sizeof leave_screen - 1);
        screen_on = 0;
    }
}

void take_terminal() {
    if (want_raw && !raw_on) {
        tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode);
        raw_on = 1;
    }
    if (want_meta && !meta_on) {
        write_all(STDOUT_FILENO, meta_escape_on, sizeof meta_escape_on - 1);
        meta_on = 1;
    }
    if (want_screen && !screen_on) {
        write_all(STDOUT_FILENO, enter_screen, enter_screen_len);
        screen_on = 1;
        rows_held = enter_screen_rows;
    }
}

void restore_console() {
    con_flush();
    release_terminal();
}

void restore_at_exit() {
    if (!headless) restore_console();
}

// ---- signals ----------------------------------------------------------------------------
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                 SIGABRT, SIGTERM, SIGHUP, SIGQUIT};

// What each fatal signal did before (the default, or a sanitizer's report), put back
// once the terminal is restored.
struct sigaction previous_action[NSIG];

void on_fatal(int sig) {
    release_terminal();
    sigaction(sig, &previous_action[sig], nullptr);
    raise(sig); // delivered with the previous action once the handler returns
}

void on_interrupt(int) {
    if (break_vector v = dos_getbreakvec()) v();
}

void on_stop(int) {
    int saved = errno;
    release_terminal();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    errno = saved;
}

void install(int sig, void (*handler)(int), int flags, struct sigaction* old = nullptr) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // A continue that comes while the terminal is being given back waits until that is
    // done: taking it again half-way would leave it neither given back nor taken.
    if (sig == SIGTSTP) sigaddset(&sa.sa_mask, SIGCONT);
    sa.sa_flags = flags;
    sigaction(sig, &sa, old);
}

void on_continue(int) {
    int saved = errno;
    install(SIGTSTP, on_stop, SA_RESTART);
    size_stale = 1; // the window may have changed while the shell had it
    if (term_owned) {
        take_terminal();
        resumed = 1;
    }
    errno = saved;
}

void on_pipe(int) {} // a write to a closed pipe fails with EPIPE instead

void on_winch(int) {
    size_stale = 1;
    rows_held = 0; // the new cells of a larger window have never been written
}

void install_signals() {
    static bool saved = false;
    for (int sig : fatal_signals)
        install(sig, on_fatal, 0, saved ? nullptr : &previous_action[sig]);
    saved = true;
    install(SIGINT, on_interrupt, SA_RESTART);
    install(SIGTSTP, on_stop, SA_RESTART);
    install(SIGCONT, on_continue, SA_RESTART);
    // A handler rather than SIG_IGN: ignored signals would stay ignored in the shell.
    install(SIGPIPE, on_pipe, SA_RESTART);
    install(SIGWINCH, on_winch, SA_RESTART);
}

// ---- the screen ---------------------------------------------------------------------------
void prepare_enter_screen(int rows) {
    if (rows < 1 || rows > VIDEO_MAX_ROWS) rows = 25;
    std::string seq = enter_start;
    for (int r = 0; r < rows; ++r)
        seq += r + 1 < rows ? erase_row : "\x1b[K";
    seq += "\x1b[H";
    enter_screen_rows = rows;
    std::memcpy(enter_screen, seq.data(), seq.size());
    enter_screen_len = seq.size();
}

void send_console(const std::string& out) {
    if (!out.empty()) term_write_raw(out.data(), out.size());
}

// After a stop the terminal was cleared when it was taken again: the screen is shown
// as it was.
void repaint_after_stop() {
    if (!resumed) return;
    resumed = 0;
    video_invalidate(); // direct video repaints at its next refresh
    if (video_selected() != 0) return;
    dosscr_want_repaint();
    std::string out;
    dosscr_repaint_if_due(out);
    send_console(out);
}

// ---- input ---------------------------------------------------------------------------------

void decode(const char* p, size_t n, bool idle) {
    keys_decode(decoder, std::string_view(p, n), idle, keys);
    if (!keys_waiting(decoder)) {
        waiting_since_set = false;
    } else if (!waiting_since_set) {
        clock_gettime(CLOCK_MONOTONIC, &waiting_since);
        waiting_since_set = true;
    }
}

// Takes what can be read without waiting. A terminal gives whole bursts; other input
// is read a byte at a time and only until a key is ready, so what follows stays in
// the pipe for whoever reads it next (the S shell).
// readable: a poll has just said so, and need not be asked again.
void read_available(bool readable = false) {
    if (headless) {
        if (!fed_input.empty()) {
            std::string in = std::exchange(fed_input, {});
            decode(in.data(), in.size(), false);
        }
        return;
    }
    while (!input_eof) {
        if (!in_tty && !keys.empty()) return;
        if (!std::exchange(readable, false)) {
            struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
            int r = poll(&pfd, 1, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) return;
        }
        char buf[256];
        ssize_t got = read(STDIN_FILENO, buf, in_tty ? sizeof buf : 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        if (got <= 0) {
            input_eof = true;
            return;
        }
        decode(buf, static_cast<size_t>(got), false);
        // A terminal's read gives what has come; asking again at once finds nothing.
        if (in_tty && static_cast<size_t>(got) < sizeof buf) return;
    }
}

// A sequence still incomplete after the delay (or at the end of input) is settled.
void settle_if_due() {
    if (!keys_waiting(decoder)) return;
    if (headless || input_eof || ms_since(waiting_since) >= esc_delay_ms) decode("", 0, true);
}

void take_breaks() {
    for (auto it = keys.begin(); it != keys.end();) {
        if (*it == 3) {
            it = keys.erase(it);
            if (break_vector v = dos_getbreakvec()) v();
        } else {
            ++it;
        }
    }
}

std::string program_name() {
    char name[64] = {};
    int fd = open("/proc/self/comm", O_RDONLY);
    if (fd >= 0) {
        ssize_t n = read(fd, name, sizeof name - 1);
        close(fd);
        if (n > 0) {
            std::string s(name, static_cast<size_t>(n));
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
                s.pop_back();
            if (!s.empty()) return s;
        }
    }
    return program_invocation_short_name;
}

[[noreturn]] void input_ended() {
    int status = input_end_status ? input_end_status() : 1;
    restore_console();
    std::string msg = program_name() + ": input ended\n";
    write_all(STDERR_FILENO, msg.data(), msg.size());
    std::exit(status);
}

void check_terminal_size(int min_rows) {
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return;
    if (ws.ws_col >= 80 && ws.ws_row >= min_rows) return;
    char notice[128];
    int n = std::snprintf(
        notice, sizeof notice, "The terminal is %u x %u, smaller than 80 x %d; going on.\r\n",
        static_cast<unsigned>(ws.ws_col), static_cast<unsigned>(ws.ws_row), min_rows);
    if (n > 0) term_write_raw(notice, static_cast<size_t>(n));
    // Said again after the end: the screen clears of the start-up would take it away.
    platform_notice(notice);
}

// The terminal's character set, from the locale's codeset. Only the codeset is
// wanted; the program's own character handling stays in the C locale, as on DOS.
void choose_charset() {
    std::string codeset;
    if (setlocale(LC_CTYPE, "") != nullptr) codeset = nl_langinfo(CODESET);
    setlocale(LC_CTYPE, "C");
    charset_select(codeset.c_str());
    utf8 = charset_utf8();
}

void reset_input() {
    decoder = key_decoder{};
    decoder.utf8 = utf8;
    decoder.high_keys = utf8 ? nullptr : charset_keys();
    keys.clear();
    pending_scan = -1;
    input_eof = false;
    waiting_since_set = false;
    fed_input.clear();
}

ssize_t cookie_write(void*, const char* buf, size_t n) {
    con_write(buf, n);
    return static_cast<ssize_t>(n);
}

} // namespace

// ---- start and end ----------------------------------------------------------------------
void platform_init(int min_rows) {
    headless = false;
    choose_charset();
    size_t budget;
    if (core_parse_budget(std::getenv("DISKLORE_CORE"), &budget)) core_set_budget(budget);

    in_tty = isatty(STDIN_FILENO);
    out_tty = isatty(STDOUT_FILENO);
    reset_input();
    decoder.line_input = !in_tty;

    // Called again while the terminal is raw, the mode found then is not the original.
    if (in_tty && (raw_on || tcgetattr(STDIN_FILENO, &original_mode) == 0)) {
        raw_mode = original_mode;
        cfmakeraw(&raw_mode);
        raw_mode.c_cc[VMIN] = 1;
        raw_mode.c_cc[VTIME] = 0;
        want_raw = true;
    }
    want_screen = out_tty && screen_allowed;
    want_meta = want_raw && out_tty;
    int cols = 0, rows = 0;
    size_stale = 1;
    term_size(&cols, &rows);
    prepare_enter_screen(rows);
    dosscr_reset();
    static bool exit_hook = false;
    if (!exit_hook) {
        std::atexit(restore_at_exit);
        exit_hook = true;
    }
    install_signals();
    term_owned = 1;
    take_terminal();
    if (out_tty) check_terminal_size(min_rows);
}

void dos_exit(int status) {
    if (headless) throw std::runtime_error("exit " + std::to_string(status));
    restore_console();
    std::exit(status);
}

void platform_set_input_end_handler(int (*status_fn)()) {
    input_end_status = status_fn;
}

void platform_suspend_terminal() {
    if (headless) return;
    con_flush();
    term_owned = 0;
    release_terminal();
}

void platform_resume_terminal() {
    if (headless) return;
    size_stale = 1;
    term_owned = 1;
    take_terminal();
    // The terminal comes back cleared, as the DOS console's screen is after the shell.
    dosscr_reset();
    video_invalidate();
}

bool platform_stdout_is_tty() {
    return !headless && out_tty;
}

// ---- the byte sink ------------------------------------------------------------------------
void term_write_raw(const char* bytes, size_t n) {
    if (headless) {
        capture.append(bytes, n);
        return;
    }
    // Standard output is unbuffered on DOS: what a long job writes must show while it
    // runs, not only when the program next waits for a key.
    long now = clock_ms();
    if (out_buffer.empty()) out_since = now;
    out_buffer.append(bytes, n);
    if (out_buffer.size() > output_limit || now - out_since >= output_delay_ms) term_flush();
}

void term_flush() {
    if (headless || out_buffer.empty()) return;
    write_all(STDOUT_FILENO, out_buffer.data(), out_buffer.size());
    out_buffer.clear();
}

bool term_is_tty() {
    return platform_stdout_is_tty();
}
bool term_utf8() {
    return utf8;
}

// ---- console output -----------------------------------------------------------------------
void con_write(const char* text, size_t n) {
    console_out.clear();
    dosscr_write(console_out, text, n);
    send_console(console_out);
}

void dos_conout(uint8_t c) {
    console_out.clear();
    dosscr_char(console_out, c);
    send_console(console_out);
}

void dos_conout_text(const char* text, size_t n) {
    console_out.clear();
    dosscr_chars(console_out, text, n);
    send_console(console_out);
}

void dos_conctl(uint8_t c) {
    console_out.clear();
    dosscr_control(console_out, c);
    send_console(console_out);
}

void dos_putstr(const char* text) {
    const char* end = std::strchr(text, '$');
    con_write(text, end ? static_cast<size_t>(end - text) : std::strlen(text));
}

FILE* dos_stdout() {
    static FILE* stream = [] {
        cookie_io_functions_t io = {nullptr, cookie_write, nullptr, nullptr};
        FILE* f = fopencookie(nullptr, "w", io);
        if (f) setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }();
    return stream;
}

void con_flush() {
    std::string out;
    dosscr_release(out);
    send_console(out);
    term_flush();
}

// ---- keyboard -----------------------------------------------------------------------------
uint8_t dos_conin() {
    if (pending_scan >= 0) return static_cast<uint8_t>(std::exchange(pending_scan, -1));
    // A terminal is asked by the wait below, which returns at once when keys have come:
    // asking it first as well would cost every key a call.
    bool ask_first = headless || !in_tty;
    for (;;) {
        repaint_after_stop();
        if (keys.empty() && ask_first) read_available();
        if (keys.empty()) settle_if_due();
        if (!keys.empty()) {
            pc_key k = keys.front();
            keys.pop_front();
            if (k < 0x100) return static_cast<uint8_t>(k);
            pending_scan = k >> 8;
            return 0;
        }
        if (headless) throw std::runtime_error("input ended");
        if (input_eof) input_ended();

        // About to wait for the user: the screen must show everything first, and no
        // directory stays open meanwhile.
        drives_close_kept_dirs();
        if (video_selected() != 0) {
            video_refresh();
        } else {
            std::string out;
            dosscr_repaint_if_due(out);
            send_console(out);
        }
        con_flush();
        int timeout = -1;
        if (keys_waiting(decoder)) {
            long left = esc_delay_ms - ms_since(waiting_since);
            timeout = left < 1 ? 1 : static_cast<int>(left);
        }
        struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        // A hang-up or error is readable too: the read finds the end of input.
        if (poll(&pfd, 1, timeout) == 1 && keys.empty()) {
            repaint_after_stop();
            read_available(true);
        }
    }
}

int dos_kbhit() {
    repaint_after_stop();
    if (pending_scan >= 0) return 1;
    read_available();
    settle_if_due();
    take_breaks();
    return keys.empty() ? 0 : 1;
}

void dos_checkbreak() {
    dos_kbhit();
}

void dos_flushkbd() {
    pending_scan = -1;
    if (headless || !in_tty) return; // scripted input: every byte is a key meant to be read
    tcflush(STDIN_FILENO, TCIFLUSH);
    keys.clear();
    decoder.pending.clear();
    decoder.after_cr = false;
    waiting_since_set = false;
}

// ---- testing seams ------------------------------------------------------------------------
void platform_init_headless() {
    headless = true;
    in_tty = out_tty = false;
    charset_select(nullptr);
    utf8 = false;
    out_buffer.clear();
    capture.clear();
    forced_cols = forced_rows = 0;
    window_cols = window_rows = 0;
    size_stale = 1;
    rows_held = 0;
    install(SIGWINCH, on_winch, SA_RESTART);
    dosscr_reset();
    reset_input();
    platform_reset_vectors();
    core_reset_budget();
}

void platform_feed_input(const std::string& bytes) {
    fed_input += bytes;
}

std::string platform_take_output() {
    return std::exchange(capture, {});
}

void platform_set_codeset(const char* codeset) {
    charset_select(codeset);
    utf8 = charset_utf8();
    decoder.utf8 = utf8;
    decoder.high_keys = utf8 ? nullptr : charset_keys();
}

void platform_set_utf8(bool on) {
    platform_set_codeset(on ? "UTF-8" : nullptr);
}

void platform_keep_main_screen() {
    screen_allowed = false;
}

void platform_set_terminal_size(int cols, int rows) {
    forced_cols = cols;
    forced_rows = rows;
}

void platform_set_window_size(int cols, int rows) {
    window_cols = cols;
    window_rows = rows;
}

int platform_size_queries() {
    return size_queries;
}

// Asked once and kept: the output asks for the rows at every line feed and move, and
// SIGWINCH says when the answer changes.
void term_size(int* cols, int* rows) {
    *cols = forced_cols;
    *rows = forced_rows;
    if (forced_cols > 0 || forced_rows > 0) return;
    if (headless ? window_cols <= 0 : !out_tty) return;
    if (size_stale) {
        size_stale = 0; // before asking: a change during the ioctl is asked again
        ++size_queries;
        struct winsize ws;
        if (headless) {
            known_cols = window_cols;
            known_rows = window_rows;
        } else if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
            known_cols = ws.ws_col;
            known_rows = ws.ws_row;
        } else {
            known_cols = known_rows = 0;
        }
    }
    *cols = known_cols;
    *rows = known_rows;
}

void term_size_recheck() {
    size_stale = 1;
}

int term_rows_held() {
    return rows_held;
}

void term_set_rows_held(int rows) {
    rows_held = rows;
}
