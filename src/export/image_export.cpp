#include "export/image_export.h"

#include "export/export_colors.h"
#include "export/export_rows.h"
#include "export/xpm_preamble.h"
#include "export/xpm_text_lines.h"
#include "platform/checked_arith.h"
#include "platform/heap.h"

namespace xpmflt {

// The clip's palette is read as 3 bytes an entry.
static_assert(sizeof(tagRGBTRIPLE) == 3, "palette entries are blue, green and red bytes");

namespace {

std::int32_t RegisterImageColors(XPMEXPORTDATA* record, FLTCLIPDATA* clip,
                                 const EXPORTROWFORMAT& format, std::uint8_t* row,
                                 std::int32_t width, std::int32_t height) {
    switch (format.nBitsPerPixel) {
    case 1:
        return RegisterBlackAndWhite(record);
    case 8:
    case 24:
        for (std::int32_t i = 0; i < height; ++i) {
            std::int32_t error = FetchHostRow(clip, row, height - 1 - i, width);
            if (error == 0) {
                error = RegisterRowColors(record, format, row, nullptr, width, nullptr);
            }
            if (error != 0) {
                return error;
            }
        }
        return 0;
    default:
        return FLTERR_UNSUPPORTED;
    }
}

std::int32_t WriteImage(XPMEXPORTDATA* record, FLTCLIPDATA* clip, std::uint8_t** row, char** line) {
    std::int32_t error = WriteXpmPreamble(clip);
    if (error != 0) {
        return error;
    }
    const std::int32_t bits = clip->GetBitsPerPixel();
    const std::int32_t width = clip->GetWidth();
    const std::int32_t height = clip->GetHeight();

    // A negative size, or a width whose row, or whose line at one character
    // a pixel, does not fit in 32 bits, cannot be exported: the buffers are
    // sized from the width, and the values line would carry a negative size.
    std::int32_t rowBytes = 0;
    std::int32_t lineBytes = 0;
    if (width < 0 || height < 0 || !CheckedRowBytes(bits, width, &rowBytes) ||
        !CheckedMulAdd(width, 1, 10, &lineBytes)) {
        return FLTERR_UNSUPPORTED;
    }
    *row = AllocateImageRow(rowBytes);
    if (*row == nullptr) {
        return FLTERR_MEMORY;
    }
    const EXPORTROWFORMAT format = {
        bits, reinterpret_cast<const std::uint8_t*>(clip->GetRGBPalette()), clip->GetClrUsed()};
    error = RegisterImageColors(record, clip, format, *row, width, height);
    if (error != 0) {
        return error;
    }

    record->nCharsPerPixel = CharsPerPixel(record->nColors);
    if (!CheckedMulAdd(width, record->nCharsPerPixel, 10, &lineBytes)) {
        return FLTERR_UNSUPPORTED;
    }
    error = WriteValuesLine(clip, width, height, record);
    if (error == 0) {
        error = WriteColorLines(record, clip);
    }
    if (error != 0) {
        return error;
    }

    *line = reinterpret_cast<char*>(AllocateBuffer(lineBytes));
    if (*line == nullptr) {
        return FLTERR_MEMORY;
    }
    for (std::int32_t i = 0; i < height; ++i) {
        error = FetchHostRow(clip, *row, height - 1 - i, width);
        if (error == 0) {
            error =
                WriteRowLine(record, clip, format, *row, nullptr, width, nullptr, *line, lineBytes);
        }
        if (error != 0) {
            return error;
        }
    }
    return WriteClosingLine(clip);
}

} // namespace

std::int32_t ExportImage(FLTCLIPDATA* clip) {
    // The registry lives for this call only; it is too large for the stack.
    XPMEXPORTDATA* record = HeapNew<XPMEXPORTDATA>();
    if (record == nullptr) {
        return FLTERR_MEMORY;
    }
    std::uint8_t* row = nullptr;
    char* line = nullptr;
    std::int32_t result = WriteImage(record, clip, &row, &line);
    HeapFree(line);
    HeapFree(row);
    FreeExportColors(record);
    HeapFree(record);
    return result;
}

} // namespace xpmflt
