#include "pixbuf_loader/xpm_export.h"

#include "pixbuf_loader/filter_module.h"
#include "pixbuf_loader/loader_errors.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Pixels with alpha below this are transparent in the exported XPM.
constexpr guint8 kOpaqueAlpha = 128;

// The output gathers in a block of this size before it goes to the sink, so
// that the sink sees few large writes instead of one per line.
constexpr std::size_t kOutputBlockBytes = std::size_t{1} << 18;

// A small open-addressing table from colours to palette indices, for
// numbering the colours of a picture with at most 256 of them.
struct ColourNumbering {
    static constexpr std::size_t kSlots = 1024; // a power of two, over 4 x 256
    std::uint32_t keys[kSlots];                 // colour + 1; 0 for an empty slot
    guint8 values[kSlots];
    std::size_t count;

    static std::size_t SlotOf(std::uint32_t key) { return (key * 2654435761u) & (kSlots - 1); }

    // The index of the colour, numbering it when it is new; -1 when it would
    // be the 257th colour.
    int IndexOf(std::uint32_t colour) {
        const std::uint32_t key = colour + 1;
        std::size_t slot = SlotOf(key);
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
        values[slot] = static_cast<guint8>(count);
        return static_cast<int>(count++);
    }
};

struct ExportSession {
    FLTCLIPDATA clip;
    const guint8* pixels = nullptr;
    std::size_t rowstride = 0;
    int channels = 3;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bits = 24; // of the image clip: 1, 8 or 24
    bool masked = false;    // a second clip, the mask, follows

    ColourNumbering numbering{}; // 8 bits: the palette index of each colour
    tagRGBTRIPLE palette[256] = {};

    XpmSink sink{};
    guint8* block = nullptr; // output not yet handed to the sink
    std::size_t blockUsed = 0;
    std::int64_t written = 0;
    bool writeFailed = false;
    GError* sinkError = nullptr; // what the save callback reported
    char reason[200] = {};       // why the loader refused a call; empty when it did not
};

ExportSession* SessionOf(FLTCLIPDATA* clip) {
    return clip != nullptr ? static_cast<ExportSession*>(clip->GetHostData()) : nullptr;
}

G_GNUC_PRINTF(2, 3) void Refuse(ExportSession& session, const char* format, ...) {
    if (session.reason[0] != '\0') {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    g_vsnprintf(session.reason, sizeof session.reason, format, arguments);
    va_end(arguments);
}

const guint8* PixelRow(const ExportSession& session, std::int32_t y) {
    return session.pixels + static_cast<std::size_t>(y) * session.rowstride;
}

std::uint32_t ColourAt(const guint8* p) {
    return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) |
           p[2];
}

bool IsTransparentAt(const ExportSession& session, const guint8* p) {
    return session.channels == 4 && p[3] < kOpaqueAlpha;
}

bool HasTransparency(const ExportSession& session) {
    if (session.channels != 4) {
        return false;
    }
    for (std::int32_t y = 0; y < session.height; ++y) {
        const guint8* p = PixelRow(session, y);
        for (std::int32_t x = 0; x < session.width; ++x) {
            if (p[4 * x + 3] < kOpaqueAlpha) {
                return true;
            }
        }
    }
    return false;
}

// Whether every opaque pixel is black or white; else `message` names one
// that is not.
bool IsBlackAndWhite(const ExportSession& session, gchar** message) {
    const std::size_t step = static_cast<std::size_t>(session.channels);
    for (std::int32_t y = 0; y < session.height; ++y) {
        const guint8* p = PixelRow(session, y);
        for (std::int32_t x = 0; x < session.width; ++x, p += step) {
            const std::uint32_t colour = ColourAt(p);
            if (!IsTransparentAt(session, p) && colour != 0 && colour != 0xffffff) {
                *message = g_strdup_printf("the image is not black and white (pixel %d,%d is "
                                           "#%06x), so it does not fit 1 bit",
                                           static_cast<int>(x), static_cast<int>(y), colour);
                return false;
            }
        }
    }
    return true;
}

