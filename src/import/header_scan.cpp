#include "import/header_scan.h"

#include "import/import_record.h"
#include "import/line_reader.h"
#include "import/string_reader.h"
#include "platform/checked_arith.h"
#include "platform/heap.h"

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

// The four numbers of the values line: width, height, colours, characters
// per pixel. Each number after the first begins after the first space that
// follows the start of the one before.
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

// The header scan reads blocks of this size: the values string usually
// ends within the first hundred bytes, and the colour section is read again
// by a pass of its own, so a larger first block would only be copied for
// nothing.
constexpr std::int32_t HEADER_BLOCK = 256;

} // namespace

std::int32_t ScanHeader(FLTCLIPDATA* clip) {
    CLineReader reader(clip, 0, HEADER_BLOCK);
    char line[XPM_SCAN_LINE];
    const char* text = nullptr;
    std::int32_t length = 0;

    // The first string of the array is the values string.
    if (NextXpmString(&reader, line, XPM_SCAN_LINE, &text, &length) != 0) {
        return reader.bSeekFailed != 0 ? FLTERR_READ : FLTERR_FORMAT;
    }
    if (text != line) {
        std::memcpy(line, text, static_cast<std::size_t>(length));
    }
    // The parse sees the string's end as a character of its own, as it does
    // the closing quote: a last number that is only a space before it reads
    // as 0.
    if (length < XPM_SCAN_LINE - 1) {
        line[length++] = '"';
    }
    line[length] = '\0';
    std::int32_t numbers[4] = {};
    if (!ParseValuesLine(line, numbers) || !ValuesFit(numbers)) {
        return FLTERR_FORMAT;
    }
    XPMIMPORTDATA* record = HeapNew<XPMIMPORTDATA>();
    if (record == nullptr) {
        return FLTERR_MEMORY;
    }
    record->nWidth = numbers[0];
    record->nHeight = numbers[1];
    record->nColors = numbers[2];
    record->nCharsPerPixel = numbers[3];
    clip->SetInternalFilterData(record);

    // The colour section begins right after the values string; where the
    // pixel rows begin, the colour table's reading of it tells.
    std::int32_t colorOffset = 0;
    if (!NextLineOffset(reader, &colorOffset)) {
        return FLTERR_READ;
    }
    if (record->nColors < 0) {
        return FLTERR_FORMAT;
    }
    record->nColorOffset = colorOffset;
    return 0;
}

} // namespace xpmflt
