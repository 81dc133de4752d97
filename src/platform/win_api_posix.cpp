/*
 * Integer scaling with rounding and a rectangle test for builds without the Windows API, as two
 * functions that share no state.
 */
#ifndef _WIN32
#include "platform/win_api.h"

std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator) {
    if (denominator == 0) {
        return -1;
    }
    // Progress figures (a row count times 100) fit in 32 bits, where the
    // division is the cheaper one.
    if (number >= 0 && numerator >= 0 && denominator > 0 && number <= INT32_MAX / 100 &&
        numerator <= 100) {
        // The guard keeps the product at or below 2147483600, and adding half of the largest
        // divisor still fits in 32 unsigned bits.
        const auto product = static_cast<std::uint32_t>(number * numerator);
        const auto divisor = static_cast<std::uint32_t>(denominator);
        return static_cast<std::int32_t>((product + divisor / 2) / divisor);
    }
    std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    std::int64_t magnitude = product < 0 ? -product : product;
    std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    // Rounding works on magnitudes: -5 × 1 / 2 gives (5 + 1) / 2 = 3, and the sign then makes it
    // -3.
    std::int64_t quotient = (magnitude + divisor / 2) / divisor;
    if ((product < 0) != (denominator < 0)) {
        quotient = -quotient;
    }
    if (quotient < INT32_MIN || quotient > INT32_MAX) {
        return -1;
    }
    return static_cast<std::int32_t>(quotient);
}

int IsRectEmpty(const tagRECT* rect) {
    return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top;
}
#endif
