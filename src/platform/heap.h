// The module's heap. Every record, table and buffer of the filter is allocated
// zeroed here and released with HeapFree. The two functions live in their own
// translation unit so that tests can link a replacement that fails on demand.
#ifndef XPMFLT_PLATFORM_HEAP_H
#define XPMFLT_PLATFORM_HEAP_H

#include <cstddef>
#include <cstdint>

// `count` × `size` zeroed bytes, or null when they cannot be allocated
// (also when the product overflows). The memory is the C runtime's, so a host
// may be handed it and the filter may free what a host handed over.
void* HeapAllocZeroed(std::size_t count, std::size_t size);
void HeapFree(void* block);

template <typename T> T* HeapNew(std::size_t count = 1) {
    return static_cast<T*>(HeapAllocZeroed(count, sizeof(T)));
}

#endif
