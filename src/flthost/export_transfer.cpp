#include "flthost/export_transfer.h"

#include "flthost/callback_guard.h"
#include "flthost/host_platform.h"
#include "flthost/progress.h"

#include <algorithm>
#include <cstring>
#include <new>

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

// The colours of an indexed picture's palette that its pixels use.
void UsedIndices(const Picture& picture, bool used[256]) {
    std::fill(used, used + 256, false);
    for (std::uint8_t index : picture.pixels) {
        used[index] = true;
    }
}

// A small open-addressing table from colours to palette indices, for
// numbering the colours of a picture with at most 256 of them.
struct ColourNumbering {
    static constexpr std::size_t kSlots = 1024; // a power of two, over 4 x 256
    std::uint32_t keys[kSlots] = {};            // colour + 1; 0 for an empty slot
    std::uint8_t values[kSlots] = {};
    std::size_t count = 0;

    // The index of the colour, numbering it when it is new; -1 when it is the
    // 257th colour.
    int IndexOf(std::uint32_t colour) {
        const std::uint32_t key = colour + 1;
        std::size_t slot = (key * 2654435761u) & (kSlots - 1);
        while (keys[slot] != 0) {
            if (keys[slot] == key) {
                return values[slot];
            }
            slot = (slot + 1) & (kSlots - 1);
        }
        if (count == 256) {
            return -1;
        }
        keys[slot] = key;
        values[slot] = static_cast<std::uint8_t>(count);
        return static_cast<int>(count++);
    }
};

