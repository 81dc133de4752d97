// The record of one import, attached to the clip from the first description
// to FLTMSG_ENDLOAD, and the colours it holds.
#ifndef XPMFLT_IMPORT_IMPORT_RECORD_H
#define XPMFLT_IMPORT_IMPORT_RECORD_H

#include "host/filter_host.h"
#include "import/code_index.h"
#include "import/color_entry.h"

#include <cstdint>

namespace xpmflt {

struct XPMIMPORTDATA {
    std::int32_t nWidth;
    std::int32_t nHeight;
    std::int32_t nColors;
    std::int32_t nCharsPerPixel;
    std::int32_t nColorOffset; // stream offset of the colour section
    std::int32_t nPixelOffset; // stream offset of the pixel rows
    std::int32_t nEntries;     // entries added so far: the next palette index
    std::int32_t bHasNone;

    // The entries in file order, entry i with palette index i.
    XPMCOLOR* pEntries;
    std::int32_t nEntryCapacity; // entries pEntries has room for

    // The first entry of every code, built once the colour section is read.
    XPMCODEINDEX CodeIndex;
};

// The clip's import record, or null.
inline XPMIMPORTDATA* ImportRecordOf(const FLTCLIPDATA* clip) {
    return static_cast<XPMIMPORTDATA*>(clip->GetInternalFilterData());
}

} // namespace xpmflt

#endif
