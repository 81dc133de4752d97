#include "import/string_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace xpmflt;

namespace {

// Where the scanner stops for a text of `length` bytes of `fill` with `stop`
// at `at` (none when at is past the text), against the reference; the text
// is copied to a buffer of exactly its length, so that reading past it is
// caught.
template <XPMSTOPSET SET>
void ExpectAsTheReference(std::int32_t length, char fill, char stop, std::int32_t at, char before) {
    std::string text(static_cast<std::size_t>(length), fill);
    if (at < length) {
        text[static_cast<std::size_t>(at)] = stop;
    }
    // A byte that some set holds, but maybe not this one, just before.
    if (at > 0 && at <= length) {
        text[static_cast<std::size_t>(at - 1)] = before;
    }
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const std::int32_t expected = ScanToStopPlain<SET>(bytes.data(), length);
    ASSERT_EQ(ScanToStop<SET>(bytes.data(), length), expected)
        << "set " << int{SET} << ", length " << length << ", stop " << int{stop} << " at " << at
        << " after " << int{before};
}

// The reference stops at each set's bytes and no other.
TEST(StringScan, ReferenceStopsAtTheBytesOfItsSet) {
    struct SetCase {
        std::int32_t (*scan)(const std::uint8_t*, std::int32_t);
        std::string stops;
    };
    for (const SetCase& c : {
             SetCase{ScanToStopPlain<XPMSTOP_TEXT>, std::string("\"\n\r\0", 4)},
             SetCase{ScanToStopPlain<XPMSTOP_STRING>, "\"\n\r"},
             SetCase{ScanToStopPlain<XPMSTOP_GAP>, "\"/"},
             SetCase{ScanToStopPlain<XPMSTOP_COMMENT>, "*"},
         }) {
        for (int byte = 0; byte < 256; ++byte) {
            const std::uint8_t text[3] = {'a', static_cast<std::uint8_t>(byte), 'b'};
            const bool stops = c.stops.find(static_cast<char>(byte)) != std::string::npos;
            EXPECT_EQ(c.scan(text, 3), stops ? 1 : 3) << byte << " in " << c.stops.size();
        }
    }
}

// The vector scanner stops where the reference does, for every set, at
// every place of texts of every length up to a few of its steps and of a
// long row, after bytes that pass for candidates (tabs, the other sets'
// stops) and among them.
TEST(StringScan, VectorScanStopsWhereTheReferenceDoes) {
    const char stops[] = {'"', '\n', '\r', '\0', '/', '*', '\t', 'x'};
    const char fills[] = {'a', '\t', '\x0b'};
    std::vector<std::int32_t> lengths;
    for (std::int32_t n = 0; n <= 200; ++n) {
        lengths.push_back(n);
    }
    lengths.push_back(4001);
    for (const std::int32_t length : lengths) {
        for (const char fill : fills) {
            for (const char stop : stops) {
                const std::int32_t step = length > 200 ? 37 : 1;
                for (std::int32_t at = 0; at <= length; at += step) {
                    const char before = stops[static_cast<std::size_t>(at) % sizeof stops];
                    ExpectAsTheReference<XPMSTOP_TEXT>(length, fill, stop, at, before);
                    ExpectAsTheReference<XPMSTOP_STRING>(length, fill, stop, at, before);
                    ExpectAsTheReference<XPMSTOP_GAP>(length, fill, stop, at, before);
                    ExpectAsTheReference<XPMSTOP_COMMENT>(length, fill, stop, at, before);
                }
            }
        }
    }
}

} // namespace
