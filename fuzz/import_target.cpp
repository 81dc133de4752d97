// libFuzzer's entry point for the import target.
#include "fuzz_targets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* violation = FuzzImportInput(data, size)) {
        std::fprintf(stderr, "import: %s\n", violation);
        std::abort();
    }
    return 0;
}
