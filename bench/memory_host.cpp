/*
 * Drives one import or export of the filter through the host kit with input, rows and output held
 * in a MemoryHost. ReserveImport or ReserveExport must run first, since they fill in the pointers
 * and size the buffers that RunImport and RunExport use. In an import, KitImport calls back
 * PlaceRaw once the picture's size is known, and PlaceRaw hands over the row callbacks that write
 * into the host's buffers and count rows. In an export, the callbacks return pointers into the
 * caller's Picture, and the text lands in the output buffer.
 */
#include "memory_host.h"

#include "bench_inputs.h"
#include "entry/filter_entry.h"
#include "hostkit/kit_export.h"
#include "hostkit/kit_import.h"

#include <chrono>

using namespace hostkit;
using namespace xpmflt;

namespace {

// Where one import's rows go: bottom row first, as the module numbers them.
struct ROWTARGET {
    MemoryHost* host;
    // Stays 0 until PlaceRaw knows the width and depth, as do the next two fields.
    std::size_t nRowBytes;  // of an image row
    std::size_t nMaskBytes; // of a mask row: the width
    std::int32_t nHeight;
    std::int32_t anRows[3]; // rows finished, by clip number
};

// Row y counts from the top while the buffer starts with the bottom row, so the index is flipped:
// with a height of 4, y = 3 lies at offset 0 and y = 0 at 3 × rowBytes. A row that would end
// beyond the reserved buffer gives null instead of a pointer.
std::uint8_t* RowIn(std::vector<std::uint8_t>& buffer, std::size_t rowBytes, std::int32_t height,
                    std::int32_t y) {
    const std::size_t row = static_cast<std::size_t>(height - 1 - y);
    return (row + 1) * rowBytes <= buffer.size() ? buffer.data() + row * rowBytes : nullptr;
}

std::uint8_t* ImageRow(void* context, std::int32_t y) {
    ROWTARGET* target = static_cast<ROWTARGET*>(context);
    return RowIn(target->host->image, target->nRowBytes, target->nHeight, y);
}

std::uint8_t* MaskRow(void* context, std::int32_t y) {
    ROWTARGET* target = static_cast<ROWTARGET*>(context);
    return RowIn(target->host->mask, target->nMaskBytes, target->nHeight, y);
}

std::int32_t RowDone(void* context, std::int32_t clipNo, std::int32_t /*y*/,
                     std::int32_t /*percent*/) {
    // Clip 2 is the mask and any other number counts as the image, so anRows[0] stays unused.
    ++static_cast<ROWTARGET*>(context)->anRows[clipNo == 2 ? 2 : 1];
    return 1;
}

// Serves the picture's own memory, top row first and without the flip of the imports: one byte per
// pixel when there are palette indices, else three bytes in blue, green, red order.
const std::uint8_t* PictureRow(void* context, std::int32_t y) {
    const Picture* picture = static_cast<const Picture*>(context);
    const std::size_t w = static_cast<std::size_t>(picture->width);
    if (!picture->paletteIndices.empty()) {
        return picture->paletteIndices.data() + static_cast<std::size_t>(y) * w;
    }
    return picture->bgr.data() + static_cast<std::size_t>(y) * w * 3;
}

const std::uint8_t* PictureMaskRow(void* context, std::int32_t y) {
    const Picture* picture = static_cast<const Picture*>(context);
    return picture->mask.data() + static_cast<std::size_t>(y) * picture->width;
}

// The area that the clip rectangle and the settings ask for.
KITAREA AreaOf(const tagRECT& rect, std::int32_t appSettings) {
    KITAREA area;
    // An empty rectangle leaves the area at its defaults, which ask for every row.
    if (rect.right <= rect.left || rect.bottom <= rect.top) {
        return area;
    }
    if ((appSettings & (FLTAPP_RESAMPLE | FLTAPP_KEEPCLIPNO)) != 0) {
        area.area = KitArea::Size;
        // Both corners belong to the rectangle, so left 0 and right 99 ask for 100 columns.
        area.nWidth = rect.right - rect.left + 1;
        area.nHeight = rect.bottom - rect.top + 1;
    } else {
        area.area = KitArea::Crop;
        area.rcCrop = rect;
    }
    return area;
}

} // namespace

// Keeps the input pointer without copying, so the bytes must outlive every import that uses them.
// The buffers are zeroed here and not between imports, so rows of an earlier import remain until
// overwritten.
void ReserveImport(MemoryHost& host, const char* input, std::size_t inputSize,
                   std::size_t imageBytes, std::size_t maskBytes) {
    host.pInput = input;
    host.nInputSize = static_cast<std::int32_t>(inputSize);
    host.image.assign(imageBytes, 0);
    host.mask.assign(maskBytes, 0);
}

