#include "platform/heap.h"

#include <cstdlib>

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
