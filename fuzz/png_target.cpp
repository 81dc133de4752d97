// libFuzzer's entry point for the png target.
#include "host_fuzz_targets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* violation = FuzzPngInput(data, size)) {
        std::fprintf(stderr, "png: %s\n", violation);
        std::abort();
    }
    return 0;
}
