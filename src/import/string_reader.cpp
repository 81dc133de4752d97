#include "import/string_reader.h"

#include <cstring>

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
    bool ended = false;

    // The usual case: the string ends in the block that holds its quote,
    // which is the byte just before nPos.
    if (reader->nPos < reader->nFill) {
        const std::uint8_t* from = reader->pBuffer + reader->nPos;
        const std::int32_t span = StringSpan(from, reader->nFill - reader->nPos, &ended);
        if (ended) {
            *text = reinterpret_cast<const char*>(from) - 1;
            *length = span + 1 < capacity ? span + 1 : capacity;
            reader->nPos += span + (from[span] == '"' ? 1 : 0);
            return 0;
        }
    }

    // Across blocks: copied, up to the capacity, and followed to its end. A
    // string that the data ends inside ends there.
    buffer[0] = '"';
    std::int32_t used = 1;
    while (!ended && reader->FillBlock()) {
        const std::uint8_t* from = reader->pBuffer + reader->nPos;
        const std::int32_t span = StringSpan(from, reader->nFill - reader->nPos, &ended);
        const std::int32_t take = span < capacity - used ? span : capacity - used;
        std::memcpy(buffer + used, from, static_cast<std::size_t>(take));
        used += take;
        reader->nPos += span + (ended && from[span] == '"' ? 1 : 0);
    }
    buffer[used] = '\0';
    *length = used;
    return 0;
}
