#include "flthost/export_transfer.h"

#include "flthost/callback_guard.h"
#include "flthost/host_platform.h"
#include "flthost/progress.h"

#include <algorithm>
#include <cstring>
#include <new>

std::size_t ColourNumbering::SlotOf(std::uint32_t key) const {
    std::size_t slot = (key * 2654435761u) & (kSlots - 1);
    while (keys[slot] != 0 && keys[slot] != key) {
        slot = (slot + 1) & (kSlots - 1);
    }
    return slot;
}

int ColourNumbering::IndexOf(std::uint32_t colour) {
    const std::uint32_t key = colour + 1;
    const std::size_t slot = SlotOf(key);
    if (keys[slot] == key) {
        return values[slot];
    }
    if (count == 256) {
        return -1;
    }
    keys[slot] = key;
    values[slot] = static_cast<std::uint8_t>(count);
    return static_cast<int>(count++);
}

int ColourNumbering::Find(std::uint32_t colour) const {
    const std::uint32_t key = colour + 1;
    const std::size_t slot = SlotOf(key);
    return keys[slot] == key ? values[slot] : -1;
}

namespace {

bool IsTransparent(const PaletteEntry& pixel) {
    return pixel.alpha < kOpaqueAlpha;
}

bool IsWhite(const PaletteEntry& pixel) {
    return pixel.red == 255 && pixel.green == 255 && pixel.blue == 255;
}

bool IsBlack(const PaletteEntry& pixel) {
    return pixel.red == 0 && pixel.green == 0 && pixel.blue == 0;
}

std::string Hex(const PaletteEntry& pixel) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", pixel.red, pixel.green, pixel.blue);
    return text;
}

// Row y (from the top) of the source in its layout's form, or null with
// `reason` set when the file cannot give it.
const std::uint8_t* SourceRow(ExportSource& source, std::int32_t y, std::string& reason) {
    if (source.raster != nullptr) {
        return ReadRasterRow(*source.raster, y, reason);
    }
    return PictureRow(*source.picture, y);
}

// The colours of an indexed picture's palette that its pixels use.
bool UsedIndices(ExportSource& source, bool used[256], std::string& reason) {
    std::fill(used, used + 256, false);
    const Picture& layout = *source.picture;
    const std::size_t width = static_cast<std::size_t>(layout.width);
    for (std::int32_t y = 0; y < layout.height; ++y) {
        const std::uint8_t* row = SourceRow(source, y, reason);
        if (row == nullptr) {
            return false;
        }
        for (std::size_t x = 0; x < width; ++x) {
            used[row[x]] = true;
        }
    }
    return true;
}

std::uint32_t ColourOf(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) |
           p[2];
}

bool PlanPalette(ExportSource& source, ExportPlan& plan, std::string& reason) {
    const Picture& layout = *source.picture;
    plan.palette.clear();
    plan.numbered = false;
    if (layout.form == PixelForm::Indexed) {
        for (const PaletteEntry& entry : layout.palette) {
            plan.palette.push_back(tagRGBTRIPLE{entry.blue, entry.green, entry.red});
        }
        return true;
    }
    plan.numbered = true;
    plan.numbering = ColourNumbering();
    const std::size_t width = static_cast<std::size_t>(layout.width);
    const std::size_t step = BytesPerPixel(layout.form);
    const bool withAlpha = layout.form == PixelForm::Rgba;
    std::uint32_t lastColour = 0xffffffffu;
    for (std::int32_t y = 0; y < layout.height; ++y) {
        const std::uint8_t* p = SourceRow(source, y, reason);
        if (p == nullptr) {
            return false;
        }
        for (std::size_t x = 0; x < width; ++x, p += step) {
            if (withAlpha && p[3] < kOpaqueAlpha) {
                continue; // written as "None" whatever its index
            }
            const std::uint32_t colour = ColourOf(p);
            if (colour == lastColour) {
                continue;
            }
            lastColour = colour;
            const int index = plan.numbering.IndexOf(colour);
            if (index < 0) {
                reason = "the image has more than 256 colours, too many for 8 bits";
                return false;
            }
            if (static_cast<std::size_t>(index) == plan.palette.size()) {
                plan.palette.push_back(tagRGBTRIPLE{p[2], p[1], p[0]});
            }
        }
    }
    if (plan.palette.empty()) {
        plan.palette.push_back(tagRGBTRIPLE{0, 0, 0});
    }
    return true;
}

