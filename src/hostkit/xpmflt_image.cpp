// The image API on the host kit: the module's FilterEntry, linked into the
// same library, drives every description, read and write.
#include "xpmflt/xpmflt_image.h"

#include "fltframe/fltframe_types.h"
#include "hostkit/kit_export.h"
#include "hostkit/kit_heap.h"
#include "hostkit/kit_import.h"
#include "import/image_description.h"
#include "xpmflt/xpmflt.h"

#include <cstdint>
#include <cstring>

using namespace hostkit;

// The header stands alone: its numbers are the host's, checked here.
static_assert(XPMFLT_ERR_MEMORY == FLTERR_MEMORY && XPMFLT_ERR_READ == FLTERR_READ &&
                  XPMFLT_ERR_IO == FLTERR_IO && XPMFLT_ERR_FORMAT == FLTERR_FORMAT &&
                  XPMFLT_ERR_UNSUPPORTED == FLTERR_UNSUPPORTED &&
                  XPMFLT_ERR_CANCEL == FLTERR_CANCEL,
              "the API's error numbers are the host's");

namespace {

// One read as every host runs it, the declared size checked against the data
// and the pixel limit before anything is sized; a read over the limit has a
// number of its own.
std::int32_t ReadThrough(const void* data, std::size_t size, std::uint64_t maxPixels,
                         std::int32_t (*place)(void*, KITIMPORT*, KITROWS*), void* context) {
    KITSOURCE source;
    SourceFromMemory(&source, data, size);
    KITIMPORTJOB job;
    job.pfnEntry = FilterEntry;
    job.pSource = &source;
    job.nMaxPixels = maxPixels;
    job.pfnPlace = place;
    job.pContext = context;
    KITIMPORT import;
    const std::int32_t error = KitImport(&import, &job);
    return import.report.fault == KitFault::PixelLimit ? XPMFLT_ERR_TOO_LARGE : error;
}

// XpmfltReadRGBALimited's target: one block of the image's size.
std::int32_t PlaceAllocated(void* context, KITIMPORT* import, KITROWS* rows) {
    // Both sides are from 1 to INT32_MAX (checked by the plan), so the
    // product fits 64 bits; the allocation fails when it does not fit the
    // machine.
    const std::uint64_t count =
        static_cast<std::uint64_t>(import->nWidth) * static_cast<std::uint64_t>(import->nHeight);
    std::uint8_t* pixels = nullptr;
    if (count <= SIZE_MAX / 4) {
        pixels = static_cast<std::uint8_t*>(KitAllocZeroed(static_cast<std::size_t>(count), 4));
    }
    if (pixels == nullptr) {
        return FLTERR_MEMORY;
    }
    XPMFLT_IMAGE& image = *static_cast<XPMFLT_IMAGE*>(context);
    image.width = import->nWidth;
    image.height = import->nHeight;
    image.rgba = pixels;
    rows->form = KitForm::Rgba;
    rows->pPixels = pixels;
    rows->nStride = static_cast<std::size_t>(import->nWidth) * 4;
    return 0;
}

// XpmfltReadPixels' target: the caller's memory, checked against the image.
// Indexed rows take the mask a row at a time into `abyMask`, which marks the
// indices of transparent pixels in the palette.
struct CALLERTARGET {
    XPMFLT_PIXELS* pOut = nullptr;
    std::uint8_t* abyMask = nullptr;
    const KITIMPORT* pImport = nullptr;
};

std::uint8_t* MaskRow(void* context, std::int32_t /*y*/) {
    return static_cast<CALLERTARGET*>(context)->abyMask;
}

std::int32_t RowDone(void* context, std::int32_t clipNo, std::int32_t y, std::int32_t /*percent*/) {
    CALLERTARGET& target = *static_cast<CALLERTARGET*>(context);
    if (clipNo != 2) {
        return 1;
    }
    // The image clip's row y is in place: its transparent pixels name the
    // indices of None.
    XPMFLT_PIXELS& out = *target.pOut;
    const std::uint8_t* indices = out.pixels + static_cast<std::size_t>(y) * out.stride;
    for (std::int32_t x = 0; x < out.width; ++x) {
        if (target.abyMask[x] == 0) {
            out.palette[indices[x]][3] = 0;
        }
    }
    return 1;
}

std::int32_t StartRows(void* context, const KITIMPORT* import) {
    // The palette is known at the start of the image clip's rows.
    CALLERTARGET& target = *static_cast<CALLERTARGET*>(context);
    if (target.pOut->form == XPMFLT_FORM_INDEXED) {
        std::memcpy(target.pOut->palette, import->aPalette, sizeof target.pOut->palette);
        target.pOut->colors = import->nPaletteColors;
    }
    return 1;
}

std::int32_t PlaceCaller(void* context, KITIMPORT* import, KITROWS* rows) {
    CALLERTARGET& target = *static_cast<CALLERTARGET*>(context);
    XPMFLT_PIXELS& out = *target.pOut;
    const bool indexed = out.form == XPMFLT_FORM_INDEXED;
    if (indexed && import->info.nBitsPerPixel != 8) {
        return FLTERR_UNSUPPORTED;
    }
    const std::size_t pixel = indexed ? 1 : 4;
    const std::size_t width = static_cast<std::size_t>(import->nWidth);
    const std::size_t height = static_cast<std::size_t>(import->nHeight);
    // The last row ends at (height - 1) × stride + width × pixel; each step
    // is checked against the caller's size before it is taken.
    if (out.pixels == nullptr || width > SIZE_MAX / pixel || out.stride < width * pixel ||
        out.size < width * pixel || (height - 1) > (out.size - width * pixel) / out.stride) {
        return FLTERR_UNSUPPORTED;
    }
    out.width = import->nWidth;
    out.height = import->nHeight;
    rows->form = indexed ? KitForm::Indexed : KitForm::Rgba;
    rows->pPixels = out.pixels;
    rows->nStride = out.stride;
    rows->pfnStart = StartRows;
    rows->pContext = &target;
    if (indexed && import->info.nClips == 2) {
        // One row of mask bytes, enough for the widest row.
        target.abyMask = static_cast<std::uint8_t*>(KitAllocZeroed(width, 1));
        if (target.abyMask == nullptr) {
            return FLTERR_MEMORY;
        }
        rows->pfnAlphaRow = MaskRow;
        rows->pfnRowDone = RowDone;
    }
    return 0;
}

// A refusal of the plan or the export as the API numbers it: the picture's
// own faults have numbers of their own.
std::int32_t ApiError(std::int32_t error, const KITREPORT& report) {
    switch (report.fault) {
    case KitFault::TooManyColours:
        return XPMFLT_ERR_TOO_MANY_COLOURS;
    case KitFault::NotBlackAndWhite:
        return XPMFLT_ERR_NOT_BLACK_AND_WHITE;
    case KitFault::BadBits:
        return XPMFLT_ERR_BAD_BITS;
    default:
        return error;
    }
}

void Explain(char* reason, std::size_t reasonSize, std::int32_t error, const KITREPORT& report) {
    if (reason == nullptr || reasonSize == 0) {
        return;
    }
    reason[0] = '\0';
    if (error == 0) {
        return;
    }
    KitFaultText(&report, reason, reasonSize);
    if (reason[0] == '\0') {
        std::strncpy(reason, XpmfltErrorText(error), reasonSize - 1);
        reason[reasonSize - 1] = '\0';
    }
}

} // namespace

