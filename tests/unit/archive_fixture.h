// What the archive readers' tests share.
#pragma once

#include <string>
#include <vector>

#include "indexing/archives/archive.h"

// The member names of a listing, in archive order.
inline std::vector<std::string> names_of(const archive_listing& l) {
    std::vector<std::string> names;
    for (const archive_member& m : l.members)
        names.push_back(m.name);
    return names;
}
