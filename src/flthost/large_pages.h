// Advice to the system about flthost's own large blocks of memory. The
// module never gives such advice: how its host's memory is paged is the
// host's business.
#ifndef FLTHOST_LARGE_PAGES_H
#define FLTHOST_LARGE_PAGES_H

#include <cstddef>

// Asks the system to back the whole 2 MB pages inside a block that is about
// to be filled throughout with large pages: one page fault and one page-table
// entry per 2 MB instead of one per 4 KB. Advice only: where the system has
// no such pages, or declines, nothing changes.
void AdviseLargePages(void* block, std::size_t bytes);

#endif
