// The resample function that the kit hands the module: nearest neighbour for
// every element size, the row table kept in order, odd requests ignored.
#include "hostkit/kit_import.h"

#include <gtest/gtest.h>

#include <vector>

using namespace hostkit;

namespace {

TEST(KitResample, NearestNeighbourForEveryElementSize) {
    // Stretching 3 elements to 7 and shrinking 7 to 3, at 8, 24 and 32 bits:
    // destination d shows source d * n / m.
    const struct {
        std::int32_t from, to;
        std::vector<int> sources;
    } cases[] = {{3, 7, {0, 0, 0, 1, 1, 2, 2}}, {7, 3, {0, 2, 4}}, {4, 4, {0, 1, 2, 3}}};
    for (std::int16_t bits : {8, 24, 32}) {
        const std::size_t size = static_cast<std::size_t>(bits / 8);
        for (const auto& c : cases) {
            std::vector<std::uint8_t> source(static_cast<std::size_t>(c.from) * size);
            for (std::size_t i = 0; i < source.size(); ++i) {
                source[i] = static_cast<std::uint8_t>(10 * (i / size) + i % size);
            }
            std::vector<std::uint8_t> destination(static_cast<std::size_t>(c.to) * size, 0xee);
            KitNearestResample(source.data(), destination.data(), c.from, c.to, bits);
            std::vector<std::uint8_t> expected;
            for (int s : c.sources) {
                for (std::size_t k = 0; k < size; ++k) {
                    expected.push_back(static_cast<std::uint8_t>(10 * s + k));
                }
            }
            EXPECT_EQ(destination, expected) << bits << " bits, " << c.from << " to " << c.to;
        }
    }
}

TEST(KitResample, RowTableIsMonotoneAndInRange) {
    // The module sends its row table as 32-bit elements holding 0..n-1.
    const std::int32_t sourceRows = 1000;
    std::vector<std::int32_t> table(sourceRows);
    for (std::int32_t i = 0; i < sourceRows; ++i) {
        table[static_cast<std::size_t>(i)] = i;
    }
    for (std::int32_t rows : {2, 3, 999, 1001, 4567}) {
        std::vector<std::int32_t> picked(static_cast<std::size_t>(rows), -1);
        KitNearestResample(reinterpret_cast<std::uint8_t*>(table.data()),
                           reinterpret_cast<std::uint8_t*>(picked.data()), sourceRows, rows, 32);
        EXPECT_EQ(picked.front(), 0);
        for (std::size_t d = 1; d < picked.size(); ++d) {
            ASSERT_GE(picked[d], picked[d - 1]);
            ASSERT_LT(picked[d], sourceRows);
        }
    }
}

TEST(KitResample, OddRequestsLeaveTheDestinationAlone) {
    std::uint8_t source[4] = {1, 2, 3, 4};
    std::uint8_t destination[4] = {9, 9, 9, 9};
    KitNearestResample(source, destination, 4, 4, 16);
    KitNearestResample(source, destination, 0, 4, 8);
    KitNearestResample(source, destination, 4, -1, 8);
    KitNearestResample(nullptr, destination, 4, 4, 8);
    for (std::uint8_t b : destination) {
        EXPECT_EQ(b, 9);
    }
}

TEST(KitResample, OverlappingBuffersShrinkInPlace) {
    // A row shrunk into its own start, as a host may ask of its own rows.
    std::vector<std::uint8_t> row = {0, 1, 2, 3, 4, 5, 6, 7};
    KitNearestResample(row.data(), row.data(), 8, 4, 8);
    EXPECT_EQ(row, (std::vector<std::uint8_t>{0, 2, 4, 6, 4, 5, 6, 7}));
}

} // namespace
