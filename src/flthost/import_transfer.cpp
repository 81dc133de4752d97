#include "flthost/import_transfer.h"

#include "flthost/callback_guard.h"
#include "flthost/host_platform.h"
#include "flthost/progress.h"
#include "hostkit/kit_errors.h"
#include "hostkit/kit_import.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

using namespace hostkit;

// One import: the kit's transfer and what flthost's own callbacks need.
struct ImportTransfer {
    KITIMPORT import;
    KITSOURCE source;
    InputSource* input = nullptr;
    std::string reason;        // why flthost refused a call, when it did
    bool outputFailed = false; // the reason concerns the output file

    // Streaming: each row goes to the destination's stream as it arrives
    // (rows come top row first), and the picture holds only the layout.
    ImportDestination* destination = nullptr;
    bool streaming = false;
    PixelBuffer rowBuffer; // the row being passed on

    Picture* picture = nullptr;
    std::vector<std::uint8_t> alpha; // mask of an indexed picture, a byte per pixel
    std::int32_t clips = 1;
    ProgressBar bar;
    bool showProgress = false;
    // An image with a mask, streamed at another size: delivered at its own
    // size and stretched as it is written.
    bool stretchAsWritten = false;
};

void Refuse(ImportTransfer& transfer, const std::string& reason) {
    if (transfer.reason.empty()) {
        transfer.reason = reason;
    }
}

// The kit's source over flthost's input.
std::int32_t SeekSource(void* context, std::int32_t offset, std::int32_t origin) {
    return Guarded(-1, [&]() -> std::int32_t {
        InputSource& input = *static_cast<ImportTransfer*>(context)->input;
        // A failed seek leaves the position where it was; the result tells it.
        const std::int64_t base = origin == 0 ? 0 : InputPosition(input);
        if (base >= 0) {
            SeekInput(input, base + offset);
        }
        const std::int64_t position = InputPosition(input);
        if (position < 0 || position > std::numeric_limits<std::int32_t>::max()) {
            return -1;
        }
        return static_cast<std::int32_t>(position);
    });
}

std::int32_t ReadSource(void* context, void* buffer, std::int32_t size) {
    return Guarded(-1, [&]() -> std::int32_t {
        ImportTransfer& transfer = *static_cast<ImportTransfer*>(context);
        InputSource& input = *transfer.input;
        const std::size_t got = ReadInputBytes(input, buffer, static_cast<std::size_t>(size));
        if (input.failed) {
            Refuse(transfer, input.error);
            input.failed = false;
            return -1;
        }
        return static_cast<std::int32_t>(got);
    });
}

// The start of the image's rows: the palette is known, and a stream begins.
std::int32_t StartRows(void* context, const KITIMPORT* import) {
    return Guarded(0, [&]() -> std::int32_t {
        ImportTransfer& transfer = *static_cast<ImportTransfer*>(context);
        Picture& picture = *transfer.picture;
        if (import->nBits == 8) {
            // The palette's room for 256 entries was made before the transfer.
            picture.palette.assign(import->aPalette, import->aPalette + import->nPaletteColors);
        }
        if (!transfer.streaming) {
            return 1;
        }
        ImportDestination& destination = *transfer.destination;
        std::string reason;
        if (!BeginRows(*destination.stream, destination.file, destination.format, picture,
                       reason)) {
            Refuse(transfer, reason);
            transfer.outputFailed = true;
            return 0;
        }
        return 1;
    });
}

std::uint8_t* StreamRow(void* context, std::int32_t /*y*/) {
    return static_cast<ImportTransfer*>(context)->rowBuffer.data();
}

std::int32_t RowDone(void* context, std::int32_t clipNo, std::int32_t /*y*/, std::int32_t percent) {
    return Guarded(0, [&]() -> std::int32_t {
        ImportTransfer& transfer = *static_cast<ImportTransfer*>(context);
        std::string reason;
        if (transfer.streaming &&
            !WriteRow(*transfer.destination->stream, transfer.rowBuffer.data(), reason)) {
            Refuse(transfer, reason);
            transfer.outputFailed = true;
            return 0;
        }
        ShowProgress(transfer.bar, ((clipNo - 1) * 100 + percent) / transfer.clips);
        return 1;
    });
}

// The module addresses the input with 32-bit offsets.
bool CheckInputSize(InputSource& input, const std::string& name, Failure& failure) {
    failure.file = name;
    const std::int64_t size = InputSize(input);
    if (size < 0 || !SeekInput(input, 0)) {
        failure.message = "cannot seek: " + LastSystemError();
        return false;
    }
    if (size > std::numeric_limits<std::int32_t>::max()) {
        KITREPORT report;
        NoteFault(&report, KitFault::SourceTooLarge);
        char text[96];
        KitFaultText(&report, text, sizeof text);
        failure.message = text;
        return false;
    }
    if (size == 0) {
        failure.message = kEmptyFile;
        return false;
    }
    return true;
}

