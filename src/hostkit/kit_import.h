// An import through the module, as every host runs it: FLTMSG_CAPS and
// FLTMSG_INFO describe the image, FLTMSG_LOAD delivers the image clip and,
// for a file with a colour None, the mask clip, and FLTMSG_ENDLOAD frees
// what the module holds. The kit checks every call the module makes, keeps
// the palette from the start of the delivery (the one FLTMSG_INFO set is gone
// by then), and stores each row top row first in the form the host asks for,
// with the mask merged: as alpha of RGBA rows, or as a plane of its own
// beside palette indices.
//
// Use: KitImport, one call for the whole job (the description, the declared
// size against the input, the plan, the host's room for the rows, the rows,
// the end), and KitImportFailureText for its failure in words. A host that
// only wants the description calls KitImportBegin and KitImportEnd. One
// KITIMPORT serves one import on one thread; imports of their own may run on
// several threads at once.
#ifndef XPMFLT_HOSTKIT_KIT_IMPORT_H
#define XPMFLT_HOSTKIT_KIT_IMPORT_H

#include "fltframe/filter_messages.h"
#include "hostkit/kit_errors.h"
#include "hostkit/kit_form.h"
#include "hostkit/kit_source.h"

#include <cstddef>
#include <cstdint>

namespace hostkit {

// What the module reported for FLTMSG_CAPS and FLTMSG_INFO.
struct KITIMAGEINFO {
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    std::int32_t nBitsPerPixel = 0; // 8 with a palette, or 24
    std::int32_t nColorsUsed = 0;
    std::int32_t nClips = 0; // 2 when a colour of the file is None
    std::int32_t nCapabilities = 0;
};

// The part of the image to deliver.
enum class KitArea { Whole, Crop, Size };
struct KITAREA {
    KitArea area = KitArea::Whole;
    tagRECT rcCrop = {0, 0, 0, 0}; // Crop: inclusive on all sides, inside the image
    std::int32_t nWidth = 0;       // Size: the image resampled to this size
    std::int32_t nHeight = 0;
};

struct KITIMPORT;

// The most source rows an import counts without allocating.
constexpr std::int32_t KIT_INLINE_ROWS = 256;

// Where the rows go. Row y (from the top, of the delivered size) of the image
// clip goes to pfnRow(context, y) when there is one, else to pPixels + y ×
// nStride; its mask, for the Indexed form, to pfnAlphaRow or pAlpha (none:
// the mask is not kept); so too the mask of the raw form. RGBA rows get alpha
// 255 from the image clip of an image without a mask; of an image with one,
// alpha 0 from the image clip, so that no pixel is opaque before the mask
// says so, and the mask's 0 or 255 after. pfnRowDone, when set, hears of each
// finished row of each clip (0 refuses it and ends the import); pfnStart of the image clip's start,
// when the palette is known. A host that passes the rows on as they come (one row buffer) sets
// bInOrder: the image must then have no mask, and the kit refuses rows out of order.
struct KITROWS {
    KitForm form = KitForm::Rgba;
    std::uint8_t* pPixels = nullptr;
    std::size_t nStride = 0;
    std::uint8_t* pAlpha = nullptr;
    std::size_t nAlphaStride = 0;
    std::uint8_t* (*pfnRow)(void* context, std::int32_t y) = nullptr;
    std::uint8_t* (*pfnAlphaRow)(void* context, std::int32_t y) = nullptr;
    std::int32_t (*pfnRowDone)(void* context, std::int32_t clipNo, std::int32_t y,
                               std::int32_t percent) = nullptr;
    std::int32_t (*pfnStart)(void* context, const KITIMPORT* import) = nullptr;
    void* pContext = nullptr;
    bool bInOrder = false;
};

// How the rows of a delivery map to the delivered image.
enum class KitPlacement {
    Direct,  // the module delivers the rows as they are wanted
    Crop,    // the module delivers the whole image; the kit keeps a rectangle
    Stretch, // the module delivers the whole image; the kit stretches it
};

// The step of an import under way, or the one at which it failed.
enum class KitStep {
    Describe, // FLTMSG_CAPS and FLTMSG_INFO: the header and the colours
    Check,    // the declared size against the input and the host's limit
    Plan,     // the description checked, the delivery planned
    Place,    // the host makes room for the rows
    Rows,     // FLTMSG_LOAD of each clip
};

struct KITIMPORT {
    FLTCLIPDATA clip;
    KitStep step = KitStep::Describe;
    FILTERENTRYPROC pfnEntry = nullptr;
    KITSOURCE* pSource = nullptr;
    FLTRESAMPLEFN pfnResample = nullptr; // null: nearest neighbour
    KITIMAGEINFO info;
    KITREPORT report;

