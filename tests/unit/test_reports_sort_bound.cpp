// The sort's worst case: a list ordered against the middle element, which makes every
// range's pivot its largest or smallest element, is sorted in n log n comparisons at
// 100,000 and 1,000,000 entries, through the compare routines and the packed keys
// alike; every list that the quicksort of old sorted in n log n keeps the order it gave
// equal elements, checked against a copy of that quicksort kept here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "platform/core.h"
#include "platform/dos.h"
#include "reports/reports.h"

namespace {

using index_list = std::vector<uint32_t>;

std::vector<uint32_t> keys;
uint64_t comparisons = 0;

int16_t by_key(const uint32_t* a, const uint32_t* b) {
    ++comparisons;
    return static_cast<int16_t>(keys[*a] < keys[*b] ? -1 : keys[*a] > keys[*b] ? 1 : 0);
}

// The quicksort as it was before its comparisons were bounded, with the comparisons
// counted: the order every list it sorted in n log n must keep.
void old_quicksort(uint32_t* array, uint32_t n) {
    if (n < 2) return;
    struct range {
        int lo, hi;
    };
    range stack[40];
    int top = 0;
    stack[top++] = {0, static_cast<int>(n - 1)};
    while (top > 0) {
        const range r = stack[--top];
        const int lo = r.lo, hi = r.hi;
        if (hi - lo < 6) continue;
        std::swap(array[lo], array[lo + (hi - lo) / 2]);
        int i = lo + 1, j = hi;
        while (i <= j) {
            while (i < j && by_key(&array[i], &array[lo]) < 0)
                ++i;
            while (i <= j && by_key(&array[lo], &array[j]) < 0)
                --j;
            if (i >= j) break;
            std::swap(array[i], array[j]);
            ++i;
            --j;
        }
        std::swap(array[lo], array[j]);
        const range left = {lo, j - 1}, right = {j + 1, hi};
        const bool left_larger = (j - lo) > (hi - j);
        for (const range& part : {left_larger ? left : right, left_larger ? right : left})
            if (part.hi - part.lo >= 1 && top < 40) stack[top++] = part;
    }
    for (int i = 1; i < static_cast<int>(n); ++i)
        for (int k = i; k > 0 && by_key(&array[k - 1], &array[k]) > 0; --k)
            std::swap(array[k - 1], array[k]);
}

// Keys by position that give every range, as the middle-element quicksort meets it,
// its largest or smallest key (chosen at random) for the pivot: each partition then
// parts off the pivot alone. Built by following the positions through the partitions,
// one step a range, so that even 1,000,000 entries take no time.
std::vector<uint32_t> middle_killer(uint32_t n, uint32_t seed) {
    std::mt19937 random(seed);
    index_list at(n); // at[p]: the position whose element is now at p
    std::iota(at.begin(), at.end(), 0u);
    std::vector<uint32_t> key(n);
    uint32_t low = 0, high = n - 1;
    int64_t lo = 0, hi = int64_t{n} - 1;
    while (hi - lo >= 6) {
        std::swap(at[lo], at[lo + (hi - lo) / 2]);
        if (random() % 2) { // the largest: swapped to hi, the element there comes to lo
            key[at[lo]] = high--;
            std::swap(at[lo], at[hi]);
            --hi;
        } else { // the smallest: it stays at lo
            key[at[lo]] = low++;
            ++lo;
        }
    }
    for (int64_t p = lo; p <= hi; ++p)
        key[at[p]] = low++;
    return key;
}

index_list identity(uint32_t n) {
    index_list list(n);
    std::iota(list.begin(), list.end(), 0u);
    return list;
}

double n_log_n(uint32_t n) {
    return n * std::log2(static_cast<double>(n));
}

void expect_sorted_permutation(const index_list& list, const std::string& what) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](uint32_t a, uint32_t b) {
        return keys[a] < keys[b];
    })) << what;
    index_list seen = list;
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, identity(static_cast<uint32_t>(list.size()))) << what;
}

class ReportsSortBound : public ::testing::Test {
  protected:
    void SetUp() override { platform_init_headless(); }
    void TearDown() override {
        EXPECT_EQ(platform_take_output().find("qsort failure"), std::string::npos);
    }
};

// The killer defeats the old quicksort (about n²/2 comparisons even at 3,000), and the
// sort now takes it in n log n; 20,000 first, which would fail at once without the bound.
TEST_F(ReportsSortBound, MiddleElementKillerInNLogN) {
    keys = middle_killer(3000, 1);
    index_list old = identity(3000);
    comparisons = 0;
    old_quicksort(old.data(), 3000);
    EXPECT_GT(comparisons, 3000ull * 3000 / 4) << "the list no longer defeats the quicksort";

    for (uint32_t n : {20000u, 100000u, 1000000u}) {
        for (uint32_t seed : {1u, 2u}) {
            keys = middle_killer(n, seed);
            index_list list = identity(n);
            comparisons = 0;
            sort_indices(list.data(), n, by_key);
            const std::string what = std::to_string(n) + " entries, seed " + std::to_string(seed);
            ASSERT_LE(comparisons, 4 * n_log_n(n)) << what;
            expect_sorted_permutation(list, what);
        }
    }
}

