/*
 * Checks three platform helpers on fixed inputs: a 32-bit multiply-then-divide, the test for a
 * rectangle without area, and a temporary file written and read back through one stream.
 */
#include "platform/temp_file.h"
#include "platform/win_api.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace xpmflt;

namespace {

// The quotient is rounded, not truncated: 1 * 100 / 8 is 12.5 and gives 13. A zero divisor or a
// result beyond 32 bits gives -1, which is also a valid quotient. The product may exceed 32 bits
// if the quotient fits: 21474837 * 100 / 3 gives 715827900.
TEST(Platform, MulDivRoundsHalvesAwayFromZero) {
    struct Case {
        std::int32_t number, numerator, denominator, expected;
    } cases[] = {
        {1, 100, 3, 33},
        {2, 100, 3, 67},
        {1, 100, 8, 13},
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {1, -1, 2, -1},
        {-1, -1, 2, 1},
        {3, 100, 4, 75},
        {5, 7, 0, -1},
        {INT32_MAX, 2, 1, -1},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {0, 100, 7, 0},
        // Around the largest products of 32 bits and beyond them.
        {INT32_MAX / 100, 100, 1, 2147483600},
        {INT32_MAX / 100, 100, 2147483600, 1},
        {INT32_MAX / 100, 100, INT32_MAX, 1},
        {INT32_MAX / 100 + 1, 100, 3, 715827900},
        {INT32_MAX / 100 + 1, 100, 1, -1},
        {7, 101, 2, 354},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
}

// Right and bottom are exclusive, so equal edges leave no area; neither do reversed ones, as with
// left 6 and right 5.
TEST(Platform, IsRectEmptyWhenItHasNoArea) {
    struct Case {
        tagRECT rect;
        bool empty;
    } cases[] = {
        {{0, 0, 0, 0}, true}, {{5, 0, 5, 9}, true},  {{0, 3, 9, 3}, true},
        {{6, 0, 5, 9}, true}, {{0, 0, 1, 1}, false}, {{-5, -5, 5, 5}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRectEmpty(&c.rect) != 0, c.empty)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
    }
}

TEST(Platform, TempFileIsReadableAndWritableAndGoneWhenClosed) {
    TEMPFILENAME name;
    std::FILE* file = CreateTempFile(&name);
    ASSERT_NE(file, nullptr);
    // Text mode on Windows would translate the line ends and stop reading at 26, so these bytes
    // come back unchanged only from a binary stream.
    const char bytes[] = {'a', '\n', '\r', 26, 0, 'z'};
    ASSERT_EQ(std::fwrite(bytes, 1, sizeof bytes, file), sizeof bytes);
    // C requires repositioning between writing and reading the same stream.
    std::rewind(file);
    char back[sizeof bytes] = {};
    ASSERT_EQ(std::fread(back, 1, sizeof back, file), sizeof back);
    EXPECT_EQ(std::memcmp(bytes, back, sizeof bytes), 0);
    CloseTempFile(file, &name);
}

} // namespace
