// The DOS devices in any directory: NUL, CON (the terminal, data written to it shown as
// glyphs), PRN and LPT1 (DISKLORE_PRN: a file that collects the reports, or a command
// reading them on its standard input, by default lp), and DOS text streams.
#include "platform/drives/media.h"

#include "platform/dos.h"
#include "platform/drives/fatfs.h"
#include "platform/terminal/term.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace dosfs {

namespace {

// What a program writes to CON is data (a report, a copied file): line ends, tabs,
// bells and backspaces act, every other control byte shows as its glyph, so an ESC in
// a file name or comment never reaches the terminal as the start of a sequence.
ssize_t con_stream_write(void*, const char* buf, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        auto c = uint8_t(buf[i]);
        if (c == '\t')
            term_write_raw("\t", 1);
        else
            dos_conctl(c);
    }
    return ssize_t(n);
}

ssize_t con_stream_read(void*, char* buf, size_t n) {
    size_t k = 0;
    while (k < n) {
        uint8_t c = dos_conin();
        if (c == 0x1A) break;
        if (c == '\r') c = '\n';
        buf[k++] = char(c);
        if (c == '\n') break;
    }
    return ssize_t(k);
}

int con_stream_close(void*) {
    return 0;
}

constexpr size_t TEXT_BLOCK = 16384;

// DOS text mode for writing (a 't' in the mode): each LF reaches the file as CR LF, the
// text between line ends copied a run at a time. The inner stream is unbuffered, so a
// failed write (a full disk) sets the error indicator of the stream the program holds.

ssize_t text_write(void* c, const char* buf, size_t n) {
    auto* inner = static_cast<FILE*>(c);
    char out[TEXT_BLOCK];
    size_t used = 0;
    // A cookie stream below reports its failure by its error indicator alone.
    auto flush = [&] {
        bool ok = used == 0 || (std::fwrite(out, 1, used, inner) == used && !std::ferror(inner));
        used = 0;
        return ok;
    };
    for (size_t i = 0; i < n;) {
        // Room for a run of at least one byte and the CR LF that may end it.
        if (sizeof out - used < 3 && !flush()) return -1;
        size_t room = sizeof out - used - 2;
        size_t k = std::min(n - i, room);
        const void* lf = std::memchr(buf + i, '\n', k);
        if (lf != nullptr) k = size_t(static_cast<const char*>(lf) - (buf + i));
        std::memcpy(out + used, buf + i, k);
        used += k;
        i += k;
        if (lf != nullptr) {
            out[used++] = '\r';
            out[used++] = '\n';
            ++i;
        }
    }
    return flush() ? ssize_t(n) : -1;
}

int text_close(void* c) {
    return std::fclose(static_cast<FILE*>(c)) == 0 ? 0 : EOF;
}

} // namespace

FILE* text_stream(FILE* inner) {
    if (!inner) return nullptr;
    std::setvbuf(inner, nullptr, _IONBF, 0);
    cookie_io_functions_t io = {nullptr, text_write, nullptr, text_close};
    FILE* f = fopencookie(inner, "w", io);
    if (!f) {
        int e = errno;
        std::fclose(inner);
        errno = e;
    }
    return f;
}

