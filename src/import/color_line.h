// One line of an XPM colour section turned into a pixel code and a colour.
#ifndef XPMFLT_IMPORT_COLOR_LINE_H
#define XPMFLT_IMPORT_COLOR_LINE_H

#include "import/import_record.h"

#include <cstddef>
#include <cstdint>

namespace xpmflt {

// The parse result of one colour line; what the parse does not set stays
// zero (opaque black).
struct XPMCOLORSPEC {
    char szCode[XPM_MAX_CODE_CHARS + 1];
    std::uint8_t byRed;
    std::uint8_t byGreen;
    std::uint8_t byBlue;
    std::int32_t bNone; // 1 for the transparent colour "None"
};

// `*out` = high × 16 + low for two hexadecimal digits; 0 when either is not
// one (then `*out` is of no use), else 1.
std::int32_t HexPairToByte(std::uint8_t* out, char high, char low);

// The colour of the X11 colour name of `length` bytes at `name`, none of
// them a NUL, compared without regard to ASCII case; the first row of the
// table that matches answers. 1 when found, with the components set in
// `parsed`; 0 with nothing changed.
std::int32_t LookupColorNameOf(const char* name, std::size_t length, XPMCOLORSPEC* parsed);

// Parses one colour line as the string reader delivers it, `length` bytes
// that need not end in a NUL: a double quote, `charsPerPixel` code
// characters, then keys and their values up to a closing quote, a NUL or the
// end of the text. The value of the first of the keys c, g, g4 and m that the
// line holds decides the colour: the words up to the next key (c, g, g4, m
// or s), joined by single blanks, are "None" (any case), "#" or "%" with 3,
// 6, 9 or 12 hexadecimal digits, or an X11 colour name (unknown names give
// opaque black). `parsed` is zeroed first. 1 when the line is accepted, 0
// when it is rejected.
std::int32_t ParseColorLine(const char* text, std::int32_t length, std::int32_t charsPerPixel,
                            XPMCOLORSPEC* parsed);

} // namespace xpmflt

#endif
