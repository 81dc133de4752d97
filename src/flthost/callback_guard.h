// The callbacks the module calls must not let an exception (an allocation
// failure while noting a reason, say) unwind into the module: Guarded runs
// a callback's body and turns any exception into a refusal.
#ifndef FLTHOST_CALLBACK_GUARD_H
#define FLTHOST_CALLBACK_GUARD_H

#include <cstdint>

template <typename Body> std::int32_t Guarded(std::int32_t refused, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return refused;
    }
}

#endif
