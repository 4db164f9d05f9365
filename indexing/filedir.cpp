// Reading what DOS reports about a disk: its volume label, the files or subdirectories
// of one directory (FILEDIRX), and the whole tree below a directory (qelifl), either
// recorded into the database or listed on the screen.
#include "indexing/indexing.h"
#include "indexing/archives/archive.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "console/console.h"
#include "console/text.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"

uint32_t current_subdir = 0;
int listing_lines = 0;

namespace {

constexpr int ATTR_MODE_FILES = 0;
constexpr int ATTR_MODE_SUBDIRS = 16;
constexpr int ATTR_MODE_LABEL = 8;
constexpr size_t PATH_BUFFER = 255;
// Below this much free core the scan stops rather than run the program dry.
constexpr uint32_t LOW_CORE = 4096;

void out_of_memory() {
    showmsg("Out of memory in FILEDIRX", 0);
}

// Whether 11 label bytes are blanks only once cleaned as a stored label is.
bool blank_after_cleaning(const char* label) {
    char text[12];
    std::memcpy(text, label, 11);
    text[11] = 0;
    cleanline(text);
    return std::strspn(text, " ") == std::strlen(text);
}

// int 21h 11h on an extended FCB at msgbuf + 44, with the DTA at msgbuf.
filedir_result* read_label(const char* spec, int show) {
    std::memset(msgbuf, 0, 88);
    dos_setdta(msgbuf);
    auto* fcb = reinterpret_cast<uint8_t*>(msgbuf + 44);
    fcb[0] = 0xFF;
    fcb[6] = ATTR_LABEL;
    fcb[7] = static_cast<uint8_t>(spec[0] & 0x1F);
    std::memset(fcb + 8, '?', 11);

    // The found entry is an extended-FCB image: its 11 name bytes start at byte 8. A label
    // that cleans to blanks names no disk: it counts as none.
    const char* found = msgbuf + 8;
    if (dos_fcb_findfirst(fcb) != 0 || blank_after_cleaning(found)) {
        if (show) putline("Volume is not labeled", 1);
        return nullptr;
    }
    if (show) {
        char text[12];
        std::memcpy(text, found, 11);
        text[11] = 0;
        puttext("Volume label is ", 1);
        // Label bytes go out as characters, never as highlight markup.
        for (int i = 0; i < 11; ++i)
            putchr(static_cast<unsigned char>(text[i]), 1);
        newline(1);
        return nullptr;
    }

    auto* result = static_cast<filedir_result*>(core_calloc(sizeof(filedir_result)));
    char* label = static_cast<char*>(core_alloc(12));
    if (result == nullptr || label == nullptr) {
        core_free(result);
        core_free(label);
        out_of_memory();
        return nullptr;
    }
    std::memcpy(label, found, 11);
    label[11] = 0;
    cleanline(label);
    size_t len = std::strlen(label);
    std::memset(label + len, ' ', 11 - len);
    label[11] = 0;
    result->label = label;
    return result;
}

// Names and paths come from the disk: their bytes go out as characters, so a 0Ch or
// 09h in a name never switches the highlight on or off.
void put_data(const char* text) {
    putfield(static_cast<int>(std::strlen(text)), text, 1);
}

// One listed line: before, then the data text, then a line end.
void show_line(const char* before, const char* data) {
    count_listing_line();
    puttext(before, 1);
    put_data(data);
    newline(1);
}

// A directory that could not be read is named, so the loss is never silent; spec is
// its search pattern (A:\LETTERS\*.*), shown without the file pattern.
void report_unreadable(const char* spec) {
    const char* end = nullptr;
    for (const char* p = spec; *p; ++p)
        if (*p == '\\' || *p == '/' || (*p == ':' && end == nullptr)) end = p;
    char dir[PATH_BUFFER];
    std::snprintf(dir, sizeof dir, "%.*s", end ? static_cast<int>(end - spec + 1) : 0, spec);
    show_line("Unable to read directory ", dir[0] ? dir : spec);
}

} // namespace

void count_listing_line() {
    if (++listing_lines >= listing_rows()) {
        more_pause();
        listing_lines = 1;
    }
}

