// libFuzzer target for the ZOO reader: every member has an entry of at least 51 bytes.
#include "archive_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_archive(data, size, "FUZZ.ZOO", 51);
}
