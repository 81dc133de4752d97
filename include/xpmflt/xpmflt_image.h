/* Reading and writing XPM images in a few calls, for programs that only want
 * the pixels: the XPM filter module's own code inside libxpmflt_image, called
 * directly (no module to find or load, nothing to configure). On Windows
 * xpmflt_image.dll needs fltframe.dll beside it. Valid C and C++.
 *
 * The calls:
 *   XpmfltGetInfo          an image's size, colours and transparency, from its
 *                          header and colours alone (no pixels are decoded)
 *   XpmfltReadRGBA         the pixels as RGBA, in memory the library allocates,
 *                          for images of at most XPMFLT_IMAGE_DEFAULT_MAX_PIXELS
 *   XpmfltReadRGBALimited  the same with a limit of the caller's
 *   XpmfltReadPixels       the pixels into the caller's memory, as RGBA or as
 *                          palette indices
 *   XpmfltWriteRGBA        RGBA pixels to an XPM text
 *   XpmfltWriteRGBAReason  the same, with a refusal told in words and facts
 *   XpmfltFree             frees what the library allocated
 *   XpmfltErrorText        the words of an error number
 *
 * Every function is safe from several threads at once on different images:
 * the library keeps no state between calls, and no setting of the library
 * outlives a call. Every function returns 0 or one of the XPMFLT_ERR_
 * numbers below. The functions are cdecl on Windows (XPMFLT_IMAGE_CALL), whatever
 * the program's default convention; names are undecorated.
 *
 * Link: pkg-config xpmflt_image, or the CMake target fltframe::xpmflt_image.
 * On Windows, xpmflt_image.dll with its import libraries libxpmflt_image.dll.a
 * (MinGW-w64) and xpmflt_image.lib (MSVC's linker). */
#ifndef XPMFLT_XPMFLT_IMAGE_H
#define XPMFLT_XPMFLT_IMAGE_H

#include <stddef.h>
#include <stdint.h>

/* The version of the library this header belongs to: that of the project. */
#define XPMFLT_IMAGE_VERSION_MAJOR 1
#define XPMFLT_IMAGE_VERSION_MINOR 2
#define XPMFLT_IMAGE_VERSION_PATCH 0

#ifdef _WIN32
#define XPMFLT_IMAGE_CALL __cdecl
#else
#define XPMFLT_IMAGE_CALL
#endif

/* Error numbers. The first six are the host error numbers of the filter
 * interface (FLTERR_ in fltframe/fltframe_types.h), with the same values;
 * the others are this library's own. */
#define XPMFLT_ERR_MEMORY 26481 /* an allocation failed */
#define XPMFLT_ERR_READ 26483   /* damaged or truncated XPM data */
#define XPMFLT_ERR_IO 26484     /* input or output failed */
#define XPMFLT_ERR_FORMAT 26486 /* not an XPM image, or one the module cannot read */
#define XPMFLT_ERR_UNSUPPORTED                                                                     \
    26491                                 /* a request the library cannot carry out: a null        \
                                             pointer, a picture without pixels, a buffer too small */
#define XPMFLT_ERR_CANCEL 26493           /* cancelled */
#define XPMFLT_ERR_TOO_LARGE 26501        /* a read: the image has more pixels than its limit */
#define XPMFLT_ERR_TOO_MANY_COLOURS 26502 /* a write at 8 bits: more than 256 colours */
#define XPMFLT_ERR_NOT_BLACK_AND_WHITE                                                             \
    26503                         /* a write at 1 bit: a colour other than black                   \
                                     and white */
#define XPMFLT_ERR_BAD_BITS 26504 /* a write: bits is not 0, 1, 8 or 24 */

/* The most pixels XpmfltReadRGBA reads: 2^28 (16384 x 16384, 1 GiB of RGBA).
 * XpmfltReadRGBALimited takes a limit of its own, higher or lower. */
#define XPMFLT_IMAGE_DEFAULT_MAX_PIXELS ((uint64_t)1 << 28)

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XPMFLT_IMAGE {
    int32_t width;
    int32_t height;
    uint8_t* rgba; /* width * height * 4 bytes, rows top first, R G B A, straight alpha */
} XPMFLT_IMAGE;

/* What an image's header and colours tell. */
typedef struct XPMFLT_INFO {
    int32_t width;
    int32_t height;
    int32_t colors;   /* the colours the file declares */
    int32_t has_none; /* 1 when a colour is None (transparent), else 0 */
    int32_t indexed;  /* 1 when XpmfltReadPixels can give palette indices: 255 colours or
                         fewer, None included */
} XPMFLT_INFO;

