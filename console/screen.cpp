// Screen output in the three screen I/O modes: mode 0 through the DOS console with ANSI
// sequences, modes 1 and 2 straight into the monochrome or colour text buffer.
#include "console/console.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "platform/dos.h"
#include "platform/terminal/video.h"

// ---- console state -------------------------------------------------------------------
uint16_t menushown = 0;
uint16_t outputshown = 0;
volatile uint16_t breakhit = 0;
char* msgbuf = nullptr;
FILE* outstream = dos_stdout();
uint16_t critflag = 0;

uint16_t cursoroff = 0;
// PC text attributes: foreground in the low four bits, background above them, so 70h is black on
// grey. They hold until setcolours derives them from the configuration.
uint8_t curattr = 0x07, normattr = 0x07, hiattr = 0x0F, statattr = 0x70;
// Attribute in the high byte, character in the low one: a space in 07h.
uint16_t blankcell = 0x0720;
uint8_t video_off_value = 0x01;
uint8_t video_on_value = 0x2D;
bool console_chars_to_stream = false;

const char* const abort_key_text = "ESC to abort";
const char* const alt_key_name = "Alt";

namespace {

constexpr int ROW_BYTES = VIDEO_COLUMNS * 2;
constexpr uint16_t PORT_CRTC_MONO = 0x3B4;
constexpr uint16_t PORT_CRTC_COLOR = 0x3D4;
constexpr uint16_t PORT_CGA_MODE = 0x3D8;
constexpr uint16_t PORT_CGA_COLOUR = 0x3D9;
constexpr uint16_t PORT_CGA_STATUS = 0x3DA;
// The status register toggles its retrace bits; the bound only guards a stuck port.
constexpr int RETRACE_WAIT_LIMIT = 1 << 16;

crit_vector saved_critvec = nullptr;
uint8_t saved_console_mode = 0;
uint16_t console_mode_saved = 0;

// Any other value of screen_mode counts as mode 0, so an odd setting ends in console output and
// not in writes to video memory.
bool direct_video() {
    return config_info.screen_mode == 1 || config_info.screen_mode == 2;
}

bool snow_avoidance() {
    return config_info.screen_mode == 2 && config_info.snow_check;
}

int screen_rows() {
    int rows = config_info.screen_lines;
    if (rows < 1) return 1;
    return rows > VIDEO_MAX_ROWS ? VIDEO_MAX_ROWS : rows;
}

unsigned screen_cells() {
    return static_cast<unsigned>(screen_rows()) * VIDEO_COLUMNS;
}

// The configured segment counts only when video_memory knows it; otherwise the mode picks the
// usual one. A screen_segment of 0 from the defaults can therefore stand for "choose by mode".
uint16_t video_segment() {
    if (video_memory(config_info.screen_segment) != nullptr) return config_info.screen_segment;
    return config_info.screen_mode == 1 ? SEG_MONO : SEG_COLOR;
}

uint8_t* vram() {
    return video_memory(video_segment());
}

FILE* stream() {
    if (outstream == nullptr) outstream = dos_stdout();
    return outstream;
}

// A character as data in mode 0: DOS 06h, or the stream for STUBGEN.
void mode0_char(int c) {
    if (console_chars_to_stream)
        std::fputc(c, stream());
    else
        dos_conout(static_cast<uint8_t>(c));
}

// Characters as data in mode 0, in one write.
void mode0_run(const char* text, size_t n) {
    if (n == 0) return;
    if (console_chars_to_stream)
        std::fwrite(text, 1, n, stream());
    else
        dos_conout_text(text, n);
}

void mode0_spaces(int n) {
    static constexpr char blanks[] = "                                                  ";
    constexpr int chunk = sizeof blanks - 1;
    for (; n > 0; n -= chunk)
        mode0_run(blanks, static_cast<size_t>(n < chunk ? n : chunk));
}

// A field of width cells in mode 0: text, then blanks (highlighted text when hi).
void mode0_field(int width, const char* text, int len, bool hi) {
    // The callers stop len at width, so the test of width alone bounds both the copy and the
    // padding. Width 12 with "AB" gives two characters and ten blanks in a single write.
    char line[256];
    if (!hi && width <= static_cast<int>(sizeof line)) {
        std::memcpy(line, text, static_cast<size_t>(len));
        std::memset(line + len, ' ', static_cast<size_t>(width > len ? width - len : 0));
        mode0_run(line, static_cast<size_t>(width > len ? width : len));
        return;
    }
    if (hi) selattr(1);
    mode0_run(text, static_cast<size_t>(len));
    // The normal colours return before the padding, so only the text is highlighted, as putfieldhi
    // also does in direct video by padding with blankcell.
    if (hi) selattr(0);
    mode0_spaces(width - len);
}

// The layer's own newline or backspace in mode 0.
void mode0_control(int c) {
    if (console_chars_to_stream)
        std::fputc(c, stream());
    else
        dos_conctl(static_cast<uint8_t>(c));
}

// Terminals read SGR 2 and 3 as faint and italic, so blink must go out as SGR 5.
const char* sgr_style(uint16_t style) {
    switch (style) {
    case 1:
        return "1";
    case 2:
        return "5";
    case 3:
        return "1;5";
    default:
        return "0";
    }
}

// The colours of item as ESC [ style ; 3 fg ; 4 bg m, into out (room for 16 bytes);
// returns its length. Written by hand: menus send two of these per highlighted letter.
int sgr_item(char* out, int item) {
    // The longest result, such as ESC [1;5;37;40m, takes 12 bytes. No zero is added, so callers
    // must pass the returned length on. The masks keep each colour to one digit; item is not
    // checked here and must be 0 to 3.
    char* p = out;
    *p++ = '\x1b';
    *p++ = '[';
    for (const char* s = sgr_style(config_info.color_style[item]); *s;)
        *p++ = *s++;
    *p++ = ';';
    *p++ = '3';
    *p++ = static_cast<char>('0' + (config_info.color_fg[item] & 7u));
    *p++ = ';';
    *p++ = '4';
    *p++ = static_cast<char>('0' + (config_info.color_bg[item] & 7u));
    *p++ = 'm';
    return static_cast<int>(p - out);
}

// The decimal digits of v at p; returns the end.
char* put_decimal(char* p, unsigned v) {
    char digits[10];
    int n = 0;
    // Digits come out lowest first and are copied back in reverse. The test at the end of the loop
    // makes 0 yield one digit; ten places hold the largest 32-bit value.
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        *p++ = digits[--n];
    return p;
}

void wait_horizontal_retrace() {
    // First let a retrace already under way finish, then wait for the next to start: a store begun
    // in the middle of one could run over into the visible part of the line.
    int guard = RETRACE_WAIT_LIMIT;
    while ((inportb(PORT_CGA_STATUS) & 1) && --guard > 0) {
    }
    guard = RETRACE_WAIT_LIMIT;
    while (!(inportb(PORT_CGA_STATUS) & 1) && --guard > 0) {
    }
}

// Blank the display for a block fill or move, so it does not snow.
void block_begin() {
    if (!snow_avoidance()) return;
    int guard = RETRACE_WAIT_LIMIT;
    // Bit 3 is the vertical retrace: switching the display off there hides the change. Each call
    // needs its block_end, which switches it on again; fill_blanks does neither, so its callers
    // bracket it.
    while (!(inportb(PORT_CGA_STATUS) & 8) && --guard > 0) {
    }
    outportb(PORT_CGA_MODE, video_off_value);
}

void block_end() {
    if (snow_avoidance()) outportb(PORT_CGA_MODE, video_on_value);
}

// Where cells go, looked up once for a whole text rather than for each of its cells.
struct cell_target {
    // A snapshot of buffer, size and snow setting, to be made anew for each text, since a change
    // of screen mode or rows would leave it stale. The cursor is not part of it and stays in
    // cursoroff.
    uint8_t* mem = vram();
    unsigned cells = screen_cells();
    bool snow = snow_avoidance();
};

// One cell at the cursor; the cursor advances. Cells past the end of the screen are
// dropped: callers keep their rows within 80 columns.
void store_cell(const cell_target& to, int c, uint8_t attr) {
    if (to.mem != nullptr && cursoroff / 2u < to.cells) {
        if (to.snow) wait_horizontal_retrace();
        to.mem[cursoroff] = static_cast<uint8_t>(c);
        to.mem[cursoroff + 1] = attr;
    }
    // The cursor moves on even when the cell was dropped, so that a later newline or scrollcheck
    // still sees how far the text ran.
    cursoroff = static_cast<uint16_t>(cursoroff + 2);
}

void store_cell(int c, uint8_t attr) {
    store_cell(cell_target{}, c, attr);
}

// n characters of text at the cursor, as n calls of store_cell would store them. Without
// snow to wait for, the cells that fit go in one loop (a menu is thousands of them).
void store_cells(const cell_target& to, const char* text, size_t n, uint8_t attr) {
    size_t from = cursoroff;
    // The fast loop computes with a wide offset, while cursoroff wraps at 16 bits. A run that
    // would pass FFFFh goes cell by cell to keep the wrapping: from FFF0h, ten characters would
    // end at 10004h.
    if (to.snow || to.mem == nullptr || from + 2 * n > 0xFFFF) {
        for (size_t i = 0; i < n; ++i)
            store_cell(to, static_cast<uint8_t>(text[i]), attr);
        return;
    }
    // On 25 rows (2000 cells) with the cursor at byte 3990, cell 1995, five cells fit. Of eight
    // characters five are stored, yet the cursor ends at 4006, as with store_cell.
    size_t fit = to.cells > from / 2 ? to.cells - from / 2 : 0;
    if (fit > n) fit = n;
    uint8_t* p = to.mem + from;
    for (size_t i = 0; i < fit; ++i) {
        p[2 * i] = static_cast<uint8_t>(text[i]);
        p[2 * i + 1] = attr;
    }
    cursoroff = static_cast<uint16_t>(from + 2 * n);
}

// n copies of blankcell from byte offset `from`, clipped to the screen.
void fill_blanks(unsigned from, unsigned n) {
    uint8_t* mem = vram();
    if (mem == nullptr) return;
    unsigned end = screen_cells() * 2;
    // The comparison must come before the subtraction: these are unsigned, and a start beyond the
    // screen would otherwise give a huge count.
    unsigned fit = end > from ? (end - from) / 2 : 0;
    if (n > fit) n = fit;
    video_fill_cells(mem + from, static_cast<uint8_t>(blankcell & 0xFF),
                     static_cast<uint8_t>(blankcell >> 8), n);
}

void video_newline() {
    // Integer division finds the row: offset 500 is in row 3, so the cursor goes to 640, the start
    // of row 4. From the last of 25 rows it reaches 4000, and scrollcheck brings it back to 3840.
    cursoroff = static_cast<uint16_t>((cursoroff / ROW_BYTES + 1) * ROW_BYTES);
    scrollcheck(0);
}

void format_number(const char* fmt, long value, char* local, size_t n) {
    std::snprintf(local, n, fmt, value);
    // msgbuf receives a copy for whoever reads it afterwards; the number is built in the caller's
    // own buffer, so printing works while msgbuf is still null.
    if (msgbuf != nullptr) std::snprintf(msgbuf, MSGBUF_SIZE, "%s", local);
}

int critical_error_handler() {
    critflag = 1;
    return 0; // ignore the error
}

} // namespace

