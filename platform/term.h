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
void term_size(int* cols, int* rows);

// UTF-8 text of the CP437 glyph of byte c (for 00h the blank).
const char* cp437_utf8(uint8_t c);
// The CP437 byte that shows Unicode code point cp, or -1 when CP437 has none.
int cp437_from_unicode(uint32_t cp);

// Vectors and console device information back to their state at start (headless).
void platform_reset_vectors();