    // The plan: the delivered size and how the module's rows map to it.
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    KitPlacement placement = KitPlacement::Direct;
    std::int32_t nSourceWidth = 0;
    std::int32_t nSourceHeight = 0;
    std::int32_t nCropTop = 0;
    std::int32_t* anColumns = nullptr; // Crop and Stretch: source column of each column

    // The delivery under way.
    const KITROWS* pRows = nullptr;
    std::int32_t nClipNo = 1;
    std::int32_t nBits = 0;
    bool bStarted = false;
    bool bImageStarted = false;
    bool bAlphaFromMask = false; // RGBA rows whose alpha the mask clip gives
    std::int32_t nNextRow = 0;
    std::uint8_t* abyRowSeen = nullptr; // one byte per source row
    // The rows of small images (most icons) are counted here, not on the heap.
    std::uint8_t abyRowSeenInline[KIT_INLINE_ROWS] = {};
    std::int32_t nRowsSeen = 0;
    // The palette at the start of the image clip's delivery: the colour of
    // every index, opaque, black where the palette does not reach.
    KITCOLOUR aPalette[256] = {};
    std::int32_t nPaletteColors = 0;
    // The module asked for bytes at the end of the input: a delivery that
    // failed then met the file's end, not damage.
    bool bInputEnded = false;
};

// A whole import. After the description, pfnDescribed (when set) may change
// the area for the image described; after the plan, pfnPlace (required) says
// where the rows go, sized from import->nWidth and nHeight. Each returns 0 to
// go on, KIT_IMPORT_STOP to end the import there without an error, or a host
// error number: FLTERR_MEMORY from pfnPlace, when the host notes no fault of
// its own, is KitFault::PictureMemory. The declared size is checked against
// the input when the source knows the input's size (nInputSize), and against
// nMaxPixels.
constexpr std::int32_t KIT_IMPORT_STOP = 1;
struct KITIMPORTJOB {
    FILTERENTRYPROC pfnEntry = nullptr;
    KITSOURCE* pSource = nullptr;
    KITAREA area;
    std::uint64_t nMaxPixels = UINT64_MAX;
    std::int32_t (*pfnDescribed)(void* context, KITIMPORT* import, KITAREA* area) = nullptr;
    std::int32_t (*pfnPlace)(void* context, KITIMPORT* import, KITROWS* rows) = nullptr;
    void* pContext = nullptr;
};

// Runs the job on `import` (fresh, or with pfnResample set) and ends it:
// 0, KIT_IMPORT_STOP, or the host error number, with import->step, report
// and info telling what happened.
std::int32_t KitImport(KITIMPORT* import, const KITIMPORTJOB* job);

// A failed import in the words every host prints: the kit's fault when it
// found one; for damaged data, the header or colours when the description
// failed, else the row where a whole delivery stopped ("the file ends at row
// 7 of 16"); else the meaning of the module's error number. NUL-terminated in `text`
// of `size` bytes.
void KitImportFailureText(const KITIMPORT* import, char* text, std::size_t size);

// FLTMSG_CAPS and FLTMSG_INFO for clip 1; 0 or the host error number, with
// the kit's fault in import->report. import->info then holds what the module
// said, whatever it was.
std::int32_t KitImportBegin(KITIMPORT* import, FILTERENTRYPROC entry, KITSOURCE* source);

// Checks the description (pixels, 8 or 24 bits, 1 or 2 clips) and sets up
// the delivery of `area` (null: the whole image): the clip rectangle and
// AppSettings bits for the module, and the delivered size.
std::int32_t KitImportPlan(KITIMPORT* import, const KITAREA* area);

// FLTMSG_LOAD of the image clip and, when the image has a mask and the rows
// keep one, of the mask clip. After a failed begin or plan it sends nothing
// and returns that failure's error number.
std::int32_t KitImportRows(KITIMPORT* import, const KITROWS* rows);

// FLTMSG_ENDLOAD, and frees what the kit allocated.
void KitImportEnd(KITIMPORT* import);

// The host's resample function that the kit hands the module: nearest
// neighbour, destination element d taken from source element d × n / m.
void FLTAPI KitNearestResample(std::uint8_t* source, std::uint8_t* destination,
                               std::int32_t sourceCount, std::int32_t destinationCount,
                               std::int16_t bitsPerElement);

// The source element that destination element `index` of `destinationCount`
// shows when `sourceCount` elements are stretched.
std::int32_t KitNearestSource(std::int32_t index, std::int32_t sourceCount,
                              std::int32_t destinationCount);

} // namespace hostkit

#endif
