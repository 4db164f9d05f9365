// The predefined categories: the table of 26 texts lives with the configuration
// (config_info.cpp); this file fills it, shows it and edits it (the E command).
#include "comments/categories.h"

#include <cstring>

#include "comments/comments.h"
#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "platform/core.h"

namespace {

struct default_category {
    char letter;
    const char* text;
};

constexpr default_category default_categories[] = {
    {'B', "Business"},
    {'G', "Games"},
    {'U', "Utilities"},
    {'W', "Word Processing"},
};

constexpr int FIELD_WIDTH = CATEGORY_SIZE - 1;
constexpr int COLUMN_STEP = 26; // "A: ", the field and one blank
constexpr int TABLE_ROW = 2;    // where the E dialog shows the table
constexpr int PROMPT_ROW = 12;
constexpr int PROMPT_END = 53; // the column just after the prompt on PROMPT_ROW
constexpr int ENTRY_ROW = 14;

void allocate_categories() {
    for (char*& text : categories) {
        if (text == nullptr)
            text = static_cast<char*>(core_calloc(CATEGORY_SIZE));
        else
            std::memset(text, 0, CATEGORY_SIZE);
    }
    for (const default_category& d : default_categories) {
        char* text = categories[d.letter - 'A'];
        if (text != nullptr) std::strcpy(text, d.text);
    }
}

// A missing buffer (no core at start-up) shows as an empty category.
const char* category_text(int k) {
    return categories[k] != nullptr ? categories[k] : "";
}

void show_one(int k) {
    putchr('A' + k, 1);
    puttext(": ", 1);
    putfieldhi(FIELD_WIDTH, category_text(k));
}

// Stores a new text for entry k (nullptr empties it); 1 when the entry now holds it.
int store_category(int k, const char* text) {
    if (categories[k] == nullptr) {
        categories[k] = static_cast<char*>(core_calloc(CATEGORY_SIZE));
        if (categories[k] == nullptr) return 0;
    }
    std::memset(categories[k], 0, CATEGORY_SIZE);
    if (text != nullptr) std::strncpy(categories[k], text, CATEGORY_SIZE - 1);
    return 1;
}

void category_dialog() {
    clearscreen(1);
    moveto(19, 0, 1);
    puttexthi("Predefined categories (with ");
    puttexthi(alt_key_name);
    puttexthi(" key)");
    moveto(0, TABLE_ROW, 1);
    show_categories();
    moveto(0, PROMPT_ROW, 1);
    puttext("Hit ", 1);
    puttext(alt_key_name, 1);
    puttext("+key to be changed, or any other to continue: ", 1);

    bool changed = false;
    for (;;) {
        setcursor(1);
        int letter = alt_letter(getkey());
        if (letter == 0) break;
        int k = letter - 'A';

        moveto(0, ENTRY_ROW, 1);
        puttext("Enter string for ", 1);
        puttext(alt_key_name, 1);
        putchr('-', 1);
        putchr(letter, 1);
        puttext(": ", 1);
        cleareol(1);
        char* answer = getname(CATEGORY_SIZE, 0);
        if (answer == nullptr && inputaborted) {
            moveto(PROMPT_END, PROMPT_ROW, 1);
            continue;
        }
        int stored = store_category(k, answer);
        core_free(answer);
        if (stored) {
            changed = true;
            moveto(3 + COLUMN_STEP * (k / 9), TABLE_ROW + k % 9, 1);
            putfieldhi(FIELD_WIDTH, category_text(k));
        }
        clearrows(PROMPT_ROW + 1, bottom_row());
        moveto(PROMPT_END, PROMPT_ROW, 1);
        cleareol(1);
    }

    if (changed) {
        clearrows(ENTRY_ROW, ENTRY_ROW);
        config_dialog(2);
    }
}

} // namespace

void show_categories() {
    for (int r = 0; r < 8; ++r) {
        show_one(r);
        putchr(' ', 1);
        show_one(9 + r);
        putchr(' ', 1);
        show_one(18 + r);
        newline(1);
    }
    show_one(8);
    putchr(' ', 1);
    show_one(17);
    cleareol(1);
    newline(1);
    cleareol(1);
}

void edit_categories(int mode) {
    switch (mode) {
    case 0:
        allocate_categories();
        break;
    case 1:
        category_dialog();
        break;
    case 2:
        moveto(0, editor_layout.help, 1);
        show_categories();
        break;
    default:
        break;
    }
}
