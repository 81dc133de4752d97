#include "pixbuf_loader/xpm_import.h"

#include "pixbuf_loader/filter_module.h"
#include "pixbuf_loader/loader_errors.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// One import: the clip that serves the whole transfer and what its callbacks
// need. The clip's host data and its FMInternal value point here.
struct ImportSession {
    FLTCLIPDATA clip;
    XpmSource source{};
    long fileBase = 0;        // the file position that is offset 0
    std::size_t position = 0; // the read position in `source.bytes`
    char reason[200] = {};    // why the loader refused a call; empty when it did not

    const XpmLoadCallbacks* callbacks = nullptr;
    GdkPixbuf* pixbuf = nullptr;
    guint8* pixels = nullptr;
    std::size_t rowstride = 0;
    int channels = 3;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t imageBits = 0; // the depth the module described: 8 or 24

    std::int32_t clipNo = 1; // the clip being delivered: 1 image, 2 mask
    std::int32_t bits = 0;   // the depth of that delivery
    bool started = false;
    guint8 colours[256][3] = {}; // red, green, blue of each index
    guint8* rowSeen = nullptr;   // one byte per row, top row first
    std::int32_t rowsSeen = 0;
};

ImportSession* SessionOf(FLTCLIPDATA* clip) {
    return clip != nullptr ? static_cast<ImportSession*>(clip->GetHostData()) : nullptr;
}

// Notes the first reason the loader refused a call.
G_GNUC_PRINTF(2, 3) void Refuse(ImportSession& session, const char* format, ...) {
    if (session.reason[0] != '\0') {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    g_vsnprintf(session.reason, sizeof session.reason, format, arguments);
    va_end(arguments);
}

std::int32_t FLTAPI SeekInput(FLTCLIPDATA* clip, std::int32_t offset, std::int32_t origin) {
    ImportSession* session = SessionOf(clip);
    if (session == nullptr || (origin != 0 && origin != 1)) {
        return -1;
    }
    if (session->source.file != nullptr) {
        std::FILE* file = session->source.file;
        // A failed seek leaves the position where it was; the result tells it.
        if (origin == 0) {
            std::fseek(file, session->fileBase + offset, SEEK_SET);
        } else {
            std::fseek(file, offset, SEEK_CUR);
        }
        const long position = std::ftell(file) - session->fileBase;
        return position < 0 || position > INT32_MAX ? -1 : static_cast<std::int32_t>(position);
    }
    // The input is at most INT32_MAX bytes, so every position fits 32 bits;
    // positions past the end are allowed, and reads there deliver nothing.
    const std::int64_t from = origin == 0 ? 0 : static_cast<std::int64_t>(session->position);
    const std::int64_t target = from + offset;
    if (target >= 0 && target <= INT32_MAX) {
        session->position = static_cast<std::size_t>(target);
    }
    return static_cast<std::int32_t>(session->position);
}

std::int32_t FLTAPI ReadInput(FLTCLIPDATA* clip, void* buffer, std::int32_t size) {
    ImportSession* session = SessionOf(clip);
    if (session == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    if (session->source.file != nullptr) {
        std::FILE* file = session->source.file;
        const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), file);
        if (got < static_cast<std::size_t>(size) && std::ferror(file) != 0) {
            Refuse(*session, "cannot read: %s", g_strerror(errno));
            std::clearerr(file);
        }
        return static_cast<std::int32_t>(got);
    }
    const std::size_t left =
        session->position < session->source.size ? session->source.size - session->position : 0;
    const std::size_t count = left < static_cast<std::size_t>(size) ? left : size;
    // A load fed no bytes has none to copy from.
    if (count != 0) {
        std::memcpy(buffer, session->source.bytes + session->position, count);
    }
    session->position += count;
    return static_cast<std::int32_t>(count);
}

std::int32_t FLTAPI RefuseWrite(FLTCLIPDATA* clip, const void* /*bytes*/, std::int32_t /*length*/,
                                std::int32_t /*reserved*/) {
    if (ImportSession* session = SessionOf(clip)) {
        Refuse(*session, "the module wrote output during an import");
    }
    return 0;
}

std::int32_t FLTAPI RefuseGetLines(void* /*rowBuffer*/, std::int32_t /*reserved*/,
                                   std::int32_t /*row*/, std::int32_t /*width*/,
                                   std::int32_t /*rowCount*/, FLTCLIPDATA* clip) {
    if (ImportSession* session = SessionOf(clip)) {
        Refuse(*session, "the module asked for rows during an import");
    }
    return 0;
}