extern "C" {

int32_t XpmfltGetInfo(const void* data, size_t size, XPMFLT_INFO* info) {
    if (info == nullptr) {
        return FLTERR_UNSUPPORTED;
    }
    *info = XPMFLT_INFO{};
    if (data == nullptr && size != 0) {
        return FLTERR_UNSUPPORTED;
    }
    KITSOURCE source;
    SourceFromMemory(&source, data, size);
    KITIMPORT import;
    std::int32_t error = KitImportBegin(&import, FilterEntry, &source);
    // The module describes an image of pixels at 8 or 24 bits in 1 or 2
    // clips; anything else is no image.
    const KITIMAGEINFO& described = import.info;
    if (error == 0 && (described.nWidth < 1 || described.nHeight < 1 ||
                       (described.nBitsPerPixel != 8 && described.nBitsPerPixel != 24) ||
                       (described.nClips != 1 && described.nClips != 2))) {
        error = FLTERR_FORMAT;
    }
    if (error == 0) {
        info->width = described.nWidth;
        info->height = described.nHeight;
        info->colors = xpmflt::DescribedColorCount(&import.clip);
        info->has_none = described.nClips == 2 ? 1 : 0;
        info->indexed = described.nBitsPerPixel == 8 ? 1 : 0;
    }
    KitImportEnd(&import);
    return error;
}

int32_t XpmfltReadRGBA(const void* data, size_t size, XPMFLT_IMAGE* image) {
    return XpmfltReadRGBALimited(data, size, XPMFLT_IMAGE_DEFAULT_MAX_PIXELS, image);
}

int32_t XpmfltReadRGBALimited(const void* data, size_t size, uint64_t max_pixels,
                              XPMFLT_IMAGE* image) {
    if (image == nullptr) {
        return FLTERR_UNSUPPORTED;
    }
    image->width = 0;
    image->height = 0;
    image->rgba = nullptr;
    if (data == nullptr && size != 0) {
        return FLTERR_UNSUPPORTED;
    }
    XPMFLT_IMAGE read = {0, 0, nullptr};
    const std::int32_t error = ReadThrough(data, size, max_pixels, PlaceAllocated, &read);
    if (error != 0) {
        KitFree(read.rgba);
        return error;
    }
    *image = read;
    return 0;
}

int32_t XpmfltReadPixels(const void* data, size_t size, XPMFLT_PIXELS* out) {
    if (out == nullptr) {
        return FLTERR_UNSUPPORTED;
    }
    out->width = 0;
    out->height = 0;
    out->colors = 0;
    std::memset(out->palette, 0, sizeof out->palette);
    if ((data == nullptr && size != 0) ||
        (out->form != XPMFLT_FORM_RGBA && out->form != XPMFLT_FORM_INDEXED)) {
        return FLTERR_UNSUPPORTED;
    }
    CALLERTARGET caller;
    caller.pOut = out;
    // The caller's memory bounds the image: the read allocates nothing of
    // its size.
    const std::int32_t error = ReadThrough(data, size, UINT64_MAX, PlaceCaller, &caller);
    KitFree(caller.abyMask);
    if (error != 0) {
        out->width = 0;
        out->height = 0;
        out->colors = 0;
    }
    return error;
}

int32_t XpmfltWriteRGBA(const XPMFLT_IMAGE* image, int32_t bits, char** text, size_t* length) {
    return XpmfltWriteRGBAReason(image, bits, text, length, nullptr, 0);
}

int32_t XpmfltWriteRGBAReason(const XPMFLT_IMAGE* image, int32_t bits, char** text, size_t* length,
                              char* reason, size_t reason_size) {
    if (text != nullptr) {
        *text = nullptr;
    }
    if (length != nullptr) {
        *length = 0;
    }
    KITREPORT report;
    if (image == nullptr || text == nullptr || length == nullptr || image->rgba == nullptr ||
        image->width < 1 || image->height < 1 ||
        static_cast<std::uint64_t>(image->width) > SIZE_MAX / 4) {
        Explain(reason, reason_size, FLTERR_UNSUPPORTED, report);
        return FLTERR_UNSUPPORTED;
    }
    KITSINK sink;
    SinkToMemory(&sink);
    KITEXPORTJOB job;
    job.picture.nWidth = image->width;
    job.picture.nHeight = image->height;
    job.picture.form = KitForm::Rgba;
    job.picture.pPixels = image->rgba;
    job.picture.nStride = static_cast<std::size_t>(image->width) * 4;
    job.picture.nOpaqueFrom = 1; // alpha 1 to 254 counts as opaque
    job.nBits = bits;
    job.pfnEntry = FilterEntry;
    job.pSink = &sink;
    std::int32_t error = KitExport(&job, &report);
    if (error == 0) {
        // A NUL after the text, so that it also serves as a C string.
        const char end = '\0';
        if (!SinkWrite(&sink, &end, 1)) {
            error = FLTERR_MEMORY;
        }
    }
    if (error != 0) {
        SinkRelease(&sink);
        error = ApiError(error, report);
        Explain(reason, reason_size, error, report);
        return error;
    }
    Explain(reason, reason_size, 0, report);
    std::size_t size = 0;
    *text = reinterpret_cast<char*>(SinkTakeBytes(&sink, &size));
    *length = size - 1;
    return 0;
}

void XpmfltFree(void* memory) {
    KitFree(memory);
}

const char* XpmfltErrorText(int32_t error) {
    switch (error) {
    case XPMFLT_ERR_TOO_LARGE:
        return "the image has more pixels than the read allows";
    case XPMFLT_ERR_TOO_MANY_COLOURS:
        return "the image has more than 256 colours, too many for 8 bits";
    case XPMFLT_ERR_NOT_BLACK_AND_WHITE:
        return "the image is not black and white, so it does not fit 1 bit";
    case XPMFLT_ERR_BAD_BITS:
        return "the depth must be 1, 8 or 24 bits";
    default:
        return KitErrorText(error);
    }
}

} // extern "C"