// The failure of a step: flthost's own reason when it refused a call, else
// the kit's words. A failure of the plan is the kit's own check of the
// description, with no number of the module's; a crop outside the image is
// the user's mistake.
void ModuleFailure(const ImportTransfer& transfer, const std::string& name, Failure& failure) {
    const KITIMPORT& import = transfer.import;
    failure.error = import.report.nModuleError;
    if (transfer.outputFailed) {
        // flthost's own output failed, and the module saw a refused row.
        failure.file = transfer.destination->outputName;
        failure.message = transfer.reason;
        return;
    }
    failure.file = name;
    if (!transfer.reason.empty()) {
        failure.message = transfer.reason;
        return;
    }
    char text[200];
    KitImportFailureText(&import, text, sizeof text);
    failure.message = text;
    if (import.step == KitStep::Plan) {
        failure.error = 0;
        failure.usage = import.report.fault == KitFault::AreaOutside;
    }
}

// FLTMSG_CAPS and FLTMSG_INFO for clip 1, through the kit.
bool Describe(FILTERENTRYPROC filterEntry, ImportTransfer& transfer, const std::string& name,
              KITIMAGEINFO& description, Failure& failure) {
    SourceFromCallbacks(&transfer.source, ReadSource, SeekSource, &transfer);
    KITIMPORT& import = transfer.import;
    if (KitImportBegin(&import, filterEntry, &transfer.source) != 0 || !transfer.reason.empty()) {
        ModuleFailure(transfer, name, failure);
        return false;
    }
    description = import.info;
    return true;
}

// Gives the mask of an indexed picture to its palette, where every colour is
// either wholly transparent or wholly opaque; otherwise the picture becomes
// RGBA. Only the pixels that the output shows count: those of the rows and
// columns `shown` marks (shown.size() is the height plus the width), or all
// when it is empty.
bool FoldMaskIntoPalette(ImportTransfer& transfer, const std::vector<bool>& shown) {
    Picture& picture = *transfer.picture;
    bool transparent[256] = {};
    bool opaque[256] = {};
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const std::size_t height = static_cast<std::size_t>(picture.height);
    for (std::size_t y = 0; y < height; ++y) {
        if (!shown.empty() && !shown[y]) {
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t i = y * width + x;
            if (shown.empty() || shown[height + x]) {
                (transfer.alpha[i] == 0 ? transparent : opaque)[picture.pixels[i]] = true;
            }
        }
    }
    bool consistent = true;
    for (int i = 0; i < 256; ++i) {
        consistent = consistent && !(transparent[i] && opaque[i]);
    }
    if (consistent) {
        for (std::size_t i = 0; i < picture.palette.size(); ++i) {
            picture.palette[i].byAlpha = transparent[i] ? 0 : 255;
        }
        return true;
    }
    Picture rgba;
    if (!AllocatePicture(rgba, picture.width, picture.height, PixelForm::Rgba)) {
        return false;
    }
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const PaletteEntry& colour = picture.palette[picture.pixels[i]];
        std::uint8_t* p = rgba.pixels.data() + 4 * i;
        p[0] = colour.byRed;
        p[1] = colour.byGreen;
        p[2] = colour.byBlue;
        p[3] = transfer.alpha[i];
    }
    picture.pixels.swap(rgba.pixels);
    picture.form = PixelForm::Rgba;
    picture.palette.clear();
    return true;
}

// The largest index in an indexed picture.
std::size_t LargestIndex(const Picture& picture) {
    std::uint8_t largest = 0;
    for (const std::uint8_t index : picture.pixels) {
        largest = std::max(largest, index);
    }
    return largest;
}

