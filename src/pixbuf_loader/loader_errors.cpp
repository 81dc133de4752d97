/*
 * Turns module error numbers and the loader's own messages into GErrors of the GdkPixbuf domain,
 * where the first failure stored is the one the caller sees.
 */
#include "pixbuf_loader/loader_errors.h"

#include "fltframe/fltframe.h"
#include "hostkit/kit_errors.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

int PixbufErrorCode(std::int32_t error) {
    switch (error) {
    case FLTERR_FORMAT:
    case FLTERR_READ:
        return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    case FLTERR_MEMORY:
        return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    default:
        return GDK_PIXBUF_ERROR_FAILED;
    }
}

void SetFilterError(GError** error, std::int32_t filterError, const char* reason, bool importing) {
    // GLib allows no second error over one already set, so a later failure is dropped here.
    if (error == nullptr || *error != nullptr) {
        return;
    }
    // A null reason counts as empty.
    const char* text = reason != nullptr && reason[0] != '\0'
                           ? reason
                           : hostkit::KitErrorMeaning(filterError, importing);
    if (filterError != 0) {
        g_set_error(error, GDK_PIXBUF_ERROR, PixbufErrorCode(filterError), "%s (error %d)", text,
                    static_cast<int>(filterError));
    } else {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, text);
    }
}

void SetLoaderError(GError** error, int code, const char* message) {
    if (error == nullptr || *error != nullptr) {
        return;
    }
    // Taken literally, not as a format, so a percent sign in a path or reason is harmless.
    g_set_error_literal(error, GDK_PIXBUF_ERROR, static_cast<GdkPixbufError>(code), message);
}
