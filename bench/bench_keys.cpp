// Key-to-echo latency on a pseudo-terminal: the parent types a byte on the master
// side, a child running the platform console reads it with dos_conin and echoes it
// with dos_conout; the time until the echo is back includes the kernel's pty round
// trip both ways.
#include "platform/dos.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void echo_child(const std::string& slave) {
    setsid();
    int s = open(slave.c_str(), O_RDWR);
    if (s < 0) _exit(2);
    dup2(s, 0);
    dup2(s, 1);
    if (s > 1) close(s);
    platform_init(25);
    for (;;) {
        dos_conout(dos_conin());
        con_flush();
    }
}

bool read_until(int fd, const std::string& text, std::string& seen) {
    while (seen.find(text) == std::string::npos) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return false;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

void BM_KeyToEcho(benchmark::State& state) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    struct winsize ws = {25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &ws);
    std::string slave = ptsname(master);
    pid_t pid = fork();
    if (pid == 0) echo_child(slave);

    std::string seen;
    if (!read_until(master, "\x1b[?1049h", seen)) { // raw mode is on once this is out
        state.SkipWithError("child did not start");
    } else {
        const char keys[] = "abcdefghijklmnopqrstuvwxyz";
        size_t i = 0;
        for (auto _ : state) {
            char k = keys[i++ % 26];
            std::string echo;
            auto t0 = std::chrono::steady_clock::now();
            if (write(master, &k, 1) != 1 || !read_until(master, std::string(1, k), echo)) {
                state.SkipWithError("no echo");
                break;
            }
            auto t1 = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(master);
}

} // namespace

BENCHMARK(BM_KeyToEcho)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
