#include "pixbuf_loader/xpm_import.h"

#include "hostkit/kit_import.h"
#include "pixbuf_loader/filter_module.h"
#include "pixbuf_loader/loader_errors.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace hostkit;

// One import: the kit's transfer and the pixbuf its rows go to.
struct ImportSession {
    KITIMPORT import;
    KITSOURCE source;
    const XpmLoadCallbacks* callbacks = nullptr;
    GdkPixbuf* pixbuf = nullptr;
};

// Each finished row, told to the caller of an incremental load once: a row
// is finished when it has its last clip, the image of an image without a
// mask, else the mask (until then the row is transparent).
std::int32_t RowDone(void* context, std::int32_t clipNo, std::int32_t y, std::int32_t /*percent*/) {
    const ImportSession& session = *static_cast<const ImportSession*>(context);
    const bool finished = clipNo == 2 || session.import.info.nClips != 2;
    const XpmLoadCallbacks* callbacks = session.callbacks;
    if (finished && callbacks != nullptr && callbacks->updatedFunc != nullptr) {
        callbacks->updatedFunc(session.pixbuf, 0, y, session.import.nWidth, 1, callbacks->userData);
    }
    return 1;
}

// Where the loader finds the values string of the input, as the module's
// reader does: at the first double quote outside a comment ("/*" to "*/"),
// up to the closing quote, the end of its line, a NUL or the end of the
// data. Only its start matters, so it keeps at most this many bytes.
constexpr std::size_t kValuesTextBytes = 256;

struct ValuesString {
    bool found = false;
    char text[kValuesTextBytes + 1] = {}; // after the opening quote, NUL-terminated
    std::size_t end = 0;                  // the offset right after its last byte
};

// Scans the input from offset 0 through the source, a block at a time. The
// read position is left where the scan stopped: every pass of the module
// seeks first.
ValuesString FindValuesString(KITSOURCE& source) {
    ValuesString values;
    if (SourceSeek(&source, 0, 0) != 0) {
        return values;
    }
    enum class State { Between, Comment, String } state = State::Between;
    char previous = '\0';
    std::size_t kept = 0;
    std::size_t offset = 0;
    char block[4096];
    for (;;) {
        const std::int32_t got = SourceRead(&source, block, sizeof block);
        if (got <= 0) {
            break;
        }
        for (std::int32_t i = 0; i < got; ++i, ++offset) {
            const char c = block[i];
            if (state == State::Between) {
                if (c == '"') {
                    state = State::String;
                } else if (previous == '/' && c == '*') {
                    state = State::Comment;
                    previous = '\0';
                    continue;
                }
            } else if (state == State::Comment) {
                if (previous == '*' && c == '/') {
                    state = State::Between;
                    previous = '\0';
                    continue;
                }
            } else {
                if (c == '"' || c == '\n' || c == '\r' || c == '\0') {
                    values.found = true;
                    values.end = offset;
                    return values;
                }
                if (kept < kValuesTextBytes) {
                    values.text[kept++] = c;
                }
            }
            previous = c;
        }
    }
    // A string that runs to the end of the data ends there.
    values.found = state == State::String;
    values.end = offset;
    return values;
}

// The characters per pixel of the values string, read as the module reads
// its four numbers: each after the first begins after the first blank that
// follows the start of the one before. -1 when the string does not give the
// width and height the module described, so that the loader and the module
// cannot disagree on what the file declares.
std::int64_t DeclaredCharsPerPixel(const ValuesString& values, std::int32_t width,
                                   std::int32_t height) {
    if (!values.found) {
        return -1;
    }
    std::int64_t numbers[4] = {};
    const char* p = values.text;
    for (int i = 0; i < 4; ++i) {
        while (*p == ' ') {
            ++p;
        }
        if (*p == '\0') {
            return -1;
        }
        const char* digits = p;
        while (*digits == ' ' || (*digits >= '\t' && *digits <= '\r')) {
            ++digits;
        }
        const bool negative = *digits == '-';
        if (*digits == '+' || *digits == '-') {
            ++digits;
        }
        std::int64_t magnitude = 0;
        for (; *digits >= '0' && *digits <= '9' && magnitude <= INT32_MAX; ++digits) {
            magnitude = magnitude * 10 + (*digits - '0');
        }
        numbers[i] = negative ? -magnitude : magnitude;
        while (*p != '\0' && *p != ' ') {
            ++p;
        }
    }
    // The module takes no more than a few characters per pixel; a count
    // beyond 32 bits is no count it would read.
    if (numbers[0] != width || numbers[1] != height || numbers[3] < 0 || numbers[3] > INT32_MAX) {
        return -1;
    }
    return numbers[3];
}

// Whether the input can hold the rows of the image the module described:
// every row is a string of its own after the values string, at least its
// opening quote and width × characters-per-pixel bytes of codes. A file
// without codes (0 characters per pixel) says nothing of its width in its
// rows, so there each pixel is still counted as a byte, which bounds the
// pixbuf by the data whatever the file declares. Checked before the pixbuf
// is made, so that a declared size is never allocated before the data shows
// it holds the rows.
bool InputHoldsTheRows(ImportSession& session) {
    const std::int32_t width = session.import.info.nWidth;
    const std::int32_t height = session.import.info.nHeight;
    const std::size_t inputSize = session.source.nInputSize;
    const ValuesString values = FindValuesString(session.source);
    std::int64_t chars = DeclaredCharsPerPixel(values, width, height);
    if (chars < 1) {
        chars = 1;
    }
    const std::size_t available =
        values.found && values.end < inputSize ? inputSize - values.end : inputSize;
    // width and height are 1 to INT32_MAX (the description has been checked
    // for pixels) and chars 1 to INT32_MAX: a row's bytes fit in 63 bits.
    const std::uint64_t rowBytes =
        1 + static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(chars);
    return rowBytes <= available && static_cast<std::uint64_t>(height) <= available / rowBytes;
}

