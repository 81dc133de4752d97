// Signed 32-bit arithmetic that reports overflow instead of wrapping, for
// every size that is derived from input values.
#ifndef XPMFLT_PLATFORM_CHECKED_ARITH_H
#define XPMFLT_PLATFORM_CHECKED_ARITH_H

#include <cstdint>

namespace xpmflt {

// a × b + c; false when the result does not fit in 32 signed bits.
inline bool CheckedMulAdd(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t* result) {
    std::int64_t value = static_cast<std::int64_t>(a) * b + c;
    if (value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    *result = static_cast<std::int32_t>(value);
    return true;
}

// (bits × pixels + 7) / 8: the bytes of an unpadded row; false on overflow.
inline bool CheckedRowBytes(std::int32_t bits, std::int32_t pixels, std::int32_t* result) {
    std::int32_t sum = 0;
    if (!CheckedMulAdd(bits, pixels, 7, &sum)) {
        return false;
    }
    *result = sum / 8;
    return true;
}

} // namespace xpmflt

#endif
