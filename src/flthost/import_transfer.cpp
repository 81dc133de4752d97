#include "flthost/import_transfer.h"

#include "flthost/callback_guard.h"
#include "flthost/host_platform.h"
#include "flthost/progress.h"
#include "flthost/resample.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Where the rows of a delivery go in the picture.
enum class Placement {
    Direct,  // the module delivers the picture's own rows
    Crop,    // the module delivers the whole image; flthost keeps a rectangle
    Stretch, // the module delivers the whole image; flthost stretches it
};

// One import: the clip that serves the whole transfer and what its callbacks
// need. The clip's host data and its FMInternal value point here.
struct ImportTransfer {
    FLTCLIPDATA clip;
    InputSource* input = nullptr;
    std::string reason;        // why flthost refused a call, when it did
    bool outputFailed = false; // the reason concerns the output file

    // Streaming: each row goes to the destination's stream as it arrives
    // (rows come top row first), and the picture holds only the layout.
    ImportDestination* destination = nullptr;
    bool streaming = false;
    bool streamBegun = false;
    PixelBuffer rowBuffer;    // the row being passed on
    std::int32_t nextRow = 0; // the picture row the stream expects next

    Picture* picture = nullptr;
    std::vector<std::uint8_t> alpha; // mask of an indexed picture, a byte per pixel
    Placement placement = Placement::Direct;
    std::int32_t sourceWidth = 0; // the rows as the module delivers them
    std::int32_t sourceHeight = 0;
    std::int32_t cropTop = 0;
    std::vector<std::int32_t> columns; // source column of each picture column

    std::int32_t clipNo = 1; // the clip being delivered: 1 image, 2 mask
    std::int32_t clips = 1;
    bool started = false;
    std::int32_t bits = 0;
    std::vector<std::uint8_t> rowSeen;
    std::int32_t rowsSeen = 0;
    // The module delivers every row of the image at full width, so that the
    // rows delivered tell where in the file a failure came.
    bool fullRows = true;
    bool inputEnded = false; // the module asked for bytes past the end
    ProgressBar bar;
};

ImportTransfer* TransferOf(FLTCLIPDATA* clip) {
    return clip != nullptr ? static_cast<ImportTransfer*>(clip->GetHostData()) : nullptr;
}

void Refuse(ImportTransfer& transfer, const std::string& reason) {
    if (transfer.reason.empty()) {
        transfer.reason = reason;
    }
}