// Numbers the colours of the opaque pixels for an 8-bit clip.
bool NumberColours(ExportSession& session, gchar** message) {
    const std::size_t step = static_cast<std::size_t>(session.channels);
    std::uint32_t lastColour = 0xffffffffu;
    for (std::int32_t y = 0; y < session.height; ++y) {
        const guint8* p = PixelRow(session, y);
        for (std::int32_t x = 0; x < session.width; ++x, p += step) {
            const std::uint32_t colour = ColourAt(p);
            if (IsTransparentAt(session, p) || colour == lastColour) {
                continue;
            }
            lastColour = colour;
            const int index = session.numbering.IndexOf(colour);
            if (index < 0) {
                *message = g_strdup("the image has more than 256 colours, too many for 8 bits");
                return false;
            }
            session.palette[index] = tagRGBTRIPLE{p[2], p[1], p[0]};
        }
    }
    if (session.numbering.count == 0) {
        // Every pixel is transparent: one colour for the indices to name.
        session.numbering.count = 1;
    }
    return true;
}

// Hands the gathered output to the sink.
bool FlushOutput(ExportSession& session) {
    const std::size_t size = session.blockUsed;
    session.blockUsed = 0;
    if (size == 0) {
        return true;
    }
    const XpmSink& sink = session.sink;
    if (sink.file != nullptr) {
        if (std::fwrite(session.block, 1, size, sink.file) != size) {
            Refuse(session, "cannot write: %s", g_strerror(errno));
            session.writeFailed = true;
            return false;
        }
        return true;
    }
    GError* error = nullptr;
    if (!sink.saveFunc(reinterpret_cast<const gchar*>(session.block), size, &error,
                       sink.userData)) {
        Refuse(session, "cannot write: %s", error != nullptr ? error->message : "refused");
        if (session.sinkError == nullptr) {
            session.sinkError = error;
        } else if (error != nullptr) {
            g_error_free(error);
        }
        session.writeFailed = true;
        return false;
    }
    return true;
}

std::int32_t FLTAPI WriteToOutput(FLTCLIPDATA* clip, const void* bytes, std::int32_t length,
                                  std::int32_t /*reserved*/) {
    ExportSession* session = SessionOf(clip);
    if (session == nullptr) {
        return 0;
    }
    if (length < 0 || (length > 0 && bytes == nullptr)) {
        Refuse(*session, "the module wrote a block of %d bytes", static_cast<int>(length));
        return 0;
    }
    if (session->writeFailed) {
        return 0;
    }
    const std::size_t size = static_cast<std::size_t>(length);
    const guint8* from = static_cast<const guint8*>(bytes);
    std::size_t left = size;
    while (left != 0) {
        if (session->blockUsed == kOutputBlockBytes && !FlushOutput(*session)) {
            return 0;
        }
        const std::size_t room = kOutputBlockBytes - session->blockUsed;
        const std::size_t piece = left < room ? left : room;
        std::memcpy(session->block + session->blockUsed, from, piece);
        session->blockUsed += piece;
        from += piece;
        left -= piece;
    }
    session->written += length;
    return 1;
}

// Fills `buffer` with pixbuf row y in the form of the clip being exported.
void FillRow(ExportSession& session, guint8* __restrict buffer, std::int32_t y, bool mask) {
    const std::size_t width = static_cast<std::size_t>(session.width);
    const guint8* __restrict p = PixelRow(session, y);
    const std::size_t step = static_cast<std::size_t>(session.channels);
    if (mask) {
        // Only a pixbuf with alpha has a mask clip.
        for (std::size_t x = 0; x < width; ++x) {
            buffer[x] = p[4 * x + 3] < kOpaqueAlpha ? 0 : 255;
        }
        return;
    }
    switch (session.bits) {
    case 1:
        // Pixel x is bit x mod 8 of byte x / 8, least significant first; a
        // set bit is white.
        std::memset(buffer, 0, (width + 7) / 8);
        for (std::size_t x = 0; x < width; ++x, p += step) {
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
                buffer[x / 8] = static_cast<guint8>(buffer[x / 8] | (1u << (x % 8)));
            }
        }
        return;
    case 8: {
        std::uint32_t lastColour = 0xffffffffu;
        guint8 lastIndex = 0;
        for (std::size_t x = 0; x < width; ++x, p += step) {
            if (IsTransparentAt(session, p)) {
                buffer[x] = 0; // written as None whatever its index
                continue;
            }
            const std::uint32_t colour = ColourAt(p);
            if (colour != lastColour) {
                // Numbered before the export began: the lookup finds it.
                lastIndex = static_cast<guint8>(session.numbering.IndexOf(colour));
                lastColour = colour;
            }
            buffer[x] = lastIndex;
        }
        return;
    }
    default:
        for (std::size_t x = 0; x < width; ++x, p += step) {
            buffer[3 * x] = p[2];
            buffer[3 * x + 1] = p[1];
            buffer[3 * x + 2] = p[0];
        }
        return;
    }
}