// Writes the picture stretched to width x height to the destination's
// stream, a row at a time as each is made: the picture is held at its own
// size, the output never. Each output row and column shows the source row
// and column that the module's own resampled delivery shows through the
// kit's resample function (nearest neighbour).
bool WriteStretched(ImportTransfer& transfer, std::int32_t width, std::int32_t height,
                    bool showProgress, Failure& failure) {
    const Picture& picture = *transfer.picture;
    ImportDestination& destination = *transfer.destination;
    Picture layout;
    layout.width = width;
    layout.height = height;
    layout.form = picture.form;
    layout.palette = picture.palette;
    layout.hasAlpha = picture.hasAlpha;
    layout.bilevel = picture.bilevel;
    const std::size_t pixelBytes = BytesPerPixel(picture.form);
    std::vector<std::int32_t> columns;
    try {
        transfer.rowBuffer.resize(static_cast<std::size_t>(width) * pixelBytes);
        columns.resize(static_cast<std::size_t>(width));
    } catch (const std::bad_alloc&) {
        failure.message = KitErrorText(FLTERR_MEMORY);
        return false;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        columns[static_cast<std::size_t>(x)] = KitNearestSource(x, picture.width, width);
    }
    std::string reason;
    if (!BeginRows(*destination.stream, destination.file, destination.format, layout, reason)) {
        failure.file = destination.outputName;
        failure.message = reason;
        return false;
    }
    StartProgress(transfer.bar, stderr,
                  showProgress && static_cast<std::int64_t>(width) * height >= kProgressPixels &&
                      IsTerminal(stderr),
                  "writing");
    std::uint8_t* const out = transfer.rowBuffer.data();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* source =
            PictureRow(picture, KitNearestSource(y, picture.height, height));
        for (std::size_t x = 0; x < columns.size(); ++x) {
            std::memcpy(out + x * pixelBytes,
                        source + static_cast<std::size_t>(columns[x]) * pixelBytes, pixelBytes);
        }
        if (!WriteRow(*destination.stream, out, reason)) {
            EndProgress(transfer.bar);
            failure.file = destination.outputName;
            failure.message = reason;
            return false;
        }
        ShowProgress(transfer.bar,
                     static_cast<int>(static_cast<std::int64_t>(y + 1) * 100 / height));
    }
    EndProgress(transfer.bar);
    destination.streamed = true;
    return true;
}

// The image is described: a read of flthost's input that failed under the
// description ends the import; an image with a mask comes as its image clip,
// then its mask, so that at another size the module's delivery would have to
// be held whole at that size until the mask came. It is delivered at its own
// size instead, held as a plain import holds it, and stretched row by row as
// it is written.
std::int32_t Described(void* context, KITIMPORT* import, KITAREA* area) {
    ImportTransfer& transfer = *static_cast<ImportTransfer*>(context);
    if (!transfer.reason.empty()) {
        return FLTERR_IO;
    }
    transfer.stretchAsWritten = area->area == KitArea::Size && import->info.nClips == 2 &&
                                transfer.destination != nullptr &&
                                transfer.destination->stream != nullptr;
    if (transfer.stretchAsWritten) {
        area->area = KitArea::Whole;
    }
    return 0;
}

// The picture, or the one row of a stream, for the planned delivery.
std::int32_t PlaceRows(void* context, KITIMPORT* import, KITROWS* rows) {
    ImportTransfer& transfer = *static_cast<ImportTransfer*>(context);
    Picture& picture = *transfer.picture;
    const KITIMAGEINFO& description = import->info;
    const std::int32_t width = import->nWidth;
    const std::int32_t height = import->nHeight;
    transfer.clips = description.nClips;
    const PixelForm form = description.nBitsPerPixel == 8
                               ? PixelForm::Indexed
                               : (description.nClips == 2 ? PixelForm::Rgba : PixelForm::Rgb);
    transfer.streaming = transfer.destination != nullptr &&
                         transfer.destination->stream != nullptr && description.nClips == 1;
    try {
        if (transfer.streaming) {
            // The picture is only the layout; one row at a time is held.
            picture.pixels.clear();
            picture.width = width;
            picture.height = height;
            picture.form = form;
            transfer.rowBuffer.resize(static_cast<std::size_t>(width) * BytesPerPixel(form));
        } else if (!AllocatePicture(picture, width, height, form)) {
            return FLTERR_MEMORY; // no room for the picture, as the kit words it
        }
        picture.hasAlpha = description.nClips == 2;
        picture.bilevel = false;
        picture.palette.clear();
        picture.palette.reserve(256);
        if (form == PixelForm::Indexed && description.nClips == 2) {
            transfer.alpha.resize(picture.pixels.size());
        }
    } catch (const std::bad_alloc&) {
        NoteFault(&import->report, KitFault::OutOfMemory);
        return FLTERR_MEMORY;
    }
    rows->form = form;
    if (transfer.streaming) {
        rows->pfnRow = StreamRow;
        rows->bInOrder = true;
    } else {
        rows->pPixels = picture.pixels.data();
        rows->nStride = static_cast<std::size_t>(width) * BytesPerPixel(form);
        rows->pAlpha = transfer.alpha.empty() ? nullptr : transfer.alpha.data();
        rows->nAlphaStride = static_cast<std::size_t>(width);
    }
    rows->pfnStart = StartRows;
    rows->pfnRowDone = RowDone;
    rows->pContext = &transfer;
    // The bar follows the rows delivered, which are the output's unless they
    // are stretched as they are written.
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    StartProgress(transfer.bar, stderr,
                  transfer.showProgress && pixels >= kProgressPixels && IsTerminal(stderr),
                  "importing");
    return 0;
}

