// Everything a stream open for reading and writing holds, from its start: for the unit
// tests and the fuzz targets alike (no test framework here).
#pragma once
#include <cstdio>
#include <string>

inline std::string stream_bytes(FILE* f) {
    std::fflush(f);
    std::string bytes;
    std::rewind(f);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    return bytes;
}
