/* fltframe's C interface: the clip object for hosts written in C, built with
 * a compiler other than the framework's, or in another language.
 *
 * Every function is FLTAPI (stdcall on 32-bit Windows, the one calling
 * convention of x64 on 64-bit Windows) and exported from fltframe.dll under
 * its plain name (FltGetWidth, not _FltGetWidth@4); on Linux they are
 * ordinary C functions of libfltframe.so. Each Windows package, 32-bit and
 * 64-bit, carries an import library for each linker: fltframe.lib (MSVC's
 * link.exe, lld-link) and libfltframe.dll.a (MinGW-w64).
 *
 * A clip made here is the same object that the C++ class of fltframe.h
 * describes: the setters and getters below read and write the values that a
 * filter reads and writes through the class. See fltframe.h for who owns what
 * the clip points to, filter_messages.h for the messages and what a host sets
 * before each, and fltframe_types.h for the callback table and the row layouts.
 *
 * Palettes: a palette that a host gives up to a filter on import must come
 * from FltAllocPalette, and a filter frees every palette it frees with
 * FltFreePalette, so that memory crossing between host and filter always
 * belongs to the framework's heap, whichever C runtime each side uses. */
#ifndef FLTFRAME_FLTFRAME_C_H
#define FLTFRAME_FLTFRAME_C_H

#include "fltframe/fltframe_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new clip, all zero: no callbacks, no palette, clip number 0, an empty clip
 * rectangle. Null when it cannot be allocated. */
FLTFRAME_API FLTCLIPDATA* FLTAPI FltCreateClip(void);
/* Frees a clip made by FltCreateClip (null is ignored). It frees nothing the
 * clip points to: end the transfer (FLTMSG_ENDLOAD, FLTMSG_ENDSAVE) first. */
FLTFRAME_API void FLTAPI FltFreeClip(FLTCLIPDATA* clip);

/* Image size in pixels. */
FLTFRAME_API int32_t FLTAPI FltGetWidth(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetWidth(FLTCLIPDATA* clip, int32_t width);
FLTFRAME_API int32_t FLTAPI FltGetHeight(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetHeight(FLTCLIPDATA* clip, int32_t height);
/* Bits per pixel: 1, 8 or 24 for images, 8 for masks. */
FLTFRAME_API int32_t FLTAPI FltGetBitsPerPixel(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetBitsPerPixel(FLTCLIPDATA* clip, int32_t bits);
/* Number of palette entries in use (0 when there is no palette). */
FLTFRAME_API int32_t FLTAPI FltGetClrUsed(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetClrUsed(FLTCLIPDATA* clip, int32_t count);
/* Number of clips of the image (2 when it has a transparency mask) and the
 * number of this clip, from 1. */
FLTFRAME_API int32_t FLTAPI FltGetNoOfClips(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetNoOfClips(FLTCLIPDATA* clip, int32_t count);
FLTFRAME_API int32_t FLTAPI FltGetClipNo(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetClipNo(FLTCLIPDATA* clip, int32_t number);
/* Resolution in thousandths of a pixel per metre (72 dots per inch is
 * 2834645). */
FLTFRAME_API int32_t FLTAPI FltGetXResolution(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetXResolution(FLTCLIPDATA* clip, int32_t milliPixelsPerMetre);
FLTFRAME_API int32_t FLTAPI FltGetYResolution(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetYResolution(FLTCLIPDATA* clip, int32_t milliPixelsPerMetre);

/* The palette: FltGetClrUsed entries. See the palette rule above. */
FLTFRAME_API tagRGBTRIPLE* FLTAPI FltGetRGBPalette(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetRGBPalette(FLTCLIPDATA* clip, tagRGBTRIPLE* palette);

/* The filter's own record of the transfer; null until the filter sets it. A
 * host never sets it. */
FLTFRAME_API void* FLTAPI FltGetInternalFilterData(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetInternalFilterData(FLTCLIPDATA* clip, void* data);

/* The error number of the last failure (0 for none; FLTERR_ values). */
FLTFRAME_API int32_t FLTAPI FltGetErrorNo(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetErrorNo(FLTCLIPDATA* clip, int32_t error);

/* Flag words: AppSettings is the host's (FLTAPP_ bits), AppSettings2 is where
 * a filter reports its capabilities for FLTMSG_CAPS. */
FLTFRAME_API int32_t FLTAPI FltGetAppSettings(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetAppSettings(FLTCLIPDATA* clip, int32_t settings);
FLTFRAME_API int32_t FLTAPI FltGetAppSettings2(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetAppSettings2(FLTCLIPDATA* clip, int32_t settings);

/* The part of the image the host wants, inclusive on all sides; copied out of
 * and into the clip. */
FLTFRAME_API void FLTAPI FltGetClipRect(const FLTCLIPDATA* clip, tagRECT* rect);
FLTFRAME_API void FLTAPI FltSetClipRect(FLTCLIPDATA* clip, const tagRECT* rect);

/* An opaque value of the host's, passed as the last pfnPutLines argument. */
FLTFRAME_API void* FLTAPI FltGetFMInternal(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetFMInternal(FLTCLIPDATA* clip, void* fm);

/* The host's resample function, for imports resampled to the clip rectangle. */
FLTFRAME_API FLTRESAMPLEFN FLTAPI FltGetResampleFn(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetResampleFn(FLTCLIPDATA* clip, FLTRESAMPLEFN resample);

/* The clip reference and the callback table live inside the clip: these give
 * pointers to them, valid as long as the clip. FltSetHookSet copies a whole
 * table into the clip; FltGetHookSet's pointer reads or writes single slots. */
FLTFRAME_API tagCLIPREFERENCE* FLTAPI FltGetClipReference(FLTCLIPDATA* clip);
FLTFRAME_API tag_HOOKSET* FLTAPI FltGetHookSet(FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetHookSet(FLTCLIPDATA* clip, const tag_HOOKSET* hooks);

/* A pointer of the host's own, for its callbacks to find their state. */
FLTFRAME_API void* FLTAPI FltGetHostData(const FLTCLIPDATA* clip);
FLTFRAME_API void FLTAPI FltSetHostData(FLTCLIPDATA* clip, void* data);

/* A palette of `count` entries (1 to 256), all black, from the framework's
 * heap; null when `count` is out of range or the memory is not there. */
FLTFRAME_API tagRGBTRIPLE* FLTAPI FltAllocPalette(int32_t count);
/* Frees a palette of FltAllocPalette (null is ignored). */
FLTFRAME_API void FLTAPI FltFreePalette(tagRGBTRIPLE* palette);

#ifdef __cplusplus
}
#endif

#endif
