// Screen output and key input: the three screen I/O modes (0 DOS console with ANSI
// sequences, 1 monochrome and 2 colour direct video), highlight markup, colours,
// messages, one-key answers and the small waits the whole program shares.
#pragma once
#include <cstdint>
#include <cstdio>

// ---- console state shared by both programs ----------------------------------
extern uint16_t menushown;         // menu (or expert prompt) intact on the screen
extern uint16_t outputshown;       // rows below the prompt may hold output
extern volatile uint16_t breakhit; // Ctrl-Break seen
extern char* msgbuf;               // 512-byte scratch buffer for messages
constexpr int MSGBUF_SIZE = 512;
extern FILE* outstream;   // where output with the to-screen flag 0 goes
extern uint16_t critflag; // set by the critical-error handler

extern uint16_t cursoroff; // byte offset of the cursor in video memory (modes 1, 2)
extern uint8_t curattr, normattr, hiattr, statattr;
extern uint16_t blankcell;
extern uint8_t video_off_value; // 01h
extern uint8_t video_on_value;  // 2Dh by default
// STUBGEN writes mode-0 characters through outstream instead of DOS function 06h.
extern bool console_chars_to_stream;

extern const char* const abort_key_text; // "ESC to abort"
extern const char* const alt_key_name;   // "Alt"

// ---- output ------------------------------------------------------------------------
// flag: non-zero writes to the screen in the configured mode, 0 to outstream.
void clearscreen(int flag);
void cleareol(int flag);
void setcursor(int flag);
void setcgaregs(uint8_t mode_value, uint8_t colour_value);
void scrollcheck(int n);
void putspaces(int n, int flag);
void putchr(int c, int flag);
void putchrhi(int c);
void puttext(const char* text, int flag);
void puttexthi(const char* text);
void putfield(int width, const char* text, int flag);
void putfieldhi(int width, const char* text);
void newline(int flag);
void linestart();
void moveto(int column, int row, int flag);
void clearrows(int first, int last);
void beep();
void putline(const char* text, int flag);
int putlong(int32_t value, int width, int flag);
int putint(int32_t value, int width, int flag);
void selattr(int item);
void setcolours(int flag);
uint8_t attrof(int item);
void showmsg(const char* text, int flags);
void setraw(int operation);
void trapcrit();
void untrapcrit();
int bottom_row(); // screen_lines - 1
// The rows a screen listing fills before its "--More--": screen_lines, or the rows of a
// terminal that shows fewer, so that no line of a page scrolls away unseen.
int listing_rows();
// The last row of the screen the terminal shows (listing_rows() - 1): where a message
// of the bottom row goes (showmsg with flag 1), so that it is seen wherever the cursor is.
int last_shown_row();

// ---- keys ----------------------------------------------------------------------------
uint16_t getkey();
int getkeyecho(int default_char); // 0xFF: no default
int yesno(int default_answer);    // 1 Y, 0 N, other: none
void more_pause();
void wait_main_menu();
void invalid_key();