namespace {

// One import: the host's buffers, what it reports, and when the rows began.
struct IMPORTRUN {
    ROWTARGET target;
    ImportResult* pResult;
    std::chrono::steady_clock::time_point rowsStart;
};

// The host's raw rows into its buffers, bottom row first; the rows are timed
// from here on.
std::int32_t PlaceRaw(void* context, KITIMPORT* import, KITROWS* rows) {
    IMPORTRUN& run = *static_cast<IMPORTRUN*>(context);
    ImportResult& result = *run.pResult;
    result.nWidth = import->info.nWidth;
    result.nHeight = import->info.nHeight;
    result.nBitsPerPixel = import->info.nBitsPerPixel;
    result.nClips = import->info.nClips;
    const std::size_t width = static_cast<std::size_t>(import->nWidth);
    // Rows are packed without padding. The sizes come from the import's own width and height, not
    // from the info copied into the result above.
    run.target.nRowBytes = width * BytesPerPixel(KitForm::Raw, import->info.nBitsPerPixel);
    run.target.nMaskBytes = width;
    run.target.nHeight = import->nHeight;
    rows->form = KitForm::Raw;
    rows->pfnRow = ImageRow;
    rows->pfnAlphaRow = MaskRow;
    rows->pfnRowDone = RowDone;
    rows->pContext = &run.target;
    // Read last, so that the setup above stays out of the measured time.
    run.rowsStart = std::chrono::steady_clock::now();
    return 0;
}

} // namespace

ImportResult RunImport(MemoryHost& host, const tagRECT& rect, std::int32_t appSettings,
                       bool copyPalette) {
    ImportResult result;
    KITSOURCE source;
    SourceFromMemory(&source, host.pInput, static_cast<std::size_t>(host.nInputSize));
    IMPORTRUN run = {{&host, 0, 0, 0, {0, 0, 0}}, &result, {}};
    KITIMPORTJOB job;
    job.pfnEntry = FilterEntry;
    job.pSource = &source;
    job.area = AreaOf(rect, appSettings);
    job.pfnPlace = PlaceRaw;
    job.pContext = &run;
    KITIMPORT import;
    result.nError = KitImport(&import, &job);
    // rowsStart is set in PlaceRaw, so the time means something only if the import got as far as
    // the rows. Otherwise the counts and the time stay 0.
    if (import.step == KitStep::Rows) {
        result.rowSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - run.rowsStart).count();
        result.nImageRows = run.target.anRows[1];
        result.nMaskRows = run.target.anRows[2];
        if (copyPalette && import.info.nBitsPerPixel == 8) {
            for (std::int32_t i = 0; i < import.nPaletteColors; ++i) {
                const KITCOLOUR& colour = import.aPalette[i];
                result.palette.push_back(tagRGBTRIPLE{colour.byBlue, colour.byGreen, colour.byRed});
            }
        }
    }
    return result;
}

// Keeps a pointer to the picture, which must therefore outlive the exports.
void ReserveExport(MemoryHost& host, const Picture& picture, std::size_t outputBytes) {
    host.pPicture = &picture;
    host.output.assign(outputBytes, 0);
    host.nPaletteColors = 0;
    for (std::uint32_t rgb : picture.palette) {
        if (host.nPaletteColors == 256) {
            break; // only 8-bit pictures use the palette
        }
        // Splits 0xRRGGBB into its bytes: 0x3366CC becomes 0x33, 0x66, 0xCC, with 255 as the
        // fourth value.
        host.palette[host.nPaletteColors++] =
            KITCOLOUR{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                      static_cast<std::uint8_t>(rgb), 255};
    }
}

std::int32_t RunExport(MemoryHost& host) {
    const Picture& picture = *host.pPicture;
    host.nOutputSize = 0;
    KITEXPORTJOB job;
    KITPICTURE& rows = job.picture;
    rows.nWidth = picture.width;
    rows.nHeight = picture.height;
    rows.form = KitForm::Raw;
    rows.pfnRow = PictureRow;
    rows.pfnMaskRow = picture.mask.empty() ? nullptr : PictureMaskRow;
    // The context pointer is not const, but both row callbacks cast it back to a const Picture and
    // write nothing.
    rows.pContext = const_cast<Picture*>(&picture);
    KITREPORT report;
    const bool indexed = !picture.paletteIndices.empty();
    if (indexed) {
        rows.pPalette = host.palette;
        rows.nColors = host.nPaletteColors;
    }
    KITSINK sink;
    // Straight into the output buffer, without a block or a call between.
    SinkToBuffer(&sink, host.output.data(), host.output.size());
    job.nBits = indexed ? 8 : 24;
    job.pfnEntry = FilterEntry;
    job.pSink = &sink;
    const std::int32_t error = KitExport(&job, &report);
    // Taken before the sink is released, and on failure too, so the size alone does not tell that
    // an export succeeded.
    host.nOutputSize = sink.nUsed;
    SinkRelease(&sink);
    return error;
}