// Whether every opaque pixel is black or white; else `reason` names one that
// is not.
bool IsBlackAndWhite(ExportSource& source, std::string& reason) {
    const Picture& layout = *source.picture;
    if (layout.form == PixelForm::Indexed) {
        bool used[256];
        if (!UsedIndices(source, used, reason)) {
            return false;
        }
        for (std::size_t i = 0; i < layout.palette.size(); ++i) {
            const PaletteEntry& entry = layout.palette[i];
            if (used[i] && !IsTransparent(entry) && !IsBlack(entry) && !IsWhite(entry)) {
                reason = "the image is not black and white (it uses " + Hex(entry) +
                         "), so it does not fit 1 bit";
                return false;
            }
        }
        return true;
    }
    const std::size_t step = BytesPerPixel(layout.form);
    const bool withAlpha = layout.form == PixelForm::Rgba;
    for (std::int32_t y = 0; y < layout.height; ++y) {
        const std::uint8_t* p = SourceRow(source, y, reason);
        if (p == nullptr) {
            return false;
        }
        for (std::int32_t x = 0; x < layout.width; ++x, p += step) {
            const PaletteEntry pixel{p[0], p[1], p[2], withAlpha ? p[3] : std::uint8_t{255}};
            if (!IsTransparent(pixel) && !IsBlack(pixel) && !IsWhite(pixel)) {
                reason = "the image is not black and white (pixel " + std::to_string(x) + "," +
                         std::to_string(y) + " is " + Hex(pixel) + "), so it does not fit 1 bit";
                return false;
            }
        }
    }
    return true;
}

// Whether any pixel is transparent; false with `reason` set when the file
// cannot be read.
bool HasTransparency(ExportSource& source, bool& transparent, std::string& reason) {
    const Picture& layout = *source.picture;
    transparent = false;
    if (!layout.hasAlpha) {
        return true;
    }
    if (layout.form == PixelForm::Indexed) {
        bool used[256];
        if (!UsedIndices(source, used, reason)) {
            return false;
        }
        for (std::size_t i = 0; i < layout.palette.size(); ++i) {
            transparent = transparent || (used[i] && IsTransparent(layout.palette[i]));
        }
        return true;
    }
    if (layout.form == PixelForm::Rgba) {
        const std::size_t width = static_cast<std::size_t>(layout.width);
        for (std::int32_t y = 0; y < layout.height && !transparent; ++y) {
            const std::uint8_t* p = SourceRow(source, y, reason);
            if (p == nullptr) {
                return false;
            }
            for (std::size_t x = 0; x < width; ++x) {
                if (p[4 * x + 3] < kOpaqueAlpha) {
                    transparent = true;
                    break;
                }
            }
        }
    }
    return true;
}

struct ExportTransfer {
    FLTCLIPDATA clip;
    ExportSource* source = nullptr;
    const Picture* picture = nullptr; // the source's layout
    const ExportPlan* plan = nullptr;
    // An indexed picture's colours for all 256 indices.
    PaletteEntry colours[256] = {};
    std::FILE* output = nullptr;
    PixelBuffer block; // output lines not yet written to the file
    std::size_t blockUsed = 0;
    std::string reason;
    bool writeFailed = false;
    bool readFailed = false; // the input file failed under a row the module asked for
    std::int64_t written = 0;
    std::int64_t rowsServed = 0;
    std::int64_t rowsExpected = 1;
    ProgressBar bar;
};

ExportTransfer* TransferOf(FLTCLIPDATA* clip) {
    return clip != nullptr ? static_cast<ExportTransfer*>(clip->GetHostData()) : nullptr;
}

void Refuse(ExportTransfer& transfer, const std::string& reason) {
    if (transfer.reason.empty()) {
        transfer.reason = reason;
    }
}

// The module hands over its output a line at a time: the lines gather in a
// block that goes to the file when full, so that the file sees few large
// writes instead of one per line.
constexpr std::size_t kOutputBlockBytes = std::size_t{1} << 20;

bool WriteToFile(ExportTransfer& transfer, const void* bytes, std::size_t size) {
    if (size != 0 && std::fwrite(bytes, 1, size, transfer.output) != size) {
        Refuse(transfer, "cannot write: " + LastSystemError());
        transfer.writeFailed = true;
        return false;
    }
    return true;
}