int bottom_row() {
    return config_info.screen_lines - 1;
}

int listing_rows() {
    int rows = screen_rows();
    int shown = video_terminal_rows();
    // Below a few rows a page would hold nothing but its headers.
    constexpr int fewest = 5;
    // With 25 rows configured, a terminal of 20 gives 20 and one of 3 gives 5. A count of 0 or
    // less leaves the configured rows in force.
    if (shown > 0 && shown < rows) rows = shown > fewest ? shown : fewest;
    return rows;
}

int last_shown_row() {
    return listing_rows() - 1;
}

// ---- clearing and the cursor ------------------------------------------------------------
void clearscreen(int flag) {
    if (!flag) return;
    outputshown = 0;
    menushown = 0;
    cursoroff = 0;
    if (!direct_video()) {
        dos_putstr("\x1b[H\x1b[2J$");
        return;
    }
    // The blank takes the attribute selected now, not normattr, and later fills by cleareol,
    // putspaces and scrollcheck keep using it until the next clearscreen or setcolours.
    blankcell = static_cast<uint16_t>(curattr * 256 + 0x20);
    block_begin();
    fill_blanks(0, screen_cells());
    block_end();
    video_touch();
}

void cleareol(int flag) {
    if (!flag) return;
    if (!direct_video()) {
        dos_putstr("\x1b[K$");
        return;
    }
    // From offset 500 the row ends at 640, so 70 cells are blanked. Clearing the low bit keeps the
    // fill on a character byte. The cursor itself does not move.
    unsigned row_end = (cursoroff / ROW_BYTES + 1) * ROW_BYTES;
    block_begin();
    fill_blanks(cursoroff & ~1u, (row_end - (cursoroff & ~1u)) / 2);
    block_end();
    video_touch();
}