// The start call of a delivery: the module has just described the clip, so
// its depth and palette are those of the rows that follow.
bool StartDelivery(ImportSession& session) {
    FLTCLIPDATA& clip = session.clip;
    session.bits = clip.GetBitsPerPixel();
    if (session.clipNo == 2) {
        if (session.bits != 8) {
            Refuse(session, "the module describes the mask at %d bits per pixel",
                   static_cast<int>(session.bits));
            return false;
        }
    } else {
        if (session.bits != session.imageBits) {
            Refuse(session,
                   "the module changed the image's depth between its description and its rows");
            return false;
        }
        if (session.bits == 8) {
            // Indices the palette does not reach show black.
            std::memset(session.colours, 0, sizeof session.colours);
            const tagRGBTRIPLE* palette = clip.GetRGBPalette();
            std::int32_t count = clip.GetClrUsed();
            count = palette == nullptr || count < 0 ? 0 : (count > 256 ? 256 : count);
            for (std::int32_t i = 0; i < count; ++i) {
                session.colours[i][0] = palette[i].rgbtRed;
                session.colours[i][1] = palette[i].rgbtGreen;
                session.colours[i][2] = palette[i].rgbtBlue;
            }
        }
    }
    std::memset(session.rowSeen, 0, static_cast<std::size_t>(session.height));
    session.rowsSeen = 0;
    session.started = true;
    return true;
}

// The loops that store a delivered row into a pixbuf row of kChannels bytes
// per pixel. The module's row and the pixbuf never overlap, which lets the
// compiler move several pixels at a time. The image clip makes every pixel
// opaque; the mask clip that follows it sets the alpha alone.

template <std::size_t kChannels>
void StoreIndices(const guint8 (*colours)[3], const guint8* __restrict source,
                  guint8* __restrict out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        const guint8* colour = colours[source[x]];
        out[kChannels * x] = colour[0];
        out[kChannels * x + 1] = colour[1];
        out[kChannels * x + 2] = colour[2];
        if (kChannels == 4) {
            out[kChannels * x + 3] = 255;
        }
    }
}

// Blue, green, red to red, green, blue (and opaque alpha).
template <std::size_t kChannels>
void StoreColours(const guint8* __restrict source, guint8* __restrict out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        out[kChannels * x] = source[3 * x + 2];
        out[kChannels * x + 1] = source[3 * x + 1];
        out[kChannels * x + 2] = source[3 * x];
        if (kChannels == 4) {
            out[kChannels * x + 3] = 255;
        }
    }
}

void StoreMask(const guint8* __restrict source, guint8* __restrict out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        out[4 * x + 3] = source[x] == 0 ? 0 : 255;
    }
}

void StoreRow(ImportSession& session, const guint8* source, std::int32_t y) {
    const std::size_t width = static_cast<std::size_t>(session.width);
    guint8* out = session.pixels + static_cast<std::size_t>(y) * session.rowstride;
    if (session.clipNo == 2) {
        StoreMask(source, out, width);
    } else if (session.bits == 8) {
        session.channels == 4 ? StoreIndices<4>(session.colours, source, out, width)
                              : StoreIndices<3>(session.colours, source, out, width);
    } else {
        session.channels == 4 ? StoreColours<4>(source, out, width)
                              : StoreColours<3>(source, out, width);
    }
}

std::int32_t FLTAPI AcceptRows(void* data, std::int32_t row, std::int32_t /*reserved*/,
                               std::int32_t rowCount, std::int32_t width, std::int32_t byteCount,
                               std::int32_t /*percent*/, void* fm) {
    ImportSession* sessionPointer = static_cast<ImportSession*>(fm);
    if (sessionPointer == nullptr) {
        return 0;
    }
    ImportSession& session = *sessionPointer;
    if (data == &session.clip) {
        return StartDelivery(session) ? 1 : 0;
    }
    if (!session.started) {
        Refuse(session, "the module delivered rows without starting a delivery");
        return 0;
    }
    const std::int64_t expectedBytes =
        (static_cast<std::int64_t>(session.bits) * session.width + 7) / 8;
    if (data == nullptr || rowCount != 1 || width != session.width || byteCount != expectedBytes ||
        row < 0 || row >= session.height) {
        Refuse(session,
               "the module delivered a row that does not fit the image (row %d, %d pixels, %d "
               "bytes)",
               static_cast<int>(row), static_cast<int>(width), static_cast<int>(byteCount));
        return 0;
    }
    // Rows count from the bottom; y counts from the top.
    const std::int32_t y = session.height - 1 - row;
    if (session.rowSeen[y] == 0) {
        session.rowSeen[y] = 1;
        ++session.rowsSeen;
    }
    StoreRow(session, static_cast<const guint8*>(data), y);
    const XpmLoadCallbacks* callbacks = session.callbacks;
    if (callbacks != nullptr && callbacks->updatedFunc != nullptr) {
        callbacks->updatedFunc(session.pixbuf, 0, y, session.width, 1, callbacks->userData);
    }
    return 1;
}

