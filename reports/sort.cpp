// The order of the selected entries: the sort-key prompt, the comparison of two file
// entries on the recorded keys, and the in-place sort of an index list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/console.h"
#include "console/lineedit.h"
#include "database/database.h"
#include "platform/core.h"
#include "reports/reports.h"

int16_t sort_keys[MAX_SORT_KEYS];
int16_t sort_dirs[MAX_SORT_KEYS];
uint16_t sort_key_count;
uint16_t backup_disk;

namespace {

constexpr const char* sort_menu =
    "\nAvailable sorting options (change sign for decreasing order):\n"
    "   1 - filename        6 - date and time\n"
    "   2 - extension       7 - category\n"
    "   3 - disk name       8 - comment\n"
    "   4 - subdirectory    9 - .ARC file name\n"
    "   5 - size           10 - .ARC file extension\n"
    "Enter list of options separated by commas, RETURN for unsorted, ";

constexpr const char* separators = ", ";

void unsorted() {
    sort_keys[0] = 0;
    sort_dirs[0] = 1;
    sort_key_count = 1;
}

// Reads the key line: 0 keys recorded, 1 the command ends.
int read_sort_keys() {
    puttext(sort_menu, 1);
    puttext(abort_key_text, 1);
    puttext(":\n", 1);
    char* line = getname(79, 1);
    if (line == nullptr) {
        unsorted();
        return inputaborted ? 1 : 0;
    }
    int16_t values[MAX_SORT_KEYS];
    uint16_t count = 0;
    for (char* token = std::strtok(line, separators); token != nullptr;
         token = std::strtok(nullptr, separators)) {
        if (count == MAX_SORT_KEYS) {
            showmsg("Too many sort keys", 0);
            core_free(line);
            return 1;
        }
        if (!token_number(token, &values[count])) {
            std::snprintf(msgbuf, MSGBUF_SIZE, "Error, bad sort option %s", token);
            showmsg(msgbuf, 0);
            core_free(line);
            return 1;
        }
        ++count;
    }
    core_free(line);
    if (count == 0) {
        invalid_key();
        return 1;
    }
    sort_key_count = count;
    for (uint16_t k = 0; k < count; ++k) {
        int16_t v = values[k];
        sort_keys[k] = static_cast<int16_t>(v < 0 ? -v : v);
        sort_dirs[k] = static_cast<int16_t>(v < 0 ? -1 : 1);
        if (v > 10 || v < -10) {
            std::snprintf(msgbuf, MSGBUF_SIZE, "Illegal sort option %d", v);
            showmsg(msgbuf, 0);
            return 1;
        }
    }
    return 0;
}

// The first difference of two texts, byte by byte (0 when equal).
int byte_difference(const char* a, const char* b) {
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    while (*p != 0 && *p == *q) {
        ++p;
        ++q;
    }
    return static_cast<int>(*p) - static_cast<int>(*q);
}

int fold(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// Comments and categories: no text sorts before any text; letters compare without case.
int text_difference(const char* a, const char* b) {
    if (a == nullptr) return b == nullptr ? 0 : -1;
    if (b == nullptr) return 1;
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    while (*p != 0 && fold(*p) == fold(*q)) {
        ++p;
        ++q;
    }
    return fold(*p) - fold(*q);
}

bool is_member(const file_entry& f) {
    return (f.disk & ARC_MEMBER) != 0;
}

// Who stands for an entry on the keys of its place: an ARC member's archive entry.
const file_entry& representative(const file_entry& f) {
    return is_member(f) ? file_table[f.subdir] : f;
}

const char* path_of(const file_entry& f) {
    const char* path = subdir_table[f.subdir].path;
    return path != nullptr ? path : "";
}

int16_t signed_result(int difference, int16_t direction) {
    if (difference == 0) return 0;
    return static_cast<int16_t>(difference < 0 ? -direction : direction);
}

template <typename T> int order_of(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

int16_t compare_files(const uint16_t* a, const uint16_t* b) {
    const file_entry& fa = file_table[*a];
    const file_entry& fb = file_table[*b];
    const file_entry& ra = representative(fa);
    const file_entry& rb = representative(fb);
    int c = 0; // keys 9 and 10 found equal: the archive goes before its members
    for (uint16_t k = 0; k < sort_key_count && k < MAX_SORT_KEYS; ++k) {
        int16_t s = sort_dirs[k];
        int d = 0;
        switch (sort_keys[k]) {
        case 1:
        case 2:
            if (c == 2) {
                c = 3;
                if (is_member(fb) && fb.subdir == *a) return -1;
                if (is_member(fa) && fa.subdir == *b) return 1;
            }
            d = sort_keys[k] == 1 ? byte_difference(fa.name, fb.name)
                                  : byte_difference(fa.ext, fb.ext);
            break;
        case 3:
            d = byte_difference(disk_table[ra.disk & DISK_MASK].name,
                                disk_table[rb.disk & DISK_MASK].name);
            break;
        case 4:
            d = byte_difference(path_of(ra), path_of(rb));
            break;
        case 5:
            d = order_of(fa.size, fb.size);
            break;
        case 6:
            d = order_of(fa.date, fb.date);
            if (d == 0) d = order_of(fa.time, fb.time);
            break;
        case 7:
            d = text_difference(fa.category, fb.category);
            break;
        case 8:
            d = text_difference(fa.comment, fb.comment);
            break;
        case 9:
            d = byte_difference(ra.name, rb.name);
            if (d == 0) ++c;
            break;
        case 10:
            d = byte_difference(ra.ext, rb.ext);
            if (d == 0) ++c;
            break;
        case 11: {
            bool a_on = (ra.disk & DISK_MASK) == backup_disk;
            bool b_on = (rb.disk & DISK_MASK) == backup_disk;
            if (a_on && b_on) return 0;
            if (a_on) return -1;
            if (b_on) return 1;
            continue;
        }
        default:
            continue;
        }
        if (d != 0) return signed_result(d, s);
    }
    return 0;
}

void sort_indices(uint16_t* array, uint16_t n, compare_routine compare) {
    if (n < 2) return;
    struct range {
        int lo, hi;
    };
    // Pushing the smaller part last keeps the depth below log2(n) + 2, which 20 ranges
    // hold for any 16-bit count. Should a part ever find no room, it is not dropped:
    // the insertion pass below puts it in order, only more slowly.
    constexpr int STACK_SIZE = 20;
    range stack[STACK_SIZE];
    int top = 0;
    bool failure_shown = false;
    stack[top++] = {0, n - 1};
    while (top > 0) {
        const range r = stack[--top];
        const int lo = r.lo, hi = r.hi;
        if (hi - lo < 6) continue; // left for the insertion pass
        std::swap(array[lo], array[lo + (hi - lo) / 2]);
        int i = lo + 1, j = hi;
        while (i <= j) {
            while (i < j && compare(&array[i], &array[lo]) < 0)
                ++i;
            while (i <= j && compare(&array[lo], &array[j]) < 0)
                --j;
            if (i >= j) break;
            std::swap(array[i], array[j]);
            ++i;
            --j;
        }
        std::swap(array[lo], array[j]);
        const range left = {lo, j - 1}, right = {j + 1, hi};
        const bool left_larger = (j - lo) > (hi - j);
        const range first = left_larger ? left : right;
        const range second = left_larger ? right : left;
        for (const range& part : {first, second})
            if (part.hi - part.lo >= 1 && top < STACK_SIZE) stack[top++] = part;
        if (top == STACK_SIZE && !failure_shown) {
            showmsg("qsort failure", 0);
            failure_shown = true;
        }
    }
    for (int i = 1; i < n; ++i)
        for (int k = i; k > 0 && compare(&array[k - 1], &array[k]) > 0; --k)
            std::swap(array[k - 1], array[k]);
}

int choose_sort(int reuse_keys) {
    if (!reuse_keys && read_sort_keys()) return 1;
    if (sort_keys[0] == 0) return 0;
    puttext("Sorting...", 1);
    setcursor(1);
    sort_indices(work_index, selected_count, compare_files);
    newline(1);
    return 0;
}
