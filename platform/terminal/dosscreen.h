// Inside the platform only: the screen of the DOS console (screen I/O mode 0) as the
// program has drawn it through DOS functions 06h and 09h and standard output. The
// console's bytes pass through here on their way to the terminal; the shadow follows
// them as ANSI.SYS would, so the screen can be painted again after a stop or when a
// direct-video mode hands the screen over.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/terminal/video.h"

struct dos_screen {
    // Character and attribute per cell, laid out as in the adapters' buffers.
    uint8_t cells[VIDEO_COLUMNS * VIDEO_MAX_ROWS * 2];
    int row = 0;
    int col = 0;         // VIDEO_COLUMNS: the last column was written, the next character wraps
    uint8_t attr = 0x07; // the attribute in force; ESC[0m and the display-mode reset give 07h
};

const dos_screen& dosscr();
// Rows of the console: the terminal's, or the screen's rows when its size is unknown.
int dosscr_rows();
void dosscr_set_fallback_rows(int rows);

// A cleared screen in 07h, the cursor at home: what the terminal shows once taken.
void dosscr_reset();
// The screen of an adapter when mode 0 takes it over; the attribute in force stays.
// The terminal is painted from it before the console's next byte.
void dosscr_load(const uint8_t* cells, int row, int col);

// The console's bytes, translated for the terminal and appended to out:
// the program's own bytes to standard output (escape sequences, CR, LF, BEL, BS, text);
void dosscr_write(std::string& out, const char* text, size_t n);
// one character as data (DOS 06h): always its glyph;
void dosscr_char(std::string& out, uint8_t c);
// n characters as data, as n calls of dosscr_char;
void dosscr_chars(std::string& out, const char* text, size_t n);
// a control written on purpose (BEL, BS, CR, LF); other bytes as dosscr_char;
void dosscr_control(std::string& out, uint8_t c);
// the start of an escape sequence held back, as it is.
void dosscr_release(std::string& out);

// Paint the terminal from the shadow before the next byte (after a stop or a shell,
// or when mode 0 takes over); cancelled when a direct-video mode takes the screen.
void dosscr_want_repaint();
void dosscr_cancel_repaint();
void dosscr_repaint_if_due(std::string& out);
