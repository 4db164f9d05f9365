// libFuzzer target for the LZH reader: a header is at least 24 bytes.
#include "archive_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_archive(data, size, "FUZZ.LZH", 24);
}