std::int32_t FLTAPI ServeRows(void* rowBuffer, std::int32_t /*reserved*/, std::int32_t row,
                              std::int32_t width, std::int32_t rowCount, FLTCLIPDATA* clip) {
    ExportSession* sessionPointer = SessionOf(clip);
    if (sessionPointer == nullptr) {
        return 0;
    }
    ExportSession& session = *sessionPointer;
    if (rowBuffer == nullptr || width != session.width || rowCount != 1 || row < 0 ||
        row >= session.height) {
        Refuse(session,
               "the module asked for a row the image does not have (row %d, %d pixels, %d rows)",
               static_cast<int>(row), static_cast<int>(width), static_cast<int>(rowCount));
        return 0;
    }
    const bool mask = clip->GetNoOfClips() == 2 && clip->GetClipNo() == 2;
    const std::int32_t bits = clip->GetBitsPerPixel();
    if (bits != (mask ? 8 : session.bits)) {
        Refuse(session, "the module asked for rows at %d bits per pixel", static_cast<int>(bits));
        return 0;
    }
    FillRow(session, static_cast<guint8*>(rowBuffer), session.height - 1 - row, mask);
    return 1;
}

std::int32_t FLTAPI RefuseSeek(FLTCLIPDATA* clip, std::int32_t /*offset*/,
                               std::int32_t /*origin*/) {
    if (ExportSession* session = SessionOf(clip)) {
        Refuse(*session, "the module tried to seek input during an export");
    }
    return -1;
}

std::int32_t FLTAPI RefuseRead(FLTCLIPDATA* clip, void* /*buffer*/, std::int32_t /*size*/) {
    if (ExportSession* session = SessionOf(clip)) {
        Refuse(*session, "the module read input during an export");
    }
    return 0;
}

std::int32_t FLTAPI RefusePutLines(void* /*data*/, std::int32_t /*row*/, std::int32_t /*reserved*/,
                                   std::int32_t /*rowCount*/, std::int32_t /*width*/,
                                   std::int32_t /*byteCount*/, std::int32_t /*percent*/, void* fm) {
    if (ExportSession* session = static_cast<ExportSession*>(fm)) {
        Refuse(*session, "the module delivered rows during an export");
    }
    return 0;
}

// Reads the save options; false with `error` set for a value it refuses.
bool ReadOptions(gchar** keys, gchar** values, std::int32_t& bits, GError** error) {
    bits = 24;
    if (keys == nullptr || values == nullptr) {
        return true;
    }
    for (std::size_t i = 0; keys[i] != nullptr && values[i] != nullptr; ++i) {
        if (std::strcmp(keys[i], "bits") != 0) {
            // As GdkPixbuf's own savers do: an option of another format is
            // not an error.
            g_warning("Unrecognized parameter (%s) passed to the XPM saver.", keys[i]);
            continue;
        }
        if (std::strcmp(values[i], "1") == 0) {
            bits = 1;
        } else if (std::strcmp(values[i], "8") == 0) {
            bits = 8;
        } else if (std::strcmp(values[i], "24") == 0) {
            bits = 24;
        } else {
            gchar* message = g_strdup_printf("the option bits needs 1, 8 or 24, not %s", values[i]);
            SetLoaderError(error, GDK_PIXBUF_ERROR_BAD_OPTION, message);
            g_free(message);
            return false;
        }
    }
    return true;
}