void PrepareClip(ImportSession& session) {
    FLTCLIPDATA& clip = session.clip;
    tag_HOOKSET* hooks = clip.GetHookSet();
    hooks->pfnWrite = RefuseWrite;
    hooks->pfnGetLines = RefuseGetLines;
    hooks->pfnSeek = SeekInput;
    hooks->pfnRead = ReadInput;
    hooks->pfnPutLines = AcceptRows;
    clip.SetHostData(&session);
    clip.SetFMInternal(&session);
}

// The module addresses the input with 32-bit offsets: at most INT32_MAX bytes
// from where the import starts.
bool CheckInputSize(ImportSession& session, GError** error) {
    std::FILE* file = session.source.file;
    if (file == nullptr) {
        if (session.source.size > static_cast<std::size_t>(INT32_MAX)) {
            SetLoaderError(error, GDK_PIXBUF_ERROR_FAILED,
                           "the file is too large for the module (2 GiB at most)");
            return false;
        }
        return true;
    }
    session.fileBase = std::ftell(file);
    if (session.fileBase < 0 || std::fseek(file, 0, SEEK_END) != 0) {
        gchar* message = g_strconcat("cannot seek: ", g_strerror(errno), nullptr);
        SetLoaderError(error, GDK_PIXBUF_ERROR_FAILED, message);
        g_free(message);
        return false;
    }
    const long end = std::ftell(file);
    if (end < session.fileBase || end - session.fileBase > INT32_MAX ||
        std::fseek(file, session.fileBase, SEEK_SET) != 0) {
        SetLoaderError(error, GDK_PIXBUF_ERROR_FAILED,
                       "the file is too large for the module (2 GiB at most)");
        return false;
    }
    return true;
}

// The failure of a message: the loader's own reason when it refused a call,
// else the meaning of the module's error number. The description reads only
// the header and the colour section, so a read that fails there names them.
void ModuleFailure(const ImportSession& session, bool describing, GError** error) {
    const std::int32_t filterError = session.clip.GetErrorNo();
    const char* reason = session.reason;
    if (describing && reason[0] == '\0' && filterError == FLTERR_READ) {
        reason = kNotXpmOrDamagedHeader;
    }
    SetFilterError(error, filterError, reason, true);
}

void FreePixels(guchar* pixels, gpointer /*data*/) {
    std::free(pixels);
}

// The pixbuf for the image, all zero: black, and transparent when it has
// alpha, until the rows arrive.
bool AllocatePixbuf(ImportSession& session, GError** error) {
    const std::int32_t width = session.width;
    const std::int32_t height = session.height;
    const int channels = session.channels;
    // GdkPixbuf keeps the row stride in an int: rows of up to INT_MAX bytes,
    // rounded up to 4 bytes as its own pixbufs are.
    const bool fits = width <= (G_MAXINT - 3) / channels &&
                      static_cast<std::size_t>(height) <=
                          SIZE_MAX / ((static_cast<std::size_t>(width) * channels + 3) & ~3u);
    guint8* pixels = nullptr;
    std::size_t rowstride = 0;
    if (fits) {
        rowstride = (static_cast<std::size_t>(width) * channels + 3) & ~static_cast<std::size_t>(3);
        // calloc: large blocks come zeroed from the system at no cost.
        pixels = static_cast<guint8*>(std::calloc(static_cast<std::size_t>(height), rowstride));
    }
    session.rowSeen = static_cast<guint8*>(std::calloc(static_cast<std::size_t>(height), 1));
    if (pixels == nullptr || session.rowSeen == nullptr) {
        std::free(pixels);
        gchar* message = g_strdup_printf("out of memory for a %dx%d picture",
                                         static_cast<int>(width), static_cast<int>(height));
        SetLoaderError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, message);
        g_free(message);
        return false;
    }
    session.pixbuf =
        gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, channels == 4, 8, width, height,
                                 static_cast<int>(rowstride), FreePixels, nullptr);
    if (session.pixbuf == nullptr) {
        std::free(pixels);
        SetLoaderError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
        return false;
    }
    session.pixels = pixels;
    session.rowstride = rowstride;
    return true;
}