namespace {

// Whether the first word of a shell command names a program that exists; a command
// that starts with shell syntax is taken on trust. "" when it does, else the reason.
std::string command_missing(const std::string& cmd) {
    size_t a = cmd.find_first_not_of(" \t");
    if (a == std::string::npos) return "no command given";
    size_t b = cmd.find_first_of(" \t", a);
    std::string word = cmd.substr(a, b == std::string::npos ? std::string::npos : b - a);
    if (word.find_first_of("'\"$`\\;&|<>(){}*?[=~") != std::string::npos) return "";
    if (word.find('/') != std::string::npos) {
        if (access(word.c_str(), X_OK) == 0) return "";
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) return "command not found: " + word;
        return "cannot run " + word + ": " + system_fault(err);
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t s = 0;
    while (s <= dirs.size()) {
        size_t e = dirs.find(':', s);
        std::string d = dirs.substr(s, e == std::string::npos ? std::string::npos : e - s);
        if (d.empty()) d.assign(1, '.');
        d += '/';
        d += word;
        if (access(d.c_str(), X_OK) == 0) return "";
        if (e == std::string::npos) break;
        s = e + 1;
    }
    return "command not found: " + word;
}

// The printer as DOS drives it, with what a host printer adds: a command that may stop
// reading or end too early, and a device or FIFO that may not take output for a while.
struct printer_stream {
    int fd = -1;        // written to, without waiting
    int unread_fd = -1; // the command's end of the pipe, kept to see what it left unread
    int err_fd = -1;    // the command's error output, for the reason of its failure
    pid_t pid = 0;      // the command; 0 for a file or device
    bool ended = false; // the command has ended, with this status
    int status = 0;
    std::string held; // taken from the program, not yet by the printer
    size_t slack = 0; // held bytes allowed without waiting, after a break
    bool failed = false;
    bool abandoned = false;
};

std::vector<printer_stream*> open_printers;
std::string printer_what, printer_why; // the last failure of the printer

constexpr int WAIT_MS = 50; // the keyboard is looked at this often
// What the program may write after a break before it waits again: a line or a stdio
// buffer before it asks whether to go on, or a long write under way. Ample, yet bounded.
constexpr size_t SLACK_AFTER_BREAK = 1 << 20;

void printer_failed(printer_stream& p, std::string why) {
    p.failed = true;
    if (printer_why.empty()) printer_why = std::move(why);
}

// A break taken while the printer keeps the program waiting ends the wait; the
// program's own handler runs as well, so that it can ask whether to go on.
volatile sig_atomic_t break_taken = 0;
break_vector chained_break = nullptr;
void note_break() {
    break_taken = 1;
    if (chained_break) chained_break();
}

bool reap(printer_stream& p, int options) {
    if (p.ended || p.pid <= 0) return true;
    int status = 0;
    pid_t r;
    while ((r = waitpid(p.pid, &status, options)) < 0 && errno == EINTR) {
    }
    if (r == 0) return false;
    p.ended = true;
    p.status = r == p.pid ? status : 0;
    return true;
}

// Waits while the printer is slow, as DOS does for a printer that is off line, with
// the keyboard answering: until fd takes output (for_exit false) or the command has
// ended (for_exit true). false when a break was taken at the keyboard first.
bool printer_wait(printer_stream& p, bool for_exit) {
    break_taken = 0;
    chained_break = dos_getbreakvec();
    dos_setbreakvec(note_break);
    bool keyboard = isatty(STDIN_FILENO) != 0;
    bool ready = false;
    while (!ready && !break_taken) {
        struct pollfd fds[2] = {{for_exit ? -1 : p.fd, POLLOUT, 0}, {STDIN_FILENO, POLLIN, 0}};
        int r = poll(fds, keyboard ? 2 : 1, WAIT_MS);
        if (r > 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) keyboard = false;
        dos_checkbreak(); // a Ctrl-C typed meanwhile runs the break vector
        ready = r > 0 && fds[0].revents != 0;
        // A command that has ended takes nothing more.
        if (p.pid > 0 && reap(p, WNOHANG)) ready = true;
    }
    dos_setbreakvec(chained_break);
    return !break_taken;
}

// The last line the command wrote on its error output, as a reason.
std::string last_error_line(int fd) {
    char buf[512];
    off_t end = lseek(fd, 0, SEEK_END);
    off_t from = end > off_t(sizeof buf) ? end - off_t(sizeof buf) : 0;
    ssize_t n = pread(fd, buf, sizeof buf, from);
    std::string text = n > 0 ? std::string(buf, size_t(n)) : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    size_t nl = text.find_last_of('\n');
    if (nl != std::string::npos) text.erase(0, nl + 1);
    for (char& ch : text)
        if (uint8_t(ch) < 0x20) ch = ' ';
    return text;
}

// Why an ended command failed: "" when it ended with status 0.
std::string ending_fault(const printer_stream& p) {
    if (!WIFEXITED(p.status)) {
        int sig = WIFSIGNALED(p.status) ? WTERMSIG(p.status) : 0;
        return "ended by signal " + std::to_string(sig);
    }
    int code = WEXITSTATUS(p.status);
    if (code == 0) return "";
    std::string why = "exit status " + std::to_string(code);
    std::string said = p.err_fd >= 0 ? last_error_line(p.err_fd) : "";
    return said.empty() ? why : why + ": " + said;
}

enum send_result { SENT, HELD, SEND_FAILED };

// Gives the printer what is held, waiting while more than the slack is left over.
send_result printer_send(printer_stream& p) {
    size_t done = 0;
    send_result result = SENT;
    while (done < p.held.size()) {
        if (p.ended) {
            std::string why = ending_fault(p);
            printer_failed(p, why.empty() ? "quit before the end of the report" : why);
            result = SEND_FAILED;
            break;
        }
        ssize_t w = write(p.fd, p.held.data() + done, p.held.size() - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            if (p.held.size() - done <= p.slack) break;
            if (printer_wait(p, false)) continue;
            p.slack = p.held.size() - done + SLACK_AFTER_BREAK;
            result = HELD;
            break;
        }
        printer_failed(p, errno == EPIPE ? "nothing reads the output any more"
                                         : system_fault(w < 0 ? errno : EIO));
        result = SEND_FAILED;
        break;
    }
    p.held.erase(0, done);
    if (p.held.empty()) p.slack = 0;
    return result;
}

ssize_t printer_write(void* c, const char* buf, size_t n) {
    auto* p = static_cast<printer_stream*>(c);
    if (p->abandoned) return ssize_t(n); // off line: the rest goes nowhere
    if (p->failed) return -1;
    p->held.append(buf, n);
    return printer_send(*p) == SEND_FAILED ? -1 : ssize_t(n);
}

// Ends a command that is not to finish: asked first, then made to.
void stop_command(printer_stream& p) {
    if (p.pid <= 0 || p.ended) return;
    kill(-p.pid, SIGTERM);
    for (int i = 0; i < 1000 / WAIT_MS && !reap(p, WNOHANG); ++i)
        poll(nullptr, 0, WAIT_MS);
    if (!p.ended) {
        kill(-p.pid, SIGKILL);
        reap(p, 0);
    }
}

void check_status(printer_stream& p) {
    std::string why = ending_fault(p);
    int unread = 0;
    if (why.empty() && p.unread_fd >= 0 && ioctl(p.unread_fd, FIONREAD, &unread) == 0 && unread > 0)
        why = "quit before the end of the report";
    if (!why.empty()) printer_failed(p, why);
}

int printer_close(void* c) {
    auto* p = static_cast<printer_stream*>(c);
    open_printers.erase(std::remove(open_printers.begin(), open_printers.end(), p),
                        open_printers.end());
    if (!p->abandoned && !p->failed) {
        p->slack = 0;
        if (printer_send(*p) == HELD) printer_failed(*p, "stopped by Ctrl-C");
    }
    close(p->fd);
    if (p->pid > 0) {
        if (!p->abandoned && !p->failed && !printer_wait(*p, true))
            printer_failed(*p, "stopped by Ctrl-C");
        if (p->abandoned || p->failed)
            stop_command(*p);
        else
            check_status(*p);
    }
    for (int fd : {p->unread_fd, p->err_fd})
        if (fd >= 0) close(fd);
    bool ok = p->abandoned || !p->failed;
    delete p;
    return ok ? 0 : EOF;
}

FILE* printer_stream_open(printer_stream* p) {
    cookie_io_functions_t io = {nullptr, printer_write, nullptr, printer_close};
    FILE* f = fopencookie(p, "w", io);
    if (!f) {
        int e = errno;
        p->abandoned = true;
        printer_close(p);
        printer_why = system_fault(e);
        errno = e;
        return nullptr;
    }
    open_printers.push_back(p);
    return f;
}

// An unnamed file for the command's error output: read when it fails, never waited on.
int error_file() {
    int fd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    char name[] = "/tmp/disklore-prn-XXXXXX";
    fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) unlink(name);
    return fd;
}

