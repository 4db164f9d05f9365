// libFuzzer target for programs that may carry an archive (EXE, COM): the ZIP, LZH and
// ARJ readers look behind the program; a member costs at least a 20-byte header.
#include "archive_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_archive(data, size, "FUZZ.EXE", 20);
}
