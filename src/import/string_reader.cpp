#include "import/string_reader.h"

#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define XPMFLT_STRING_SCAN_AVX2 1
#endif

// The search for a string's opening quote is made part of each of its two
// callers, so that the usual separator costs no call.
#if defined(__GNUC__) || defined(__clang__)
#define XPMFLT_STRING_INLINE __attribute__((always_inline)) inline
#else
#define XPMFLT_STRING_INLINE inline
#endif

namespace xpmflt {

namespace {

// Passes over the rest of a comment whose "/*" has been read, up to and with
// its "*/". False when the data ends first.
bool SkipComment(CLineReader* reader) {
    for (;;) {
        if (!reader->FillBlock()) {
            return false;
        }
        const std::uint8_t* from = reader->pBuffer + reader->nPos;
        const void* star =
            std::memchr(from, '*', static_cast<std::size_t>(reader->nFill - reader->nPos));
        if (star == nullptr) {
            reader->nPos = reader->nFill;
            continue;
        }
        reader->nPos =
            static_cast<std::int32_t>(static_cast<const std::uint8_t*>(star) - reader->pBuffer) + 1;
        // The byte after the star may open the next block; a second star is
        // looked at again as the first of "*/".
        if (!reader->FillBlock()) {
            return false;
        }
        if (reader->pBuffer[reader->nPos] == '/') {
            ++reader->nPos;
            return true;
        }
    }
}

// Passes over everything up to and with the quote that opens the next
// string. Returns the position after the quote in the block (also stored in
// nPos), or -1 when the data ends first. The block's position is kept in a
// local while the bytes are looked at: the reader's fields would be read
// again after every byte otherwise, and the caller goes on from the result
// without waiting for the stored one.
XPMFLT_STRING_INLINE std::int32_t SkipToString(CLineReader* reader) {
    for (;;) {
        if (!reader->FillBlock()) {
            return -1;
        }
        const std::uint8_t* const block = reader->pBuffer;
        const std::int32_t fill = reader->nFill;
        std::int32_t pos = reader->nPos;
        bool slash = false;
        // The usual separator, a comma and a line end (or two), read as the
        // bytes it is: this costs one step where a search costs several.
        if (fill - pos >= 4 && block[pos] == ',') {
            const std::uint8_t second = block[pos + 1];
            const std::uint8_t third = block[pos + 2];
            if (second == '\n' && third == '"') {
                reader->nPos = pos + 3;
                return pos + 3;
            }
            if (second == '\r' && third == '\n' && block[pos + 3] == '"') {
                reader->nPos = pos + 4;
                return pos + 4;
            }
        }
        while (pos < fill) {
#if defined(__SSE2__)
            // Between strings there is mostly a comma and a line end: the
            // next quote or slash of the following sixteen bytes is found at
            // once.
            if (fill - pos >= 16) {
                const __m128i bytes =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + pos));
                const unsigned quotes = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
                const unsigned slashes = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('/'))));
                if ((quotes | slashes) == 0) {
                    pos += 16;
                    continue;
                }
                const int first = __builtin_ctz(quotes | slashes);
                if (((quotes >> first) & 1) != 0) {
                    // Known to be the quote without reading it again.
                    reader->nPos = pos + first + 1;
                    return pos + first + 1;
                }
                pos += first;
            }
#endif
            const std::uint8_t c = block[pos++];
            if (c == '"') {
                reader->nPos = pos;
                return pos;
            }
            if (c == '/') {
                slash = true;
                break;
            }
        }
        reader->nPos = pos;
        if (slash) {
            // Only "/*" opens a comment; the byte after a lone slash is read
            // again, since it may be a quote. It may open the next block.
            if (!reader->FillBlock()) {
                return -1;
            }
            if (reader->pBuffer[reader->nPos] == '*') {
                ++reader->nPos;
                if (!SkipComment(reader)) {
                    return -1;
                }
            }
        }
    }
}

