/* Reading and writing XPM images in three calls, for programs that only want
 * the pixels: the XPM filter module's own code inside libxpmflt_image (no
 * module to load, nothing to configure). Valid C and C++.
 *
 * Every function is safe from several threads at once on different images:
 * the library keeps no state between calls. Error numbers are the host error
 * numbers of fltframe/fltframe_types.h (FLTERR_MEMORY, FLTERR_READ,
 * FLTERR_FORMAT, FLTERR_UNSUPPORTED, ...).
 *
 * Link: pkg-config xpmflt_image, or the CMake target fltframe::xpmflt_image.
 * On Windows, xpmflt_image.dll with its import libraries libxpmflt_image.dll.a
 * (MinGW-w64) and xpmflt_image.lib (MSVC's linker). */
#ifndef XPMFLT_XPMFLT_IMAGE_H
#define XPMFLT_XPMFLT_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include "fltframe/fltframe_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XPMFLT_IMAGE {
    int32_t width;
    int32_t height;
    uint8_t* rgba; /* width * height * 4 bytes, rows top first, R G B A, straight alpha */
} XPMFLT_IMAGE;

/* 0, or an FLTERR_ number; on failure *image is left empty. */
int32_t XpmfltReadRGBA(const void* data, size_t size, XPMFLT_IMAGE* image);

/* bits: 0 chooses as the module would (8 when 256 colours or fewer, else 24; a mask when any
   alpha is 0), or 1, 8 or 24. Writes the XPM text into *text (from malloc, length *length). */
int32_t XpmfltWriteRGBA(const XPMFLT_IMAGE* image, int32_t bits, char** text, size_t* length);

void XpmfltFree(void* memory); /* frees image->rgba and text */
const char* XpmfltErrorText(int32_t error);

#ifdef __cplusplus
}
#endif

#endif
