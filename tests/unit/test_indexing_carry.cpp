// The carry-over of comments and categories when a disk is read again under its name:
// on random tables crowded with equal names, paths, archive names, sizes and dates, each
// new entry gets exactly the texts the pairwise walk of old against new entries gave
// (the last matching old entry with a comment gives the comment, and likewise the
// category), from no other disk; and a disk of 50,000 entries of one name.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "indexing/indexing.h"
#include "platform/core.h"
#include "platform/dos.h"

namespace {

const char* const names[] = {"A", "B", "READ", "", "A"};
const char* const exts[] = {"TXT", "ID", "", "ZIP"};
const char* const paths[] = {"\\X", "\\Y", "\\X\\Y", "\\x"};
const char* const texts[] = {nullptr, nullptr, "one", "two", "Three"};

std::string text(const char* p) {
    return p ? p : "<null>";
}

// The pairwise walk the sorted carry-over replaces, as the texts it leaves each new
// entry with.
bool same_name(const file_entry& a, const file_entry& b) {
    return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.ext, b.ext) == 0;
}
uint32_t directory_of(const file_entry& e) {
    return (e.disk & ARC_MEMBER) ? file_table[e.subdir].subdir : e.subdir;
}
bool pairwise_match(const file_entry& o, const file_entry& n) {
    if (!same_name(o, n)) return false;
    if (std::strcmp(subdir_table[directory_of(o)].path, subdir_table[directory_of(n)].path) != 0)
        return false;
    bool o_member = (o.disk & ARC_MEMBER) != 0, n_member = (n.disk & ARC_MEMBER) != 0;
    if (o_member && n_member) return same_name(file_table[o.subdir], file_table[n.subdir]);
    if (o_member != n_member) return o.size == n.size && o.date == n.date;
    return true;
}
struct texts_of {
    std::string comment, category;
    bool operator==(const texts_of&) const = default;
};
std::vector<texts_of> pairwise_carry(uint32_t old_disk, uint32_t first_new) {
    std::vector<texts_of> out(nf - first_new);
    for (uint32_t j = first_new; j < nf; ++j)
        out[j - first_new] = {text(file_table[j].comment), text(file_table[j].category)};
    for (uint32_t i = 0; i < first_new; ++i) {
        const file_entry& o = file_table[i];
        if ((o.disk & DISK_MASK) != old_disk) continue;
        for (uint32_t j = first_new; j < nf; ++j) {
            if (!pairwise_match(o, file_table[j])) continue;
            if (o.comment) out[j - first_new].comment = o.comment;
            if (o.category) out[j - first_new].category = o.category;
        }
    }
    return out;
}
std::vector<texts_of> new_texts(uint32_t first_new) {
    std::vector<texts_of> out;
    for (uint32_t j = first_new; j < nf; ++j)
        out.push_back({text(file_table[j].comment), text(file_table[j].category)});
    return out;
}

template <typename T, size_t N> const T& pick(std::mt19937& random, const T (&pool)[N]) {
    return pool[random() % N];
}

class IndexingCarry : public ::testing::Test {
  protected:
    std::mt19937 random{1989};
    char msgbuf_space[MSGBUF_SIZE] = {};
    char* saved_msgbuf = nullptr;

    void SetUp() override {
        platform_init_headless();
        config_program_defaults();
        saved_msgbuf = msgbuf;
        msgbuf = msgbuf_space;
    }
    void TearDown() override {
        release_tables();
        msgbuf = saved_msgbuf;
        platform_take_output();
    }

    // Subdirectories of the pooled paths on each of three disks: the same path under
    // different numbers, as two generations of a disk have it.
    void add_subdirs() {
        for (uint32_t d = 0; d < 3; ++d)
            for (const char* path : paths) {
                subdir_table[ns].path = core_strdup(path);
                subdir_table[ns].disk = d;
                ++ns;
            }
    }
    // An entry on disk d with pooled fields; now and then a member of one of the disk's
    // archives so far.
    void add_entry(uint32_t d, std::vector<uint32_t>& archives, bool with_texts) {
        file_entry& f = file_table[nf];
        std::memset(&f, 0, sizeof f);
        std::strcpy(f.name, pick(random, names));
        std::strcpy(f.ext, pick(random, exts));
        f.size = static_cast<uint32_t>(random() % 3);
        f.date = static_cast<uint16_t>(random() % 2);
        f.disk = d;
        f.subdir = random() % 3 == 0 ? 0 : 1 + d * 4 + static_cast<uint32_t>(random() % 4);
        if (!archives.empty() && random() % 3 == 0) {
            f.subdir = archives[random() % archives.size()];
            f.disk |= ARC_MEMBER;
        } else if (random() % 4 == 0) {
            archives.push_back(nf);
        }
        if (with_texts) {
            const char* comment = pick(random, texts);
            const char* category = pick(random, texts);
            f.comment = comment ? core_strdup(comment) : nullptr;
            f.category = category ? core_strdup(category) : nullptr;
        }
        ++nf;
    }
};

TEST_F(IndexingCarry, TextsAsThePairwiseWalkLeftThem) {
    for (int round = 0; round < 300; ++round) {
        ASSERT_EQ(allocate_database(400, 16, 3), 0);
        add_subdirs();
        nv = 3;
        std::vector<uint32_t> archives[3];
        // The old disk 0 and another disk 1 interleaved, then the new generation on 2.
        const uint32_t old_entries = static_cast<uint32_t>(random() % 150);
        for (uint32_t k = 0; k < old_entries; ++k) {
            uint32_t d = random() % 3 == 0 ? 1 : 0;
            add_entry(d, archives[d], true);
        }
        const uint32_t first_new = nf;
        const uint32_t new_entries = static_cast<uint32_t>(random() % 150);
        for (uint32_t k = 0; k < new_entries; ++k)
            add_entry(2, archives[2], false);

        const std::vector<texts_of> expected = pairwise_carry(0, first_new);
        ASSERT_EQ(carry_texts(0, first_new), 0);
        ASSERT_EQ(new_texts(first_new), expected) << "round " << round;
    }
}

// Every entry of one name in one directory: each new one gets the last old comment and
// the last old category, which came from different entries.
TEST_F(IndexingCarry, OneNameOnALargeDisk) {
    constexpr uint32_t half = 50000;
    ASSERT_EQ(allocate_database(2 * half + 1, 16, 3), 0);
    add_subdirs();
    nv = 3;
    for (uint32_t k = 0; k < 2 * half; ++k) {
        file_entry& f = file_table[nf++];
        std::memset(&f, 0, sizeof f);
        std::strcpy(f.name, "SAME");
        std::strcpy(f.ext, "TXT");
        f.subdir = 1;
        if (k >= half) {
            f.disk = 2;
            f.subdir = 9;
            continue;
        }
        const std::string number = std::to_string(k);
        if (k % 3 == 0) f.comment = core_strdup(("comment " + number).c_str());
        if (k % 5 == 0) f.category = core_strdup(("category " + number).c_str());
    }
    ASSERT_EQ(carry_texts(0, half), 0);
    for (uint32_t j = half; j < 2 * half; ++j) {
        ASSERT_EQ(text(file_table[j].comment), "comment 49998") << j;
        ASSERT_EQ(text(file_table[j].category), "category 49995") << j;
    }
}

} // namespace