bool PlanPalette(const Picture& picture, ExportPlan& plan, std::string& reason) {
    plan.palette.clear();
    plan.indices.clear();
    if (picture.form == PixelForm::Indexed) {
        for (const PaletteEntry& entry : picture.palette) {
            plan.palette.push_back(tagRGBTRIPLE{entry.blue, entry.green, entry.red});
        }
        return true;
    }
    try {
        plan.indices.resize(static_cast<std::size_t>(picture.width) *
                            static_cast<std::size_t>(picture.height));
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
    ColourNumbering numbering;
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const std::size_t step = BytesPerPixel(picture.form);
    const bool withAlpha = picture.form == PixelForm::Rgba;
    std::uint8_t* indices = plan.indices.data();
    std::uint32_t lastColour = 0xffffffffu;
    int lastIndex = 0;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* p = PictureRow(picture, y);
        for (std::size_t x = 0; x < width; ++x, p += step) {
            if (withAlpha && p[3] < kOpaqueAlpha) {
                indices[x] = 0; // written as "None" whatever its index
                continue;
            }
            const std::uint32_t colour = (static_cast<std::uint32_t>(p[0]) << 16) |
                                         (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
            if (colour != lastColour) {
                lastIndex = numbering.IndexOf(colour);
                lastColour = colour;
                if (lastIndex < 0) {
                    reason = "the image has more than 256 colours, too many for 8 bits";
                    return false;
                }
                if (static_cast<std::size_t>(lastIndex) == plan.palette.size()) {
                    plan.palette.push_back(tagRGBTRIPLE{p[2], p[1], p[0]});
                }
            }
            indices[x] = static_cast<std::uint8_t>(lastIndex);
        }
        indices += width;
    }
    if (plan.palette.empty()) {
        plan.palette.push_back(tagRGBTRIPLE{0, 0, 0});
    }
    return true;
}

// Whether every opaque pixel is black or white; else `reason` names one that
// is not.
bool IsBlackAndWhite(const Picture& picture, std::string& reason) {
    if (picture.form == PixelForm::Indexed) {
        bool used[256];
        UsedIndices(picture, used);
        for (std::size_t i = 0; i < picture.palette.size(); ++i) {
            const PaletteEntry& entry = picture.palette[i];
            if (used[i] && !IsTransparent(entry) && !IsBlack(entry) && !IsWhite(entry)) {
                reason = "the image is not black and white (it uses " + Hex(entry) +
                         "), so it does not fit 1 bit";
                return false;
            }
        }
        return true;
    }
    const std::size_t step = BytesPerPixel(picture.form);
    const bool withAlpha = picture.form == PixelForm::Rgba;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* p = PictureRow(picture, y);
        for (std::int32_t x = 0; x < picture.width; ++x, p += step) {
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

bool HasTransparency(const Picture& picture) {
    if (!picture.hasAlpha) {
        return false;
    }
    if (picture.form == PixelForm::Indexed) {
        bool used[256];
        UsedIndices(picture, used);
        for (std::size_t i = 0; i < picture.palette.size(); ++i) {
            if (used[i] && IsTransparent(picture.palette[i])) {
                return true;
            }
        }
        return false;
    }
    if (picture.form == PixelForm::Rgba) {
        for (std::size_t i = 3; i < picture.pixels.size(); i += 4) {
            if (picture.pixels[i] < kOpaqueAlpha) {
                return true;
            }
        }
    }
    return false;
}

struct ExportSession {
    FLTCLIPDATA clip;
    const Picture* picture = nullptr;
    const ExportPlan* plan = nullptr;
    // An indexed picture's colours for all 256 indices.
    PaletteEntry colours[256] = {};
    std::FILE* output = nullptr;
    PixelBuffer block; // output lines not yet written to the file
    std::size_t blockUsed = 0;
    std::string reason;
    bool writeFailed = false;
    std::int64_t written = 0;
    std::int64_t rowsServed = 0;
    std::int64_t rowsExpected = 1;
    ProgressBar bar;
};

ExportSession* SessionOf(FLTCLIPDATA* clip) {
    return clip != nullptr ? static_cast<ExportSession*>(clip->GetHostData()) : nullptr;
}

void Refuse(ExportSession& session, const std::string& reason) {
    if (session.reason.empty()) {
        session.reason = reason;
    }
}

// The module hands over its output a line at a time: the lines gather in a
// block that goes to the file when full, so that the file sees few large
// writes instead of one per line.
constexpr std::size_t kOutputBlockBytes = std::size_t{1} << 20;

bool WriteToFile(ExportSession& session, const void* bytes, std::size_t size) {
    if (size != 0 && std::fwrite(bytes, 1, size, session.output) != size) {
        Refuse(session, "cannot write: " + LastSystemError());
        session.writeFailed = true;
        return false;
    }
    return true;
}

// Sends the gathered lines to the file.
bool FlushOutput(ExportSession& session) {
    const std::size_t size = session.blockUsed;
    session.blockUsed = 0;
    return WriteToFile(session, session.block.data(), size);
}

std::int32_t FLTAPI WriteToOutput(FLTCLIPDATA* clip, const void* bytes, std::int32_t length,
                                  std::int32_t /*reserved*/) {
    return Guarded(0, [&]() -> std::int32_t {
        ExportSession* session = SessionOf(clip);
        if (session == nullptr) {
            return 0;
        }
        if (length < 0 || (length > 0 && bytes == nullptr)) {
            Refuse(*session, "the module wrote a block of " + std::to_string(length) + " bytes");
            return 0;
        }
        if (session->writeFailed) {
            return 0;
        }
        const std::size_t size = static_cast<std::size_t>(length);
        const std::size_t room = session->block.size() - session->blockUsed;
        if (size > room && !FlushOutput(*session)) {
            return 0;
        }
        if (size >= session->block.size()) {
            if (!WriteToFile(*session, bytes, size)) {
                return 0;
            }
        } else if (size != 0) {
            std::memcpy(session->block.data() + session->blockUsed, bytes, size);
            session->blockUsed += size;
        }
        session->written += length;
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

// Fills `buffer` with picture row y in the form of the clip being exported.
void FillRow(const ExportSession& session, std::uint8_t* buffer, std::int32_t y, std::int32_t bits,
             bool mask) {
    const Picture& picture = *session.picture;
    const ExportPlan& plan = *session.plan;
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const std::uint8_t* p = PictureRow(picture, y);
    const PaletteEntry* colours = session.colours;
    if (bits == 8 && !mask) {
        const std::uint8_t* indices =
            plan.indices.empty() ? p : plan.indices.data() + static_cast<std::size_t>(y) * width;
        std::memcpy(buffer, indices, width);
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
        ExportSession* sessionPointer = SessionOf(clip);
        if (sessionPointer == nullptr) {
            return 0;
        }
        ExportSession& session = *sessionPointer;
        const Picture& picture = *session.picture;
        if (rowBuffer == nullptr || width != picture.width || rowCount != 1 || row < 0 ||
            row >= picture.height) {
            Refuse(session, "the module asked for a row the image does not have (row " +
                                std::to_string(row) + ", " + std::to_string(width) + " pixels, " +
                                std::to_string(rowCount) + " rows)");
            return 0;
        }
        const bool mask = clip->GetNoOfClips() == 2 && clip->GetClipNo() == 2;
        const std::int32_t bits = clip->GetBitsPerPixel();
        if (bits != (mask ? 8 : session.plan->bits)) {
            Refuse(session,
                   "the module asked for rows at " + std::to_string(bits) + " bits per pixel");
            return 0;
        }
        FillRow(session, static_cast<std::uint8_t*>(rowBuffer), picture.height - 1 - row, bits,
                mask);
        ++session.rowsServed;
        ShowProgress(session.bar,
                     static_cast<int>(session.rowsServed * 100 / session.rowsExpected));
        return 1;
    });
}

std::int32_t FLTAPI RefuseSeek(FLTCLIPDATA* clip, std::int32_t /*offset*/,
                               std::int32_t /*origin*/) {
    return Guarded(-1, [&]() -> std::int32_t {
        if (ExportSession* session = SessionOf(clip)) {
            Refuse(*session, "the module tried to seek input during an export");
        }
        return -1;
    });
}

std::int32_t FLTAPI RefuseRead(FLTCLIPDATA* clip, void* /*buffer*/, std::int32_t /*size*/) {
    return Guarded(0, [&]() -> std::int32_t {
        if (ExportSession* session = SessionOf(clip)) {
            Refuse(*session, "the module read input during an export");
        }
        return 0;
    });
}

std::int32_t FLTAPI RefusePutLines(void* /*data*/, std::int32_t /*row*/, std::int32_t /*reserved*/,
                                   std::int32_t /*rowCount*/, std::int32_t /*width*/,
                                   std::int32_t /*byteCount*/, std::int32_t /*percent*/, void* fm) {
    return Guarded(0, [&]() -> std::int32_t {
        if (ExportSession* session = static_cast<ExportSession*>(fm)) {
            Refuse(*session, "the module delivered rows during an export");
        }
        return 0;
    });
}

} // namespace

bool PlanExport(const Picture& picture, std::int32_t forcedBits, ExportPlan& plan,
                std::string& reason) {
    plan = ExportPlan();
    plan.masked = HasTransparency(picture);
    if (forcedBits != 0) {
        plan.bits = forcedBits;
    } else if (picture.bilevel) {
        plan.bits = 1;
    } else if (picture.form == PixelForm::Indexed) {
        plan.bits = 8;
    } else {
        plan.bits = 24;
    }
    switch (plan.bits) {
    case 1:
        return IsBlackAndWhite(picture, reason);
    case 8:
        return PlanPalette(picture, plan, reason);
    case 24:
        return true;
    default:
        reason = "the depth must be 1, 8 or 24 bits";
        return false;
    }
}

bool ExportXpm(FILTERENTRYPROC filterEntry, const Picture& picture, const ExportPlan& plan,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure) {
    ExportSession session;
    try {
        session.block.resize(kOutputBlockBytes);
    } catch (const std::bad_alloc&) {
        failure.file = inputName;
        failure.message = "out of memory";
        return false;
    }
    session.picture = &picture;
    session.plan = &plan;
    FullPalette(picture, session.colours);
    session.output = output;
    FLTCLIPDATA& clip = session.clip;
    tag_HOOKSET* hooks = clip.GetHookSet();
    hooks->pfnWrite = WriteToOutput;
    hooks->pfnGetLines = ServeRows;
    hooks->pfnSeek = RefuseSeek;
    hooks->pfnRead = RefuseRead;
    hooks->pfnPutLines = RefusePutLines;
    clip.SetHostData(&session);
    clip.SetFMInternal(&session);

    // The module fetches the image twice (once to collect its colours) except
    // at 1 bit, and the image clip once more when a mask follows.
    const std::int64_t h = picture.height;
    session.rowsExpected = h * (plan.bits == 1 ? 1 : 2) + (plan.masked ? h : 0);
    session.rowsExpected = session.rowsExpected > 0 ? session.rowsExpected : 1;
    const std::int64_t pixels = static_cast<std::int64_t>(picture.width) * picture.height;
    StartProgress(session.bar, stderr,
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
    bool ok = filterEntry(FLTMSG_SAVE, &clip) != 0 && session.reason.empty();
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
        ok = filterEntry(FLTMSG_SAVE, &clip) != 0 && session.reason.empty();
    }
    std::int32_t error = clip.GetErrorNo();
    // The export record lives in the clip between the messages; the end
    // message frees it whatever happened.
    filterEntry(FLTMSG_ENDSAVE, &clip);
    clip.SetRGBPalette(nullptr);
    EndProgress(session.bar);
    if (ok && !FlushOutput(session)) {
        // The last lines could not be written: the same failure as a write
        // the module saw refused.
        ok = false;
        error = FLTERR_IO;
    }

    if (!ok) {
        failure.file = session.writeFailed ? outputName : inputName;
        failure.error = error;
        failure.message = !session.reason.empty() ? session.reason : MeaningOfError(error, false);
        return false;
    }
    if (session.written == 0) {
        failure.file = inputName;
        failure.message = "the module wrote nothing";
        return false;
    }
    return true;
}
