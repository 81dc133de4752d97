#include "import/header_scan.h"

#include "import/import_record.h"
#include "import/line_reader.h"
#include "import/string_reader.h"
#include "platform/heap.h"

namespace xpmflt {

std::int32_t ScanHeader(FLTCLIPDATA* clip) {
    CLineReader reader(clip, 0, XPM_HEADER_BLOCK, OWN_LINE_BLOCK);
    char line[XPM_SCAN_LINE];
    const char* text = nullptr;
    std::int32_t length = 0;

    // The first string of the array is the values string.
    if (NextXpmString(&reader, line, XPM_SCAN_LINE, &text, &length) != 0) {
        return reader.bSeekFailed != 0 ? FLTERR_READ : FLTERR_FORMAT;
    }
    XPMVALUES values = {};
    if (!ReadValuesNumbers(text + 1, static_cast<std::size_t>(length - 1), &values)) {
        return FLTERR_FORMAT;
    }
    XPMIMPORTDATA* record = HeapNew<XPMIMPORTDATA>();
    if (record == nullptr) {
        return FLTERR_MEMORY;
    }
    record->nWidth = values.nWidth;
    record->nHeight = values.nHeight;
    record->nColors = values.nColors;
    record->nCharsPerPixel = values.nCharsPerPixel;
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
