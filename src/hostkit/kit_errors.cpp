/*
 * Turns a failed transfer into a host error number and into words for a user. NoteFault puts the
 * first fault and its numbers into the caller's KITREPORT; from that report KitFaultText builds a
 * sentence out of a template table, while ErrorOfFault reduces the fault to one FLTERR_ value. The
 * remaining functions work without a report, from an error number or a row position alone. The
 * code keeps no changing state of its own: its tables are constant, and the returned texts are
 * string literals that callers must not free.
 */
#include "hostkit/kit_errors.h"

#include "fltframe/fltframe_types.h"

#include <cstdio>
#include <cstring>

namespace hostkit {

void NoteFault(KITREPORT* report, KitFault fault, std::int64_t a, std::int64_t b, std::int64_t c,
               std::int64_t d, std::int64_t e, std::int64_t f) {
    // Returning before the numbers are touched keeps the fault and its numbers a matching pair.
    if (report->fault != KitFault::None) {
        return;
    }
    report->fault = fault;
    // What each number means depends on the fault, so the argument order at the call must match
    // the placeholders in kFaultTexts: RowsMissing with 3 and 8 reads "delivered 3 of 8 rows".
    report->anValue[0] = a;
    report->anValue[1] = b;
    report->anValue[2] = c;
    report->anValue[3] = d;
    report->anValue[4] = e;
    report->anValue[5] = f;
}

namespace {

// The words of each fault; %1 to %6 stand for its numbers, %x for the third
// as a colour, %e for the first as the C library's error text.
struct FAULTTEXT {
    KitFault fault;
    const char* szText;
};

// Rows are found by fault, so their order is free. None has no row, which is what makes its text
// empty; a new fault without a row would also come out empty.
const FAULTTEXT kFaultTexts[] = {
    {KitFault::OutOfMemory, "out of memory"},
    {KitFault::SourceRead, "cannot read: %e"},
    {KitFault::SourceSeek, "cannot seek: %e"},
    {KitFault::SourceTooLarge, "the file is too large for the module (2 GiB at most)"},
    {KitFault::SinkWrite, "cannot write: %e"},
    {KitFault::NoPixels, "the image has no pixels"},
    {KitFault::BadDepth, "the module describes the image at %1 bits per pixel"},
    {KitFault::BadClips, "the module describes the image in %1 clips"},
    {KitFault::WroteDuringImport, "the module wrote output during an import"},
    {KitFault::RowsAskedDuringImport, "the module asked for rows during an import"},
    {KitFault::DepthChanged,
     "the module changed the image's depth between its description and its rows"},
    {KitFault::MaskDepth, "the module describes the mask at %1 bits per pixel"},
    {KitFault::RowsWithoutStart, "the module delivered rows without starting a delivery"},
    {KitFault::RowOutside,
     "the module delivered a row that does not fit the image (row %1, %2 pixels, %3 bytes)"},
    {KitFault::RowOutOfOrder, "the module delivered row %1 out of order"},
    {KitFault::StartedTwice, "the module started the image's rows twice"},
    {KitFault::RowsMissing, "the module delivered %1 of %2 rows"},
    {KitFault::AreaOutside, "the crop rectangle %1,%2,%3,%4 does not lie inside the %5x%6 image"},
    {KitFault::AreaEmpty, "the size %1x%2 has no pixels"},
    {KitFault::FormUnfit, "the rows asked for do not fit the image"},
    {KitFault::HostRefused, "the host refused a row"},
    {KitFault::ReadDuringExport, "the module read input during an export"},
    {KitFault::SeekDuringExport, "the module tried to seek input during an export"},
    {KitFault::RowsDuringExport, "the module delivered rows during an export"},
    {KitFault::BadWriteBlock, "the module wrote a block of %1 bytes"},
    {KitFault::RowAskedOutside,
     "the module asked for a row the image does not have (row %1, %2 pixels, %3 rows)"},
    {KitFault::RowAskedAtDepth, "the module asked for rows at %1 bits per pixel"},
    {KitFault::PictureRowFailed, "row %1 of the picture could not be read"},
    {KitFault::BadPicture, "the picture has no pixels"},
    {KitFault::BadBits, "the depth must be 1, 8 or 24 bits"},
    {KitFault::NotBlackAndWhite,
     "the image is not black and white (pixel %1,%2 is %x), so it does not fit 1 bit"},
    {KitFault::TooManyColours, "the image has more than 256 colours, too many for 8 bits"},
    {KitFault::NothingWritten, "the module wrote nothing"},
    {KitFault::CutShort,
     "cut short: the header declares %1x%2 pixels, more than its %3 bytes can hold"},
    {KitFault::PictureMemory, "out of memory for a %1x%2 picture"},
    {KitFault::PixelLimit, "the image has more pixels than the read allows (%1x%2)"},
};

} // namespace

void KitFaultText(const KITREPORT* report, char* text, std::size_t size) {
    // Without room for even the terminating NUL, nothing may be written.
    if (size == 0) {
        return;
    }
    text[0] = '\0';
    const char* words = nullptr;
    for (const FAULTTEXT& entry : kFaultTexts) {
        // The loop does not stop at a match, so a second row for the same fault would override the
        // first.
        words = entry.fault == report->fault ? entry.szText : words;
    }
    // CheckBlackAndWhite passes -1 as the position when the colour comes from an indexed picture's
    // palette; a real pixel's x starts at 0.
    if (report->fault == KitFault::NotBlackAndWhite && report->anValue[0] < 0) {
        // A colour of the palette, not of one pixel.
        words = "the image is not black and white (it uses %x), so it does not fit 1 bit";
    }
    if (words == nullptr) {
        return;
    }
    std::size_t used = 0;
    // One byte stays reserved for the NUL: with size 8, "out of memory" is cut to "out of " and
    // the terminator takes the eighth byte.
    for (const char* p = words; *p != '\0' && used + 1 < size; ++p) {
        // Room for any 64-bit number, which takes at most 20 characters and the NUL.
        char piece[64];
        const char* add = piece;
        // An ordinary character becomes a one-character string, so it goes through the same
        // bounded copy as an expanded placeholder. A % that starts no known placeholder is copied
        // as it is.
        piece[0] = *p;
        piece[1] = '\0';
        // Looking at p[1] stays inside the string, since after a % it is at worst the NUL.
        if (*p == '%' && p[1] >= '1' && p[1] <= '6') {
            std::snprintf(piece, sizeof piece, "%lld",
                          static_cast<long long>(report->anValue[p[1] - '1']));
            // Steps onto the placeholder's second character; the loop's own step then passes it.
            ++p;
        } else if (*p == '%' && p[1] == 'x') {
            // The mask keeps the colour to six digits: 255 gives "#0000ff".
            std::snprintf(piece, sizeof piece, "#%06x",
                          static_cast<unsigned>(report->anValue[2]) & 0xffffffu);
            ++p;
        } else if (*p == '%' && p[1] == 'e') {
            // This text can be longer than piece, so add points at it directly. Zero or a negative
            // number means there is no system error to describe.
            add = report->anValue[0] > 0 ? std::strerror(static_cast<int>(report->anValue[0]))
                                         : "refused";
            ++p;
        }
        for (; *add != '\0' && used + 1 < size; ++add) {
            text[used++] = *add;
        }
    }
    text[used] = '\0';
}

// Fail in the export code stores this result as the report's nError, and Drive falls back on it
// when the module left no error number.
std::int32_t ErrorOfFault(KitFault fault) {
    switch (fault) {
    case KitFault::None:
        return 0;
    case KitFault::OutOfMemory:
    case KitFault::PictureMemory:
        return FLTERR_MEMORY;
    case KitFault::SourceRead:
    case KitFault::RowsMissing:
    case KitFault::CutShort:
        return FLTERR_READ;
    case KitFault::NoPixels:
    case KitFault::BadDepth:
    case KitFault::BadClips:
        return FLTERR_FORMAT;
    case KitFault::SourceTooLarge:
    case KitFault::AreaOutside:
    case KitFault::AreaEmpty:
    case KitFault::FormUnfit:
    case KitFault::BadPicture:
    case KitFault::BadBits:
    case KitFault::NotBlackAndWhite:
    case KitFault::TooManyColours:
    case KitFault::PixelLimit:
        return FLTERR_UNSUPPORTED;
    // Sink and seek failures, PictureRowFailed and NothingWritten also end here, as would a new
    // fault that is given no case.
    default:
        // A callback that the kit refused: the module saw a refusal.
        return FLTERR_IO;
    }
}

// Zero gives false: KitErrorText has it as a case beside these same constants, so none of them can
// be 0.
bool KitIsErrorNumber(std::int32_t error) {
    switch (error) {
    case FLTERR_MEMORY:
    case FLTERR_READ:
    case FLTERR_IO:
    case FLTERR_FORMAT:
    case FLTERR_UNSUPPORTED:
    case FLTERR_CANCEL:
        return true;
    default:
        return false;
    }
}

const char* KitErrorText(std::int32_t error) {
    switch (error) {
    case 0:
        return "no error";
    case FLTERR_MEMORY:
        return "out of memory";
    // This wording suits reading only; KitErrorMeaning tells the two directions apart.
    case FLTERR_READ:
        return "damaged or truncated XPM data";
    case FLTERR_IO:
        return "input or output failed";
    case FLTERR_FORMAT:
        return "not an XPM image, or one the module cannot read";
    case FLTERR_UNSUPPORTED:
        return "not supported";
    case FLTERR_CANCEL:
        return "cancelled";
    default:
        return "unknown error";
    }
}

void KitDamagedRowText(std::int32_t row, std::int32_t rows, bool inputEnded, char* text,
                       std::size_t size) {
    if (size == 0) {
        return;
    }
    // Both formats take the same two arguments in the same order. The casts match %ld whatever
    // type std::int32_t is on the platform.
    std::snprintf(text, size,
                  inputEnded ? "the file ends at row %ld of %ld" : "row %ld of %ld is damaged",
                  static_cast<long>(row), static_cast<long>(rows));
}

// A const at namespace scope would be private to its source file; the extern declaration in the
// header gives it external linkage.
const char* const kKitNotXpmOrDamagedHeader =
    "not an XPM file, or its header or colours are damaged";

namespace {

// What each host error number means to the user of a host: flthost and the
// GdkPixbuf loader word them alike.
struct ERRORMEANING {
    std::int32_t nError;
    const char* szImporting; // reading an XPM file
    const char* szExporting; // writing one
};

// The FLTERR_FORMAT row reuses the shared constant, so both give the same import wording.
const ERRORMEANING kErrorMeanings[] = {
    {FLTERR_MEMORY, "out of memory", "out of memory"},
    {FLTERR_READ, "damaged or truncated XPM data", "the input could not be read"},
    {FLTERR_IO, "input or output failed", "input or output failed"},
    {FLTERR_FORMAT, kKitNotXpmOrDamagedHeader, "not in a form the module can write"},
    {FLTERR_UNSUPPORTED, "not supported by the module", "not supported by the module"},
    {FLTERR_CANCEL, "cancelled", "cancelled"},
};

} // namespace

const char* KitErrorMeaning(std::int32_t error, bool importing) {
    for (const ERRORMEANING& meaning : kErrorMeanings) {
        if (meaning.nError == error) {
            return importing ? meaning.szImporting : meaning.szExporting;
        }
    }
    // Zero has no row and lands here too, unlike in KitErrorText, so ask only after a failure.
    return "the module failed";
}

} // namespace hostkit
