// Failing disks and blocking files for the tests of what survives them: a write limit
// anyone can set, a real full disk where the tests run as root, and a watchdog for
// calls that would otherwise block for good.
#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace safety {

namespace fs = std::filesystem;

// Every write past `bytes` fails (EFBIG) while this lives: a full disk anyone can have.
struct file_size_limit {
    rlimit saved{};
    void (*old_handler)(int);
    explicit file_size_limit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~file_size_limit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
    }
};

// A 64 KB tmpfs at dir/mnt, for a real full disk (root only; callers skip otherwise).
struct small_disk {
    fs::path mnt;
    bool mounted = false;
    explicit small_disk(const fs::path& dir) : mnt(dir / "mnt") {
        fs::create_directories(mnt);
        std::string cmd = "mount -t tmpfs -o size=64k tmpfs '" + mnt.string() + "' 2>/dev/null";
        mounted = geteuid() == 0 && std::system(cmd.c_str()) == 0;
    }
    ~small_disk() {
        if (!mounted) return;
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        std::system(("umount '" + mnt.string() + "'").c_str());
    }
    // Fills the disk until fewer than `left` bytes are free.
    void fill(size_t left) const {
        std::ofstream out(mnt / "FILLER", std::ios::binary);
        std::string block(512, 'f');
        for (;;) {
            fs::space_info s = fs::space(mnt);
            if (s.available < left + block.size()) break;
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            out.flush();
            if (!out) break;
        }
    }
};

// Whatever could block here would block for good: an alarm interrupts a blocked open or
// read (no restart), so the call fails, and the test fails on the alarm having fired
// instead of hanging. After the first alarm it fires again every 200 ms, so that each
// further call that blocks is interrupted too.
inline volatile sig_atomic_t alarm_fired = 0;
struct watchdog {
    struct sigaction old = {};
    watchdog() {
        struct sigaction sa = {};
        sa.sa_handler = [](int) { alarm_fired = 1; };
        sigaction(SIGALRM, &sa, &old);
        alarm_fired = 0;
        itimerval t = {{0, 200000}, {5, 0}};
        setitimer(ITIMER_REAL, &t, nullptr);
    }
    ~watchdog() {
        itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old, nullptr);
        EXPECT_FALSE(alarm_fired) << "blocked until the alarm";
    }
};

} // namespace safety
