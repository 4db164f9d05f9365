// The file viewer of the comment editor (PF9): the file of a catalogue entry, read
// from the disk in the first indexing drive, a page at a time in the editor's help area
// (nine lines in rows 14 to 22 on 25 rows) with the prompt on the row below.
#include <cstdio>
#include <cstring>

#include "comments/comments.h"
#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "indexing/indexing.h"
#include "platform/drives/drives.h"
#include "shell/shell.h"

namespace {

constexpr uint16_t KEY_PF10 = 0x4400;
constexpr int PROMPT_COLUMN = 20;
constexpr int LINE_SIZE = 80;
constexpr int PATH_SIZE = 320;

// The prompt row; the highlight stays in force afterwards for the file's lines (the DOS
// console's puttexthi goes back to normal text at its end).
void prompt(const char* text) {
    moveto(PROMPT_COLUMN, editor_layout.prompt, 1);
    puttexthi(text);
    cleareol(1);
    selattr(1);
}

// 1 when the disk in the drive is another one than the entry's (the user has been told).
int wrong_disk(const file_entry& f) {
    filedir_result* found = FILEDIRX(config_info.drive_spec[0], ATTR_LABEL, 0);
    if (found == nullptr) return 0; // no label: nothing to compare with
    uint32_t disk = f.disk & DISK_MASK;
    const char* want = disk < nv ? disk_table[disk].name : "";
    int wrong = std::strncmp(found->label, want, 11) != 0;
    if (wrong) {
        std::snprintf(msgbuf, MSGBUF_SIZE, "Wrong disk, label is %s", found->label);
        showmsg(msgbuf, 3);
    }
    free_filedir(found);
    return wrong;
}

// The file's path on the drive: the root, the subdirectory (which starts with a
// backslash and so takes the root's place), the name, a dot and the extension.
void build_path(const file_entry& f, char* path) {
    const char* root = config_info.drive_root[0];
    const char* dir = "";
    if (f.subdir != 0 && f.subdir < ns && subdir_table[f.subdir].path != nullptr)
        dir = subdir_table[f.subdir].path;
    if (*dir != 0)
        std::snprintf(path, PATH_SIZE, "%.2s%s\\%s.%s", root, dir, f.name, f.ext);
    else
        std::snprintf(path, PATH_SIZE, "%s%s.%s", root, f.name, f.ext);
}

// The file as a DOS text stream reads it: CR LF comes as LF alone and Ctrl-Z ends the
// file, so a 79-column line of a DOS text is one row and the Ctrl-Z that many such
// files end with is not shown.
struct text_file {
    FILE* file;
    bool ended;
};

int text_getc(text_file& in) {
    if (in.ended) return EOF;
    int c = std::getc(in.file);
    if (c == '\r') {
        int next = std::getc(in.file);
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, in.file);
    } else if (c == 0x1A || c == EOF) {
        in.ended = true;
        return EOF;
    }
    return c;
}

// One line of the file: bit 7 of every byte dropped (so 8Ah ends a line too), the 80th
// character of a longer line lost and the rest coming as the next line; one carriage
// return at its end removed, tabs as blanks and other control characters as dots.
// nullptr at the end of the file. A last line without a line end is still a line here:
// the viewer is the one place where the end of such a file must be seen.
char* next_line(text_file& in, char* line) {
    int len = 0;
    for (;;) {
        int c = text_getc(in);
        if (c == EOF) {
            if (len == 0) return nullptr;
            break;
        }
        c &= 0x7F;
        if (c == '\n') break;
        line[len++] = static_cast<char>(c);
        if (len == LINE_SIZE) {
            --len;
            break;
        }
    }
    line[len] = 0;
    if (len > 0 && line[len - 1] == '\r') line[--len] = 0;
    for (int i = 0; i < len; ++i) {
        if (line[i] == '\t')
            line[i] = ' ';
        else if (line[i] < 0x20 || line[i] == 0x7F)
            line[i] = '.';
    }
    return line;
}

} // namespace

void view_file(uint32_t index) {
    if (index >= nf) return;
    const file_entry& f = file_table[index];
    const int first_row = editor_layout.help, last_row = editor_layout.prompt - 1;
    if (f.disk & ARC_MEMBER) {
        showmsg("Sorry, viewing member of .ARC file not implemented", 3);
        return;
    }
    // A changer brings the entry's disk into the drive itself, before anything is asked.
    uint32_t disk = f.disk & DISK_MASK;
    if (disk < nv) seek_disk(config_info.drive_root[0], disk_table[disk].name);
    if (readycheck) {
        // The not-ready dialogue goes into the help area, which the editor redraws
        // afterwards, and not over the form's edit lines.
        clearrows(first_row, last_row);
        moveto(0, first_row - 1, 1);
    }
    if (check_drive_ready(config_info.drive_root[0]) != 0) return;
    if (wrong_disk(f)) return;

    char path[PATH_SIZE];
    build_path(f, path);
    FILE* file = dos_fopen_medium(path);
    if (file == nullptr) {
        // Something that is there but no file (a directory, a FIFO, a device) is named
        // for what it is: "not found" would send the user looking for it.
        const char* kind = dos_file_kind(path);
        if (kind != nullptr)
            std::snprintf(msgbuf, MSGBUF_SIZE, "%s is %s, not a file", path, kind);
        else
            std::snprintf(msgbuf, MSGBUF_SIZE, "File %s not found", path);
        showmsg(msgbuf, 3);
        return;
    }

    selattr(1);
    prompt("PF10 to return, any other to continue");
    clearrows(first_row, last_row);
    char line[LINE_SIZE];
    text_file in{file, false};
    int shown = 0;
    while (next_line(in, line) != nullptr) {
        putline(line, 1);
        if (++shown <= last_row - first_row) continue;
        shown = 0;
        if (getkey() == KEY_PF10) {
            std::fclose(file);
            return;
        }
        clearrows(first_row, last_row);
    }
    std::fclose(file);
    prompt("PF10 to return");
    while (getkey() != KEY_PF10) {
    }
}