// The failure of a step: the kit's fault when it found one, else the meaning
// of the module's error number. The description reads only the header and
// the colour section, so a read that fails there names them.
void ModuleFailure(const ImportSession& session, bool describing, GError** error) {
    const KITIMPORT& import = session.import;
    const std::int32_t filterError = import.clip.GetErrorNo();
    char reason[200];
    KitFaultText(&import.report, reason, sizeof reason);
    if (describing && reason[0] == '\0' && filterError == FLTERR_READ) {
        SetFilterError(error, filterError, kNotXpmOrDamagedHeader, true);
        return;
    }
    SetFilterError(error, filterError, reason, true);
}

void FreePixels(guchar* pixels, gpointer /*data*/) {
    std::free(pixels);
}

// The pixbuf for the image, all zero: black, and transparent when it has
// alpha, until the rows arrive.
bool AllocatePixbuf(ImportSession& session, KITROWS& rows, GError** error) {
    const std::int32_t width = session.import.nWidth;
    const std::int32_t height = session.import.nHeight;
    const int channels = rows.form == KitForm::Rgba ? 4 : 3;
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
    if (pixels == nullptr) {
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
    rows.pPixels = pixels;
    rows.nStride = rowstride;
    return true;
}

XpmImportResult RunImport(FILTERENTRYPROC filterEntry, ImportSession& session, GError** error) {
    KITIMPORT& import = session.import;
    if (KitImportBegin(&import, filterEntry, &session.source) != 0) {
        ModuleFailure(session, true, error);
        return XpmImportResult::Failed;
    }
    if (KitImportPlan(&import, nullptr) != 0) {
        // The kit's own check of the description, or its memory.
        char text[200];
        KitFaultText(&import.report, text, sizeof text);
        SetLoaderError(error,
                       import.report.fault == KitFault::OutOfMemory
                           ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                           : GDK_PIXBUF_ERROR_FAILED,
                       text);
        return XpmImportResult::Failed;
    }
    if (!InputHoldsTheRows(session)) {
        // What the module says when it reaches the end of the data before
        // the last row.
        SetFilterError(error, FLTERR_READ, "", true);
        return XpmImportResult::Failed;
    }
    const XpmLoadCallbacks* callbacks = session.callbacks;
    if (callbacks != nullptr && callbacks->sizeFunc != nullptr) {
        // A caller that only wants the size (gdk_pixbuf_get_file_info) asks
        // for 0 x 0: the rows are not decoded at all. Any other size is the
        // caller's to scale to.
        gint width = import.nWidth;
        gint height = import.nHeight;
        callbacks->sizeFunc(&width, &height, callbacks->userData);
        if (width == 0 || height == 0) {
            return XpmImportResult::Stopped;
        }
    }
    // The image clip of an image with a mask leaves every pixel transparent;
    // the mask clip that follows it sets the alpha alone.
    KITROWS rows;
    rows.form = import.info.nClips == 2 ? KitForm::Rgba : KitForm::Rgb;
    rows.pfnRowDone = RowDone;
    rows.pContext = &session;
    if (!AllocatePixbuf(session, rows, error)) {
        return XpmImportResult::Failed;
    }
    if (callbacks != nullptr && callbacks->preparedFunc != nullptr) {
        callbacks->preparedFunc(session.pixbuf, nullptr, callbacks->userData);
    }
    if (KitImportRows(&import, &rows) != 0) {
        ModuleFailure(session, false, error);
        return XpmImportResult::Failed;
    }
    return XpmImportResult::Loaded;
}

} // namespace

XpmImportResult ImportXpm(const XpmSource& source, const XpmLoadCallbacks* callbacks,
                          GdkPixbuf** pixbuf, GError** error) {
    *pixbuf = nullptr;
    ImportSession session;
    if (source.file != nullptr) {
        SourceFromFile(&session.source, source.file);
    } else {
        SourceFromMemory(&session.source, source.bytes, source.size);
    }
    session.callbacks = callbacks;
    // The module addresses the input with 32-bit offsets: at most INT32_MAX
    // bytes from where the import starts, and the file must seek.
    const std::int32_t checked = SourceCheck(&session.source);
    if (checked != 0) {
        KITREPORT report;
        NoteFault(&report,
                  checked == FLTERR_UNSUPPORTED ? KitFault::SourceTooLarge : KitFault::SourceSeek,
                  session.source.nSystemError);
        char text[200];
        KitFaultText(&report, text, sizeof text);
        SetLoaderError(error, GDK_PIXBUF_ERROR_FAILED, text);
        return XpmImportResult::Failed;
    }
    FilterModule module;
    if (!OpenFilterModule(module, error)) {
        return XpmImportResult::Failed;
    }
    const XpmImportResult result = RunImport(module.filterEntry, session, error);
    // The import record lives in the clip from the first message on; the end
    // message frees it whatever happened.
    KitImportEnd(&session.import);
    CloseFilterModule(module);
    if (result == XpmImportResult::Loaded) {
        *pixbuf = session.pixbuf;
    } else if (session.pixbuf != nullptr) {
        g_object_unref(session.pixbuf);
    }
    return result;
}