// Sends the gathered lines to the file.
bool FlushOutput(ExportTransfer& transfer) {
    const std::size_t size = transfer.blockUsed;
    transfer.blockUsed = 0;
    return WriteToFile(transfer, transfer.block.data(), size);
}

std::int32_t FLTAPI WriteToOutput(FLTCLIPDATA* clip, const void* bytes, std::int32_t length,
                                  std::int32_t /*reserved*/) {
    return Guarded(0, [&]() -> std::int32_t {
        ExportTransfer* transfer = TransferOf(clip);
        if (transfer == nullptr) {
            return 0;
        }
        if (length < 0 || (length > 0 && bytes == nullptr)) {
            Refuse(*transfer, "the module wrote a block of " + std::to_string(length) + " bytes");
            return 0;
        }
        if (transfer->writeFailed) {
            return 0;
        }
        const std::size_t size = static_cast<std::size_t>(length);
        const std::size_t room = transfer->block.size() - transfer->blockUsed;
        if (size > room && !FlushOutput(*transfer)) {
            return 0;
        }
        if (size >= transfer->block.size()) {
            if (!WriteToFile(*transfer, bytes, size)) {
                return 0;
            }
        } else if (size != 0) {
            std::memcpy(transfer->block.data() + transfer->blockUsed, bytes, size);
            transfer->blockUsed += size;
        }
        transfer->written += length;
        return 1;
    });
}

// Converts a row of RGB (kStep 3) or RGBA (kStep 4) pixels to the clip's
// blue, green, red. The row and the buffer never overlap, which lets the
// compiler move several pixels at a time.
template <std::size_t kStep>
void ToBgr(const std::uint8_t* __restrict pixels, std::uint8_t* __restrict out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        out[3 * x] = pixels[kStep * x + 2];
        out[3 * x + 1] = pixels[kStep * x + 1];
        out[3 * x + 2] = pixels[kStep * x];
    }
}

// Fills `buffer` with row `p` of the picture (its layout's form) in the form
// of the clip being exported.
void FillRow(const ExportTransfer& transfer, const std::uint8_t* p, std::uint8_t* buffer,
             std::int32_t bits, bool mask) {
    const Picture& picture = *transfer.picture;
    const ExportPlan& plan = *transfer.plan;
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const PaletteEntry* colours = transfer.colours;
    if (bits == 8 && !mask && !plan.numbered) {
        std::memcpy(buffer, p, width);
        return;
    }
    if (bits == 8 && !mask) {
        // Every opaque colour was numbered when the plan was made.
        const std::size_t step = BytesPerPixel(picture.form);
        const bool withAlpha = picture.form == PixelForm::Rgba;
        std::uint32_t lastColour = 0xffffffffu;
        std::uint8_t lastIndex = 0;
        for (std::size_t x = 0; x < width; ++x, p += step) {
            if (withAlpha && p[3] < kOpaqueAlpha) {
                buffer[x] = 0; // written as "None" whatever its index
                continue;
            }
            const std::uint32_t colour = ColourOf(p);
            if (colour != lastColour) {
                const int index = plan.numbering.Find(colour);
                lastIndex = static_cast<std::uint8_t>(index < 0 ? 0 : index);
                lastColour = colour;
            }
            buffer[x] = lastIndex;
        }
        return;
    }
    if (bits == 1 && !mask) {
        // Pixel x is bit x mod 8 of byte x / 8, least significant first; a
        // set bit is white.
        std::memset(buffer, 0, (width + 7) / 8);
        const std::size_t step = BytesPerPixel(picture.form);
        for (std::size_t x = 0; x < width; ++x, p += step) {
            const bool white = picture.form == PixelForm::Indexed
                                   ? IsWhite(colours[p[0]])
                                   : p[0] == 255 && p[1] == 255 && p[2] == 255;
            buffer[x / 8] = static_cast<std::uint8_t>(buffer[x / 8] | (white ? 1u << (x % 8) : 0u));
        }
        return;
    }
    switch (picture.form) {
    case PixelForm::Indexed:
        for (std::size_t x = 0; x < width; ++x) {
            const PaletteEntry& colour = colours[p[x]];
            if (mask) {
                buffer[x] = IsTransparent(colour) ? 0 : 255;
            } else {
                buffer[3 * x] = colour.blue;
                buffer[3 * x + 1] = colour.green;
                buffer[3 * x + 2] = colour.red;
            }
        }
        return;
    case PixelForm::Rgb:
        if (mask) {
            std::memset(buffer, 255, width);
            return;
        }
        ToBgr<3>(p, buffer, width);
        return;
    case PixelForm::Rgba:
        if (mask) {
            for (std::size_t x = 0; x < width; ++x) {
                buffer[x] = p[4 * x + 3] < kOpaqueAlpha ? 0 : 255;
            }
            return;
        }
        ToBgr<4>(p, buffer, width);
        return;
    }
}

