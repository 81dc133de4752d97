/*
 * Stretches or shrinks a row by copying, for each destination element, the one source element that
 * NearestSource picks. NearestSource does not check its counts, so destinationCount must not be
 * zero.
 */
#include "flthost/resample.h"

#include <cstring>

std::int32_t NearestSource(std::int32_t index, std::int32_t sourceCount,
                           std::int32_t destinationCount) {
    // The product is taken in 64 bits because it can exceed 32. Stretching 3 elements to 5 picks
    // 0, 0, 1, 1, 2.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(index) * sourceCount /
                                     destinationCount);
}

void FLTAPI NearestResample(std::uint8_t* source, std::uint8_t* destination,
                            std::int32_t sourceCount, std::int32_t destinationCount,
                            std::int16_t bitsPerElement) {
    if (source == nullptr || destination == nullptr || sourceCount <= 0 || destinationCount <= 0) {
        return;
    }
    if (bitsPerElement != 8 && bitsPerElement != 24 && bitsPerElement != 32) {
        return;
    }
    const std::size_t size = static_cast<std::size_t>(bitsPerElement / 8);
    for (std::int32_t d = 0; d < destinationCount; ++d) {
        const std::int32_t s = NearestSource(d, sourceCount, destinationCount);
        std::memmove(destination + static_cast<std::size_t>(d) * size,
                     source + static_cast<std::size_t>(s) * size, size);
    }
}
