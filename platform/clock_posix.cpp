// int 21h 2Ah and 2Ch: the host's local time; and a coarse monotonic clock for pacing.
#include "platform/dos.h"

#include <time.h>

namespace {

int64_t held_ms = -1; // tests: the value dos_coarse_ms gives while not negative

struct local_now {
    struct tm tm;
    long nsec;
};

local_now now() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    local_now n{};
    localtime_r(&ts.tv_sec, &n.tm);
    n.nsec = ts.tv_nsec;
    return n;
}

} // namespace

void dos_getdate(uint16_t* year, uint8_t* month, uint8_t* day) {
    local_now n = now();
    *year = static_cast<uint16_t>(n.tm.tm_year + 1900);
    *month = static_cast<uint8_t>(n.tm.tm_mon + 1);
    *day = static_cast<uint8_t>(n.tm.tm_mday);
}

void dos_gettime(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
    local_now n = now();
    *hour = static_cast<uint8_t>(n.tm.tm_hour);
    *minute = static_cast<uint8_t>(n.tm.tm_min);
    // A leap second (60) would be a time DOS never reports.
    *second = static_cast<uint8_t>(n.tm.tm_sec > 59 ? 59 : n.tm.tm_sec);
    *hundredths = static_cast<uint8_t>(n.nsec / 10000000);
}

uint64_t dos_coarse_ms() {
    if (held_ms >= 0) return static_cast<uint64_t>(held_ms);
    struct timespec ts;
#ifdef CLOCK_MONOTONIC_COARSE
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
    clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void platform_set_coarse_ms(int64_t ms) {
    held_ms = ms;
}