std::int32_t FLTAPI ServeRows(void* rowBuffer, std::int32_t /*reserved*/, std::int32_t row,
                              std::int32_t width, std::int32_t rowCount, FLTCLIPDATA* clip) {
    return Guarded(0, [&]() -> std::int32_t {
        ExportTransfer* transferPointer = TransferOf(clip);
        if (transferPointer == nullptr) {
            return 0;
        }
        ExportTransfer& transfer = *transferPointer;
        const Picture& picture = *transfer.picture;
        if (rowBuffer == nullptr || width != picture.width || rowCount != 1 || row < 0 ||
            row >= picture.height) {
            Refuse(transfer, "the module asked for a row the image does not have (row " +
                                 std::to_string(row) + ", " + std::to_string(width) + " pixels, " +
                                 std::to_string(rowCount) + " rows)");
            return 0;
        }
        const bool mask = clip->GetNoOfClips() == 2 && clip->GetClipNo() == 2;
        const std::int32_t bits = clip->GetBitsPerPixel();
        if (bits != (mask ? 8 : transfer.plan->bits)) {
            Refuse(transfer,
                   "the module asked for rows at " + std::to_string(bits) + " bits per pixel");
            return 0;
        }
        std::string reason;
        const std::uint8_t* pixels = SourceRow(*transfer.source, picture.height - 1 - row, reason);
        if (pixels == nullptr) {
            Refuse(transfer, reason);
            transfer.readFailed = true;
            return 0;
        }
        FillRow(transfer, pixels, static_cast<std::uint8_t*>(rowBuffer), bits, mask);
        ++transfer.rowsServed;
        ShowProgress(transfer.bar,
                     static_cast<int>(transfer.rowsServed * 100 / transfer.rowsExpected));
        return 1;
    });
}

std::int32_t FLTAPI RefuseSeek(FLTCLIPDATA* clip, std::int32_t /*offset*/,
                               std::int32_t /*origin*/) {
    return Guarded(-1, [&]() -> std::int32_t {
        if (ExportTransfer* transfer = TransferOf(clip)) {
            Refuse(*transfer, "the module tried to seek input during an export");
        }
        return -1;
    });
}

std::int32_t FLTAPI RefuseRead(FLTCLIPDATA* clip, void* /*buffer*/, std::int32_t /*size*/) {
    return Guarded(0, [&]() -> std::int32_t {
        if (ExportTransfer* transfer = TransferOf(clip)) {
            Refuse(*transfer, "the module read input during an export");
        }
        return 0;
    });
}

std::int32_t FLTAPI RefusePutLines(void* /*data*/, std::int32_t /*row*/, std::int32_t /*reserved*/,
                                   std::int32_t /*rowCount*/, std::int32_t /*width*/,
                                   std::int32_t /*byteCount*/, std::int32_t /*percent*/, void* fm) {
    return Guarded(0, [&]() -> std::int32_t {
        if (ExportTransfer* transfer = static_cast<ExportTransfer*>(fm)) {
            Refuse(*transfer, "the module delivered rows during an export");
        }
        return 0;
    });
}

} // namespace

bool PlanExport(ExportSource& source, std::int32_t forcedBits, ExportPlan& plan,
                std::string& reason) {
    const Picture& layout = *source.picture;
    plan = ExportPlan();
    if (!HasTransparency(source, plan.masked, reason)) {
        return false;
    }
    if (forcedBits != 0) {
        plan.bits = forcedBits;
    } else if (layout.bilevel) {
        plan.bits = 1;
    } else if (layout.form == PixelForm::Indexed) {
        plan.bits = 8;
    } else {
        plan.bits = 24;
    }
    switch (plan.bits) {
    case 1:
        return IsBlackAndWhite(source, reason);
    case 8:
        return PlanPalette(source, plan, reason);
    case 24:
        return true;
    default:
        reason = "the depth must be 1, 8 or 24 bits";
        return false;
    }
}