bool RunImport(FILTERENTRYPROC filterEntry, ImportTransfer& transfer, const std::string& name,
               const ImportRequest& request, Picture& picture, Failure& failure) {
    SourceFromCallbacks(&transfer.source, ReadSource, SeekSource, &transfer);
    // The input's size is known (a file's, or standard input held whole):
    // rows of the declared size that cannot be in it are refused before
    // anything is sized for them.
    const std::int64_t inputSize = InputSize(*transfer.input);
    if (inputSize >= 0) {
        transfer.source.nInputSize = static_cast<std::size_t>(inputSize);
    }
    transfer.picture = &picture;
    KITIMPORTJOB job;
    job.pfnEntry = filterEntry;
    job.pSource = &transfer.source;
    if (request.area == ImportRequest::Area::Crop) {
        job.area.area = KitArea::Crop;
        job.area.rcCrop = request.crop;
    } else if (request.area == ImportRequest::Area::Size) {
        job.area.area = KitArea::Size;
        job.area.nWidth = request.width;
        job.area.nHeight = request.height;
    }
    job.pfnDescribed = Described;
    job.pfnPlace = PlaceRows;
    job.pContext = &transfer;
    const bool ok = KitImport(&transfer.import, &job) == 0 && transfer.reason.empty();
    EndProgress(transfer.bar);
    if (!ok) {
        ModuleFailure(transfer, name, failure);
        return false;
    }
    failure.file = name;
    if (transfer.streaming) {
        transfer.destination->streamed = true;
        return true;
    }
    const std::int32_t width = transfer.import.nWidth;
    const std::int32_t height = transfer.import.nHeight;
    if (picture.form == PixelForm::Indexed) {
        // Indices the palette does not reach show black.
        const std::size_t largest = LargestIndex(picture);
        while (picture.palette.size() <= largest) {
            picture.palette.push_back({0, 0, 0, 255});
        }
        // A stretched picture shows only some of its rows and columns when
        // it is made smaller.
        std::vector<bool> shown;
        try {
            if (transfer.stretchAsWritten) {
                shown.assign(static_cast<std::size_t>(height) + width, false);
                for (std::int32_t y = 0; y < request.height; ++y) {
                    shown[static_cast<std::size_t>(KitNearestSource(y, height, request.height))] =
                        true;
                }
                for (std::int32_t x = 0; x < request.width; ++x) {
                    shown[static_cast<std::size_t>(height) +
                          static_cast<std::size_t>(KitNearestSource(x, width, request.width))] =
                        true;
                }
            }
        } catch (const std::bad_alloc&) {
            failure.message = KitErrorText(FLTERR_MEMORY);
            return false;
        }
        if (transfer.clips == 2 && !FoldMaskIntoPalette(transfer, shown)) {
            failure.message = KitErrorText(FLTERR_MEMORY);
            return false;
        }
    }
    if (transfer.stretchAsWritten) {
        return WriteStretched(transfer, request.width, request.height, transfer.showProgress,
                              failure);
    }
    return true;
}

} // namespace

bool DescribeXpm(FILTERENTRYPROC filterEntry, InputSource& input, const std::string& name,
                 KITIMAGEINFO& description, Failure& failure) {
    if (!CheckInputSize(input, name, failure)) {
        return false;
    }
    ImportTransfer transfer;
    transfer.input = &input;
    const bool ok = Describe(filterEntry, transfer, name, description, failure);
    KitImportEnd(&transfer.import);
    return ok;
}

bool DescribeXpm(FILTERENTRYPROC filterEntry, std::FILE* input, const std::string& name,
                 KITIMAGEINFO& description, Failure& failure) {
    InputSource source;
    InputFromFile(input, source);
    return DescribeXpm(filterEntry, source, name, description, failure);
}

bool ImportXpm(FILTERENTRYPROC filterEntry, InputSource& input, const std::string& name,
               const ImportRequest& request, bool showProgress, ImportDestination* destination,
               Picture& picture, Failure& failure) {
    if (!CheckInputSize(input, name, failure)) {
        return false;
    }
    ImportTransfer transfer;
    transfer.input = &input;
    transfer.destination = destination;
    transfer.showProgress = showProgress;
    return RunImport(filterEntry, transfer, name, request, picture, failure);
}

bool ImportXpm(FILTERENTRYPROC filterEntry, std::FILE* input, const std::string& name,
               const ImportRequest& request, bool showProgress, Picture& picture,
               Failure& failure) {
    InputSource source;
    InputFromFile(input, source);
    return ImportXpm(filterEntry, source, name, request, showProgress, nullptr, picture, failure);
}
