// libFuzzer's entry point for the GdkPixbuf loader target: the loader and the
// module of the fuzz build.
#include "host_fuzz_targets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* violation =
            FuzzPixbufLoaderInput(XPMFLT_FUZZ_LOADER, XPMFLT_FUZZ_MODULE, data, size)) {
        std::fprintf(stderr, "pixbuf_loader: %s\n", violation);
        std::abort();
    }
    return 0;
}
