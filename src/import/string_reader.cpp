#include "import/string_reader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define XPMFLT_STRING_SCAN_AVX2 1
#endif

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
// string. False when the data ends first.
bool SkipToString(CLineReader* reader) {
    for (;;) {
        if (!reader->FillBlock()) {
            return false;
        }
        const std::uint8_t c = reader->pBuffer[reader->nPos++];
        if (c == '"') {
            return true;
        }
        if (c == '/') {
            // Only "/*" opens a comment; the byte after a lone slash is read
            // again, since it may be a quote.
            if (!reader->FillBlock()) {
                return false;
            }
            if (reader->pBuffer[reader->nPos] == '*') {
                ++reader->nPos;
                if (!SkipComment(reader)) {
                    return false;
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

// Whether a byte ends a string's text: the string's end, or a NUL.
inline bool EndsText(std::uint8_t c) {
    return c == '"' || c == '\n' || c == '\r' || c == '\0';
}

// The first byte among the candidates of `mask` (bit i for from[i]) that
// ends a string's text, or -1.
inline std::int32_t FirstEnd(const std::uint8_t* from, std::uint64_t mask) {
    while (mask != 0) {
        const std::int32_t i = __builtin_ctzll(mask);
        if (EndsText(from[i])) {
            return i;
        }
        mask &= mask - 1;
    }
    return -1;
}

#if defined(__SSE2__)
// Sixteen bytes at a time: the candidates are the quote and every byte up to
// the carriage return (13), which holds the three other ends and a few more
// controls, such as the tab, that an exact comparison then sets aside. Stops after
// `limit` bytes, or where fewer than 16 are left; returns the offset of an
// end or where it stopped.
inline std::int32_t TextSpanSse2(const std::uint8_t* from, std::int32_t available,
                                 std::int32_t limit) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    std::int32_t at = 0;
    for (; at < limit && at + 16 <= available; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, carriageReturn), bytes);
        const std::uint32_t mask = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(bytes, quote))));
        if (mask != 0) {
            // The candidates that are ends, without going back to memory.
            const __m128i ends =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, nul)),
                             _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed),
                                          _mm_cmpeq_epi8(bytes, carriageReturn)));
            const int endMask = _mm_movemask_epi8(ends);
            if (endMask != 0) {
                return at + __builtin_ctz(static_cast<unsigned>(endMask));
            }
        }
    }
    return at;
}
#endif

#if defined(XPMFLT_STRING_SCAN_AVX2)
// The same, 64 bytes at a time, where the processor has AVX2.
__attribute__((target("avx2"))) std::int32_t TextSpanAvx2(const std::uint8_t* from,
                                                          std::int32_t available) {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i carriageReturn = _mm256_set1_epi8('\r');
    std::int32_t at = 0;
    for (; at + 64 <= available; at += 64) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at + 32));
        const __m256i stopsFirst =
            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(first, carriageReturn), first),
                            _mm256_cmpeq_epi8(first, quote));
        const __m256i stopsSecond =
            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(second, carriageReturn), second),
                            _mm256_cmpeq_epi8(second, quote));
        if (_mm256_testz_si256(_mm256_or_si256(stopsFirst, stopsSecond), _mm256_set1_epi8(-1)) ==
            0) {
            const std::uint64_t mask =
                static_cast<std::uint32_t>(_mm256_movemask_epi8(stopsFirst)) |
                static_cast<std::uint64_t>(
                    static_cast<std::uint32_t>(_mm256_movemask_epi8(stopsSecond)))
                    << 32;
            const std::int32_t end = FirstEnd(from + at, mask);
            if (end >= 0) {
                return at + end;
            }
        }
    }
    return at;
}
#endif

// The bytes at `from` before the first one that ends a string's text;
// `available` when there is none. One pass over a row's text, where a search
// for each of the four bytes would take four.
inline std::int32_t TextSpan(const std::uint8_t* from, std::int32_t available) {
    std::int32_t at = 0;
#if defined(__SSE2__)
    // Colour strings and short rows end within the first vectors, before a
    // wider scan would pay.
    at = TextSpanSse2(from, available, 32);
    if (at < available && EndsText(from[at])) {
        return at;
    }
#if defined(XPMFLT_STRING_SCAN_AVX2)
    if (__builtin_cpu_supports("avx2")) {
        at += TextSpanAvx2(from + at, available - at);
        if (at < available && EndsText(from[at])) {
            return at;
        }
    }
#endif
    at += TextSpanSse2(from + at, available - at, available);
#endif
    for (; at < available; ++at) {
        if (EndsText(from[at])) {
            break;
        }
    }
    return at;
}

} // namespace

std::int32_t NextXpmString(CLineReader* reader, char* buffer, std::int32_t maxLen,
                           const char** text, std::int32_t* length) {
    *text = buffer;
    *length = 0;
    if (maxLen < 2) {
        return -1;
    }
    buffer[0] = '\0';
    if (!SkipToString(reader)) {
        return -1;
    }
    // The quote and at most maxLen - 2 bytes of text.
    const std::int32_t capacity = maxLen - 1;
    // The quote is the byte before nPos unless the block ended with it.
    bool inPlace = reader->nPos < reader->nFill;
    bool textOpen = true;
    bool ended = false;
    std::int32_t used = 1;
    // The end of the data ends the last line, and the string on it: that is
    // no read failure, so the clip keeps the error number it had before the
    // refill that found no data.
    std::int32_t errorBefore = 0;
    for (;;) {
        if (reader->nPos >= reader->nFill) {
            errorBefore = reader->pClip->GetErrorNo();
            if (!reader->FillBlock()) {
                reader->pClip->SetErrorNo(errorBefore);
                break;
            }
        }
        const std::uint8_t* from = reader->pBuffer + reader->nPos;
        const std::int32_t available = reader->nFill - reader->nPos;
        std::int32_t textBytes = 0;
        std::int32_t span = 0;
        if (textOpen) {
            textBytes = TextSpan(from, available);
            span = textBytes;
            if (textBytes < available) {
                if (from[textBytes] == '\0') {
                    // The text stops at a NUL; the string goes on to its end.
                    textOpen = false;
                    span += StringSpan(from + textBytes, available - textBytes, &ended);
                } else {
                    ended = true;
                }
            }
        } else {
            span = StringSpan(from, available, &ended);
        }
        if (inPlace && ended) {
            // The usual case: the whole string lies in the block.
            *text = reinterpret_cast<const char*>(from) - 1;
            *length = textBytes + 1 < capacity ? textBytes + 1 : capacity;
            reader->nPos += span + (from[span] == '"' ? 1 : 0);
            return 0;
        }
        inPlace = false;
        const std::int32_t take = textBytes < capacity - used ? textBytes : capacity - used;
        std::memcpy(buffer + used, from, static_cast<std::size_t>(take));
        used += take;
        reader->nPos += span + (ended && from[span] == '"' ? 1 : 0);
        if (ended) {
            break;
        }
    }
    buffer[0] = '"';
    buffer[used] = '\0';
    *length = used;
    return 0;
}
