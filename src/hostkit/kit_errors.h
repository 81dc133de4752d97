// What a transfer through the host kit reports: the host error number of the
// failure and, where the kit itself found the fault, which one it was and up
// to three numbers that tell it more.
#ifndef XPMFLT_HOSTKIT_KIT_ERRORS_H
#define XPMFLT_HOSTKIT_KIT_ERRORS_H

#include <cstddef>
#include <cstdint>

namespace hostkit {

// The faults that the kit finds itself, beside the module's error numbers.
enum class KitFault : std::int32_t {
    None,
    OutOfMemory,           // the kit's own allocation failed
    SourceRead,            // the source failed under a read (a file error)
    SourceSeek,            // the source cannot seek, so the module cannot read it
    SourceTooLarge,        // the input is over 2 GiB, past the module's offsets
    SinkWrite,             // the sink did not take the output
    NoPixels,              // the module described an image without pixels (width, height)
    BadDepth,              // the module described the image at this depth
    BadClips,              // the module described the image in this many clips
    WroteDuringImport,     // the module called pfnWrite during an import
    RowsAskedDuringImport, // the module called pfnGetLines during an import
    DepthChanged,          // the depth of the rows is not the one described
    MaskDepth,             // the module described the mask at this depth
    RowsWithoutStart,      // a row came before the start call of its delivery
    RowOutside,            // a row that does not fit the image (row, pixels, bytes)
    RowOutOfOrder,         // a row came out of the order a streaming host needs (row)
    StartedTwice,          // the image's rows were started twice for a streaming host
    RowsMissing,           // a delivery ended with these many of these many rows
    AreaOutside,           // the crop rectangle (left, top, right, bottom) lies outside the
                           // image (width, height)
    AreaEmpty,             // the requested size (width, height) has no pixels
    FormUnfit,             // palette indices asked of an image without a palette
    HostRefused,           // the host's own row callback refused
    ReadDuringExport,      // the module called pfnRead during an export
    SeekDuringExport,      // the module called pfnSeek during an export
    RowsDuringExport,      // the module called pfnPutLines during an export
    BadWriteBlock,         // the module wrote a block of this many bytes
    RowAskedOutside,       // the module asked for a row the image lacks (row, pixels, rows)
    RowAskedAtDepth,       // the module asked for rows at this depth
    PictureRowFailed,      // the host could not give the row the module asked for
    BadPicture,            // the picture to export has no pixels or no rows
    BadBits,               // the depth asked for is not 1, 8 or 24
    NotBlackAndWhite,      // an opaque pixel (x, y, 0xRRGGBB) is neither black nor white
    TooManyColours,        // more than 256 opaque colours for 8 bits
    NothingWritten,        // the module ended an export without writing
    CutShort,              // the declared size (width, height) cannot be in the input (bytes)
    PictureMemory,         // the host could not make room for the picture (width, height)
    PixelLimit,            // the declared size (width, height) is over the pixels allowed
};

// A transfer's outcome: 0 or the host error number, the number the module
// itself left (0 when the failure is the kit's or the host's alone), the
// kit's fault when it found one, and the numbers that the fault's
// description names.
struct KITREPORT {
    std::int32_t nError = 0;
    std::int32_t nModuleError = 0;
    KitFault fault = KitFault::None;
    std::int64_t anValue[6] = {};
};

// Notes `fault` with its numbers, unless a fault is noted already: the first
// one is the cause, later ones follow from it.
void NoteFault(KITREPORT* report, KitFault fault, std::int64_t a = 0, std::int64_t b = 0,
               std::int64_t c = 0, std::int64_t d = 0, std::int64_t e = 0, std::int64_t f = 0);

// The fault in words, with its numbers, as the project's hosts tell their
// users ("the module delivered 3 of 8 rows"); empty for no fault. Written
// into `text`, of `size` bytes (NUL-terminated, cut to fit).
void KitFaultText(const KITREPORT* report, char* text, std::size_t size);

// The host error number that a fault of the kit's own stands for.
std::int32_t ErrorOfFault(KitFault fault);

// Whether `error` is one of the host error numbers (FLTERR_ values).
bool KitIsErrorNumber(std::int32_t error);

// A short text for a host error number: what a program shows to its user
// ("out of memory"), or "no error" for 0.
const char* KitErrorText(std::int32_t error);

// The meaning of a host error number as an import (reading XPM) or an export
// (writing XPM) sees it: the texts flthost and the loader print.
const char* KitErrorMeaning(std::int32_t error, bool importing);

// Where the rows of an import that failed with FLTERR_READ stopped, as the
// project's hosts tell it: "the file ends at row 7 of 16" when the module had
// asked for bytes past the input's end, else "row 7 of 16 is damaged".
// `row` counts from 1 at the top; for a delivery of every row of the image
// at full width in the file's order (no rectangle), where the row after
// those delivered is the one that stopped it. Written into `text`, of `size`
// bytes (NUL-terminated, cut to fit).
void KitDamagedRowText(std::int32_t row, std::int32_t rows, bool inputEnded, char* text,
                       std::size_t size);

// What an import's description failure means: no values line, or a file that
// ends or breaks before its colours are complete.
extern const char* const kKitNotXpmOrDamagedHeader;

} // namespace hostkit

#endif
