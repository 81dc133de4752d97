#include "import/header_values.h"

#include "import/color_entry.h"
#include "import/line_reader.h"
#include "import/string_reader.h"
#include "platform/checked_arith.h"

#include <cstring>

namespace xpmflt {

namespace {

bool IsNumberSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads a decimal number as the C library's atoi would: leading white space,
// an optional sign, digits up to the first non-digit; no digits give 0.
// False when the number does not fit in 32 bits.
bool ReadNumber(const char* text, std::int32_t* value) {
    while (IsNumberSpace(*text)) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    std::int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > std::int64_t{INT32_MAX} + 1) {
            return false;
        }
    }
    std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX) {
        return false;
    }
    *value = static_cast<std::int32_t>(signedValue);
    return true;
}

// The four numbers of the values line, which begins with its quote and is
// NUL-terminated.
bool ParseValuesLine(const char* line, std::int32_t numbers[4]) {
    int separators = 0;
    for (const char* p = line; *p != '\0'; ++p) {
        if (*p == ' ' || *p == '\t') {
            ++separators;
        }
    }
    if (separators < 3) {
        return false;
    }
    const char* p = line + 1;
    while (*p == ' ') {
        ++p;
    }
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            while (*p != '\0' && *p != ' ') {
                ++p;
            }
            if (*p == '\0') {
                return false;
            }
            while (*p == ' ') {
                ++p;
            }
        }
        if (*p == '\0' || !ReadNumber(p, &numbers[i])) {
            return false;
        }
    }
    return true;
}

// Values the import can carry: no negative size, codes that fit the code
// fields, and rows whose line and pixel buffers have 32-bit sizes.
bool ValuesFit(const std::int32_t numbers[4]) {
    const std::int32_t width = numbers[0];
    const std::int32_t height = numbers[1];
    const std::int32_t chars = numbers[3];
    std::int32_t size = 0;
    return width >= 0 && height >= 0 && chars >= 0 && chars <= XPM_MAX_CODE_CHARS &&
           CheckedMulAdd(chars, width, 100, &size) && CheckedMulAdd(24, width, 7, &size);
}

} // namespace

bool ReadValuesNumbers(const char* text, std::size_t length, XPMVALUES* values) {
    *values = XPMVALUES{0, 0, 0, 0};
    // The line as the string reader gives it: the quote and at most
    // XPM_SCAN_LINE - 2 bytes of text, cut at a NUL. The parse sees the
    // string's end as a character of its own, as it does the closing quote:
    // a last number that is only a space before it reads as 0.
    char line[XPM_SCAN_LINE];
    const std::size_t room = XPM_SCAN_LINE - 2;
    const std::size_t kept = length < room ? length : room;
    line[0] = '"';
    std::memcpy(line + 1, text, kept);
    std::size_t used = 1 + kept;
    if (used < XPM_SCAN_LINE - 1) {
        line[used++] = '"';
    }
    line[used] = '\0';
    std::int32_t numbers[4] = {};
    const bool read = ParseValuesLine(line, numbers);
    *values = XPMVALUES{numbers[0], numbers[1], numbers[2], numbers[3]};
    return read && ValuesFit(numbers);
}

bool ReadXpmValues(const char* text, std::size_t length, XPMVALUES* values) {
    return ReadValuesNumbers(text, length, values) && values->nColors >= 0;
}

bool XpmInputHoldsRows(FLTCLIPDATA* clip, std::uint64_t inputSize, std::int32_t width,
                       std::int32_t height) {
    if (width < 1 || height < 1) {
        return true; // nothing to hold
    }
    const std::int32_t errorBefore = clip->GetErrorNo();
    // The values string as the header scan finds it, and the offset of the
    // byte that ends it: its closing quote, or the line end or the end of the
    // data where it has none. The rows are counted in the bytes from there.
    XPMVALUES values = {};
    bool found = false;
    std::int32_t end = 0;
    {
        CLineReader reader(clip, 0, XPM_HEADER_BLOCK, OWN_LINE_BLOCK);
        char line[XPM_SCAN_LINE];
        const char* text = nullptr;
        std::int32_t length = 0;
        if (NextXpmString(&reader, line, XPM_SCAN_LINE, &text, &length) == 0) {
            ReadValuesNumbers(text + 1, static_cast<std::size_t>(length - 1), &values);
            // The reader stops right after a closing quote, which is then
            // the block's byte before it.
            const bool quoted = reader.nPos > 0 && reader.pBuffer[reader.nPos - 1] == '"';
            found = NextLineOffset(reader, &end);
            end -= found && quoted ? 1 : 0;
        }
    }
    clip->SetErrorNo(errorBefore);
    const std::uint64_t from = found ? static_cast<std::uint64_t>(end) : 0;
    const std::uint64_t available = from < inputSize ? inputSize - from : 0;
    const bool sameSize = found && values.nWidth == width && values.nHeight == height;
    if (sameSize && values.nCharsPerPixel == 0) {
        // Rows without codes (real icons of one colour have them): each row
        // is at least its quote, and the pixels are bounded by the bytes.
        const std::uint64_t pixels =
            static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        return static_cast<std::uint64_t>(height) <= available &&
               pixels / XPM_CODELESS_PIXELS_PER_BYTE <= available;
    }
    // The characters per pixel are 0 to XPM_MAX_CODE_CHARS when the values
    // were read; a count not read, or of another size, is taken as 1.
    const std::uint64_t chars =
        sameSize && values.nCharsPerPixel > 0 && values.nCharsPerPixel <= XPM_MAX_CODE_CHARS
            ? static_cast<std::uint64_t>(values.nCharsPerPixel)
            : 1;
    // width is at most INT32_MAX and chars at most 11: a row's bytes fit in
    // 63 bits.
    const std::uint64_t rowBytes = 1 + static_cast<std::uint64_t>(width) * chars;
    return rowBytes <= available && static_cast<std::uint64_t>(height) <= available / rowBytes;
}

} // namespace xpmflt
