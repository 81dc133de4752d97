// libFuzzer's entry point for the export target.
#include "fuzz_targets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* violation = FuzzExportInput(data, size)) {
        std::fprintf(stderr, "export: %s\n", violation);
        std::abort();
    }
    return 0;
}
