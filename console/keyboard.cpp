// Key input: keys with extended codes and the PF-key translation, one-key answers and
// the small waits the whole program shares.
#include <array>

#include "config/config.h"
#include "console/console.h"
#include "platform/dos.h"

namespace {

constexpr int KEY_ENTER = 0x0D;
constexpr int KEY_CTRL_C = 3;

// F2..F9 as read (3C00h..4300h) to the codes of the keys in the same place on the
// IBM PC's two-column layout: left column PF1-PF5, right column PF6-PF10.
constexpr std::array<uint16_t, 8> pf_layout = {0x4000, 0x3C00, 0x4100, 0x3D00,
                                               0x4200, 0x3E00, 0x4300, 0x3F00};

int upcase(int c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// One whole key; an extended key's scan code is taken too, so it cannot come back as a
// typed character at the next prompt.
void discard_key() {
    if (dos_conin() == 0) dos_conin();
}

} // namespace

uint16_t getkey() {
    uint8_t c = dos_conin();
    if (c != 0) return c;
    uint16_t code = static_cast<uint16_t>(dos_conin() << 8);
    if (config_info.ibm_pf_layout && code > 0x3B00 && code < 0x4400)
        code = pf_layout[(code >> 8) - 0x3C];
    return code;
}

int getkeyecho(int default_char) {
    bool has_default = default_char != 0xFF;
    if (has_default) {
        putchr(default_char, 1);
        putspaces(-1, 1);
    }
    setcursor(1);
    int c = upcase(dos_conin());
    int result = c;
    if (c == KEY_ENTER) {
        if (has_default) result = default_char;
    } else if (c >= 0x20) {
        putchr(c, 1);
    } else {
        putchr('^', 1);
        putchr(c + 0x40, 1);
    }
    newline(1);
    return result;
}

int yesno(int default_answer) {
    int default_char = default_answer == 1 ? 'Y' : default_answer == 0 ? 'N' : ' ';
    for (;;) {
        int answer = getkeyecho(default_char);
        if (answer == 'Y') return 1;
        if (answer == 'N') return 0;
        puttext("\nY or N answer required: ", 1);
    }
}

void more_pause() {
    puttext("--More--", 1);
    setcursor(1);
    uint8_t c = dos_conin();
    if (c == 0)
        dos_conin();
    else if (c == KEY_CTRL_C)
        breakhit = 1;
    clearscreen(1);
}

void wait_main_menu() {
    puttext("Hit any key for main menu...", 1);
    setcursor(1);
    discard_key();
}

void invalid_key() {
    dos_flushkbd();
    showmsg("What?", 0);
}
