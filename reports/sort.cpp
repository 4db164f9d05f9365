// The order of the selected entries: the sort-key prompt, the comparison of two file
// entries on the recorded keys, and the in-place sort of an index list.
#include <algorithm>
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
uint32_t backup_disk;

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

const char* path_of_subdir(uint32_t subdir) {
    const char* path = subdir_table[subdir].path;
    return path != nullptr ? path : "";
}

const char* path_of(const file_entry& f) {
    return path_of_subdir(f.subdir);
}

int16_t signed_result(int difference, int16_t direction) {
    if (difference == 0) return 0;
    return static_cast<int16_t>(difference < 0 ? -direction : direction);
}

template <typename T> int order_of(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Heapsort of the n elements at a: the finish of a range the quicksort has spent its
// share of comparisons on. Down to a leaf along the larger children first, then up to
// where the root's element belongs: about one comparison a level, every one of them
// between two elements in place.
template <typename T, typename Compare> void heap_sort(T* a, size_t n, Compare& compare) {
    auto sift = [&](size_t root, size_t size) {
        size_t j = root;
        while (2 * j + 2 < size) {
            size_t child = 2 * j + 1;
            if (compare(&a[child], &a[child + 1]) < 0) ++child;
            j = child;
        }
        if (2 * j + 1 < size) j = 2 * j + 1;
        while (j != root && compare(&a[root], &a[j]) > 0)
            j = (j - 1) / 2;
        T carried = a[j];
        a[j] = a[root];
        while (j > root) {
            j = (j - 1) / 2;
            std::swap(carried, a[j]);
        }
    };
    for (size_t i = n / 2; i-- > 0;)
        sift(i, n);
    for (size_t end = n - 1; end > 0; --end) {
        std::swap(a[0], a[end]);
        sift(0, end);
    }
}

// How many elements the partitions may pass over in all (a partition compares each
// element of its range about once) before the heapsort takes what is left: n (2 log2 n
// + 6), nearly twice what a random list asks for and more than sorted, equal, half
// sorted or sawtooth lists do, so that every list the quicksort sorts in n log n keeps
// the order it gives equal elements. A list ordered against the middle element runs
// out of it after some 2 log2 n partitions, and the whole sort stays within n log n.
uint64_t partition_budget(uint32_t n) {
    uint64_t bits = 0;
    while ((uint64_t{n} >> bits) > 1)
        ++bits;
    return uint64_t{n} * (2 * bits + 6);
}

// Quicksort on the middle element down to parts of under seven, then one insertion pass.
// Not stable: equal elements end where the partitions leave them, which every listing
// shows, so both the compare routines and the precomputed keys sort with this one. A
// range taken up once the partition budget is spent is heapsorted whole instead, so
// the insertion pass still moves each element only within a part of under seven.
template <typename T, typename Compare> void sort_with(T* array, uint32_t n, Compare compare) {
    if (n < 2) return;
    struct range {
        int64_t lo, hi;
    };
    // Pushing the smaller part last keeps the depth below log2(n) + 2, which 40 ranges
    // hold for any 32-bit count. Should a part ever find no room, it is not dropped but
    // heapsorted at once.
    constexpr int STACK_SIZE = 40;
    range stack[STACK_SIZE];
    int top = 0;
    bool failure_shown = false;
    uint64_t budget = partition_budget(n);
    stack[top++] = {0, int64_t{n} - 1};
    while (top > 0) {
        const range r = stack[--top];
        const int64_t lo = r.lo, hi = r.hi;
        if (hi - lo < 6) continue; // left for the insertion pass
        const uint64_t size = static_cast<uint64_t>(hi - lo + 1);
        if (size > budget) {
            budget = 0;
            heap_sort(array + lo, size, compare);
            continue;
        }
        budget -= size;
        std::swap(array[lo], array[lo + (hi - lo) / 2]);
        int64_t i = lo + 1, j = hi;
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
        for (const range& part : {first, second}) {
            if (part.hi - part.lo < 1) continue;
            if (top < STACK_SIZE)
                stack[top++] = part;
            else
                heap_sort(array + part.lo, static_cast<size_t>(part.hi - part.lo + 1), compare);
        }
        if (top == STACK_SIZE && !failure_shown) {
            showmsg("qsort failure", 0);
            failure_shown = true;
        }
    }
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t k = i; k > 0 && compare(&array[k - 1], &array[k]) > 0; --k)
            std::swap(array[k - 1], array[k]);
}

} // namespace

