// libFuzzer target for the ARC reader (ARC, ARK, PAK): a header is at least 23 bytes.
#include "archive_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_archive(data, size, "FUZZ.ARC", 23);
}
