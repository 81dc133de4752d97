// One colour of an imported file, as the colour table keeps it.
#ifndef XPMFLT_IMPORT_COLOR_ENTRY_H
#define XPMFLT_IMPORT_COLOR_ENTRY_H

#include <cstdint>

namespace xpmflt {

// Longest pixel code the import handles; code fields hold it and a NUL.
constexpr std::int32_t XPM_MAX_CODE_CHARS = 11;

// One colour line of the file.
struct XPMCOLOR {
    std::uint8_t byRed;
    std::uint8_t byGreen;
    std::uint8_t byBlue;
    std::uint8_t bNone;                  // 1 for the transparent colour "None"
    char szCode[XPM_MAX_CODE_CHARS + 1]; // the code, then zeros to the end
    std::int32_t nIndex;                 // palette index: the colour line's position, from 0
};

} // namespace xpmflt

#endif