// FLTMSG_LOAD of one clip, checked row by row.
bool Deliver(FILTERENTRYPROC filterEntry, ImportSession& session, std::int32_t clipNo,
             GError** error) {
    session.clipNo = clipNo;
    session.started = false;
    session.clip.SetClipNo(clipNo);
    if (filterEntry(FLTMSG_LOAD, &session.clip) == 0 || session.reason[0] != '\0') {
        ModuleFailure(session, false, error);
        return false;
    }
    if (!session.started || session.rowsSeen != session.height) {
        gchar* message =
            g_strdup_printf("the module delivered %d of %d rows",
                            static_cast<int>(session.rowsSeen), static_cast<int>(session.height));
        SetFilterError(error, session.clip.GetErrorNo(), message, true);
        g_free(message);
        return false;
    }
    return true;
}

XpmImportResult RunImport(FILTERENTRYPROC filterEntry, ImportSession& session, GError** error) {
    FLTCLIPDATA& clip = session.clip;
    filterEntry(FLTMSG_CAPS, &clip);
    clip.SetClipNo(1);
    if (filterEntry(FLTMSG_INFO, &clip) == 0 || session.reason[0] != '\0') {
        ModuleFailure(session, true, error);
        return XpmImportResult::Failed;
    }
    session.width = clip.GetWidth();
    session.height = clip.GetHeight();
    session.imageBits = clip.GetBitsPerPixel();
    const std::int32_t clips = clip.GetNoOfClips();
    if (session.width < 1 || session.height < 1) {
        SetLoaderError(error, GDK_PIXBUF_ERROR_FAILED, "the image has no pixels");
        return XpmImportResult::Failed;
    }
    if (session.imageBits != 8 && session.imageBits != 24) {
        gchar* message = g_strdup_printf("the module describes the image at %d bits per pixel",
                                         static_cast<int>(session.imageBits));
        SetLoaderError(error, GDK_PIXBUF_ERROR_FAILED, message);
        g_free(message);
        return XpmImportResult::Failed;
    }
    if (clips != 1 && clips != 2) {
        gchar* message =
            g_strdup_printf("the module describes the image in %d clips", static_cast<int>(clips));
        SetLoaderError(error, GDK_PIXBUF_ERROR_FAILED, message);
        g_free(message);
        return XpmImportResult::Failed;
    }
    session.channels = clips == 2 ? 4 : 3;

    const XpmLoadCallbacks* callbacks = session.callbacks;
    if (callbacks != nullptr && callbacks->sizeFunc != nullptr) {
        // A caller that only wants the size (gdk_pixbuf_get_file_info) asks
        // for 0 x 0: the rows are not decoded at all. Any other size is the
        // caller's to scale to.
        gint width = session.width;
        gint height = session.height;
        callbacks->sizeFunc(&width, &height, callbacks->userData);
        if (width == 0 || height == 0) {
            return XpmImportResult::Stopped;
        }
    }
    if (!AllocatePixbuf(session, error)) {
        return XpmImportResult::Failed;
    }
    if (callbacks != nullptr && callbacks->preparedFunc != nullptr) {
        callbacks->preparedFunc(session.pixbuf, nullptr, callbacks->userData);
    }
    if (!Deliver(filterEntry, session, 1, error)) {
        return XpmImportResult::Failed;
    }
    if (clips == 2 && !Deliver(filterEntry, session, 2, error)) {
        return XpmImportResult::Failed;
    }
    return XpmImportResult::Loaded;
}

} // namespace

XpmImportResult ImportXpm(const XpmSource& source, const XpmLoadCallbacks* callbacks,
                          GdkPixbuf** pixbuf, GError** error) {
    *pixbuf = nullptr;
    ImportSession session;
    session.source = source;
    session.callbacks = callbacks;
    if (!CheckInputSize(session, error)) {
        return XpmImportResult::Failed;
    }
    FilterModule module;
    if (!OpenFilterModule(module, error)) {
        return XpmImportResult::Failed;
    }
    PrepareClip(session);
    const XpmImportResult result = RunImport(module.filterEntry, session, error);
    // The import record lives in the clip from the first message on; the end
    // message frees it whatever happened.
    module.filterEntry(FLTMSG_ENDLOAD, &session.clip);
    CloseFilterModule(module);
    std::free(session.rowSeen);
    if (result == XpmImportResult::Loaded) {
        *pixbuf = session.pixbuf;
    } else if (session.pixbuf != nullptr) {
        g_object_unref(session.pixbuf);
    }
    return result;
}