std::int32_t FLTAPI SeekInput(FLTCLIPDATA* clip, std::int32_t offset, std::int32_t origin) {
    return Guarded(-1, [&]() -> std::int32_t {
        ImportTransfer* transfer = TransferOf(clip);
        if (transfer == nullptr || (origin != 0 && origin != 1)) {
            return -1;
        }
        // A failed seek leaves the position where it was; the result tells it.
        InputSource& input = *transfer->input;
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

std::int32_t FLTAPI ReadInput(FLTCLIPDATA* clip, void* buffer, std::int32_t size) {
    return Guarded(0, [&]() -> std::int32_t {
        ImportTransfer* transfer = TransferOf(clip);
        if (transfer == nullptr || buffer == nullptr || size <= 0) {
            return 0;
        }
        InputSource& input = *transfer->input;
        const std::size_t got = ReadInputBytes(input, buffer, static_cast<std::size_t>(size));
        if (input.failed) {
            Refuse(*transfer, input.error);
            input.failed = false;
        } else if (got == 0) {
            transfer->inputEnded = true;
        }
        return static_cast<std::int32_t>(got);
    });
}

std::int32_t FLTAPI RefuseWrite(FLTCLIPDATA* clip, const void* /*bytes*/, std::int32_t /*length*/,
                                std::int32_t /*reserved*/) {
    return Guarded(0, [&]() -> std::int32_t {
        if (ImportTransfer* transfer = TransferOf(clip)) {
            Refuse(*transfer, "the module wrote output during an import");
        }
        return 0;
    });
}

std::int32_t FLTAPI RefuseGetLines(void* /*rowBuffer*/, std::int32_t /*reserved*/,
                                   std::int32_t /*row*/, std::int32_t /*width*/,
                                   std::int32_t /*rowCount*/, FLTCLIPDATA* clip) {
    return Guarded(0, [&]() -> std::int32_t {
        if (ImportTransfer* transfer = TransferOf(clip)) {
            Refuse(*transfer, "the module asked for rows during an import");
        }
        return 0;
    });
}

// The start call of a delivery: the module has just described the clip, so
// its depth and palette are those of the rows that follow.
bool StartDelivery(ImportTransfer& transfer) {
    FLTCLIPDATA& clip = transfer.clip;
    transfer.bits = clip.GetBitsPerPixel();
    if (transfer.clipNo == 2) {
        if (transfer.bits != 8) {
            Refuse(transfer, "the module describes the mask at " + std::to_string(transfer.bits) +
                                 " bits per pixel");
            return false;
        }
    } else {
        const std::int32_t expected = transfer.picture->form == PixelForm::Indexed ? 8 : 24;
        if (transfer.bits != expected) {
            Refuse(transfer, "the module changed the image's depth between its description and "
                             "its rows");
            return false;
        }
        if (transfer.bits == 8) {
            std::int32_t count = clip.GetClrUsed();
            const tagRGBTRIPLE* palette = clip.GetRGBPalette();
            count = palette == nullptr || count < 0 ? 0 : (count > 256 ? 256 : count);
            // The palette's room for 256 entries was made before the transfer.
            transfer.picture->palette.clear();
            for (std::int32_t i = 0; i < count; ++i) {
                transfer.picture->palette.push_back(
                    {palette[i].rgbtRed, palette[i].rgbtGreen, palette[i].rgbtBlue, 255});
            }
        }
        if (transfer.streaming) {
            ImportDestination& destination = *transfer.destination;
            if (transfer.streamBegun) {
                Refuse(transfer, "the module started the image's rows twice");
                return false;
            }
            transfer.streamBegun = true;
            std::string reason;
            if (!BeginRows(*destination.stream, destination.file, destination.format,
                           *transfer.picture, reason)) {
                Refuse(transfer, reason);
                transfer.outputFailed = true;
                return false;
            }
            transfer.nextRow = 0;
        }
    }
    std::fill(transfer.rowSeen.begin(), transfer.rowSeen.end(), 0);
    transfer.rowsSeen = 0;
    transfer.started = true;
    return true;
}

// The loops that store a delivered row. `column(x)` is the source column of
// picture column x. The module's row and the picture never overlap, which
// lets the compiler move several pixels at a time.

// A mask row: 0 where the mask is 0, else 255, every `kStep`th byte of `out`.
template <std::size_t kStep, typename Column>
void StoreMask(const std::uint8_t* __restrict source, std::uint8_t* __restrict out,
               std::size_t width, Column column) {
    for (std::size_t x = 0; x < width; ++x) {
        out[kStep * x] = source[column(x)] == 0 ? 0 : 255;
    }
}

// An 8-bit row.
template <typename Column>
void StoreIndices(const std::uint8_t* __restrict source, std::uint8_t* __restrict out,
                  std::size_t width, Column column) {
    for (std::size_t x = 0; x < width; ++x) {
        out[x] = source[column(x)];
    }
}

// A 24-bit row of blue, green, red to red, green, blue (kStep 3) or red,
// green, blue, opaque alpha (kStep 4).
template <std::size_t kStep, typename Column>
void StoreColours(const std::uint8_t* __restrict source, std::uint8_t* __restrict out,
                  std::size_t width, Column column) {
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t from = 3 * column(x);
        out[kStep * x] = source[from + 2];
        out[kStep * x + 1] = source[from + 1];
        out[kStep * x + 2] = source[from];
        if (kStep == 4) {
            out[kStep * x + 3] = 255;
        }
    }
}

// Stores a delivered row as picture row y.
template <typename Column>
void StoreRowThrough(ImportTransfer& transfer, const std::uint8_t* source, std::int32_t y,
                     Column column) {
    Picture& picture = *transfer.picture;
    const std::size_t width = static_cast<std::size_t>(picture.width);
    if (!transfer.streaming && transfer.clipNo == 2) {
        if (picture.form == PixelForm::Indexed) {
            StoreMask<1>(source, transfer.alpha.data() + static_cast<std::size_t>(y) * width, width,
                         column);
        } else {
            StoreMask<4>(source, PictureRow(picture, y) + 3, width, column);
        }
        return;
    }
    // Only an image without a mask streams, its one clip through the row
    // buffer; the others go into the picture.
    std::uint8_t* out = transfer.streaming ? transfer.rowBuffer.data() : PictureRow(picture, y);
    switch (picture.form) {
    case PixelForm::Indexed:
        StoreIndices(source, out, width, column);
        return;
    case PixelForm::Rgb:
        StoreColours<3>(source, out, width, column);
        return;
    case PixelForm::Rgba:
        StoreColours<4>(source, out, width, column);
        return;
    }
}

void StoreRow(ImportTransfer& transfer, const std::uint8_t* source, std::int32_t y) {
    if (transfer.placement == Placement::Direct) {
        // The module's rows are the picture's: column x is column x.
        StoreRowThrough(transfer, source, y, [](std::size_t x) { return x; });
        return;
    }
    const std::int32_t* columns = transfer.columns.data();
    StoreRowThrough(transfer, source, y,
                    [columns](std::size_t x) { return static_cast<std::size_t>(columns[x]); });
}

// Repeats picture row `from` as row `to` (a stretched image shows a source
// row several times).
void CopyRow(ImportTransfer& transfer, std::int32_t from, std::int32_t to) {
    Picture& picture = *transfer.picture;
    const std::size_t width = static_cast<std::size_t>(picture.width);
    if (transfer.clipNo == 2 && picture.form == PixelForm::Indexed) {
        std::memcpy(transfer.alpha.data() + static_cast<std::size_t>(to) * width,
                    transfer.alpha.data() + static_cast<std::size_t>(from) * width, width);
        return;
    }
    std::memcpy(PictureRow(picture, to), PictureRow(picture, from),
                width * BytesPerPixel(picture.form));
}

std::int32_t FLTAPI AcceptRows(void* data, std::int32_t row, std::int32_t /*reserved*/,
                               std::int32_t rowCount, std::int32_t width, std::int32_t byteCount,
                               std::int32_t percent, void* fm) {
    return Guarded(0, [&]() -> std::int32_t {
        ImportTransfer* transferPointer = static_cast<ImportTransfer*>(fm);
        if (transferPointer == nullptr) {
            return 0;
        }
        ImportTransfer& transfer = *transferPointer;
        if (data == &transfer.clip) {
            return StartDelivery(transfer) ? 1 : 0;
        }
        if (!transfer.started) {
            Refuse(transfer, "the module delivered rows without starting a delivery");
            return 0;
        }
        const std::int64_t expectedBytes =
            (static_cast<std::int64_t>(transfer.bits) * transfer.sourceWidth + 7) / 8;
        if (data == nullptr || rowCount != 1 || width != transfer.sourceWidth ||
            byteCount != expectedBytes || row < 0 || row >= transfer.sourceHeight) {
            Refuse(transfer, "the module delivered a row that does not fit the image (row " +
                                 std::to_string(row) + ", " + std::to_string(width) + " pixels, " +
                                 std::to_string(byteCount) + " bytes)");
            return 0;
        }
        // Rows count from the bottom; t counts from the top.
        const std::int32_t t = transfer.sourceHeight - 1 - row;
        if (transfer.rowSeen[static_cast<std::size_t>(t)] == 0) {
            transfer.rowSeen[static_cast<std::size_t>(t)] = 1;
            ++transfer.rowsSeen;
        }
        const std::int32_t height = transfer.picture->height;
        std::int32_t first = t;
        std::int32_t last = t;
        if (transfer.placement == Placement::Crop) {
            first = last = t - transfer.cropTop;
        } else if (transfer.placement == Placement::Stretch) {
            // The picture rows y whose source row y * sourceHeight / height is t.
            const std::int64_t n = transfer.sourceHeight;
            first = static_cast<std::int32_t>((t * static_cast<std::int64_t>(height) + n - 1) / n);
            last = static_cast<std::int32_t>(((t + 1) * static_cast<std::int64_t>(height) + n - 1) /
                                             n) -
                   1;
        }
        first = first < 0 ? 0 : first;
        last = last >= height ? height - 1 : last;
        if (first <= last && transfer.streaming) {
            // The module delivers the rows top row first, each once.
            if (first != transfer.nextRow) {
                Refuse(transfer,
                       "the module delivered row " + std::to_string(row) + " out of order");
                return 0;
            }
            StoreRow(transfer, static_cast<const std::uint8_t*>(data), first);
            std::string reason;
            for (std::int32_t y = first; y <= last; ++y) {
                if (!WriteRow(*transfer.destination->stream, transfer.rowBuffer.data(), reason)) {
                    Refuse(transfer, reason);
                    transfer.outputFailed = true;
                    return 0;
                }
            }
            transfer.nextRow = last + 1;
        } else if (first <= last) {
            StoreRow(transfer, static_cast<const std::uint8_t*>(data), first);
            for (std::int32_t y = first + 1; y <= last; ++y) {
                CopyRow(transfer, first, y);
            }
        }
        ShowProgress(transfer.bar, ((transfer.clipNo - 1) * 100 + percent) / transfer.clips);
        return 1;
    });
}

void PrepareClip(ImportTransfer& transfer, InputSource* input) {
    transfer.input = input;
    FLTCLIPDATA& clip = transfer.clip;
    tag_HOOKSET* hooks = clip.GetHookSet();
    hooks->pfnWrite = RefuseWrite;
    hooks->pfnGetLines = RefuseGetLines;
    hooks->pfnSeek = SeekInput;
    hooks->pfnRead = ReadInput;
    hooks->pfnPutLines = AcceptRows;
    clip.SetResampleFn(NearestResample);
    clip.SetHostData(&transfer);
    clip.SetFMInternal(&transfer);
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
        failure.message = "the file is too large for the module (2 GiB at most)";
        return false;
    }
    if (size == 0) {
        failure.message = kEmptyFile;
        return false;
    }
    return true;
}

// The failure of a message: flthost's own reason when it refused a call,
// else the meaning of the module's error number.
void ModuleFailure(const ImportTransfer& transfer, const std::string& name, Failure& failure,
                   bool describing = false) {
    if (transfer.outputFailed) {
        // flthost's own output failed, and the module saw a refused row.
        failure.file = transfer.destination->outputName;
        failure.error = transfer.clip.GetErrorNo();
        failure.message = transfer.reason;
        return;
    }
    failure.file = name;
    failure.error = transfer.clip.GetErrorNo();
    failure.message =
        !transfer.reason.empty() ? transfer.reason : MeaningOfError(failure.error, true);
    if (!transfer.reason.empty() || failure.error != FLTERR_READ) {
        return;
    }
    if (describing) {
        // The description reads the header and the colour section only.
        failure.message = kNotXpmOrDamagedHeader;
    } else if (transfer.fullRows && transfer.started) {
        // The rows come in the file's order, each once, so the one after
        // those delivered is where the module stopped: the file ended there
        // when the module had asked for more bytes than it holds.
        failure.message =
            DamagedRowMessage(transfer.rowsSeen + 1, transfer.sourceHeight, transfer.inputEnded);
    }
}

// FLTMSG_CAPS and FLTMSG_INFO for clip 1.
bool Describe(FILTERENTRYPROC filterEntry, ImportTransfer& transfer, const std::string& name,
              XpmDescription& description, Failure& failure) {
    FLTCLIPDATA& clip = transfer.clip;
    filterEntry(FLTMSG_CAPS, &clip);
    description.capabilities = clip.GetAppSettings2();
    clip.SetClipNo(1);
    if (filterEntry(FLTMSG_INFO, &clip) == 0 || !transfer.reason.empty()) {
        ModuleFailure(transfer, name, failure, true);
        return false;
    }
    description.width = clip.GetWidth();
    description.height = clip.GetHeight();
    description.bitsPerPixel = clip.GetBitsPerPixel();
    description.colorsUsed = clip.GetClrUsed();
    description.clips = clip.GetNoOfClips();
    return true;
}

// Sets up where the rows go, the clip rectangle and the AppSettings bits.
bool PlanDelivery(ImportTransfer& transfer, const XpmDescription& description,
                  const ImportRequest& request, std::int32_t& outWidth, std::int32_t& outHeight,
                  Failure& failure) {
    const std::int32_t w = description.width;
    const std::int32_t h = description.height;
    tagRECT rect{0, 0, 0, 0}; // empty: the whole image
    std::int32_t settings = 0;
    transfer.placement = Placement::Direct;
    transfer.sourceWidth = w;
    transfer.sourceHeight = h;
    outWidth = w;
    outHeight = h;
    if (request.area == ImportRequest::Area::Crop) {
        const tagRECT& c = request.crop;
        if (c.left < 0 || c.top < 0 || c.left > c.right || c.top > c.bottom || c.right >= w ||
            c.bottom >= h) {
            failure.usage = true;
            failure.message = "the crop rectangle " + std::to_string(c.left) + "," +
                              std::to_string(c.top) + "," + std::to_string(c.right) + "," +
                              std::to_string(c.bottom) + " does not lie inside the " +
                              std::to_string(w) + "x" + std::to_string(h) + " image";
            return false;
        }
        outWidth = c.right - c.left + 1;
        outHeight = c.bottom - c.top + 1;
        if (outWidth >= 2 && outHeight >= 2) {
            rect = c;
            transfer.sourceWidth = outWidth;
            transfer.sourceHeight = outHeight;
        } else {
            // The module takes a rectangle one pixel wide or high for no
            // rectangle at all; flthost crops the whole image itself.
            transfer.placement = Placement::Crop;
            transfer.cropTop = c.top;
        }
    } else if (request.area == ImportRequest::Area::Size) {
        outWidth = request.width;
        outHeight = request.height;
        if (outWidth >= 2 && outHeight >= 2) {
            rect = tagRECT{0, 0, outWidth - 1, outHeight - 1};
            settings = FLTAPP_RESAMPLE;
            transfer.sourceWidth = outWidth;
            transfer.sourceHeight = outHeight;
        } else {
            transfer.placement = Placement::Stretch;
        }
    }
    transfer.fullRows = rect.right <= rect.left || rect.bottom <= rect.top;
    transfer.clip.SetClipRect(rect);
    transfer.clip.SetAppSettings(settings);
    try {
        transfer.columns.resize(static_cast<std::size_t>(outWidth));
        transfer.rowSeen.resize(static_cast<std::size_t>(transfer.sourceHeight));
    } catch (const std::bad_alloc&) {
        failure.message = "out of memory";
        return false;
    }
    for (std::int32_t x = 0; x < outWidth; ++x) {
        std::int32_t column = x;
        if (transfer.placement == Placement::Crop) {
            column = request.crop.left + x;
        } else if (transfer.placement == Placement::Stretch) {
            column = NearestSource(x, w, outWidth);
        }
        transfer.columns[static_cast<std::size_t>(x)] = column;
    }
    return true;
}

// FLTMSG_LOAD of one clip, checked row by row.
bool Deliver(FILTERENTRYPROC filterEntry, ImportTransfer& transfer, std::int32_t clipNo,
             const std::string& name, Failure& failure) {
    transfer.clipNo = clipNo;
    transfer.started = false;
    transfer.inputEnded = false;
    transfer.clip.SetClipNo(clipNo);
    const std::int32_t ok = filterEntry(FLTMSG_LOAD, &transfer.clip);
    if (ok == 0 || !transfer.reason.empty()) {
        ModuleFailure(transfer, name, failure);
        return false;
    }
    if (!transfer.started || transfer.rowsSeen != transfer.sourceHeight) {
        failure.file = name;
        failure.error = transfer.clip.GetErrorNo();
        failure.message = "the module delivered " + std::to_string(transfer.rowsSeen) + " of " +
                          std::to_string(transfer.sourceHeight) + " rows";
        return false;
    }
    return true;
}

// Gives the mask of an indexed picture to its palette, where every colour is
// either wholly transparent or wholly opaque; otherwise the picture becomes
// RGBA.
bool FoldMaskIntoPalette(ImportTransfer& transfer) {
    Picture& picture = *transfer.picture;
    bool transparent[256] = {};
    bool opaque[256] = {};
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        (transfer.alpha[i] == 0 ? transparent : opaque)[picture.pixels[i]] = true;
    }
    bool consistent = true;
    for (int i = 0; i < 256; ++i) {
        consistent = consistent && !(transparent[i] && opaque[i]);
    }
    if (consistent) {
        for (std::size_t i = 0; i < picture.palette.size(); ++i) {
            picture.palette[i].alpha = transparent[i] ? 0 : 255;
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
        p[0] = colour.red;
        p[1] = colour.green;
        p[2] = colour.blue;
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

bool RunImport(FILTERENTRYPROC filterEntry, ImportTransfer& transfer, const std::string& name,
               const ImportRequest& request, bool showProgress, Picture& picture,
               Failure& failure) {
    XpmDescription description;
    if (!Describe(filterEntry, transfer, name, description, failure)) {
        return false;
    }
    failure.file = name;
    if (description.width < 1 || description.height < 1) {
        failure.message = "the image has no pixels";
        return false;
    }
    if (description.bitsPerPixel != 8 && description.bitsPerPixel != 24) {
        failure.message = "the module describes the image at " +
                          std::to_string(description.bitsPerPixel) + " bits per pixel";
        return false;
    }
    if (description.clips != 1 && description.clips != 2) {
        failure.message =
            "the module describes the image in " + std::to_string(description.clips) + " clips";
        return false;
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!PlanDelivery(transfer, description, request, width, height, failure)) {
        return false;
    }
    transfer.clips = description.clips;
    const PixelForm form = description.bitsPerPixel == 8
                               ? PixelForm::Indexed
                               : (description.clips == 2 ? PixelForm::Rgba : PixelForm::Rgb);
    transfer.streaming = transfer.destination != nullptr &&
                         transfer.destination->stream != nullptr && description.clips == 1;
    if (transfer.streaming) {
        // The picture is only the layout; one row at a time is held.
        picture.pixels.clear();
        picture.width = width;
        picture.height = height;
        picture.form = form;
        try {
            transfer.rowBuffer.resize(static_cast<std::size_t>(width) * BytesPerPixel(form));
        } catch (const std::bad_alloc&) {
            failure.message = "out of memory";
            return false;
        }
    } else if (!AllocatePicture(picture, width, height, form)) {
        failure.message = "out of memory for a " + std::to_string(width) + "x" +
                          std::to_string(height) + " picture";
        return false;
    }
    picture.hasAlpha = description.clips == 2;
    picture.bilevel = false;
    picture.palette.clear();
    try {
        picture.palette.reserve(256);
        if (form == PixelForm::Indexed && description.clips == 2) {
            transfer.alpha.resize(picture.pixels.size());
        }
    } catch (const std::bad_alloc&) {
        failure.message = "out of memory";
        return false;
    }
    transfer.picture = &picture;

    const std::int64_t pixels = static_cast<std::int64_t>(description.width) * description.height;
    StartProgress(transfer.bar, stderr,
                  showProgress && pixels >= kProgressPixels && IsTerminal(stderr), "importing");
    bool ok = Deliver(filterEntry, transfer, 1, name, failure);
    if (ok && description.clips == 2) {
        ok = Deliver(filterEntry, transfer, 2, name, failure);
    }
    EndProgress(transfer.bar);
    if (!ok) {
        return false;
    }
    if (transfer.streaming) {
        transfer.destination->streamed = true;
        return true;
    }
    if (form == PixelForm::Indexed) {
        // Indices the palette does not reach show black.
        const std::size_t largest = LargestIndex(picture);
        while (picture.palette.size() <= largest) {
            picture.palette.push_back({0, 0, 0, 255});
        }
        if (description.clips == 2 && !FoldMaskIntoPalette(transfer)) {
            failure.message = "out of memory";
            return false;
        }
    }
    return true;
}

} // namespace

bool DescribeXpm(FILTERENTRYPROC filterEntry, InputSource& input, const std::string& name,
                 XpmDescription& description, Failure& failure) {
    if (!CheckInputSize(input, name, failure)) {
        return false;
    }
    ImportTransfer transfer;
    PrepareClip(transfer, &input);
    const bool ok = Describe(filterEntry, transfer, name, description, failure);
    filterEntry(FLTMSG_ENDLOAD, &transfer.clip);
    return ok;
}

bool DescribeXpm(FILTERENTRYPROC filterEntry, std::FILE* input, const std::string& name,
                 XpmDescription& description, Failure& failure) {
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
    PrepareClip(transfer, &input);
    transfer.destination = destination;
    const bool ok = RunImport(filterEntry, transfer, name, request, showProgress, picture, failure);
    // The import record lives in the clip from the first message on; the end
    // message frees it whatever happened.
    filterEntry(FLTMSG_ENDLOAD, &transfer.clip);
    return ok;
}

bool ImportXpm(FILTERENTRYPROC filterEntry, std::FILE* input, const std::string& name,
               const ImportRequest& request, bool showProgress, Picture& picture,
               Failure& failure) {
    InputSource source;
    InputFromFile(input, source);
    return ImportXpm(filterEntry, source, name, request, showProgress, nullptr, picture, failure);
}
