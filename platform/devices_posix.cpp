// The DOS devices in any directory: NUL, CON (the terminal, data written to it shown as
// glyphs), PRN and LPT1 (DISKLORE_PRN: a file that collects the reports, or a command
// reading them on its standard input, by default lp), and DOS text streams.
#include "platform/media.h"

#include "platform/dos.h"
#include "platform/term.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

struct pipe_stream {
    int fd;
    pid_t pid;
};

ssize_t pipe_write(void* c, const char* buf, size_t n) {
    auto* p = static_cast<pipe_stream*>(c);
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(p->fd, buf + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return done ? ssize_t(done) : -1;
        done += size_t(w);
    }
    return ssize_t(done);
}

int pipe_close(void* c) {
    auto* p = static_cast<pipe_stream*>(c);
    close(p->fd);
    int status = 0;
    while (waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
    }
    delete p;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EOF;
}

// DOS text mode for writing (a 't' in the mode): each LF reaches the file as CR LF.
// The inner stream is unbuffered, so a failed write (a full disk) sets the error
// indicator of the stream the program holds.
ssize_t text_write(void* c, const char* buf, size_t n) {
    auto* inner = static_cast<FILE*>(c);
    char out[8192];
    size_t used = 0;
    for (size_t i = 0; i < n; ++i) {
        if (used + 2 > sizeof out) {
            if (std::fwrite(out, 1, used, inner) != used) return -1;
            used = 0;
        }
        if (buf[i] == '\n') out[used++] = '\r';
        out[used++] = buf[i];
    }
    if (used && std::fwrite(out, 1, used, inner) != used) return -1;
    return ssize_t(n);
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
// that starts with shell syntax is taken on trust.
bool command_exists(const std::string& cmd) {
    size_t a = cmd.find_first_not_of(" \t");
    if (a == std::string::npos) return false;
    size_t b = cmd.find_first_of(" \t", a);
    std::string word = cmd.substr(a, b == std::string::npos ? std::string::npos : b - a);
    if (word.find_first_of("'\"$`\\;&|<>(){}*?[=~") != std::string::npos) return true;
    if (word.find('/') != std::string::npos) return access(word.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t s = 0;
    while (s <= dirs.size()) {
        size_t e = dirs.find(':', s);
        std::string d = dirs.substr(s, e == std::string::npos ? std::string::npos : e - s);
        if (d.empty()) d.assign(1, '.');
        d += '/';
        d += word;
        if (access(d.c_str(), X_OK) == 0) return true;
        if (e == std::string::npos) break;
        s = e + 1;
    }
    return false;
}

// The printer as a command reading the report on its standard input. Its own output
// would land on the full-screen display, so it goes to /dev/null.
FILE* open_printer_command(const std::string& cmd) {
    if (!command_exists(cmd)) {
        errno = ENOENT;
        return nullptr;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    struct sigaction old;
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN); // a printer that quits early must not end us
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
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
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::string c = cmd;
    char sh[] = "/bin/sh", dash_c[] = "-c";
    char* argv[] = {sh, dash_c, c.data(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, "/bin/sh", &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        errno = rc;
        return nullptr;
    }
    auto* p = new pipe_stream{fds[1], pid};
    cookie_io_functions_t io = {nullptr, pipe_write, nullptr, pipe_close};
    FILE* f = fopencookie(p, "w", io);
    if (!f) {
        int e = errno;
        pipe_close(p);
        errno = e;
    }
    return f;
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
    if (target[0] == '|') return open_printer_command(target.substr(1));
    // A printer file collects one report after another, as paper does.
    return std::fopen(expand_tilde(target).c_str(), "a");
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