void setcursor(int flag) {
    if (!flag || !direct_video()) return;
    uint16_t base = config_info.screen_mode == 1 ? PORT_CRTC_MONO : PORT_CRTC_COLOR;
    // The CRTC counts in cells, not bytes, and takes the address in registers 14 (high) and 15
    // (low), each chosen through the index port first. Offset 500 is cell 250, sent as 00h and
    // FAh. Other output only moves cursoroff, so call this before waiting for a key, or the
    // visible cursor stays behind.
    uint16_t pos = cursoroff / 2;
    outportb(base, 14);
    outportb(base + 1, static_cast<uint8_t>(pos >> 8));
    outportb(base, 15);
    outportb(base + 1, static_cast<uint8_t>(pos & 0xFF));
    video_refresh();
}

void setcgaregs(uint8_t mode_value, uint8_t colour_value) {
    outportb(PORT_CGA_COLOUR, colour_value);
    outportb(PORT_CGA_MODE, mode_value);
}

void scrollcheck(int n) {
    // Makes room for n cells before they are written, by one row at most. On 25 rows a character
    // at cell 1999 already scrolls, because 1999 + 1 is not below 2000; n of 0 asks only whether
    // the cursor itself has left the screen.
    if (static_cast<long>(cursoroff / 2) + n < static_cast<long>(screen_cells())) return;
    uint8_t* mem = vram();
    if (mem != nullptr) {
        unsigned bytes = (screen_cells() - VIDEO_COLUMNS) * 2;
        block_begin();
        // Source and target overlap by all but one row, which memmove allows and memcpy would not.
        // For 25 rows, 3840 bytes move up and the last row is then blanked.
        std::memmove(mem, mem + ROW_BYTES, bytes);
        fill_blanks(bytes, VIDEO_COLUMNS);
        block_end();
        video_touch();
    }
    // The cursor follows its text one row up. Whatever menu was shown has moved too, so it no
    // longer counts as intact.
    cursoroff = cursoroff >= ROW_BYTES ? static_cast<uint16_t>(cursoroff - ROW_BYTES) : 0;
    menushown = 0;
}