// Shapes the old quicksort already took in more than n log n: organ pipes, up and down.
TEST_F(ReportsSortBound, OrganPipesInNLogN) {
    constexpr uint32_t n = 30000;
    for (bool rising : {true, false}) {
        keys.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            keys[i] = (i < n / 2) == rising ? i : n - i;
        index_list list = identity(n);
        comparisons = 0;
        sort_indices(list.data(), n, by_key);
        ASSERT_LE(comparisons, 4 * n_log_n(n)) << rising;
        expect_sorted_permutation(list, rising ? "rising pipe" : "falling pipe");
    }
}

// Lists the old quicksort sorted in n log n, full of equal keys and in the shapes
// listings meet (selection order, half sorted, sawtooth, a few values): the same
// permutation, index for index, and within a few n log n.
TEST_F(ReportsSortBound, OrderOfEqualElementsAsBefore) {
    std::mt19937 random(1988);
    const char* shapes[] = {"random",      "few values", "ascending",    "descending",
                            "half sorted", "sawtooth",   "nearly sorted"};
    for (int round = 0; round < 60; ++round) {
        const uint32_t n = round < 56 ? 1 + random() % 20000 : 200000 + random() % 100000;
        const std::string shape = shapes[round % 7];
        const uint32_t distinct = 1 + random() % (round % 2 ? 8 : n);
        keys.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t k = static_cast<uint32_t>(random() % distinct);
            if (shape == "few values") k %= 3;
            if (shape == "ascending") k = i * distinct / n;
            if (shape == "descending") k = (n - i) * distinct / n;
            if (shape == "half sorted" && i < n / 2) k = i * distinct / n;
            if (shape == "sawtooth") k = i % (2 + distinct % 500); // many short teeth
            if (shape == "nearly sorted") k = i / 4;
            keys[i] = k;
        }
        if (shape == "nearly sorted")
            for (uint32_t s = 0; s < n / 50; ++s)
                std::swap(keys[random() % n], keys[random() % n]);
        index_list before = identity(n);
        if (round % 3 == 0) std::shuffle(before.begin(), before.end(), random);
        index_list old = before, now = before;
        comparisons = 0;
        old_quicksort(old.data(), n);
        const uint64_t old_comparisons = comparisons;
        comparisons = 0;
        sort_indices(now.data(), n, by_key);
        const std::string what =
            shape + ", " + std::to_string(n) + " entries, " + std::to_string(distinct) + " keys";
        ASSERT_EQ(now, old) << what;
        EXPECT_EQ(comparisons, old_comparisons) << what;
    }
}

// The packed keys sort the killer too, in the order the compare routine gives it: the
// entries' sizes ordered against the middle element.
constexpr uint32_t TABLE = 30000;
uint64_t file_comparisons = 0;

int16_t counted_compare_files(const uint32_t* a, const uint32_t* b) {
    ++file_comparisons;
    return compare_files(a, b);
}

TEST_F(ReportsSortBound, PackedKeysOnTheKiller) {
    config_program_defaults();
    core_set_budget(size_t(256) << 20);
    ASSERT_EQ(allocate_database(TABLE, 2, 2), 0);
    std::memset(&disk_table[0], 0, sizeof(disk_entry));
    std::memcpy(disk_table[0].name, "KILLER     ", 12);
    nv = 1;
    const std::vector<uint32_t> sizes = middle_killer(TABLE, 3);
    for (nf = 0; nf < TABLE; ++nf) {
        file_entry& f = file_table[nf];
        std::memset(&f, 0, sizeof f);
        std::strcpy(f.name, "SAME");
        std::strcpy(f.ext, "DAT");
        f.size = sizes[nf];
    }
    sort_keys[0] = 5;
    sort_keys[1] = 1;
    sort_dirs[0] = sort_dirs[1] = 1;
    sort_key_count = 2;
    index_list by_compare = identity(TABLE), by_keys = by_compare;
    sort_indices(by_compare.data(), TABLE, counted_compare_files);
    ASSERT_LE(file_comparisons, 4 * n_log_n(TABLE));
    sort_files(by_keys.data(), TABLE);
    EXPECT_EQ(by_keys, by_compare);
    for (uint32_t i = 0; i < TABLE; ++i)
        ASSERT_EQ(file_table[by_keys[i]].size, i) << i;
    free_database();
    core_set_budget(CORE_DEFAULT_BUDGET);
}

} // namespace
