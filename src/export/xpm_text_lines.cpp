/*
 * Formats the numbers that head the array and the text that closes it.
 */
#include "export/xpm_text_lines.h"

#include <cstdio>

namespace xpmflt {

std::int32_t WriteValuesLine(FLTCLIPDATA* clip, std::int32_t width, std::int32_t height,
                             const XPMEXPORTDATA* record) {
    // Four 32-bit numbers of at most 11 characters plus 7 of punctuation make 51, so nothing is
    // cut.
    char line[64];
    int length = std::snprintf(line, sizeof line, "\"%d %d %d %d\",\n", static_cast<int>(width),
                               static_cast<int>(height), static_cast<int>(record->nColors),
                               static_cast<int>(record->nCharsPerPixel));
    return WriteOutput(clip, line, length);
}

std::int32_t WriteClosingLine(FLTCLIPDATA* clip) {
    return WriteOutput(clip, "};", 2);
}

} // namespace xpmflt
