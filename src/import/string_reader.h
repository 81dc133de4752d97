// The XPM text read as what it is, the strings of a C array: the values
// string, the colour strings and the pixel rows, whatever C source stands
// between them and however they are laid out on lines.
#ifndef XPMFLT_IMPORT_STRING_READER_H
#define XPMFLT_IMPORT_STRING_READER_H

#include "import/line_reader.h"

#include <cstdint>

namespace xpmflt {

// Reads the next string from `reader`. Between strings everything is passed
// over: blanks, line ends of every kind, commas, braces, the declaration, and
// comments from "/*" to "*/" over any number of lines (one never closed runs
// to the end of the data). A string opens at a double quote and ends at the
// next double quote, or at the end of its line (line feed or carriage
// return) when it is not closed there, or where the data ends.
//
// The string comes back with its opening quote and without its end:
// `*length` bytes from `*text`, the quote first, at most maxLen - 1 of them
// (the rest of a longer string is passed over). Its text stops at a NUL
// byte: `*length` ends there, and the rest of the string is passed over too. `*text` points into
// the reader's block when the string lies whole in it, valid until the next read, and is not
// NUL-terminated then; otherwise it points at `buffer`, of maxLen bytes (at least 2), which holds
// the copy and a NUL. The reader stops right after the string, so that the next byte's offset
// (NextLineOffset) is where the following section begins.
//
// Returns 0 for a string, or -1 when the data ends (or the reader has
// failed) before one opens.
std::int32_t NextXpmString(CLineReader* reader, char* buffer, std::int32_t maxLen,
                           const char** text, std::int32_t* length);

// Passes over the next string as NextXpmString reads it, without its text:
// the reader stops where NextXpmString would, and the clip keeps the same
// error number. Returns 0 for a string, or -1 when the data ends (or the
// reader has failed) before one opens.
std::int32_t SkipXpmString(CLineReader* reader);

} // namespace xpmflt

#endif