// The bytes of string text at `from` before its end: a quote, a line feed or
// a carriage return, whichever comes first among the `available` bytes.
// `*ended` tells whether the end lies among them.
std::int32_t StringSpan(const std::uint8_t* from, std::int32_t available, bool* ended) {
    std::size_t span = static_cast<std::size_t>(available);
    if (const void* quote = std::memchr(from, '"', span)) {
        span = static_cast<std::size_t>(static_cast<const std::uint8_t*>(quote) - from);
    }
    if (const void* lineFeed = std::memchr(from, '\n', span)) {
        span = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lineFeed) - from);
    }
    if (const void* carriageReturn = std::memchr(from, '\r', span)) {
        span = static_cast<std::size_t>(static_cast<const std::uint8_t*>(carriageReturn) - from);
    }
    *ended = span < static_cast<std::size_t>(available);
    return static_cast<std::int32_t>(span);
}

// Whether any of `count` bytes at `from` is at most 13, the carriage
// return: the line feed, the carriage return and the NUL are, and so are a
// few other controls (the tab among them). A running minimum over the bytes
// costs two operations for sixteen, so the usual row, which holds none,
// costs little more than the search for its closing quote.
constexpr std::uint8_t LOW_BYTE = '\r';

#if defined(XPMFLT_STRING_SCAN_AVX2)
// The same 32 bytes at a time, for long rows where the processor has AVX2;
// `count` is at least 32.
__attribute__((target("avx2"))) bool HoldsLowByteAvx2(const std::uint8_t* from,
                                                      std::int32_t count) {
    __m256i least = _mm256_set1_epi8(-1);
    std::int32_t at = 0;
    for (; at + 128 <= count; at += 128) {
        const __m256i* block = reinterpret_cast<const __m256i*>(from + at);
        least = _mm256_min_epu8(
            least,
            _mm256_min_epu8(
                _mm256_min_epu8(_mm256_loadu_si256(block), _mm256_loadu_si256(block + 1)),
                _mm256_min_epu8(_mm256_loadu_si256(block + 2), _mm256_loadu_si256(block + 3))));
    }
    for (; at + 32 <= count; at += 32) {
        least =
            _mm256_min_epu8(least, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at)));
    }
    least = _mm256_min_epu8(
        least, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + count - 32)));
    const __m256i low = _mm256_set1_epi8(static_cast<char>(LOW_BYTE));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(least, low), least)) != 0;
}
#endif

bool HoldsLowByte(const std::uint8_t* from, std::int32_t count) {
    constexpr std::uint8_t LOW = LOW_BYTE;
#if defined(XPMFLT_STRING_SCAN_AVX2)
    if (count >= 256 && __builtin_cpu_supports("avx2")) {
        return HoldsLowByteAvx2(from, count);
    }
#endif
#if defined(__SSE2__)
    if (count >= 16) {
        __m128i least = _mm_set1_epi8(-1);
        std::int32_t at = 0;
        for (; at + 64 <= count; at += 64) {
            const __m128i* block = reinterpret_cast<const __m128i*>(from + at);
            least = _mm_min_epu8(
                least,
                _mm_min_epu8(_mm_min_epu8(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                             _mm_min_epu8(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3))));
        }
        for (; at + 16 <= count; at += 16) {
            least =
                _mm_min_epu8(least, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
        }
        // The last sixteen bytes, which may overlap those already seen.
        least = _mm_min_epu8(least,
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16)));
        const __m128i low = _mm_set1_epi8(static_cast<char>(LOW));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(least, low), least)) != 0;
    }
#endif
    for (std::int32_t at = 0; at < count; ++at) {
        if (from[at] <= LOW) {
            return true;
        }
    }
    return false;
}

// The bytes at `from` before the first one that ends a string's text: its
// end (a quote, a line feed or a carriage return) or a NUL; `available`
// when there is none. `*end` receives that byte, or NO_END: the caller then
// need not read it again.
constexpr std::int32_t NO_END = 256;