void moveto(int column, int row, int flag) {
    if (!flag) return;
    if (!direct_video()) {
        char seq[32] = "\x1b[";
        // ANSI rows and columns start at 1, those here at 0: column 0, row 24 is sent as ESC
        // [25;1H, while direct video turns it into offset 3840.
        char* p = put_decimal(seq + 2, static_cast<unsigned>(row + 1));
        *p++ = ';';
        p = put_decimal(p, static_cast<unsigned>(column + 1));
        *p++ = 'H';
        con_write(seq, static_cast<size_t>(p - seq));
        return;
    }
    cursoroff = static_cast<uint16_t>(row * ROW_BYTES + column * 2);
}

void clearrows(int first, int last) {
    if (last > bottom_row()) last = bottom_row();
    for (int row = first; row <= last; ++row) {
        moveto(0, row, 1);
        cleareol(1);
    }
    // The cursor is left at the start of the first cleared row, ready for the caller's output.
    moveto(0, first, 1);
}

void newline(int flag) {
    if (!flag) {
        std::fputc('\n', stream());
    } else if (!direct_video()) {
        mode0_control('\n');
    } else {
        video_newline();
    }
}

void linestart() {
    if (!direct_video())
        dos_conctl('\r');
    else
        cursoroff = static_cast<uint16_t>(cursoroff - cursoroff % ROW_BYTES);
}

