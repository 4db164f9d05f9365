// Directory listings, labels and file contents through the DOS calls, for the tests of
// the drive media.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/drives/drives.h"

namespace dos_listing {

struct found {
    std::string name;
    uint8_t attr;
    uint32_t size;
    uint16_t date, time;
};

// Every entry find first/next gives for spec and attr; error gets the first call's result.
inline std::vector<found> list(const std::string& spec, uint16_t attr, int* error = nullptr) {
    std::vector<found> r;
    dos_dta dta;
    int rc = dos_findfirst(spec.c_str(), attr, &dta);
    if (error) *error = rc;
    while (rc == 0) {
        r.push_back({dta.name, dta.attrib, dta.size, dta.date, dta.time});
        rc = dos_findnext(&dta);
    }
    return r;
}

inline std::vector<std::string> names(const std::vector<found>& v) {
    std::vector<std::string> r;
    for (const found& f : v)
        r.push_back(f.name);
    return r;
}

// What is left to read of an open file.
inline std::string slurp(FILE* f) {
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        s += char(c);
    return s;
}

// The label the scan's FCB search finds: 11 bytes, or "<none>".
inline std::string fcb_label(char drive) {
    uint8_t buf[88] = {};
    uint8_t* x = buf + 44;
    x[0] = 0xFF;
    x[6] = ATTR_LABEL;
    x[7] = uint8_t(drive & 0x1F);
    std::memset(x + 8, '?', 11);
    dos_setdta(buf);
    if (dos_fcb_findfirst(x) != 0) return "<none>";
    EXPECT_EQ(buf[0], 0xFF); // an extended FCB answers with one
    return std::string(reinterpret_cast<char*>(buf + 8), 11);
}

} // namespace dos_listing