filedir_result* FILEDIRX(const char* spec, int attribute, int show) {
    if (attribute == ATTR_MODE_LABEL) return read_label(spec, show);

    auto* result = static_cast<filedir_result*>(core_calloc(sizeof(filedir_result)));
    if (result == nullptr) {
        out_of_memory();
        return nullptr;
    }
    const bool files_mode = attribute == ATTR_MODE_FILES;
    const bool listing = files_mode && show;
    subdir_name** tail = &result->names;

    dos_dta dta;
    std::memset(&dta, 0, sizeof dta);
    dos_setdta(&dta);

    if (listing && !breakhit) show_line("", spec);

    const uint8_t wanted = static_cast<uint8_t>(attribute | 0x21);
    int rc = dos_findfirst(spec, static_cast<uint16_t>(attribute), &dta);
    for (; rc == 0; rc = dos_findnext(&dta)) {
        if (breakhit) break;
        if (dta.name[0] == '.') continue;
        // Plain, read-only and archive files only; directories neither hidden nor system.
        if ((dta.attrib | 0x21) != wanted) continue;
        dta.name[12] = 0;
        cleanline(dta.name);

        if (!files_mode) {
            auto* node = static_cast<subdir_name*>(core_alloc(sizeof(subdir_name)));
            if (node == nullptr) {
                free_filedir(result);
                out_of_memory();
                return nullptr;
            }
            std::memcpy(node->name, dta.name, sizeof node->name);
            node->next = nullptr;
            *tail = node;
            tail = &node->next;
            continue;
        }

        result->found = 1;
        if (show) {
            show_line("  ", dta.name);
            dos_kbhit(); // lets a pending Ctrl-Break through
            continue;
        }

        file_entry entry{};
        splitname(dta.name, entry.name, entry.ext);
        entry.date = dta.date;
        entry.time = dta.time;
        entry.size = dta.size;
        entry.disk = nv;
        entry.subdir = current_subdir;
        if (append_file(entry) != 0) break;
        if (core_largest_block() < LOW_CORE) {
            showmsg("Almost out of memory, directory partially processed", 0);
            break;
        }
        if (config_info.arc_extract && archive_kind_of(entry.ext) != ARCHIVE_NONE &&
            read_arc_members(spec, dta.name) != 0)
            break;
    }
    // Nothing (more) matching ends a directory; any other error means it could not be read
    // (in full: what came before a damage is kept).
    if (rc != 0 && rc != DOSERR_NO_MORE_FILES && rc != DOSERR_FILE_NOT_FOUND) {
        result->unreadable = 1;
        if (files_mode && !breakhit) report_unreadable(spec);
    }
    return result;
}

void free_filedir(filedir_result* result) {
    if (result == nullptr) return;
    for (subdir_name* n = result->names; n != nullptr;) {
        subdir_name* next = n->next;
        core_free(n);
        n = next;
    }
    core_free(result->label);
    core_free(result);
}

void qelifl(const char* path, int show) {
    char* pattern = static_cast<char*>(core_alloc(PATH_BUFFER));
    char* subpath = static_cast<char*>(core_alloc(PATH_BUFFER));
    filedir_result* dirs = nullptr;
    auto fail = [&] {
        showmsg("Out of memory in routine qelifl", 0);
        free_filedir(dirs);
        core_free(pattern);
        core_free(subpath);
    };
    if (pattern == nullptr || subpath == nullptr) return fail();

    std::snprintf(pattern, PATH_BUFFER, "%s*.*", path);
    filedir_result* files = FILEDIRX(pattern, ATTR_MODE_FILES, show);
    if (files == nullptr) return fail();
    if (!files->found && !files->unreadable) show_line("No files found in ", pattern);
    free_filedir(files);

    dirs = FILEDIRX(pattern, ATTR_MODE_SUBDIRS, show);
    if (dirs == nullptr) return fail();

    for (subdir_name* n = dirs->names; n != nullptr; n = n->next) {
        // Room for the name, the backslash and the "*.*" of the next level's pattern.
        int len = std::snprintf(subpath, PATH_BUFFER, "%s%s", path, n->name);
        if (len < 0 || static_cast<size_t>(len) + 4 >= PATH_BUFFER) {
            // Deeper than the paths can hold: named, not recorded, the walk goes on.
            count_listing_line();
            puttext("Path too long, unable to read ", 1);
            put_data(path);
            put_data(n->name);
            newline(1);
            continue;
        }

        if (!show) {
            char* stored = core_strdup(subpath + 2); // without the drive letter and colon
            if (stored == nullptr) return fail();
            current_subdir = ns;
            if (append_subdir(stored, nv) != 0) break;
        }
        std::strcat(subpath, "\\");
        if (!show) {
            file_entry id{};
            std::strcpy(id.ext, "ID");
            id.disk = nv;
            id.subdir = current_subdir;
            if (append_file(id) != 0) break;
        }
        if (show && breakhit) continue;
        qelifl(subpath, show);
    }

    free_filedir(dirs);
    core_free(pattern);
    core_free(subpath);
}