// Sends the clips to the module: the image clip and, when the pixbuf has
// transparent pixels, the mask clip.
bool RunExport(FILTERENTRYPROC filterEntry, ExportSession& session) {
    FLTCLIPDATA& clip = session.clip;
    filterEntry(FLTMSG_CAPS, &clip);
    clip.SetWidth(session.width);
    clip.SetHeight(session.height);
    clip.SetBitsPerPixel(session.bits);
    const std::int32_t colours =
        session.bits == 8 ? static_cast<std::int32_t>(session.numbering.count) : 0;
    clip.SetClrUsed(colours);
    clip.SetRGBPalette(colours != 0 ? session.palette : nullptr);
    clip.SetNoOfClips(session.masked ? 2 : 1);
    clip.SetClipNo(1);
    bool ok = filterEntry(FLTMSG_SAVE, &clip) != 0 && session.reason[0] == '\0';
    tagRGBTRIPLE grey[256];
    if (ok && session.masked) {
        // The mask clip: 8 bits, 0 transparent and 255 opaque, on a grey ramp.
        for (int i = 0; i < 256; ++i) {
            const guint8 level = static_cast<guint8>(i);
            grey[i] = tagRGBTRIPLE{level, level, level};
        }
        clip.SetClipNo(2);
        clip.SetBitsPerPixel(8);
        clip.SetClrUsed(256);
        clip.SetRGBPalette(grey);
        ok = filterEntry(FLTMSG_SAVE, &clip) != 0 && session.reason[0] == '\0';
    }
    return ok;
}

} // namespace

bool ExportXpm(GdkPixbuf* pixbuf, gchar** keys, gchar** values, const XpmSink& sink,
               GError** error) {
    std::int32_t bits = 24;
    if (!ReadOptions(keys, values, bits, error)) {
        return false;
    }
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels != (alpha ? 4 : 3)) {
        SetLoaderError(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
                       "only RGB and RGBA images of 8 bits per sample can be saved as XPM");
        return false;
    }
    ExportSession session;
    session.pixels = gdk_pixbuf_read_pixels(pixbuf);
    session.rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    session.channels = channels;
    session.width = gdk_pixbuf_get_width(pixbuf);
    session.height = gdk_pixbuf_get_height(pixbuf);
    session.bits = bits;
    session.masked = HasTransparency(session);
    session.sink = sink;

    gchar* unfit = nullptr;
    if ((bits == 1 && !IsBlackAndWhite(session, &unfit)) ||
        (bits == 8 && !NumberColours(session, &unfit))) {
        SetLoaderError(error, GDK_PIXBUF_ERROR_BAD_OPTION, unfit);
        g_free(unfit);
        return false;
    }
    session.block = static_cast<guint8*>(g_try_malloc(kOutputBlockBytes));
    if (session.block == nullptr) {
        SetLoaderError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
        return false;
    }
    FilterModule module;
    if (!OpenFilterModule(module, error)) {
        g_free(session.block);
        return false;
    }
    FLTCLIPDATA& clip = session.clip;
    tag_HOOKSET* hooks = clip.GetHookSet();
    hooks->pfnWrite = WriteToOutput;
    hooks->pfnGetLines = ServeRows;
    hooks->pfnSeek = RefuseSeek;
    hooks->pfnRead = RefuseRead;
    hooks->pfnPutLines = RefusePutLines;
    clip.SetHostData(&session);
    clip.SetFMInternal(&session);

    bool ok = RunExport(module.filterEntry, session);
    std::int32_t filterError = clip.GetErrorNo();
    // The export record lives in the clip between the messages; the end
    // message frees it whatever happened.
    module.filterEntry(FLTMSG_ENDSAVE, &clip);
    clip.SetRGBPalette(nullptr);
    CloseFilterModule(module);
    if (ok && !FlushOutput(session)) {
        // The last lines could not be written: the same failure as a write
        // the module saw refused.
        ok = false;
        filterError = FLTERR_IO;
    }
    g_free(session.block);
    if (!ok) {
        if (session.sinkError != nullptr && error != nullptr && *error == nullptr) {
            // The save callback's own account of its failure.
            g_propagate_error(error, session.sinkError);
            session.sinkError = nullptr;
        } else {
            SetFilterError(error, filterError, session.reason, false);
        }
        if (session.sinkError != nullptr) {
            g_error_free(session.sinkError);
        }
        return false;
    }
    if (session.written == 0) {
        SetLoaderError(error, GDK_PIXBUF_ERROR_FAILED, "the module wrote nothing");
        return false;
    }
    return true;
}

gboolean IsXpmSaveOptionSupported(const gchar* key) {
    return key != nullptr && std::strcmp(key, "bits") == 0 ? TRUE : FALSE;
}