void beep() {
    dos_conctl(7);
}

// ---- characters and texts ----------------------------------------------------------------
void putspaces(int n, int flag) {
    if (!flag) {
        for (int i = 0; i < n; ++i)
            std::fputc(' ', stream());
        return;
    }
    if (!direct_video()) {
        // Only one of these two loops ever runs: a positive n writes blanks, a negative one sends
        // that many backspaces. Neither erases when moving left, so getname writes a blank between
        // two moves back to rub out a character.
        mode0_spaces(n);
        for (int i = 0; i < -n; ++i)
            mode0_control(8);
        return;
    }
    if (n < 0) {
        unsigned back = static_cast<unsigned>(-n) * 2;
        cursoroff = static_cast<uint16_t>(cursoroff >= back ? cursoroff - back : 0);
        return;
    }
    scrollcheck(n);
    block_begin();
    fill_blanks(cursoroff, static_cast<unsigned>(n));
    block_end();
    cursoroff = static_cast<uint16_t>(cursoroff + 2 * n);
    video_touch();
}

void putchr(int c, int flag) {
    if (!flag) {
        std::fputc(c, stream());
    } else if (!direct_video()) {
        mode0_char(c);
    } else {
        // The character is data: in direct video a newline code passed here is stored as a cell
        // and does not move to a new row. Use newline for that.
        scrollcheck(1);
        store_cell(c, curattr);
        video_touch();
    }
}

void putchrhi(int c) {
    if (!direct_video()) {
        char seq[32];
        int n = sgr_item(seq, 1);
        con_write(seq, static_cast<size_t>(n));
        mode0_char(c);
        n = sgr_item(seq, 0);
        con_write(seq, static_cast<size_t>(n));
        return;
    }
    scrollcheck(1);
    store_cell(c, hiattr);
    video_touch();
}

void puttext(const char* text, int flag) {
    if (!flag) {
        std::fputs(text, stream());
        return;
    }
    if (!direct_video()) {
        // Runs of characters between the markup go out whole.
        for (const char* p = text;;) {
            size_t run = std::strcspn(p, "\n\f\t");
            mode0_run(p, run);
            p += run;
            if (*p == '\0') break;
            if (*p == '\n')
                mode0_control('\n');
            else
                selattr(*p == '\f' ? 1 : 0);
            ++p;
        }
        return;
    }
    // The length counts the markup bytes as well, so near the bottom the screen may scroll
    // slightly early: a highlighted letter between \f and \t counts as 3 for one cell. Newlines
    // inside the text do their own check.
    scrollcheck(static_cast<int>(std::strlen(text)));
    // \f and \t change only this local copy, so in direct video a highlight left open ends with
    // the text. In mode 0 they go through selattr to the terminal, where it lasts until a \t or
    // another colour change.
    uint8_t attr = curattr;
    const cell_target to;
    for (const char* p = text; *p; ++p) {
        size_t run = std::strcspn(p, "\n\f\t");
        store_cells(to, p, run, attr);
        p += run;
        if (*p == '\0') break;
        if (*p == '\n')
            video_newline();
        else
            attr = *p == '\f' ? hiattr : curattr;
    }
    video_touch();
}

