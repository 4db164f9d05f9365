// libFuzzer target for the ARJ reader: a header is at least 40 bytes (id, size, 30 fixed
// bytes, a name, a comment, its CRC and the extended header size).
#include "archive_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_archive(data, size, "FUZZ.ARJ", 40);
}