int16_t compare_files(const uint32_t* a, const uint32_t* b) {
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

namespace {

// The keyed sort: each entry's keys packed once into 64-bit words, most significant
// first, so that comparing the words in turn gives the sign compare_files gives.
constexpr uint32_t NO_ARCHIVE = 0xFFFFFFFFu;

struct key_words {
    uint16_t count;      // words per entry
    uint16_t check_key;  // the key before which the archive-before-members rule applies
    uint16_t check_word; // its first word: the words compared before the rule
    bool check;          // whether the rule applies at all
};

// Appends fields to the words of one entry (or, with out null, only counts them).
struct bit_writer {
    uint64_t* out;
    uint16_t word = 0;
    int used = 0; // bits of out[word] taken
    void put(uint64_t value, int bits) {
        while (bits > 0) {
            int room = 64 - used;
            int take = bits < room ? bits : room;
            uint64_t part = take == 64 ? value : (value >> (bits - take)) & ((1ull << take) - 1);
            if (out) out[word] |= take == 64 ? part : part << (room - take);
            bits -= take;
            used += take;
            if (used == 64) {
                ++word;
                used = 0;
            }
        }
    }
    void align() {
        if (used == 0) return;
        ++word;
        used = 0;
    }
};

int key_bits(int16_t key) {
    switch (key) {
    case 1:
    case 9:
        return 64; // eight bytes of name
    case 2:
    case 10:
        return 24; // three bytes of extension
    case 3:
    case 4:
        return 32; // rank of the disk's name, of the directory's path
    case 5:
    case 6:
    case 7:
    case 8:
        return 32; // size, date and time, rank of the category, of the comment
    case 11:
        return 1;
    default:
        return 0;
    }
}

uint64_t text_word(const char* text, int width) {
    uint64_t word = 0;
    for (int i = 0; i < width; ++i) {
        word <<= 8;
        if (*text) word |= static_cast<unsigned char>(*text++);
    }
    return word;
}

// Ranks 0.. of count things in the order of difference(a, b), equal ones alike.
template <typename Difference>
void dense_ranks(uint32_t* order, uint32_t count, uint32_t* rank, Difference difference) {
    for (uint32_t i = 0; i < count; ++i)
        order[i] = static_cast<uint32_t>(i);
    std::sort(order, order + count, [&](uint32_t a, uint32_t b) { return difference(a, b) < 0; });
    for (uint32_t i = 0; i < count; ++i)
        rank[order[i]] =
            i == 0 ? 0 : rank[order[i - 1]] + (difference(order[i - 1], order[i]) != 0);
}

bool ends_in_field(const char* text, size_t size) {
    return text[size - 1] == 0 || std::memchr(text, 0, size) != nullptr;
}

// Whether the keys can be packed for these entries: every entry, archive, disk and
// directory they name is in its table, names and extensions end in their fields, and
// each direction is one the words can hold. Anything else sorts as compare_files does.
bool keys_packable(const uint32_t* array, uint32_t n, bool uses[12]) {
    for (uint16_t k = 0; k < sort_key_count && k < MAX_SORT_KEYS; ++k) {
        int16_t key = sort_keys[k];
        if (key >= 1 && key <= 11) uses[key] = true;
        if (key >= 1 && key <= 10 && sort_dirs[k] == 0) return false;
    }
    for (uint32_t p = 0; p < n; ++p) {
        if (array[p] >= nf) return false;
        const file_entry& f = file_table[array[p]];
        if (is_member(f) && f.subdir >= nf) return false;
        const file_entry& r = representative(f);
        for (const file_entry* e : {&f, &r})
            if (!ends_in_field(e->name, sizeof e->name) || !ends_in_field(e->ext, sizeof e->ext))
                return false;
        if (uses[3] && (r.disk & DISK_MASK) >= nv) return false;
        if (uses[4] && r.subdir >= ns) return false;
    }
    return true;
}

key_words plan_words() {
    key_words plan{0, 0, 0, false};
    bit_writer count{nullptr};
    int equal_archive_keys = 0; // keys 9 and 10 passed before a key: compare_files's c
    for (uint16_t k = 0; k < sort_key_count && k < MAX_SORT_KEYS; ++k) {
        int16_t key = sort_keys[k];
        if ((key == 1 || key == 2) && equal_archive_keys == 2 && !plan.check) {
            count.align();
            plan.check = true;
            plan.check_key = k;
            plan.check_word = count.word;
        }
        if (key == 9 || key == 10) ++equal_archive_keys;
        count.put(0, key_bits(key));
    }
    count.align();
    plan.count = count.word;
    if (!plan.check) plan.check_word = plan.count;
    return plan;
}

struct key_ranks {
    uint32_t* disk;     // by disk number
    uint32_t* path;     // by directory number
    uint32_t* category; // by position
    uint32_t* comment;  // by position
};

// The words of the entry at one position; false when a key 11 before the archive rule
// has already made it equal to every other entry on the backup disk.
bool pack_entry(uint64_t* out, const key_words& plan, uint32_t e, uint32_t p,
                const key_ranks& ranks) {
    const file_entry& f = file_table[e];
    const file_entry& r = representative(f);
    bit_writer w{out};
    for (uint16_t k = 0; k < sort_key_count && k < MAX_SORT_KEYS; ++k) {
        int16_t key = sort_keys[k];
        int bits = key_bits(key);
        if (plan.check && k == plan.check_key) w.align();
        uint64_t v = 0;
        switch (key) {
        case 1:
        case 9: // the entry's own name, or its archive's
            v = text_word((key == 1 ? f : r).name, 8);
            break;
        case 2:
        case 10:
            v = text_word((key == 2 ? f : r).ext, 3);
            break;
        case 3:
            v = ranks.disk[r.disk & DISK_MASK];
            break;
        case 4:
            v = ranks.path[r.subdir];
            break;
        case 5:
            v = f.size;
            break;
        case 6:
            v = static_cast<uint32_t>(f.date) << 16 | f.time;
            break;
        case 7:
            v = ranks.category[p];
            break;
        case 8:
            v = ranks.comment[p];
            break;
        case 11:
            // Two entries on the backup disk are equal whatever follows.
            if ((r.disk & DISK_MASK) == backup_disk) return !plan.check || k > plan.check_key;
            w.put(1, 1);
            continue;
        default:
            continue;
        }
        if (sort_dirs[k] < 0) v = (bits == 64 ? ~0ull : (1ull << bits) - 1) - v;
        w.put(v, bits);
    }
    return true;
}

// The sign of two entries' words, with the archive-before-members rule in its place:
// entry and archive are each one's file-table entry and the archive it is a member of
// (NO_ARCHIVE when none, or when the rule does not apply to it).
struct packed_view {
    const uint64_t* words;
    uint32_t entry, archive;
};

inline int compare_packed(const packed_view& x, const packed_view& y, uint16_t count,
                          const key_words& plan) {
    uint16_t w = 0;
    for (; w < plan.check_word; ++w)
        if (x.words[w] != y.words[w]) return x.words[w] < y.words[w] ? -1 : 1;
    if (plan.check) {
        if (y.archive == x.entry) return -1;
        if (x.archive == y.entry) return 1;
    }
    for (; w < count; ++w)
        if (x.words[w] != y.words[w]) return x.words[w] < y.words[w] ? -1 : 1;
    return 0;
}

// Up to four words, each entry's words are sorted together with it: the partitions then
// read the words where they run through the list, instead of one entry's words far
// from the next at every comparison, which a list of a million no cache holds.
template <uint16_t WORDS> struct packed_entry {
    uint64_t words[WORDS];
    uint32_t entry, archive;
};

template <uint16_t WORDS>
bool sort_records(uint32_t* array, uint32_t n, const key_words& plan, const key_ranks& ranks) {
    auto* records =
        static_cast<packed_entry<WORDS>*>(core_calloc(sizeof(packed_entry<WORDS>) * n + 1));
    if (records == nullptr) return false;
    for (uint32_t p = 0; p < n; ++p) {
        packed_entry<WORDS>& r = records[p];
        const file_entry& f = file_table[array[p]];
        bool rule = pack_entry(r.words, plan, array[p], p, ranks);
        r.entry = array[p];
        r.archive = rule && is_member(f) ? f.subdir : NO_ARCHIVE;
    }
    sort_with(records, n, [&plan](const packed_entry<WORDS>* x, const packed_entry<WORDS>* y) {
        return compare_packed({x->words, x->entry, x->archive}, {y->words, y->entry, y->archive},
                              WORDS, plan);
    });
    for (uint32_t i = 0; i < n; ++i)
        array[i] = records[i].entry;
    core_free(records);
    return true;
}

// More words than that: positions are sorted, their words left in place.
bool sort_positions(uint32_t* array, uint32_t n, const key_words& plan, const key_ranks& ranks,
                    uint32_t* order) {
    auto* words = static_cast<uint64_t*>(core_calloc(sizeof(uint64_t) * n * plan.count + 1));
    auto* entry = static_cast<uint32_t*>(core_alloc(sizeof(uint32_t) * n));
    auto* archive = static_cast<uint32_t*>(core_alloc(sizeof(uint32_t) * n));
    const bool ready = words && entry && archive;
    if (ready) {
        for (uint32_t p = 0; p < n; ++p) {
            const file_entry& f = file_table[array[p]];
            bool rule = pack_entry(words + size_t(p) * plan.count, plan, array[p], p, ranks);
            entry[p] = array[p];
            archive[p] = rule && is_member(f) ? f.subdir : NO_ARCHIVE;
            order[p] = p;
        }
        const uint16_t count = plan.count;
        sort_with(order, n, [&](const uint32_t* a, const uint32_t* b) {
            return compare_packed({words + size_t(*a) * count, entry[*a], archive[*a]},
                                  {words + size_t(*b) * count, entry[*b], archive[*b]}, count,
                                  plan);
        });
        for (uint32_t i = 0; i < n; ++i)
            array[i] = entry[order[i]];
    }
    for (void* block :
         {static_cast<void*>(words), static_cast<void*>(entry), static_cast<void*>(archive)})
        core_free(block);
    return ready;
}

} // namespace

void sort_indices(uint32_t* array, uint32_t n, compare_routine compare) {
    sort_with(array, n, compare);
}

void sort_files(uint32_t* array, uint32_t n) {
    bool uses[12] = {};
    if (n < 2 || !keys_packable(array, n, uses)) {
        sort_indices(array, n, compare_files);
        return;
    }
    const key_words plan = plan_words();
    const uint32_t most = std::max<uint32_t>(n, std::max(nv, ns));
    auto* order = static_cast<uint32_t*>(core_alloc(sizeof(uint32_t) * most));
    auto rank_table = [&](bool used, uint32_t count) {
        return static_cast<uint32_t*>(used ? core_alloc(sizeof(uint32_t) * count + 1) : nullptr);
    };
    key_ranks ranks = {rank_table(uses[3], nv), rank_table(uses[4], ns), rank_table(uses[7], n),
                       rank_table(uses[8], n)};
    bool sorted = false;
    if (order && (!uses[3] || ranks.disk) && (!uses[4] || ranks.path) &&
        (!uses[7] || ranks.category) && (!uses[8] || ranks.comment)) {
        if (uses[3])
            dense_ranks(order, nv, ranks.disk, [](uint32_t a, uint32_t b) {
                return byte_difference(disk_table[a].name, disk_table[b].name);
            });
        if (uses[4])
            dense_ranks(order, ns, ranks.path, [](uint32_t a, uint32_t b) {
                return byte_difference(path_of_subdir(a), path_of_subdir(b));
            });
        if (uses[7])
            dense_ranks(order, n, ranks.category, [&](uint32_t a, uint32_t b) {
                return text_difference(file_table[array[a]].category,
                                       file_table[array[b]].category);
            });
        if (uses[8])
            dense_ranks(order, n, ranks.comment, [&](uint32_t a, uint32_t b) {
                return text_difference(file_table[array[a]].comment, file_table[array[b]].comment);
            });
        if (plan.count < 1 || plan.count > 4) {
            sorted = sort_positions(array, n, plan, ranks, order);
        } else {
            core_free(order); // the ranks are made, and records need no positions
            order = nullptr;
            switch (plan.count) {
            case 1:
                sorted = sort_records<1>(array, n, plan, ranks);
                break;
            case 2:
                sorted = sort_records<2>(array, n, plan, ranks);
                break;
            case 3:
                sorted = sort_records<3>(array, n, plan, ranks);
                break;
            default:
                sorted = sort_records<4>(array, n, plan, ranks);
                break;
            }
        }
    }
    for (void* block :
         {static_cast<void*>(order), static_cast<void*>(ranks.disk), static_cast<void*>(ranks.path),
          static_cast<void*>(ranks.category), static_cast<void*>(ranks.comment)})
        core_free(block);
    if (!sorted) sort_indices(array, n, compare_files);
}

int choose_sort(int reuse_keys) {
    if (!reuse_keys && read_sort_keys()) return 1;
    if (sort_keys[0] == 0) return 0;
    puttext("Sorting...", 1);
    setcursor(1);
    sort_files(work_index, selected_count);
    newline(1);
    return 0;
}
