#include "pixbuf_loader/xpm_export.h"

#include "hostkit/kit_export.h"
#include "pixbuf_loader/filter_module.h"
#include "pixbuf_loader/loader_errors.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace hostkit;

// The output gathers in a block of this size before it goes to the sink, so
// that the sink sees few large writes instead of one per line.
constexpr std::size_t kOutputBlockBytes = std::size_t{1} << 18;

// The save callback as the kit's output function, keeping its own account of
// a failure.
struct SaveTarget {
    const XpmSink* sink;
    GError* sinkError; // what the save callback reported
};

std::int32_t WriteToSave(void* context, const void* bytes, std::size_t size) {
    SaveTarget& target = *static_cast<SaveTarget*>(context);
    GError* error = nullptr;
    if (target.sink->saveFunc(static_cast<const gchar*>(bytes), size, &error,
                              target.sink->userData)) {
        return 1;
    }
    if (target.sinkError == nullptr) {
        target.sinkError = error;
    } else if (error != nullptr) {
        g_error_free(error);
    }
    return 0;
}

// What the export makes once the kit has found the pixbuf fit for the depth:
// the output and the module, each released by ExportXpm.
struct SaveJob {
    SaveTarget target = {nullptr, nullptr};
    GError** error = nullptr;
    bool planned = false; // the kit found the pixbuf fit
    KITSINK output;
    KITMODULE module;
};

std::int32_t MakeOutput(void* context, const KITEXPORTPLAN* /*plan*/, FILTERENTRYPROC* entry,
                        KITSINK** sink) {
    SaveJob& job = *static_cast<SaveJob*>(context);
    job.planned = true;
    const XpmSink& to = *job.target.sink;
    const bool made = to.file != nullptr ? SinkToFile(&job.output, to.file, kOutputBlockBytes)
                                         : SinkToCallback(&job.output, WriteToSave, &job.target,
                                                          kOutputBlockBytes);
    if (!made) {
        SetLoaderError(job.error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                       KitErrorText(FLTERR_MEMORY));
        return KIT_EXPORT_STOP;
    }
    if (!OpenFilterModule(job.module, job.error)) {
        return KIT_EXPORT_STOP;
    }
    *entry = job.module.pfnEntry;
    *sink = &job.output;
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
    SaveJob save;
    save.target = {&sink, nullptr};
    save.error = error;
    KITEXPORTJOB job;
    job.picture.nWidth = gdk_pixbuf_get_width(pixbuf);
    job.picture.nHeight = gdk_pixbuf_get_height(pixbuf);
    job.picture.form = alpha ? KitForm::Rgba : KitForm::Rgb;
    job.picture.pPixels = gdk_pixbuf_read_pixels(pixbuf);
    job.picture.nStride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    job.nBits = bits;
    job.pfnPlanned = MakeOutput;
    job.pContext = &save;
    KITREPORT report;
    const std::int32_t filterError = KitExport(&job, &report);
    KitUnloadModule(&save.module);
    SinkRelease(&save.output);
    SaveTarget& target = save.target;
    char text[200];
    if (filterError == 0) {
        return true;
    }
    if (filterError == KIT_EXPORT_STOP) {
        return false; // the output or the module failed, with `error` set
    }
    if (!save.planned) {
        // The kit refused the pixbuf before anything was made.
        KitFaultText(&report, text, sizeof text);
        SetLoaderError(error,
                       report.fault == KitFault::BadPicture ? GDK_PIXBUF_ERROR_FAILED
                                                            : GDK_PIXBUF_ERROR_BAD_OPTION,
                       text);
        return false;
    }
    if (target.sinkError != nullptr && error != nullptr && *error == nullptr) {
        // The save callback's own account of its failure.
        g_propagate_error(error, target.sinkError);
        target.sinkError = nullptr;
    } else if (report.fault == KitFault::NothingWritten) {
        // No number of the module's: the kit's words alone.
        KitFaultText(&report, text, sizeof text);
        SetLoaderError(error, GDK_PIXBUF_ERROR_FAILED, text);
    } else {
        KitFaultText(&report, text, sizeof text);
        SetFilterError(error, filterError, text, false);
    }
    if (target.sinkError != nullptr) {
        g_error_free(target.sinkError);
    }
    return false;
}

gboolean IsXpmSaveOptionSupported(const gchar* key) {
    return key != nullptr && std::strcmp(key, "bits") == 0 ? TRUE : FALSE;
}