std::int32_t TextSpan(const std::uint8_t* from, std::int32_t available, std::int32_t* end) {
    // The bytes before `searched` hold none of the four.
    std::int32_t searched = 0;
#if defined(__SSE2__)
    // Colour strings and the rows of small images end within the first
    // SHORT_TEXT bytes: there each look at sixteen bytes finds the quote and
    // any low byte before it. Longer rows are searched by the wider means
    // below.
    constexpr std::int32_t SHORT_TEXT = 128;
    const __m128i quoteByte = _mm_set1_epi8('"');
    const __m128i lowByte = _mm_set1_epi8(static_cast<char>(LOW_BYTE));
    // The quotes and the low bytes of sixteen bytes, as bit masks.
    auto look = [&](std::int32_t at, std::uint32_t* lows) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        *lows = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, lowByte), bytes)));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quoteByte)));
    };
    // The end among the bytes from `at` whose quotes and low bytes the masks
    // give, or -1 when they hold none: a low byte ends the text only when it
    // is a line end or a NUL before the first quote.
    auto endOf = [&](std::int32_t at, std::uint32_t quotes, std::uint32_t lows) -> std::int32_t {
        if (quotes != 0) {
            lows &= (quotes & (0u - quotes)) - 1; // the low bytes before the quote
        }
        for (; lows != 0; lows &= lows - 1) {
            const std::int32_t i = __builtin_ctz(lows);
            const std::uint8_t c = from[at + i];
            if (c == '\n' || c == '\r' || c == '\0') {
                *end = c;
                return at + i;
            }
        }
        if (quotes != 0) {
            *end = '"';
            return at + __builtin_ctz(quotes);
        }
        return -1;
    };
    // Thirty-two bytes a step, so that where in them a colour string ends
    // costs no branch of its own; then sixteen.
    for (; searched < SHORT_TEXT && searched + 32 <= available; searched += 32) {
        std::uint32_t lowsFirst = 0;
        std::uint32_t lowsSecond = 0;
        const std::uint32_t quotes = look(searched, &lowsFirst) | look(searched + 16, &lowsSecond)
                                                                      << 16;
        const std::uint32_t lows = lowsFirst | lowsSecond << 16;
        if ((quotes | lows) != 0) {
            const std::int32_t found = endOf(searched, quotes, lows);
            if (found >= 0) {
                return found;
            }
        }
    }
    for (; searched < SHORT_TEXT && searched + 16 <= available; searched += 16) {
        std::uint32_t lows = 0;
        const std::uint32_t quotes = look(searched, &lows);
        const std::int32_t found = endOf(searched, quotes, lows);
        if (found >= 0) {
            return found;
        }
    }
#endif
    const std::uint8_t* const rest = from + searched;
    std::size_t span = static_cast<std::size_t>(available - searched);
    if (const void* quote = std::memchr(rest, '"', span)) {
        span = static_cast<std::size_t>(static_cast<const std::uint8_t*>(quote) - rest);
    }
    if (HoldsLowByte(rest, static_cast<std::int32_t>(span))) {
        for (const int stop : {'\n', '\r', '\0'}) {
            if (const void* found = std::memchr(rest, stop, span)) {
                span = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - rest);
            }
        }
    }
    const std::int32_t length = searched + static_cast<std::int32_t>(span);
    *end = length < available ? from[length] : NO_END;
    return length;
}

// The bytes at `from` before a string's end, as StringSpan, the first 32
// at once where they are there: colour strings end among them, whatever
// their length, without a branch that depends on it.
std::int32_t EndSpan(const std::uint8_t* from, std::int32_t available, bool* ended) {
    std::int32_t at = 0;
#if defined(__SSE2__)
    auto endsOf = [from](std::int32_t offset) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                          _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(ends));
    };
    if (available >= 32) {
        const std::uint32_t mask = endsOf(0) | endsOf(16) << 16;
        if (mask != 0) {
            *ended = true;
            return __builtin_ctz(mask);
        }
        at = 32;
    }
    for (; at + 16 <= available; at += 16) {
        const std::uint32_t mask = endsOf(at);
        if (mask != 0) {
            *ended = true;
            return at + __builtin_ctz(mask);
        }
    }
