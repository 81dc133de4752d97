/* The types, constants and callback table that the framework's C++ class
 * (fltframe.h) and its C interface (fltframe_c.h) share. This header is valid
 * C (C99 and later) and C++.
 *
 * Rows exchanged between a host and a filter:
 *   - Rows are numbered from the bottom: row 0 is the last row of the picture
 *     and row height - 1 its top row. On import a filter delivers the top row
 *     first (row height - 1, then height - 2, ...).
 *   - A row of n pixels at b bits per pixel takes (n * b + 7) / 8 bytes; rows
 *     are not padded.
 *   - 24 bits: three bytes per pixel, blue, green, red, in this order.
 *   - 8 bits: one byte per pixel, an index into the clip's palette; in a mask
 *     clip one byte per pixel, 0 transparent and 255 opaque (on export any
 *     value other than 0 is opaque).
 *   - 1 bit (export only): pixel x is bit (x mod 8) of byte x / 8, counting
 *     from the least significant bit; a set bit is white, a clear bit black.
 *
 * A 64-bit host (x64 Windows, 64-bit Linux) sees the same interface with
 * pointers of 8 bytes: the pointers of the callback table and of the clip
 * reference (pRefs), the fm argument of pfnPutLines, the host and filter data
 * pointers. Everything else keeps its size and meaning on every platform:
 * the 32-bit integers of every call and callback, the messages, the error
 * numbers, the capabilities word, and the 92-byte block of 32-bit integers
 * that pRefs points to. */
#ifndef FLTFRAME_FLTFRAME_TYPES_H
#define FLTFRAME_FLTFRAME_TYPES_H

/* The version of the framework that these headers describe, the version of
 * the project it comes with; every fltframe header gives it. FLTFRAME_VERSION
 * is one number to compare: major * 10000 + minor * 100 + patch. */
#define FLTFRAME_VERSION_MAJOR 1
#define FLTFRAME_VERSION_MINOR 2
#define FLTFRAME_VERSION_PATCH 0
#define FLTFRAME_VERSION_STRING "1.2.0"
#define FLTFRAME_VERSION                                                                           \
    (FLTFRAME_VERSION_MAJOR * 10000 + FLTFRAME_VERSION_MINOR * 100 + FLTFRAME_VERSION_PATCH)

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
/* Every function of the interface and every callback is stdcall on 32-bit
 * Windows (x86). 64-bit Windows (x64) has one calling convention, which its
 * compilers use for __stdcall too: there FLTAPI functions are ordinary
 * functions of the platform. */
#define FLTAPI __stdcall
#ifdef FLTFRAME_BUILDING
#define FLTFRAME_API __declspec(dllexport)
#else
#define FLTFRAME_API __declspec(dllimport)
#endif
/* The Windows structures under the names the interface uses, in C as well. */
typedef struct tagRGBTRIPLE tagRGBTRIPLE;
typedef struct tagRECT tagRECT;
#else
#define FLTAPI
#define FLTFRAME_API __attribute__((visibility("default")))

/* The Windows structures the interface uses, with their Windows layout. */
typedef struct tagRGBTRIPLE {
    uint8_t rgbtBlue;
    uint8_t rgbtGreen;
    uint8_t rgbtRed;
} tagRGBTRIPLE;

/* A rectangle. A clip rectangle is inclusive on all four sides. */
typedef struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} tagRECT;
#endif

/* Named constants: 32-bit integers in C++, int (32 bits on every platform the
 * framework supports) in C. */
#ifdef __cplusplus
#define FLTFRAME_CONSTANTS enum : int32_t
#else
#define FLTFRAME_CONSTANTS enum
#endif

/* The clip object. C++ hosts and filters use its class (fltframe.h); C hosts
 * hold it as an opaque pointer from FltCreateClip (fltframe_c.h). */
#ifdef __cplusplus
class FLTCLIPDATA;
#else
typedef struct FLTCLIPDATA FLTCLIPDATA;
#endif

/* Host error numbers, stored with SetErrorNo when a transfer fails. */
FLTFRAME_CONSTANTS{
    FLTERR_MEMORY = 26481,      /* an allocation failed */
    FLTERR_READ = 26483,        /* the input ended early or could not be read */
    FLTERR_IO = 26484,          /* a callback refused, or a file operation failed */
    FLTERR_FORMAT = 26486,      /* the input is not in the filter's format */
    FLTERR_UNSUPPORTED = 26491, /* a valid request the filter cannot carry out */
    FLTERR_CANCEL = 26493,      /* the user cancelled; a host sets it before refusing a callback */
};

