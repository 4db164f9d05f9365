// int 21h 25h/35h for the Ctrl-Break (23h) and critical-error (24h) vectors, and
// 4400h/4401h, the device information of the console handles.
#include "platform/dos.h"

namespace {

// Read by the SIGINT handler, hence volatile.
break_vector volatile break_handler = nullptr;
crit_vector crit_handler = nullptr;

// CON as DOS describes it: device (bit 7), console input and output (bits 0, 1),
// int 29h output (bit 4), not at end of file (bit 6), with bit 15 set as DOS reports it. Bit 5
// (raw) is whatever the program last set.
constexpr uint16_t console_info_cooked = 0x80D3;
uint16_t console_info = console_info_cooked;

bool is_console_handle(int handle) {
    return handle == 0 || handle == 1;
}

} // namespace

break_vector dos_getbreakvec() {
    return break_handler;
}
void dos_setbreakvec(break_vector handler) {
    break_handler = handler;
}
crit_vector dos_getcritvec() {
    return crit_handler;
}
void dos_setcritvec(crit_vector handler) {
    crit_handler = handler;
}

int dos_raise_critical() {
    if (!crit_handler) return 0;
    crit_handler();
    return 1;
}

int dos_ioctl_getinfo(int handle, uint16_t* info) {
    if (!is_console_handle(handle)) return 1;
    *info = console_info;
    return 0;
}

int dos_ioctl_setinfo(int handle, uint16_t info) {
    if (!is_console_handle(handle)) return 1;
    // Only the raw bit can be changed on a character device.
    console_info = static_cast<uint16_t>((console_info & ~0x20u) | (info & 0x20u));
    return 0;
}

// Back to the state the program starts in (for the headless console of the tests).
void platform_reset_vectors() {
    break_handler = nullptr;
    crit_handler = nullptr;
    console_info = console_info_cooked;
}
