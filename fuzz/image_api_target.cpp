// libFuzzer's entry point for the target of the three-call API.
#include "fuzz_targets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* violation = FuzzImageApiInput(data, size)) {
        std::fprintf(stderr, "image_api: %s\n", violation);
        std::abort();
    }
    return 0;
}
