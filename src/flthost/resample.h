// The host's resample function, which the module calls to stretch rows and
// to pick the source row of each destination row.
#ifndef FLTHOST_RESAMPLE_H
#define FLTHOST_RESAMPLE_H

#include "fltframe/fltframe.h"

#include <cstdint>

// The source element that destination element `index` of `destinationCount`
// shows when `sourceCount` elements are stretched: index * n / m, which never
// decreases as the index grows and stays below sourceCount.
std::int32_t NearestSource(std::int32_t index, std::int32_t sourceCount,
                           std::int32_t destinationCount);

// Nearest-neighbour stretch of sourceCount elements of 8, 24 or 32 bits into
// destinationCount elements. Other element sizes and non-positive counts
// leave the destination untouched.
void FLTAPI NearestResample(std::uint8_t* source, std::uint8_t* destination,
                            std::int32_t sourceCount, std::int32_t destinationCount,
                            std::int16_t bitsPerElement);

#endif
