// Directory listings through find first/next, for the tests of the drive media.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/drives.h"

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

} // namespace dos_listing
