#include "failing_heap.h"

#include "platform/heap.h"

#include <cstdlib>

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

void* HeapAllocZeroed(std::size_t count, std::size_t size) {
    ++g_allocations;
    if (g_failAt != 0 && g_allocations == g_failAt) {
        return nullptr;
    }
    if (g_sizeLimit != 0 && (size != 0 && count > g_sizeLimit / size)) {
        return nullptr;
    }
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