// The printer as a command reading the report on its standard input, in a process group
// of its own so that it can be ended with whatever it started. Its output would land on
// the full-screen display, so it goes to /dev/null.
FILE* open_printer_command(const std::string& cmd) {
    printer_why = command_missing(cmd);
    if (!printer_why.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        printer_why = system_fault(errno);
        return nullptr;
    }
    auto* p = new printer_stream;
    p->unread_fd = fds[0];
    p->fd = fds[1];
    fcntl(p->fd, F_SETFL, fcntl(p->fd, F_GETFL) | O_NONBLOCK);
    p->err_fd = error_file();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (p->err_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, p->err_fd, 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &def);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETPGROUP);
    std::string c = cmd;
    char sh[] = "/bin/sh", dash_c[] = "-c";
    char* argv[] = {sh, dash_c, c.data(), nullptr};
    int rc = posix_spawn(&p->pid, "/bin/sh", &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        p->pid = 0;
        p->abandoned = true;
        printer_close(p);
        printer_why = "cannot start /bin/sh: " + system_fault(rc);
        errno = rc;
        return nullptr;
    }
    return printer_stream_open(p);
}

// A file collects one report after another, as paper does. A device or FIFO is opened
// without waiting: a FIFO that nothing reads yet is no printer.
FILE* open_printer_file(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        int e = errno;
        printer_why = e == ENXIO ? "nothing reads the FIFO" : system_fault(e);
        errno = e;
        return nullptr;
    }
    auto* p = new printer_stream;
    p->fd = fd;
    return printer_stream_open(p);
}

} // namespace

