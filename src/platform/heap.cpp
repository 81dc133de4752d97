#include "platform/heap.h"

#include "fltframe/fltframe_c.h"

#include <cstdlib>

namespace xpmflt {

void* HeapAllocZeroed(std::size_t count, std::size_t size) {
    // calloc(0, n) may return null; a zero-sized request still gets a block so
    // that null always means "out of memory".
    if (count == 0 || size == 0) {
        count = 1;
        size = 1;
    }
    return std::calloc(count, size);
}

void HeapFree(void* block) {
    std::free(block);
}

tagRGBTRIPLE* PaletteNew(std::int32_t count) {
    return FltAllocPalette(count);
}

void PaletteFree(tagRGBTRIPLE* palette) {
    FltFreePalette(palette);
}

} // namespace xpmflt
