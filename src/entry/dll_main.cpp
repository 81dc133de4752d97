#include "entry/filter_entry.h"

extern "C" std::int32_t FLTAPI DllMain(void* /*instance*/, std::uint32_t reason,
                                       void* /*reserved*/) {
    // 0 process detach, 1 process attach, 2 thread attach, 3 thread detach.
    return reason <= 3 ? 1 : 0;
}