#endif
    return at + StringSpan(from + at, available - at, ended);
}

} // namespace

std::int32_t SkipXpmString(CLineReader* reader) {
    std::int32_t pos = SkipToString(reader);
    if (pos < 0) {
        return -1;
    }
    // The string's text does not matter here, so a NUL in it changes
    // nothing: the string ends at its first quote or line end, as in
    // NextXpmString.
    for (;;) {
        if (pos >= reader->nFill) {
            reader->nPos = pos;
            // The end of the data ends the string: no read failure.
            const std::int32_t errorBefore = reader->pClip->GetErrorNo();
            if (!reader->FillBlock()) {
                reader->pClip->SetErrorNo(errorBefore);
                return 0;
            }
            pos = reader->nPos;
        }
        bool ended = false;
        pos += EndSpan(reader->pBuffer + pos, reader->nFill - pos, &ended);
        if (ended) {
            reader->nPos = pos + (reader->pBuffer[pos] == '"' ? 1 : 0);
            return 0;
        }
    }
}

std::int32_t NextXpmString(CLineReader* reader, char* buffer, std::int32_t maxLen,
                           const char** text, std::int32_t* length) {
    *text = buffer;
    *length = 0;
    if (maxLen < 2) {
        return -1;
    }
    buffer[0] = '\0';
    std::int32_t pos = SkipToString(reader);
    if (pos < 0) {
        return -1;
    }
    // The quote and at most maxLen - 2 bytes of text.
    const std::int32_t capacity = maxLen - 1;
    // The quote is the byte before pos unless the block ended with it.
    bool inPlace = pos < reader->nFill;
    bool textOpen = true;
    bool ended = false;
    std::int32_t used = 1;
    // The end of the data ends the last line, and the string on it: that is
    // no read failure, so the clip keeps the error number it had before the
    // refill that found no data.
    for (;;) {
        if (pos >= reader->nFill) {
            reader->nPos = pos;
            const std::int32_t errorBefore = reader->pClip->GetErrorNo();
            const bool filled = reader->FillBlock();
            pos = reader->nPos;
            if (!filled) {
                reader->pClip->SetErrorNo(errorBefore);
                break;
            }
        }
        const std::uint8_t* from = reader->pBuffer + pos;
        const std::int32_t available = reader->nFill - pos;
        std::int32_t textBytes = 0;
        std::int32_t span = 0;
        std::int32_t end = NO_END;
        if (textOpen) {
            textBytes = TextSpan(from, available, &end);
            span = textBytes;
            if (end == '\0') {
                // The text stops at a NUL; the string goes on to its end.
                textOpen = false;
                span += StringSpan(from + textBytes, available - textBytes, &ended);
                end = ended ? from[span] : NO_END;
            } else {
                ended = end != NO_END;
            }
        } else {
            span = StringSpan(from, available, &ended);
            end = ended ? from[span] : NO_END;
        }
        if (inPlace && ended) {
            // The usual case: the whole string lies in the block.
            *text = reinterpret_cast<const char*>(from) - 1;
            *length = textBytes + 1 < capacity ? textBytes + 1 : capacity;
            reader->nPos = pos + span + (end == '"' ? 1 : 0);
            return 0;
        }
        inPlace = false;
        const std::int32_t take = textBytes < capacity - used ? textBytes : capacity - used;
        std::memcpy(buffer + used, from, static_cast<std::size_t>(take));
        used += take;
        pos += span + (end == '"' ? 1 : 0);
        if (ended) {
            break;
        }
    }
    reader->nPos = pos;
    buffer[0] = '"';
    buffer[used] = '\0';
    *length = used;
    return 0;
}

} // namespace xpmflt