bool writing_mode(const char* mode) {
    return std::strpbrk(mode, "wa+") != nullptr;
}

FILE* open_device(const std::string& dev, const char* mode) {
    if (dev == "NUL") return std::fopen("/dev/null", mode);
    if (dev == "CON") {
        cookie_io_functions_t io = {con_stream_read, con_stream_write, nullptr, con_stream_close};
        return fopencookie(nullptr, mode, io);
    }
    // PRN, LPT1: write only.
    if (!writing_mode(mode)) {
        errno = EACCES;
        return nullptr;
    }
    const char* prn = std::getenv("DISKLORE_PRN");
    std::string target = prn && *prn ? prn : "|lp";
    printer_what = prn && *prn ? "DISKLORE_PRN=" + target : target + " (DISKLORE_PRN not set)";
    printer_why.clear();
    struct sigaction old;
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN); // a printer that goes away must not end us
    if (target[0] == '|') return open_printer_command(target.substr(1));
    return open_printer_file(expand_tilde(target));
}

// The DOS device a path names, or "" when it names none.
std::string device_name(const dos_path& p) {
    if (p.parts.empty()) return "";
    std::string last = upper(p.parts.back());
    size_t dot = last.find('.');
    if (dot != std::string::npos) last.resize(dot);
    if (!last.empty() && last.back() == ':') last.pop_back();
    if (last == "NUL" || last == "PRN" || last == "LPT1" || last == "CON") return last;
    return "";
}

} // namespace dosfs

const char* printer_fault(const char** what) {
    if (dosfs::printer_why.empty()) return nullptr;
    if (what) *what = dosfs::printer_what.c_str();
    return dosfs::printer_why.c_str();
}

void printer_abandon() {
    for (dosfs::printer_stream* p : dosfs::open_printers)
        p->abandoned = true;
}
