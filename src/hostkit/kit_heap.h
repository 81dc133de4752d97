// The kit's own heap: every block the kit allocates for a transfer, and every
// block it hands a host (a memory sink's text), comes from here and goes back
// with KitFree. It is the C runtime's that the kit is linked with, apart from
// the module's heap, so that a host links no part of the module. The two
// functions live in their own translation unit so that tests can link a
// replacement that fails on demand.
#ifndef XPMFLT_HOSTKIT_KIT_HEAP_H
#define XPMFLT_HOSTKIT_KIT_HEAP_H

#include <cstddef>

namespace hostkit {

// `count` × `size` zeroed bytes, or null when they cannot be allocated (also
// when the product overflows). A request for no bytes still gets a block, so
// that null always means "out of memory".
void* KitAllocZeroed(std::size_t count, std::size_t size);
void KitFree(void* block);

template <typename T> T* KitNew(std::size_t count) {
    return static_cast<T*>(KitAllocZeroed(count, sizeof(T)));
}

} // namespace hostkit

#endif
