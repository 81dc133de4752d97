#include "pixbuf_loader/xpm_import.h"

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

// A failed import as a GError, in the kit's words: its code follows the
// module's error number when the module left one, else what the kit found
// (no room, or a declared size the data cannot hold).
void ImportFailure(const KITIMPORT& import, GError** error) {
    const KITREPORT& report = import.report;
    char reason[200];
    KitImportFailureText(&import, reason, sizeof reason);
    if (report.nModuleError != 0) {
        SetFilterError(error, report.nModuleError, reason, true);
        return;
    }
    const bool memory =
        report.fault == KitFault::OutOfMemory || report.fault == KitFault::PictureMemory;
    SetLoaderError(error,
                   memory ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                          : (report.fault == KitFault::CutShort ? GDK_PIXBUF_ERROR_CORRUPT_IMAGE
                                                                : GDK_PIXBUF_ERROR_FAILED),
                   reason);
}

void FreePixels(guchar* pixels, gpointer /*data*/) {
    std::free(pixels);
}

// The pixbuf for the image, all zero: black, and transparent when it has
// alpha, until the rows arrive.
std::int32_t AllocatePixbuf(ImportSession& session, KITROWS& rows) {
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
        return FLTERR_MEMORY; // no room for the picture, as the kit words it
    }
    session.pixbuf =
        gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, channels == 4, 8, width, height,
                                 static_cast<int>(rowstride), FreePixels, nullptr);
    if (session.pixbuf == nullptr) {
        std::free(pixels);
        NoteFault(&session.import.report, KitFault::OutOfMemory);
        return FLTERR_MEMORY;
    }
    rows.pPixels = pixels;
    rows.nStride = rowstride;
    return 0;
}

// The rows' place, once the image is described and planned: a caller that
// only wants the size (gdk_pixbuf_get_file_info) asks for 0 x 0, and the rows
// are not decoded at all; any other size is the caller's to scale to. The
// image clip of an image with a mask leaves every pixel transparent; the
// mask clip that follows it sets the alpha alone.
std::int32_t PlaceRows(void* context, KITIMPORT* import, KITROWS* rows) {
    ImportSession& session = *static_cast<ImportSession*>(context);
    const XpmLoadCallbacks* callbacks = session.callbacks;
    if (callbacks != nullptr && callbacks->sizeFunc != nullptr) {
        gint width = import->nWidth;
        gint height = import->nHeight;
        callbacks->sizeFunc(&width, &height, callbacks->userData);
        if (width == 0 || height == 0) {
            return KIT_IMPORT_STOP;
        }
    }
    rows->form = import->info.nClips == 2 ? KitForm::Rgba : KitForm::Rgb;
    rows->pfnRowDone = RowDone;
    rows->pContext = &session;
    const std::int32_t error = AllocatePixbuf(session, *rows);
    if (error == 0 && callbacks != nullptr && callbacks->preparedFunc != nullptr) {
        callbacks->preparedFunc(session.pixbuf, nullptr, callbacks->userData);
    }
    return error;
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
    KITMODULE module;
    if (!OpenFilterModule(module, error)) {
        return XpmImportResult::Failed;
    }
    KITIMPORTJOB job;
    job.pfnEntry = module.pfnEntry;
    job.pSource = &session.source;
    job.pfnPlace = PlaceRows;
    job.pContext = &session;
    const std::int32_t outcome = KitImport(&session.import, &job);
    KitUnloadModule(&module);
    const XpmImportResult result =
        outcome == 0
            ? XpmImportResult::Loaded
            : (outcome == KIT_IMPORT_STOP ? XpmImportResult::Stopped : XpmImportResult::Failed);
    if (result == XpmImportResult::Failed) {
        ImportFailure(session.import, error);
    }
    if (result == XpmImportResult::Loaded) {
        *pixbuf = session.pixbuf;
    } else if (session.pixbuf != nullptr) {
        g_object_unref(session.pixbuf);
    }
    return result;
}