void puttexthi(const char* text) {
    if (!direct_video()) {
        selattr(1);
        for (const char* p = text;;) {
            size_t run = std::strcspn(p, "\n");
            mode0_run(p, run);
            p += run;
            if (*p == '\0') break;
            mode0_control('\n');
            ++p;
        }
        selattr(0);
        return;
    }
    scrollcheck(static_cast<int>(std::strlen(text)));
    const cell_target to;
    for (const char* p = text; *p; ++p) {
        size_t run = std::strcspn(p, "\n");
        store_cells(to, p, run, hiattr);
        p += run;
        if (*p == '\0') break;
        video_newline();
    }
    video_touch();
}

void putfield(int width, const char* text, int flag) {
    int len = 0;
    // The width is tested before the character, so a text that fills the field needs no closing
    // zero; a longer one is cut.
    while (len < width && text[len])
        ++len;
    if (!flag) {
        std::fwrite(text, 1, static_cast<size_t>(len), stream());
        putspaces(width - len, 0);
        return;
    }
    if (!direct_video()) {
        mode0_field(width, text, len, false);
        return;
    }
    if (width <= 0) return;
    scrollcheck(width);
    const cell_target to;
    store_cells(to, text, static_cast<size_t>(len), curattr);
    for (int i = len; i < width; ++i)
        store_cell(to, ' ', curattr);
    video_touch();
}

void putfieldhi(int width, const char* text) {
    int len = 0;
    while (len < width && text[len])
        ++len;
    if (!direct_video()) {
        mode0_field(width, text, len, true);
        return;
    }
    if (width <= 0) return;
    scrollcheck(width);
    const cell_target to;
    store_cells(to, text, static_cast<size_t>(len), hiattr);
    for (int i = len; i < width; ++i)
        store_cell(to, blankcell & 0xFF, static_cast<uint8_t>(blankcell >> 8));
    video_touch();
}

void putline(const char* text, int flag) {
    puttext(text, flag);
    newline(flag);
}

int putlong(int32_t value, int width, int flag) {
    char local[24];
    format_number("%ld", static_cast<long>(value), local, sizeof local);
    int len = static_cast<int>(std::strlen(local));
    // 42 in width 6 gets four blanks first; a number wider than the field is printed whole. The
    // result is the length of the number alone, without the padding.
    if (len < width) putspaces(width - len, flag);
    puttext(local, flag);
    return len;
}

int putint(int32_t value, int width, int flag) {
    char local[24];
    format_number("%ld", static_cast<long>(value), local, sizeof local);
    int len = static_cast<int>(std::strlen(local));
    if (len < width) putspaces(width - len, flag);
    puttext(local, flag);
    return len;
}

