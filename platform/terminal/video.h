// PC text-mode video hardware on a terminal: the monochrome (B000h) and colour
// (B800h) buffers, the CRT controller and CGA ports, and the renderer that mirrors
// the active buffer to the terminal by repainting only changed cells.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int VIDEO_COLUMNS = 80;
constexpr int VIDEO_MAX_ROWS = 60;
constexpr uint16_t SEG_MONO = 0xB000;
constexpr uint16_t SEG_COLOR = 0xB800;

// The buffer of a segment (80 cells of character and attribute per row, for
// VIDEO_MAX_ROWS rows), or nullptr for any other segment.
uint8_t* video_memory(uint16_t segment);
// n cells of character ch in attribute attr from p on, as in video memory (a clear is
// thousands of them: the first is stored, then the cells made so far copied on).
void video_fill_cells(uint8_t* p, uint8_t ch, uint8_t attr, size_t n);
// Port I/O: 3B4h/3B5h and 3D4h/3D5h (CRTC index/data, registers 14 and 15 place the
// cursor), 3D8h mode control, 3D9h colour select, 3DAh status (bits 0 and 3 toggle).
void outportb(uint16_t port, uint8_t value);
uint8_t inportb(uint16_t port);
// Which buffer the terminal shows: SEG_MONO, SEG_COLOR, or 0 when the program writes
// through the DOS console (mode 0) and the renderer stays out of the way. A change
// keeps the screen: the buffer (or the DOS console's screen) taking over gets the
// cells and the cursor of the one that showed them, and is shown the new way.
void video_select(uint16_t segment);
uint16_t video_selected();
void video_set_rows(int rows);
// The rows the terminal shows at once, 0 when that cannot be known (not a terminal).
// A screen taller than that is shown as a window of the terminal's height over it,
// always holding the row of the hardware cursor.
int video_terminal_rows();
// Repaint the changed cells and place the cursor now (the platform calls this before
// waiting for a key; the console layer after it places the hardware cursor).
void video_refresh();
// Called after writes into video memory: repaints when writing has gone on for
// longer than a frame (about 30 ms) since the last repaint.
void video_touch();
// Forget what the terminal shows, so the next refresh repaints every cell.
void video_invalidate();
// The bytes a refresh would send, appended to out (for tests and measurements); the
// renderer's idea of the terminal is updated as if they had been sent.
void video_render_into(std::string& out);
// Paints the DOS console's screen (mode 0) from its shadow, with the console's
// cursor and attribute in force; the platform calls it when the screen must be
// shown again (after a stop, or when mode 0 takes over from direct video).
void video_paint_dos_screen(std::string& out);
