// An export through the module, as every host runs it: FLTMSG_SAVE of the
// image clip and, when the picture has transparent pixels, of the mask clip
// that the module merges with it, then FLTMSG_ENDSAVE. The kit serves the
// rows in the clip's form (1, 8 or 24 bits, and mask bytes) from indexed, RGB
// or RGBA rows, and passes the text the module writes to a sink.
//
// Use: KitExport, one call for the whole job (the plan of the depth and the
// mask, the host's answer to it, the module's passes, the end). A host that
// must refuse a picture before it loads the module or makes its output gives
// them in pfnPlanned, which the kit calls only for a picture that fits the
// depth. A job serves one export at a time; exports of their own may run on
// several threads at once.
#ifndef XPMFLT_HOSTKIT_KIT_EXPORT_H
#define XPMFLT_HOSTKIT_KIT_EXPORT_H

#include "fltframe/filter_messages.h"
#include "hostkit/kit_errors.h"
#include "hostkit/kit_form.h"
#include "hostkit/kit_sink.h"

#include <cstddef>
#include <cstdint>

namespace hostkit {

// The alpha from which a pixel is opaque unless the host says otherwise: an
// XPM pixel is opaque or None, and a pixel at least half opaque shows more of
// itself than of what lies behind it.
constexpr std::uint8_t KIT_OPAQUE_FROM = 128;

// The picture to export. Row y (from the top) is pfnRow(context, y) when
// there is one (null: the host cannot give it, and the export fails), else
// pPixels + y × nStride, nWidth pixels in `form`. An indexed picture's
// palette gives the colours of nColors indices; the others show opaque
// black. A pixel whose alpha is below nOpaqueFrom is transparent (1: only
// alpha 0; 0: none is). Rows of the raw form are in the clip's own form at
// the depth the job asks for (blue, green, red at 24 bits, palette indices at
// 8, packed bits at 1), and the mask, when there is one, comes from
// pfnMaskRow or pMask + y × nMaskStride: a byte a pixel, 0 transparent.
struct KITPICTURE {
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    KitForm form = KitForm::Rgba;
    const std::uint8_t* pPixels = nullptr;
    std::size_t nStride = 0;
    const std::uint8_t* (*pfnRow)(void* context, std::int32_t y) = nullptr;
    void* pContext = nullptr;
    const KITCOLOUR* pPalette = nullptr;
    std::int32_t nColors = 0;
    std::uint8_t nOpaqueFrom = KIT_OPAQUE_FROM;
    const std::uint8_t* pMask = nullptr;
    std::size_t nMaskStride = 0;
    const std::uint8_t* (*pfnMaskRow)(void* context, std::int32_t y) = nullptr;
};

// How the picture goes to the module, as the plan of a job found it.
struct KITEXPORTPLAN {
    std::int32_t nBits = 24; // of the image clip: 1, 8 or 24
    bool bMasked = false;    // the mask clip follows
    tagRGBTRIPLE aPalette[256] = {};
    std::int32_t nColors = 0; // 8 bits: the clip's palette entries
    bool bIndexPlane = false; // 8 bits from RGB or RGBA rows: the job's index plane holds
                              // every pixel's index
};

// A whole export. The plan takes nBits (1, 8 or 24) when it is not 0, or
// chooses: 8 for an indexed picture and for one of at most 256 opaque
// colours, else 24; raw rows need nBits, and take the picture's palette at 8
// bits. It checks that the picture fits the depth. Then pfnPlanned, when
// set, hears of the plan of a picture that fits, before the module is asked
// anything, and may give the entry and the sink there (*entry and *sink hold
// the job's); it returns 0 to go on, KIT_EXPORT_STOP to end the job there
// without an error, or a host error number, which the job then fails with,
// without a fault of the kit's. The entry and the sink are required by then
// (without them the job fails with FLTERR_UNSUPPORTED). The sink is flushed
// at the end. The job's callbacks are given pContext; the picture's have
// their own.
//
// Optional: pIndexPlane, the host's room for a palette index a pixel, nWidth
// × nHeight bytes (row y at y × nWidth), which the plan of an 8-bit export
// from RGB or RGBA rows fills as it numbers the colours. The module's passes
// over the image then take their rows from there, not from the picture
// again; pfnRowServed, when set, is told of each row served from there. Null
// or smaller: the rows are numbered again each time they are served.
// pfnProgress is told, after each row served to the module, how far the
// export is, from 0 to 100.
constexpr std::int32_t KIT_EXPORT_STOP = 1;
struct KITEXPORTJOB {
    KITPICTURE picture;
    std::int32_t nBits = 0;
    FILTERENTRYPROC pfnEntry = nullptr;
    KITSINK* pSink = nullptr;
    std::int32_t (*pfnPlanned)(void* context, const KITEXPORTPLAN* plan, FILTERENTRYPROC* entry,
                               KITSINK** sink) = nullptr;
    std::uint8_t* pIndexPlane = nullptr;
    std::size_t nIndexPlaneBytes = 0;
    void (*pfnRowServed)(void* context, std::int32_t y) = nullptr;
    void (*pfnProgress)(void* context, std::int32_t percent) = nullptr;
    void* pContext = nullptr;
};

// Runs the job: 0, KIT_EXPORT_STOP, or the host error number, with the
// fault in `report`. A picture that does not fit fails before pfnPlanned.
std::int32_t KitExport(const KITEXPORTJOB* job, KITREPORT* report);

// The rows the module asks for in an export of `height` rows on `plan`:
// two passes over the image clip (one to gather its colours) but at 1 bit,
// or with an index plane of the plan's, and one over the mask clip.
std::int64_t KitExportRowsServed(const KITEXPORTPLAN* plan, std::int32_t height);

} // namespace hostkit

#endif
