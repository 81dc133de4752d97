// How the loader reports a failure to GdkPixbuf: a GError whose code follows
// the module's error number and whose text is the one flthost prints for the
// same failure.
#ifndef PIXBUF_LOADER_LOADER_ERRORS_H
#define PIXBUF_LOADER_LOADER_ERRORS_H

#include <glib.h>

#include <cstdint>

// The GdkPixbufError code for a module error number: FLTERR_FORMAT and
// FLTERR_READ are a corrupt image, FLTERR_MEMORY is insufficient memory, any
// other number a plain failure.
int PixbufErrorCode(std::int32_t error);

// Sets `error` (when it is not null and not yet set) to `reason`, or to the
// meaning of `filterError` when `reason` is empty, followed by
// " (error N)" when `filterError` is not 0.
void SetFilterError(GError** error, std::int32_t filterError, const char* reason, bool importing);

// Sets `error` to a failure of the loader's own with GdkPixbufError `code`.
void SetLoaderError(GError** error, int code, const char* message);

#endif
