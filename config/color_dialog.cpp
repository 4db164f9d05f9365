// The screen colours dialog: the colour table edited item by item, each change shown
// at once in the item's own attribute (and, on the colour adaptor, in the border).
#include <cstdint>

#include "config/config.h"
#include "console/console.h"

namespace {

// The index is the stored style number, which put_item_names masks to 0 to 3 before the lookup.
constexpr const char* style_names[4] = {"none", "bold", "blink", "bold+blink"};
constexpr const char* colour_names[8] = {"black", "red",     "green", "yellow",
                                         "blue",  "magenta", "cyan",  "white"};
constexpr uint16_t STYLE_MAX = 3, COLOUR_MAX = 7;
constexpr int FIRST_ROW = 7, FIRST_COLUMN = 19, COLUMN_WIDTH = 12;
constexpr int BORDER = 3, BACKGROUND = 2;

constexpr uint16_t KEY_ENTER = 0x0D;
constexpr uint16_t KEY_HOME = 0x4700, KEY_UP = 0x4800, KEY_LEFT = 0x4B00, KEY_RIGHT = 0x4D00,
                   KEY_DOWN = 0x5000;

// The reference leads straight into config_info, so a + or - in color_dialog changes the live
// setting without a copy to store back.
uint16_t& number_of(int column, int item) {
    if (column == 0) return config_info.color_style[item];
    if (column == 1) return config_info.color_fg[item];
    return config_info.color_bg[item];
}

// The configuration file's colour numbers are stored without a range check, so the masks keep the
// lookups inside the tables: a foreground of 9 shows as number 1, red. The stored number itself
// stays as it is.
void put_item_names(int item, bool with_background) {
    putfield(COLUMN_WIDTH, style_names[config_info.color_style[item] & 3], 1);
    putfield(COLUMN_WIDTH, colour_names[config_info.color_fg[item] & 7], 1);
    if (with_background) putfield(7, colour_names[config_info.color_bg[item] & 7], 1);
}

// The rows are written in item order from FIRST_ROW, because color_dialog places the cursor at
// FIRST_ROW plus the item number.
void show_table(bool border) {
    setcolours(0);
    moveto(0, FIRST_ROW, 1);
    selattr(0);
    puttext("  Normal text", 1);
    putspaces(6, 1);
    put_item_names(0, true);
    newline(1);
    selattr(1);
    puttext("  Highlights   ", 1);
    selattr(0);
    putspaces(4, 1);
    put_item_names(1, true);
    newline(1);
    selattr(2);
    puttext("  Status info  ", 1);
    selattr(0);
    putspaces(4, 1);
    put_item_names(2, true);
    if (!border) return;
    // The border knows no blink: blink turns back to none, bold+blink to bold.
    uint16_t& style = config_info.color_style[BORDER];
    // The order of these two tests matters: 3 becomes 1 here and passes the next test, while 2
    // falls through to 0. Swapped, bold+blink would lose its bold.
    if (style > 2) style = 1;
    if (style > 1) style = 0;
    newline(1);
    selattr(0);
    puttext("  Border color ", 1);
    putspaces(4, 1);
    put_item_names(BORDER, false);
    setcgaregs(video_on_value, static_cast<uint8_t>(attrof(BORDER) + 0x30));
}

// Moves the selection for an arrow key; false for any other key.
bool move_selection(uint16_t key, int& column, int& row, int last_row) {
    switch (key) {
    case KEY_RIGHT:
        column = column == 2 ? 0 : column + 1;
        return true;
    case KEY_LEFT:
        column = column == 0 ? 2 : column - 1;
        return true;
    case KEY_DOWN:
        row = row == last_row ? 0 : row + 1;
        return true;
    case KEY_UP:
        row = row == 0 ? last_row : row - 1;
        return true;
    default:
        return false;
    }
}

} // namespace

// Changes go into config_info as they are made and ENTER is the one way out, so there is no
// cancel.
void color_dialog() {
    config_record& c = config_info;
    if (c.screen_mode != 1) {
        puttext("Do you want color? ", 1);
        c.color = static_cast<uint16_t>(yesno(c.color));
        setcolours(1);
    }
    selattr(0);
    clearscreen(1);
    putline("Use + and - keys to cycle forward and backward through colors,\n"
            "cursor arrow keys to select which item is to be changed, and ENTER\n"
            "when done.  On a monochrome system, blue on black will give underline.",
            1);
    moveto(FIRST_COLUMN, 5, 1);
    putline("Attribute   Foreground  Background", 1);

    const bool border = c.screen_mode == 2;
    // Without the border row the selection wraps after item 2, so BORDER can't be reached.
    const int last_row = border ? BORDER : 2;
    int column = 0, row = 0;
    for (;;) {
        // Drawn before each key is read, so the last change is visible; the cursor is placed
        // afterwards because drawing moves it.
        show_table(border);
        moveto(FIRST_COLUMN + COLUMN_WIDTH * column, FIRST_ROW + row, 1);
        setcursor(1);
        uint16_t key = getkey();
        // A character keeps its low byte alone, so 0x1C0D becomes 0x0D; a key with a zero low
        // byte, such as 0x4800, keeps its full code for the comparisons below.
        if (key & 0xFF) key &= 0xFF;

        const uint16_t max = column == 0 ? STYLE_MAX : COLOUR_MAX;
        if (key == '+') {
            uint16_t& n = number_of(column, row);
            // Testing with >= also brings a number beyond the range back to 0.
            n = n >= max ? 0 : static_cast<uint16_t>(n + 1);
        } else if (key == '-') {
            uint16_t& n = number_of(column, row);
            // Both 0 and a number out of range go to the maximum: a foreground of 0 or 12 becomes
            // 7.
            n = n == 0 || n > max ? max : static_cast<uint16_t>(n - 1);
        } else if (key == KEY_HOME) {
            column = row = 0;
        } else if (key == KEY_ENTER) {
            // Row 12 lies below the table, whose last row is 10 with the border, so later output
            // starts clear of it.
            moveto(0, 12, 1);
            return;
        } else if (move_selection(key, column, row, last_row)) {
            // The border has no background: the same key once more steps over the gap.
            if (column == BACKGROUND && row == BORDER) move_selection(key, column, row, last_row);
        } else {
            beep();
        }
    }
}
