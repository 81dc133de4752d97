#include "pixbuf_loader/xpm_import.h"

#include "hostkit/kit_declared_size.h"
#include "hostkit/kit_import.h"
#include "pixbuf_loader/filter_module.h"
#include "pixbuf_loader/loader_errors.h"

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
    const tagRECT rect = import.clip.GetClipRect();
    if (!describing && reason[0] == '\0' && filterError == FLTERR_READ && import.bStarted &&
        (rect.right <= rect.left || rect.bottom <= rect.top)) {
        // Every row of the image at full width, in the file's order, each
        // once: the one after those delivered is where the module stopped,
        // named as flthost names it.
        KitDamagedRowText(import.nRowsSeen + 1, import.nSourceHeight, import.bInputEnded, reason,
                          sizeof reason);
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
    // Before the plan, which sizes its count of the declared rows.
    if (!KitInputHoldsRows(&session.source, session.source.nInputSize, session.import.info.nWidth,
                           session.import.info.nHeight)) {
        char text[160];
        KitCutShortText(session.import.info.nWidth, session.import.info.nHeight,
                        session.source.nInputSize, text, sizeof text);
        SetLoaderError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, text);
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
    if (source.read != nullptr) {
        SourceFromCallbacks(&session.source, source.read, source.seek, source.context);
    } else if (source.file != nullptr) {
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