/* The callbacks through which a filter does all its input and output. Every
 * slot is an FLTAPI function (stdcall on x86 Windows, the platform's one
 * convention on x64); a result of 0 means refused unless
 * noted. After a refused callback the filter fails with FLTERR_CANCEL when
 * the clip's error number already is FLTERR_CANCEL, else with FLTERR_IO for
 * pfnWrite and pfnPutLines and FLTERR_MEMORY for pfnGetLines. A message whose
 * callbacks are not all set (pfnSeek and pfnRead for FLTMSG_INFO; these and
 * pfnPutLines for FLTMSG_LOAD; pfnGetLines, and pfnWrite unless the message
 * only keeps clip 1 of two, for FLTMSG_SAVE) fails with FLTERR_UNSUPPORTED
 * before any of them is called. */
typedef struct tag_HOOKSET {
    /* Write `length` output bytes. The last argument is always 0. */
    int32_t(FLTAPI* pfnWrite)(FLTCLIPDATA* clip, const void* bytes, int32_t length,
                              int32_t reserved);
    /* Fill `rowBuffer` with image row `row` (counted from the bottom) of
     * `width` pixels at the clip's depth, unpadded: (width * bits + 7) / 8
     * bytes. The second argument is 0 and the fifth 1 (one row). */
    int32_t(FLTAPI* pfnGetLines)(void* rowBuffer, int32_t reserved, int32_t row, int32_t width,
                                 int32_t rowCount, FLTCLIPDATA* clip);
    /* Move the input position: origin 0 from the start, 1 from the current
     * position. Returns the new position; pfnSeek(clip, 0, 1) tells it. */
    int32_t(FLTAPI* pfnSeek)(FLTCLIPDATA* clip, int32_t offset, int32_t origin);
    /* Read up to `size` input bytes at the current position. Returns the
     * number delivered, 0 at the end of the input. */
    int32_t(FLTAPI* pfnRead)(FLTCLIPDATA* clip, void* buffer, int32_t size);
    /* Accept decoded rows. The first call of a delivery announces it:
     *   (clip, 0, 0, 0, 0, 0, 0, fm).
     * Every further call hands over one row:
     *   (row bytes, row number counted from the bottom, 0, 1, pixels in the
     *    row, bytes in the row, progress percent, fm).
     * The percent of the k-th row of n (k from 0) is k * 100 / n rounded to
     * the nearest, halves up: 0 for the first row, and for the last row 99
     * or less when n is below 200, 100 from 200 rows on.
     * fm is the clip's FMInternal value. The row bytes stay the filter's:
     * copy them before returning. */
    int32_t(FLTAPI* pfnPutLines)(void* data, int32_t row, int32_t reserved, int32_t rowCount,
                                 int32_t width, int32_t byteCount, int32_t percent, void* fm);
} tag_HOOKSET;

/* The host's resample function: stretch `sourceCount` elements of
 * `bitsPerElement` bits (8, 24 or 32) into `destinationCount` elements. */
typedef void(FLTAPI* FLTRESAMPLEFN)(uint8_t* source, uint8_t* destination, int32_t sourceCount,
                                    int32_t destinationCount, int16_t bitsPerElement);

/* How the clips of one image refer to each other. nClipType is 1 for an image
 * clip and 2 for a transparency mask; an image clip with a mask has nRefs 1
 * and pRefs pointing to a 92-byte block whose first two 32-bit integers are
 * both 2 (the mask is clip 2). The filter allocates and frees the block; the
 * host only reads it. */
typedef struct tagCLIPREFERENCE {
    int32_t nClipType;
    int32_t nRefs;
    void* pRefs;
} tagCLIPREFERENCE;

/* Bits of the AppSettings word that filters test. */
FLTFRAME_CONSTANTS{
    /* The filter restores the clip number after every successful message; an
     * import with a clip rectangle is delivered resampled to its size. */
    FLTAPP_KEEPCLIPNO = 0x40,
    /* An import with a clip rectangle is delivered resampled to its size. */
    FLTAPP_RESAMPLE = 0x800,
};

#endif
