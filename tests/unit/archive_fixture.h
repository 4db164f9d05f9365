// What the archive readers' tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database.h"
#include "indexing/archives/archive.h"

// The member names of a listing, in archive order.
inline std::vector<std::string> names_of(const archive_listing& l) {
    std::vector<std::string> names;
    for (const archive_member& m : l.members)
        names.push_back(m.name);
    return names;
}

// A member as the scan should have recorded it.
struct expected_member {
    const char* name;
    const char* ext;
    uint32_t size;
    uint16_t date, time;
};

// The entries right after the archive's own entry are its members, on disk 2 (the disk
// the scan tests catalogue), each naming the archive.
inline void expect_members(uint32_t archive, const std::vector<expected_member>& members) {
    ASSERT_EQ(nf, archive + 1 + members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const file_entry& f = file_table[archive + 1 + i];
        const expected_member& m = members[i];
        EXPECT_STREQ(f.name, m.name) << i;
        EXPECT_STREQ(f.ext, m.ext) << i;
        EXPECT_EQ(f.size, m.size) << i;
        EXPECT_EQ(f.date, m.date) << i;
        EXPECT_EQ(f.time, m.time) << i;
        EXPECT_EQ(f.disk, 2 | ARC_MEMBER) << i;
        EXPECT_EQ(f.subdir, archive) << i;
    }
}
