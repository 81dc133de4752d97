// The values string of an XPM header: its four numbers as the import reads
// them, for the header scan and for hosts (include/xpmflt/xpm_header.h).
#ifndef XPMFLT_IMPORT_HEADER_VALUES_H
#define XPMFLT_IMPORT_HEADER_VALUES_H

#include "xpmflt/xpm_header.h"

#include <cstddef>
#include <cstdint>

namespace xpmflt {

// The values string and the colour strings are read into buffers of this
// many bytes: the opening quote, at most 1022 bytes of text and a NUL. The
// rest of a longer string is passed over.
constexpr std::int32_t XPM_SCAN_LINE = 1024;

// The header is read in blocks of this size: the values string usually ends
// within the first hundred bytes, and the colour section is read again by a
// pass of its own, so a larger first block would only be copied for
// nothing.
constexpr std::int32_t XPM_HEADER_BLOCK = 256;

// Reads the four numbers of a values string's text (the bytes after its
// opening quote), each after the first beginning after the first space that
// follows the start of the one before. True when all four are there and the
// import can carry them (no negative size, codes that fit the code fields,
// rows whose buffers have 32-bit sizes); the count of colours is not
// checked here.
bool ReadValuesNumbers(const char* text, std::size_t length, XPMVALUES* values);

} // namespace xpmflt

#endif
