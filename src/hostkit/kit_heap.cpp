#include "hostkit/kit_heap.h"

#include <cstdlib>

namespace hostkit {

void* KitAllocZeroed(std::size_t count, std::size_t size) {
    // calloc(0, n) may return null; calloc itself refuses a product that
    // overflows.
    if (count == 0 || size == 0) {
        count = 1;
        size = 1;
    }
    return std::calloc(count, size);
}

void KitFree(void* block) {
    std::free(block);
}

} // namespace hostkit