/* The image's facts, without decoding its pixels. 0, or an error number with
 * *info zeroed. A cut-short file whose header and colours are whole is
 * described; its read fails. */
int32_t XPMFLT_IMAGE_CALL XpmfltGetInfo(const void* data, size_t size, XPMFLT_INFO* info);

/* XpmfltReadRGBALimited with the limit XPMFLT_IMAGE_DEFAULT_MAX_PIXELS. */
int32_t XPMFLT_IMAGE_CALL XpmfltReadRGBA(const void* data, size_t size, XPMFLT_IMAGE* image);

/* The image's pixels, in memory the library allocates (free image->rgba with
 * XpmfltFree, and with nothing else). An image of more than max_pixels pixels
 * is refused with XPMFLT_ERR_TOO_LARGE before its pixels are allocated, as is
 * one whose declared size its data cannot hold (XPMFLT_ERR_READ). 0, or an
 * error number with *image left empty. */
int32_t XPMFLT_IMAGE_CALL XpmfltReadRGBALimited(const void* data, size_t size, uint64_t max_pixels,
                                                XPMFLT_IMAGE* image);

/* The forms of XpmfltReadPixels. */
#define XPMFLT_FORM_RGBA 1    /* 4 bytes a pixel: R G B A, alpha 0 or 255 */
#define XPMFLT_FORM_INDEXED 2 /* 1 byte a pixel: an index into the palette */

/* The caller's memory for XpmfltReadPixels, and what the read says of it. */
typedef struct XPMFLT_PIXELS {
    /* Set by the caller. */
    int32_t form;    /* XPMFLT_FORM_RGBA, or XPMFLT_FORM_INDEXED for an indexed image */
    uint8_t* pixels; /* row y (from the top) at pixels + y * stride */
    size_t stride;   /* at least width times the bytes of a pixel */
    size_t size;     /* the bytes at pixels: at least (height - 1) * stride + one row */
    /* Set by the read. */
    int32_t width;
    int32_t height;
    int32_t colors;          /* XPMFLT_FORM_INDEXED: the palette's entries */
    uint8_t palette[256][4]; /* XPMFLT_FORM_INDEXED: R G B A of each index; alpha 0 for the
                                indices of None, 255 for the others */
} XPMFLT_PIXELS;

/* The image's pixels into out->pixels. The caller sizes the memory from
 * XpmfltGetInfo, and so sets the limit itself; the library allocates nothing
 * of the image's size. Refused with XPMFLT_ERR_UNSUPPORTED before any row
 * when the memory does not hold the image or the form does not fit it (an
 * image that is not indexed asked for indices). 0, or an error number; after
 * a failure the memory holds nothing of use. */
int32_t XPMFLT_IMAGE_CALL XpmfltReadPixels(const void* data, size_t size, XPMFLT_PIXELS* out);

/* bits: 0 chooses as the module would (8 when 256 colours or fewer, else 24; a mask when any
   alpha is 0), or 1, 8 or 24. Writes the XPM text into *text (allocated by the library:
   free it with XpmfltFree; length *length, a NUL after it). A refusal of the picture is
   XPMFLT_ERR_TOO_MANY_COLOURS, XPMFLT_ERR_NOT_BLACK_AND_WHITE or XPMFLT_ERR_BAD_BITS. */
int32_t XPMFLT_IMAGE_CALL XpmfltWriteRGBA(const XPMFLT_IMAGE* image, int32_t bits, char** text,
                                          size_t* length);

/* XpmfltWriteRGBA that also tells a failure in words, with its facts, into reason (of
   reason_size bytes, NUL-terminated, cut to fit; empty on success): the words flthost prints,
   such as "the image is not black and white (pixel 0,0 is #4e1c0d), so it does not fit 1
   bit". reason may be null when reason_size is 0. */
int32_t XPMFLT_IMAGE_CALL XpmfltWriteRGBAReason(const XPMFLT_IMAGE* image, int32_t bits,
                                                char** text, size_t* length, char* reason,
                                                size_t reason_size);

void XPMFLT_IMAGE_CALL XpmfltFree(void* memory); /* frees image->rgba and text; null is nothing */

/* The words of an error number, in flthost's terms ("damaged or truncated XPM data"); "no
   error" for 0. A constant string. */
const char* XPMFLT_IMAGE_CALL XpmfltErrorText(int32_t error);

#ifdef __cplusplus
}
#endif

#endif
