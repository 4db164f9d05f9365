// The comment editor (C): a selection of entries walked one at a time on a full-screen
// form, with two edit lines for a new comment and category, a copy buffer of the last
// texts stored, and the PF-key help or the predefined categories below.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "comments/categories.h"
#include "comments/comments.h"
#include "config/config.h"
#include "console/console.h"
#include "console/lineedit.h"
#include "console/text.h"
#include "database/database.h"
#include "platform/core.h"
#include "reports/reports.h"

uint16_t help_shown = 0;
editor_rows editor_layout;

editor_rows editor_rows_for(int rows) {
    constexpr int FULL = 25, LEAST = 20;
    editor_rows r;
    if (rows >= FULL) {
        r.status = rows - 1;
        return r;
    }
    int gone = FULL - std::max(rows, LEAST);
    // The row above the status goes first, then the blank rows 1, 4, 7 and 10 in turn.
    int blanks = gone - 1;
    r.disk -= std::min(blanks, 1);
    r.copy -= std::min(blanks, 2);
    r.current -= std::min(blanks, 3);
    r.edit -= blanks;
    r.help -= blanks;
    r.prompt -= gone;
    r.status -= gone;
    return r;
}

namespace {

constexpr int LINE_LEN = 64; // characters of an edit line; the buffers hold one more
constexpr int BUF_SIZE = LINE_LEN + 1;
constexpr int FIELD_COLUMN = 13;
constexpr int LAST_COLUMN = 79;
constexpr uint32_t LOW_CORE = 4096;
constexpr const char* out_of_core = "Out of memory in addcom";

enum key_code : uint16_t {
    KEY_CTRL_ENTER = 0x0A,
    KEY_BACKSPACE = 0x08,
    KEY_ENTER = 0x0D,
    KEY_CTRL_R = 0x12,
    KEY_ESC = 0x1B,
    KEY_PF1 = 0x3B00,
    KEY_PF2 = 0x3C00,
    KEY_PF3 = 0x3D00,
    KEY_PF4 = 0x3E00,
    KEY_PF5 = 0x3F00,
    KEY_PF6 = 0x4000,
    KEY_PF7 = 0x4100,
    KEY_PF8 = 0x4200,
    KEY_PF9 = 0x4300,
    KEY_PF10 = 0x4400,
    KEY_HOME = 0x4700,
    KEY_LEFT = 0x4B00,
    KEY_RIGHT = 0x4D00,
    KEY_END = 0x4F00,
    KEY_INSERT = 0x5200,
    KEY_DEL = 0x5300,
    KEY_SHIFT_PF1 = 0x5400,
    KEY_ALT_PF1 = 0x6800,
    KEY_CTRL_LEFT = 0x7300,
    KEY_CTRL_RIGHT = 0x7400,
    KEY_CTRL_END = 0x7500,
};

struct help_pair {
    const char* first;
    const char* second;
    int ibm_keys[2];   // the keys to press with ibm_pf_layout on
    int plain_keys[2]; // and with the keys as they come
};

constexpr help_pair help_pairs[] = {
    {" - copy comment", " - delete comment", {1, 2}, {1, 6}},
    {" - copy category", " - delete category", {3, 4}, {2, 7}},
    {" - copy both", " - change search direction", {5, 6}, {3, 8}},
    {" - skip to next", " - view file", {7, 8}, {4, 9}},
    {" - add comment and advance", " - return to main menu", {9, 10}, {5, 10}},
};

// The four 65-byte texts of one run; all of them or none.
char* copy_comment = nullptr;
char* copy_category = nullptr;
char* edit_comment = nullptr;
char* edit_category = nullptr;

struct editor_state {
    uint32_t entry = 0; // file-table index shown
    bool on_category = false;
    int p = 0;           // cursor position in the current field, 0 to 64
    bool insert = false; // insert mode; overtype when off
    int direction = 1;
};

char* field_text(const editor_state& s) {
    return s.on_category ? edit_category : edit_comment;
}

int field_row(const editor_state& s) {
    return editor_layout.edit + (s.on_category ? 1 : 0);
}

int text_length(const char* buf) {
    return static_cast<int>(std::strlen(buf));
}

// Data from the catalogue, written as glyphs and kept within the row: the last column
// stays free, so no terminal wraps into the row below.
void put_data(const char* text, int column) {
    int room = LAST_COLUMN - column;
    int len = text_length(text);
    putfield(len < room ? len : room, text, 1);
}

void release_buffers() {
    for (char** buf : {&copy_comment, &copy_category, &edit_comment, &edit_category}) {
        freeifset(*buf);
        *buf = nullptr;
    }
}

int allocate_buffers() {
    for (char** buf : {&copy_comment, &copy_category, &edit_comment, &edit_category}) {
        *buf = static_cast<char*>(core_calloc(BUF_SIZE));
        if (*buf == nullptr) return 1;
    }
    return 0;
}

// ---- drawing ---------------------------------------------------------------------------

// Both status labels; leaves the highlight in force for the fields written after them.
void show_status(const editor_state& s) {
    selattr(2);
    moveto(44, editor_layout.status, 1);
    puttext(s.direction > 0 ? " Searching  forward " : " Searching backward ", 1);
    moveto(67, editor_layout.status, 1);
    puttext(s.insert ? " INSERT  ON " : " INSERT OFF ", 1);
    selattr(1);
}

void show_pf_help() {
    clearrows(editor_layout.help, editor_layout.help);
    int row = editor_layout.help + 1;
    for (const help_pair& h : help_pairs) {
        const int* keys = config_info.ibm_pf_layout ? h.ibm_keys : h.plain_keys;
        moveto(0, row++, 1);
        puttext("PF", 1);
        putint(static_cast<int16_t>(keys[0]), 2, 1);
        putfield(36, h.first, 1);
        puttext("PF", 1);
        putint(static_cast<int16_t>(keys[1]), 2, 1);
        puttext(h.second, 1);
        cleareol(1);
    }
    moveto(0, row++, 1);
    putfield(40, "ENTER  - comment/category toggle", 1);
    puttext("INSERT  - insert/overtype toggle", 1);
    cleareol(1);
    moveto(0, row++, 1);
    putfield(40, "Alt-PF1 - toggle help", 1);
    puttext("Ctrl-END - delete to end", 1);
    cleareol(1);
    clearrows(row, row + 1);
}

// The help area (PF keys or categories) in normal text, then the status labels. The
// bottom row is cleared first: the viewer's messages end there with " - hit any key",
// which must not stay on the screen while the editor waits for its own keys.
void show_help(const editor_state& s) {
    selattr(0);
    if (help_shown)
        edit_categories(2);
    else
        show_pf_help();
    clearrows(editor_layout.status, editor_layout.status);
    show_status(s);
}

// The form laid out for the rows the terminal shows now.
void draw_form(const editor_state& s) {
    editor_layout = editor_rows_for(listing_rows());
    const editor_rows& r = editor_layout;
    const struct {
        int row;
        const char* text;
    } labels[] = {{r.disk, "Disk id:             File name:"},
                  {r.disk + 1, "Subdirectory:"},
                  {r.copy, "Copy buffer:"},
                  {r.current, "Current file:"},
                  {r.edit, "New comment:"},
                  {r.edit + 1, "   category:"}};
    selattr(0);
    clearscreen(1);
    moveto(14, 0, 1);
    puttext("Add comments menu", 1);
    // Down to each label's row by new lines: the fewest bytes for the DOS console.
    int row = 0;
    for (const auto& label : labels) {
        for (; row < label.row; ++row)
            newline(1);
        puttext(label.text, 1);
    }
    show_help(s);
}

// A text at column 13 of its row, the rest of the row cleared.
void show_text_row(int row, const char* text) {
    moveto(FIELD_COLUMN, row, 1);
    if (text != nullptr) put_data(text, FIELD_COLUMN);
    cleareol(1);
}

void redraw_field(const editor_state& s) {
    show_text_row(field_row(s), field_text(s));
}

// The field from p to its end, then one blank for the character that went.
void redraw_tail(const editor_state& s) {
    const char* buf = field_text(s);
    moveto(FIELD_COLUMN + s.p, field_row(s), 1);
    putfield(text_length(buf + s.p), buf + s.p, 1);
    putchr(' ', 1);
}

void show_entry(editor_state& s) {
    db_modified = 1;
    const file_entry& f = file_table[s.entry];
    const file_entry* archive = (f.disk & ARC_MEMBER) ? &file_table[f.subdir] : nullptr;
    const disk_entry& d = disk_table[f.disk & DISK_MASK];
    const editor_rows& r = editor_layout;

    moveto(34, 0, 1);
    uint32_t left = core_largest_block();
    if (left < LOW_CORE) {
        puttext("Warning, only ", 1);
        putlong(static_cast<int32_t>(left), 0, 1);
        puttext(" bytes of core left", 1);
    }
    cleareol(1);

    moveto(9, r.disk, 1);
    putfield(11, d.name, 1);
    moveto(34, r.disk, 1);
    putfield(text_length(f.name), f.name, 1);
    putchr('.', 1);
    putfield(text_length(f.ext), f.ext, 1);
    cleareol(1);
    if (archive != nullptr) {
        moveto(47, r.disk, 1);
        putchr('[', 1);
        putfield(text_length(archive->name), archive->name, 1);
        putchr('.', 1);
        putfield(text_length(archive->ext), archive->ext, 1);
        putchr(']', 1);
        cleareol(1);
    }

    // A member lies where its archive lies; a damaged chain shows no directory.
    uint32_t dir = archive != nullptr ? archive->subdir : f.subdir;
    moveto(15, r.disk + 1, 1);
    if (dir < ns && subdir_table[dir].path != nullptr) put_data(subdir_table[dir].path, 15);
    cleareol(1);

    show_text_row(r.copy, copy_comment);
    show_text_row(r.copy + 1, copy_category);
    show_text_row(r.current, f.comment);
    show_text_row(r.current + 1, f.category);

    std::memset(edit_comment, 0, BUF_SIZE);
    std::memset(edit_category, 0, BUF_SIZE);
    show_text_row(r.edit, edit_comment);
    show_text_row(r.edit + 1, edit_category);
    s.on_category = false;
    s.p = 0;
}

// ---- editing -----------------------------------------------------------------------------

// The edit line takes the entry's text, or the copy buffer's when the entry has none.
void copy_into(char* edit, const char* own, const char* copy) {
    std::memset(edit, 0, BUF_SIZE);
    std::strncpy(edit, own != nullptr ? own : copy, LINE_LEN);
}

void take_copy(editor_state& s, bool category) {
    const file_entry& f = file_table[s.entry];
    if (category)
        copy_into(edit_category, f.category, copy_category);
    else
        copy_into(edit_comment, f.comment, copy_comment);
    s.on_category = category;
    redraw_field(s);
    s.p = text_length(field_text(s));
}

// The edit line, trimmed, replaces the entry's text and fills the copy buffer; an empty
// line leaves both. 1 when core ran out (the entry keeps its text).
int store_text(char* edit, char** entry_text, char* copy) {
    if (trimright(edit) == 0) return 0;
    char* text = core_strdup(edit);
    if (text == nullptr) return 1;
    freeifset(*entry_text);
    *entry_text = text;
    std::memset(copy, 0, BUF_SIZE);
    std::strcpy(copy, edit);
    return 0;
}

void delete_text(char** entry_text, int row) {
    if (*entry_text == nullptr) return;
    core_free(*entry_text);
    *entry_text = nullptr;
    moveto(FIELD_COLUMN, row, 1);
    puttext("\t(deleted)\f", 1);
    cleareol(1);
}

// Alt with a letter: the letter's predefined text after ", ", as much as fits.
void append_category(editor_state& s, int letter) {
    int len = text_length(edit_category);
    if (len >= 1 && len <= LINE_LEN - 2) {
        std::strcpy(edit_category + len, ", ");
        len += 2;
    }
    const char* text = categories[letter - 'A'];
    if (text != nullptr) {
        for (int i = 0; text[i] != 0 && len < LINE_LEN; ++i)
            edit_category[len++] = text[i];
    }
    s.on_category = true;
    redraw_field(s);
    s.p = len;
}

void word_left(editor_state& s) {
    const char* buf = field_text(s);
    if (s.p == 0) return;
    --s.p;
    while (s.p > 0 && buf[s.p] == ' ')
        --s.p;
    while (s.p > 0 && buf[s.p - 1] != ' ')
        --s.p;
}

void word_right(editor_state& s) {
    const char* buf = field_text(s);
    int len = text_length(buf);
    while (s.p < len && buf[s.p] != ' ')
        ++s.p;
    while (s.p < len && buf[s.p] == ' ')
        ++s.p;
}

// Removes the character at p; the bytes after the text stay zero.
void remove_char(editor_state& s) {
    char* buf = field_text(s);
    int len = text_length(buf);
    std::memmove(buf + s.p, buf + s.p + 1, static_cast<size_t>(len - s.p));
    redraw_tail(s);
}

void type_char(editor_state& s, char c) {
    char* buf = field_text(s);
    if (s.p >= LINE_LEN) {
        beep();
        return;
    }
    if (s.insert) {
        insertchr(buf, c, s.p, LINE_LEN);
        redraw_tail(s);
    } else {
        buf[s.p] = c;
        putfield(1, buf + s.p, 1);
    }
    ++s.p;
}

enum class outcome { stay, next, again, quit };

// One key: what it means for the entry shown.
outcome act_on_key(editor_state& s, uint16_t key) {
    file_entry& f = file_table[s.entry];
    char* buf = field_text(s);
    int len = text_length(buf);
    switch (key) {
    case KEY_PF1:
        take_copy(s, false);
        return outcome::stay;
    case KEY_PF2:
        take_copy(s, true);
        return outcome::stay;
    case KEY_PF3:
        take_copy(s, true);
        take_copy(s, false);
        return outcome::stay;
    case KEY_PF4:
        return outcome::next;
    case KEY_PF5:
        if (store_text(edit_comment, &f.comment, copy_comment) ||
            store_text(edit_category, &f.category, copy_category)) {
            showmsg(out_of_core, 1);
            return outcome::quit;
        }
        return outcome::next;
    case KEY_PF6:
        delete_text(&f.comment, editor_layout.current);
        return outcome::stay;
    case KEY_PF7:
        delete_text(&f.category, editor_layout.current + 1);
        return outcome::stay;
    case KEY_PF8:
        s.direction = -s.direction;
        show_status(s);
        return outcome::stay;
    case KEY_PF9:
        view_file(s.entry);
        show_help(s);
        return outcome::stay;
    case KEY_PF10:
        return outcome::quit;
    case KEY_ALT_PF1:
    case KEY_SHIFT_PF1:
        help_shown ^= 1;
        show_help(s);
        return outcome::stay;
    case KEY_CTRL_R:
        return outcome::again;
    case KEY_ENTER:
        s.on_category = !s.on_category;
        s.p = text_length(field_text(s));
        return outcome::stay;
    case KEY_INSERT:
        s.insert = !s.insert;
        show_status(s);
        return outcome::stay;
    case KEY_HOME:
        s.p = 0;
        return outcome::stay;
    case KEY_END:
        s.p = len;
        return outcome::stay;
    case KEY_LEFT:
        if (s.p > 0) --s.p;
        return outcome::stay;
    case KEY_RIGHT:
        if (s.p < len) ++s.p;
        return outcome::stay;
    case KEY_CTRL_LEFT:
        word_left(s);
        return outcome::stay;
    case KEY_CTRL_RIGHT:
        word_right(s);
        return outcome::stay;
    case KEY_CTRL_END:
        std::memset(buf + s.p, 0, static_cast<size_t>(BUF_SIZE - s.p));
        redraw_field(s);
        return outcome::stay;
    case KEY_DEL:
        if (s.p < len) remove_char(s);
        return outcome::stay;
    case KEY_BACKSPACE:
        if (s.p > 0) {
            --s.p;
            remove_char(s);
        }
        return outcome::stay;
    case KEY_ESC:
    case KEY_CTRL_ENTER:
        beep();
        return outcome::stay;
    default:
        break;
    }
    if ((key & 0xFF) == 0) {
        if (int letter = alt_letter(key))
            append_category(s, letter);
        else
            beep();
        return outcome::stay;
    }
    type_char(s, static_cast<char>(key & 0xFF));
    return outcome::stay;
}

// The entries of work_index from the first; false when PF10 or a failure ended the run.
bool walk_list(editor_state& s) {
    s.direction = 1;
    draw_form(s);
    for (int64_t i = 0; i >= 0 && i < int64_t{selected_count}; i += s.direction) {
        s.entry = work_index[i];
        // A terminal resized since the form was drawn has it laid out anew.
        if (editor_rows_for(listing_rows()) != editor_layout) draw_form(s);
        show_entry(s);
        for (;;) {
            moveto(FIELD_COLUMN + s.p, field_row(s), 1);
            setcursor(1);
            outcome o = act_on_key(s, getkey());
            if (o == outcome::stay) continue;
            if (o == outcome::quit) return false;
            if (o == outcome::next) break;
            draw_form(s);
            show_entry(s);
        }
    }
    return true;
}

// Only option 1 (file names) asks for new names when the list runs out.
bool names_only() {
    return sel_option_count == 1 && sel_options[0] == 1;
}

} // namespace

void addcom() {
    if (select_files(0) || choose_sort(0)) return;
    if (allocate_buffers()) {
        showmsg(out_of_core, 1);
    } else {
        editor_state s;
        while (walk_list(s)) {
            if (names_only()) {
                clearrows(editor_layout.help, bottom_row());
                puttext("No more matching files.\n", 1);
                if (select_files(1) == 0 && choose_sort(1) == 0) continue;
            }
            showmsg("No more files match specification", 3);
            break;
        }
    }
    release_buffers();
    selattr(0);
}
