// The tests' replacement for the module's heap: it counts the blocks that are
// live and can make a chosen allocation fail.
#ifndef XPMFLT_TESTS_SUPPORT_FAILING_HEAP_H
#define XPMFLT_TESTS_SUPPORT_FAILING_HEAP_H

#include <cstddef>
#include <cstdint>

namespace xpmflt {

// The nth allocation from now (from 1) fails; 0 lets every one succeed.
void FailAllocation(int n);
// Allocations made since the last FailAllocation call.
int AllocationCount();
// Blocks allocated by the module and not yet freed.
std::int64_t LiveBlocks();
// Requests for more than `bytes` bytes fail, as on a host short of memory;
// 0 lifts the limit.
void LimitAllocationSize(std::size_t bytes);

} // namespace xpmflt

#endif