// ---- attributes and colours ------------------------------------------------------------------
uint8_t attrof(int item) {
    // Maps ANSI colour numbers to PC attribute bits, where red and blue change places: ANSI 1
    // (red) is 4 here, and ANSI 4 (blue) is 1.
    static constexpr uint8_t colour_bits[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (item < 0 || item > 3) return 0;
    // With the program defaults item 1 (style 1, 7 on 0) gives 07h, then 0Fh with the intensity
    // bit, and item 2 (0 on 7) gives 70h. Styles 2 and 3 set bit 7, blink.
    unsigned attr = colour_bits[config_info.color_fg[item] & 7u] +
                    16u * colour_bits[config_info.color_bg[item] & 7u];
    switch (config_info.color_style[item]) {
    case 1:
        attr |= 0x08;
        break;
    case 2:
        attr |= 0x80;
        break;
    case 3:
        attr |= 0x88;
        break;
    default:
        break;
    }
    return static_cast<uint8_t>(attr);
}

void selattr(int item) {
    if (!direct_video()) {
        if (item < 0 || item > 3) return;
        char seq[32];
        int n = sgr_item(seq, item);
        con_write(seq, static_cast<size_t>(n));
        return;
    }
    // Item 3 has no attribute of its own and leaves curattr alone in direct video; setcolours uses
    // it for the colour register.
    switch (item) {
    case 0:
        curattr = normattr;
        break;
    case 1:
        curattr = hiattr;
        break;
    case 2:
        curattr = statattr;
        break;
    default:
        break;
    }
}

void setcolours(int flag) {
    // The attributes are cached, so call this after any change to the colours, mode or rows in
    // config_info. It also resets curattr and blankcell to normal, dropping an earlier selattr.
    normattr = attrof(0);
    curattr = normattr;
    hiattr = attrof(1);
    statattr = attrof(2);
    blankcell = static_cast<uint16_t>(normattr * 256 + 0x20);
    // The rows of the screen, where the terminal cannot tell them.
    video_set_rows(screen_rows());
    if (!direct_video()) {
        video_select(0);
        if (flag) {
            char seq[16];
            // The setting 0 or 1 becomes 2 or 3, the ANSI.SYS numbers of the 80-column text modes
            // in monochrome and in colour.
            int n = std::snprintf(seq, sizeof seq, "\x1b[=%uh", config_info.color + 2u);
            con_write(seq, static_cast<size_t>(n));
        }
        return;
    }
    video_select(video_segment());
    if (config_info.screen_mode == 2) {
        // 2Dh without colour, 29h with it: bit 2 of the CGA mode register suppresses colour. The
        // value is kept because block_end writes it again after each blanked fill.
        video_on_value = static_cast<uint8_t>(0x2D - 4 * (config_info.color ? 1 : 0));
        setcgaregs(video_on_value, static_cast<uint8_t>(attrof(3) + 0x30));
    }
}

// ---- messages ------------------------------------------------------------------------------
void showmsg(const char* text, int flags) {
    outputshown = 1;
    if (!(flags & 2)) beep();
    if (flags & 1)
        moveto(0, last_shown_row(), 1);
    else if (!(flags & 8))
        newline(1);
    puttexthi(text);
    cleareol(1);
    if (flags & 4) return;
    puttexthi(" - hit any key");
    setcursor(1);
    // A whole key: an extended key's scan code must not linger as a typed character.
    if (dos_conin() == 0) dos_conin();
    // STUBGEN's copy of this routine ends its waiting messages without a new row.
    if (!(flags & 1) && !console_chars_to_stream) newline(1);
}

// ---- console device and critical errors ------------------------------------------------------
void setraw(int operation) {
    if (operation == 2) {
        // Restoring needs only a saved mode, not raw_mode, so the console is put back even if that
        // setting was switched off in between.
        if (!console_mode_saved) return;
    } else if (operation == 0 || operation == 1) {
        if (!config_info.raw_mode) return;
    } else {
        return;
    }
    uint16_t info = 0;
    if (dos_ioctl_getinfo(1, &info) != 0) {
        showmsg("Error getting raw/cooked mode", 0);
        return;
    }
    // Only the first call saves the mode; a later one would record the setting made here and lose
    // the one to restore.
    if (!console_mode_saved) {
        saved_console_mode = static_cast<uint8_t>(info & 0xFF);
        console_mode_saved = 1;
    }
    uint16_t set = 0;
    if (operation == 0)
        set = static_cast<uint16_t>(info & ~0x20u);
    else if (operation == 1)
        set = static_cast<uint16_t>(info | 0x20u);
    else
        set = saved_console_mode;
    if (dos_ioctl_setinfo(1, set) != 0) showmsg("Error setting raw/cooked mode", 0);
    setcursor(1);
}

void trapcrit() {
    // The flag is cleared before the handler goes in, so a non-zero critflag afterwards belongs to
    // the guarded operation. Pair each call with untrapcrit and do not nest them: a second call
    // would save this handler as the old one.
    critflag = 0;
    saved_critvec = dos_getcritvec();
    dos_setcritvec(critical_error_handler);
}

void untrapcrit() {
    dos_setcritvec(saved_critvec);
}
