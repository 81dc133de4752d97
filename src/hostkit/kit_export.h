// An export through the module, as every host runs it: FLTMSG_SAVE of the
// image clip and, when the picture has transparent pixels, of the mask clip
// that the module merges with it, then FLTMSG_ENDSAVE. The kit serves the
// rows in the clip's form (1, 8 or 24 bits, and mask bytes) from indexed, RGB
// or RGBA rows, and passes the text the module writes to a sink.
//
// Use: KitExportPicture, one call for the whole job; or KitPlanExport, then
// KitExport, for a host that must know the depth before its output is made. A plan and a picture
// serve one export at a time; exports of their own may run on several threads at once.
#ifndef XPMFLT_HOSTKIT_KIT_EXPORT_H
#define XPMFLT_HOSTKIT_KIT_EXPORT_H

#include "fltframe/filter_messages.h"
#include "hostkit/kit_errors.h"
#include "hostkit/kit_import.h"
#include "hostkit/kit_sink.h"

#include <cstddef>
#include <cstdint>

namespace hostkit {

// The picture to export. Row y (from the top) is pfnRow(context, y) when
// there is one (null: the host cannot give it, and the export fails), else
// pPixels + y × nStride, nWidth pixels in `form`. An indexed picture's
// palette gives red, green, blue and alpha of nColors indices; the others
// show opaque black. A pixel whose alpha is below nOpaqueFrom is transparent
// (1: only alpha 0; 0: none is). Rows of the raw form are in the clip's own
// form at the depth the plan is given (blue, green, red at 24 bits, palette
// indices at 8, packed bits at 1), and the mask, when there is one, comes
// from pfnMaskRow or pMask + y × nMaskStride: a byte a pixel, 0 transparent.
struct KITPICTURE {
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    KitForm form = KitForm::Rgba;
    const std::uint8_t* pPixels = nullptr;
    std::size_t nStride = 0;
    const std::uint8_t* (*pfnRow)(void* context, std::int32_t y) = nullptr;
    void* pContext = nullptr;
    const std::uint8_t (*abyPalette)[4] = nullptr;
    std::int32_t nColors = 0;
    std::uint8_t nOpaqueFrom = 128;
    const std::uint8_t* pMask = nullptr;
    std::size_t nMaskStride = 0;
    const std::uint8_t* (*pfnMaskRow)(void* context, std::int32_t y) = nullptr;
    // Optional: the host's room for a palette index a pixel, nWidth × nHeight
    // bytes (row y at y × nWidth), which the plan of an 8-bit export from RGB
    // or RGBA rows fills as it numbers the colours. The module's passes over
    // the image then take their rows from there, not from the picture again.
    // Null or smaller: the rows are numbered again each time they are served.
    // When pfnRowServed is set, it is told of each row served from there.
    std::uint8_t* pIndexPlane = nullptr;
    std::size_t nIndexPlaneBytes = 0;
    void (*pfnRowServed)(void* context, std::int32_t y) = nullptr;
    // Optional: told, after each row served to the module during the export,
    // how far the export is, from 0 to 100.
    void (*pfnProgress)(void* context, std::int32_t percent) = nullptr;
};

// A small open-addressing table from colours to palette indices, for
// numbering the colours of a picture with at most 256 of them.
struct KITNUMBERING {
    static constexpr std::size_t kSlots = 1024; // a power of two, over 4 × 256
    std::uint32_t anKeys[kSlots] = {};          // colour + 1; 0 for an empty slot
    std::uint8_t abyValues[kSlots] = {};
    std::size_t nCount = 0;
};

// The index of 0xRRGGBB, numbering it when it is new; -1 for a 257th colour.
int NumberColour(KITNUMBERING* numbering, std::uint32_t colour);
// The index of a colour numbered before, or -1.
int FindColour(const KITNUMBERING* numbering, std::uint32_t colour);

// How the picture goes to the module.
struct KITEXPORTPLAN {
    std::int32_t nBits = 24; // of the image clip: 1, 8 or 24
    bool bMasked = false;    // the mask clip follows
    tagRGBTRIPLE aPalette[256] = {};
    std::int32_t nColors = 0; // 8 bits: the clip's palette entries
    bool bNumbered = false;   // 8 bits from RGB or RGBA rows: `numbering` gives the indices
    bool bIndexPlane = false; // and the picture's index plane holds every pixel's
    KITNUMBERING numbering;
    std::uint8_t abyColours[256][4] = {}; // an indexed picture's 256 indices
};

// Chooses the clip depth, or takes `bits` (1, 8 or 24) when it is not 0, and
// checks that the picture fits it. Chosen: 8 for an indexed picture and for
// one of at most 256 opaque colours, else 24. Raw rows take `bits` as they
// are, with the palette of the picture at 8 bits. 0 or the host error number,
// with the fault in `report`.
std::int32_t KitPlanExport(const KITPICTURE* picture, std::int32_t bits, KITEXPORTPLAN* plan,
                           KITREPORT* report);

// Exports the picture through `entry` into `sink`, flushed at the end.
std::int32_t KitExport(FILTERENTRYPROC entry, const KITPICTURE* picture, const KITEXPORTPLAN* plan,
                       KITSINK* sink, KITREPORT* report);

// The whole export: the plan for `bits` (0: chosen), then the export. 0 or
// the host error number, with the fault in `report`.
std::int32_t KitExportPicture(FILTERENTRYPROC entry, const KITPICTURE* picture, std::int32_t bits,
                              KITSINK* sink, KITREPORT* report);

// The rows the module asks for in an export of `height` rows on `plan`:
// two passes over the image clip (one to gather its colours) but at 1 bit,
// or with an index plane of the plan's, and one over the mask clip.
std::int64_t KitExportRowsServed(const KITEXPORTPLAN* plan, std::int32_t height);

} // namespace hostkit

#endif
