// Inside the platform only: the terminal byte sink shared by the DOS console calls
// and the direct-video renderer, and the CP437 glyph tables.
#pragma once
#include <cstddef>
#include <cstdint>

// Bytes exactly as given, to the terminal's output buffer (or the headless capture).
void term_write_raw(const char* bytes, size_t n);
void term_flush();
bool term_is_tty(); // standard output is a terminal
bool term_utf8();   // the locale's character set is UTF-8
// The terminal's columns and rows now; 0 for each when they cannot be known.
// Asked once and kept until SIGWINCH or term_size_recheck.
void term_size(int* cols, int* rows);
// Ask the window's size again at the next term_size (a full clear or repaint).
void term_size_recheck();
// How many rows from the top have had every cell written or erased since the window
// took its size (entering the screen erases them all; a resize forgets them). Some
// terminals clear only the cells they have held, so a clear alone paints these rows
// in the colours in force and the rest must be erased row by row.
int term_rows_held();
void term_set_rows_held(int rows);

// UTF-8 text of the CP437 glyph of byte c (for 00h the blank).
const char* cp437_utf8(uint8_t c);
// The CP437 byte that shows Unicode code point cp, or -1 when CP437 has none.
int cp437_from_unicode(uint32_t cp);

// The terminal's character set, chosen once at start from the locale's codeset name
// (nl_langinfo(CODESET)): "UTF-8", or any codeset iconv knows; null, empty or unknown
// counts as ASCII (the C locale).
void charset_select(const char* codeset);
bool charset_utf8();
// The bytes that show CP437 byte c as its glyph: its UTF-8 text, the locale's character
// for it, or a plain ASCII stand-in (box drawing + - |, shades #, an accented letter's
// base letter, else '?'). 00h is a blank; never a control byte (nor 80h-9Fh).
const char* charset_glyph(uint8_t c);
// Typed bytes 80h-FFh in a locale that is not UTF-8, indexed by byte - 80h: the CP437
// byte of the character, or one of these.
constexpr int16_t CHARSET_KEY_DROP = -1; // a character CP437 lacks, or part of one
constexpr int16_t CHARSET_KEY_RAW = -2;  // no character of the codeset: the byte as it is
const int16_t* charset_keys();

// Vectors and console device information back to their state at start (headless).
void platform_reset_vectors();
