// libFuzzer target for the ZIP reader: a member costs at least a 30-byte local header.
#include "archive_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_archive(data, size, "FUZZ.ZIP", 30);
}