bool PlanExport(const Picture& picture, std::int32_t forcedBits, ExportPlan& plan,
                std::string& reason) {
    ExportSource source;
    source.picture = &picture;
    return PlanExport(source, forcedBits, plan, reason);
}

bool ExportXpm(FILTERENTRYPROC filterEntry, ExportSource& source, const ExportPlan& plan,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure) {
    const Picture& picture = *source.picture;
    ExportTransfer transfer;
    try {
        transfer.block.resize(kOutputBlockBytes);
    } catch (const std::bad_alloc&) {
        failure.file = inputName;
        failure.message = "out of memory";
        return false;
    }
    transfer.source = &source;
    transfer.picture = &picture;
    transfer.plan = &plan;
    FullPalette(picture, transfer.colours);
    transfer.output = output;
    FLTCLIPDATA& clip = transfer.clip;
    tag_HOOKSET* hooks = clip.GetHookSet();
    hooks->pfnWrite = WriteToOutput;
    hooks->pfnGetLines = ServeRows;
    hooks->pfnSeek = RefuseSeek;
    hooks->pfnRead = RefuseRead;
    hooks->pfnPutLines = RefusePutLines;
    clip.SetHostData(&transfer);
    clip.SetFMInternal(&transfer);

    // The module fetches the image twice (once to collect its colours) except
    // at 1 bit, and the image clip once more when a mask follows.
    const std::int64_t h = picture.height;
    transfer.rowsExpected = h * (plan.bits == 1 ? 1 : 2) + (plan.masked ? h : 0);
    transfer.rowsExpected = transfer.rowsExpected > 0 ? transfer.rowsExpected : 1;
    const std::int64_t pixels = static_cast<std::int64_t>(picture.width) * picture.height;
    StartProgress(transfer.bar, stderr,
                  showProgress && pixels >= kProgressPixels && IsTerminal(stderr), "exporting");

    filterEntry(FLTMSG_CAPS, &clip);
    clip.SetWidth(picture.width);
    clip.SetHeight(picture.height);
    clip.SetBitsPerPixel(plan.bits);
    std::vector<tagRGBTRIPLE> palette = plan.palette;
    clip.SetClrUsed(static_cast<std::int32_t>(palette.size()));
    clip.SetRGBPalette(palette.empty() ? nullptr : palette.data());
    clip.SetNoOfClips(plan.masked ? 2 : 1);
    clip.SetClipNo(1);
    bool ok = filterEntry(FLTMSG_SAVE, &clip) != 0 && transfer.reason.empty();
    tagRGBTRIPLE grey[256];
    if (ok && plan.masked) {
        // The mask clip: 8 bits, 0 transparent and 255 opaque, on a grey ramp.
        for (int i = 0; i < 256; ++i) {
            grey[i] = tagRGBTRIPLE{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                   static_cast<std::uint8_t>(i)};
        }
        clip.SetClipNo(2);
        clip.SetBitsPerPixel(8);
        clip.SetClrUsed(256);
        clip.SetRGBPalette(grey);
        ok = filterEntry(FLTMSG_SAVE, &clip) != 0 && transfer.reason.empty();
    }
    std::int32_t error = clip.GetErrorNo();
    // The export record lives in the clip between the messages; the end
    // message frees it whatever happened.
    filterEntry(FLTMSG_ENDSAVE, &clip);
    clip.SetRGBPalette(nullptr);
    EndProgress(transfer.bar);
    if (ok && !FlushOutput(transfer)) {
        // The last lines could not be written: the same failure as a write
        // the module saw refused.
        ok = false;
        error = FLTERR_IO;
    }

    if (!ok) {
        failure.file = transfer.writeFailed ? outputName : inputName;
        // A failure of the input file under the module is not the module's.
        failure.error = transfer.readFailed ? 0 : error;
        failure.message = !transfer.reason.empty() ? transfer.reason : MeaningOfError(error, false);
        return false;
    }
    if (transfer.written == 0) {
        failure.file = inputName;
        failure.message = "the module wrote nothing";
        return false;
    }
    return true;
}

bool ExportXpm(FILTERENTRYPROC filterEntry, const Picture& picture, const ExportPlan& plan,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure) {
    ExportSource source;
    source.picture = &picture;
    return ExportXpm(filterEntry, source, plan, output, inputName, outputName, showProgress,
                     failure);
}
