#include "failing_heap.h"

#include "fltframe/fltframe_c.h"
#include "hostkit/kit_heap.h"
#include "platform/heap.h"

#include <cstdlib>

namespace xpmflt {

namespace {
int g_failAt = 0;
int g_allocations = 0;
std::int64_t g_live = 0;
std::size_t g_sizeLimit = 0;
} // namespace

void FailAllocation(int n) {
    g_failAt = n;
    g_allocations = 0;
}

int AllocationCount() {
    return g_allocations;
}

std::int64_t LiveBlocks() {
    return g_live;
}

void LimitAllocationSize(std::size_t bytes) {
    g_sizeLimit = bytes;
}

namespace {
// Counts an allocation; true when this one is to fail.
bool FailsNow() {
    ++g_allocations;
    return g_failAt != 0 && g_allocations == g_failAt;
}
} // namespace

void* HeapAllocZeroed(std::size_t count, std::size_t size) {
    if (FailsNow()) {
        return nullptr;
    }
    // Dividing keeps count * size from overflowing: with a limit of 100 and a size of 24, 4
    // elements pass and 5 are refused.
    if (g_sizeLimit != 0 && (size != 0 && count > g_sizeLimit / size)) {
        return nullptr;
    }
    // calloc may answer null for zero bytes, which would look like a failure here.
    if (count == 0 || size == 0) {
        count = 1;
        size = 1;
    }
    void* block = std::calloc(count, size);
    if (block != nullptr) {
        ++g_live;
    }
    return block;
}

void HeapFree(void* block) {
    if (block != nullptr) {
        --g_live;
    }
    std::free(block);
}

// Palettes come from the framework, as in the module, counted with the rest.
tagRGBTRIPLE* PaletteNew(std::int32_t count) {
    if (FailsNow()) {
        return nullptr;
    }
    tagRGBTRIPLE* palette = FltAllocPalette(count);
    if (palette != nullptr) {
        ++g_live;
    }
    return palette;
}

void PaletteFree(tagRGBTRIPLE* palette) {
    if (palette != nullptr) {
        --g_live;
    }
    FltFreePalette(palette);
}

} // namespace xpmflt

// The host kit's heap, counted and failed with the module's, so that a test
// sees every block of a transfer in one count.
namespace hostkit {

void* KitAllocZeroed(std::size_t count, std::size_t size) {
    return xpmflt::HeapAllocZeroed(count, size);
}

void KitFree(void* block) {
    xpmflt::HeapFree(block);
}

} // namespace hostkit
