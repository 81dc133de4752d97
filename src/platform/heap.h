// The module's heap. Every record, table and buffer of the filter is allocated
// zeroed here and released with HeapFree. The two functions live in their own
// translation unit so that tests can link a replacement that fails on demand.
#ifndef XPMFLT_PLATFORM_HEAP_H
#define XPMFLT_PLATFORM_HEAP_H

#include "fltframe/fltframe_types.h"

#include <cstddef>
#include <cstdint>

namespace xpmflt {

// `count` × `size` zeroed bytes, or null when they cannot be allocated
// (also when the product overflows). The memory is the C runtime's that the
// module links: only the filter frees it.
void* HeapAllocZeroed(std::size_t count, std::size_t size);
void HeapFree(void* block);

// A clip palette of `count` entries (1 to 256), all black, or null. Palettes
// come from the framework's allocator and go back to it, because a host may
// hand the filter a palette to free and a palette the filter installs may
// outlive a message in the host's hands: both sides then share one heap,
// whichever C runtime each was built with.
tagRGBTRIPLE* PaletteNew(std::int32_t count);
void PaletteFree(tagRGBTRIPLE* palette);

template <typename T> T* HeapNew(std::size_t count = 1) {
    return static_cast<T*>(HeapAllocZeroed(count, sizeof(T)));
}

} // namespace xpmflt

#endif
