// Finding the XPM values line and the two sections that follow it.
#ifndef XPMFLT_IMPORT_HEADER_SCAN_H
#define XPMFLT_IMPORT_HEADER_SCAN_H

#include "host/filter_host.h"

// Scan lines hold at most this many bytes with their NUL; longer lines come
// in pieces.
constexpr std::int32_t XPM_SCAN_LINE = 1024;

// True for a comment line: one that begins with "/*".
inline bool IsCommentLine(const char* line) {
    return line[0] == '/' && line[1] == '*';
}

// The same for `length` bytes of a line that need not end in a NUL.
inline bool IsCommentText(const char* text, std::int32_t length) {
    return length >= 2 && text[0] == '/' && text[1] == '*';
}

// Reads the input from offset 0, parses the values line (width, height,
// colours, characters per pixel), attaches a new import record to the clip
// and records the offsets of the colour section and the pixel rows. 0,
// FLTERR_FORMAT (no usable values line, values the import cannot handle, or
// fewer colour lines than announced) or FLTERR_MEMORY.
std::int32_t ScanHeader(FLTCLIPDATA* clip);

#endif
