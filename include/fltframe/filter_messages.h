/* The messages a host sends to a filter module's FilterEntry, the order in
 * which it sends them, what it sets in the clip before each, and the type of
 * FilterEntry as a host finds it in the module. Valid C and C++.
 *
 * Loading a filter module
 *   Windows: load the module by its full path with
 *       LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH)
 *   so that the loader looks for the module's own fltframe.dll in the
 *   module's folder, or put that folder on the DLL search path first
 *   (SetDllDirectoryW, or the host program's own folder). Plain LoadLibraryW
 *   with a full path into another folder fails with error 126
 *   (ERROR_MOD_NOT_FOUND) when fltframe.dll is neither loaded already nor on
 *   the search path. The path must separate its folders with backslashes:
 *   with forward slashes the altered search does not take the module's
 *   folder, and loading fails with error 126 as well (GetFullPathNameW turns
 *   any path into a full one with backslashes). Then
 *   GetProcAddress(module, "FilterEntry") (export ordinal 2). A host may
 *   load and free the module as often as it likes,
 *   for instance once per file; free it only after the end message of every
 *   transfer it started.
 *   Linux: dlopen(path, RTLD_NOW | RTLD_LOCAL) and dlsym(module,
 *   "FilterEntry"). The module needs libfltframe.so, which the host links
 *   itself to make clips, so the copy already in the process serves it.
 *
 * Results
 *   FilterEntry returns 1 on success and 0 on failure, with the host error
 *   number (FLTERR_ values) stored in the clip. Clear the error number before
 *   a message and read it afterwards as well: when a host refuses the first
 *   pfnPutLines call of a delivery, FilterEntry returns 1 with FLTERR_IO (or
 *   FLTERR_CANCEL, when the host had set it) in the clip. With the
 *   FLTAPP_KEEPCLIPNO bit set in AppSettings, every successful message leaves
 *   the clip number as the host set it.
 *
 * FLTMSG_CAPS, at any time: the filter ORs its capability bits into
 *   AppSettings2 and keeps the other bits. The host sets nothing.
 *
 * Import: FLTMSG_INFO, then FLTMSG_LOAD once per clip (clip 1, and clip 2
 * when the image has a mask), then FLTMSG_ENDLOAD, always, even after a
 * failed message: it frees what the filter holds in the clip.
 *   Before FLTMSG_INFO the host sets pfnSeek and pfnRead (the filter reads
 *   the file from offset 0 and seeks to it itself), the clip number (1; a
 *   number below 1 is taken as 1), AppSettings, and leaves the palette null
 *   or hands over one from FltAllocPalette. The filter then sets the width,
 *   height, resolution, bits per pixel (8 with a palette for 1 to 255
 *   colours, else 24), the colours used and the palette (the filter's own),
 *   the number of clips (2 whenever a colour of the file is None, even one
 *   no pixel uses) and the clip reference. Clip 2 is described as an 8-bit
 *   mask with a grey-ramp palette of 256 entries.
 *   Before each FLTMSG_LOAD the host sets the clip number (1 the image, 2 the
 *   mask; a number below 1 is taken as 1, as for FLTMSG_INFO; 3 and above,
 *   or 2 for an image without a mask, fail with FLTERR_UNSUPPORTED before
 *   any row), pfnPutLines, FMInternal (passed back
 *   as pfnPutLines' last argument), and the clip rectangle, inclusive on all
 *   sides:
 *     - empty, or one pixel wide or high (right <= left or bottom <= top):
 *       every row at full width;
 *     - else, with FLTAPP_RESAMPLE (or FLTAPP_KEEPCLIPNO) in AppSettings: the
 *       whole image resampled to the rectangle's size through the clip's
 *       resample function, which the host then sets;
 *     - else the whole image (0, 0, width - 1, height - 1): every row at full
 *       width; any other rectangle: the rows and columns inside it.
 *   FLTMSG_LOAD describes the clip again first (the values of FLTMSG_INFO for
 *   that clip), and works without a FLTMSG_INFO before it. The rows come
 *   through pfnPutLines top row first, numbered from the bottom of what is
 *   delivered; the row forms are in fltframe_types.h: palette indices for an
 *   8-bit image, blue-green-red for 24 bits, mask bytes (0 transparent, 255
 *   opaque) for clip 2. The palette and the clip reference block stay valid
 *   until FLTMSG_ENDLOAD, or until the next FLTMSG_INFO or FLTMSG_LOAD,
 *   which replace them.
 *
 * Export: FLTMSG_SAVE once per clip (clip 1, then clip 2 when the image has
 * a mask), then FLTMSG_ENDSAVE, always, even after a failed message.
 *   Before FLTMSG_SAVE of clip 1 the host sets pfnWrite and pfnGetLines, the
 *   width and height, the bits per pixel (1, 8 or 24), for 8 bits the colours
 *   used and the palette (read only, the host's), the number of clips (1, or
 *   2 with a mask) and the clip number 1. A plain image is written whole by
 *   this message; with two clips the filter keeps the image in a temporary
 *   file and writes nothing yet.
 *   Before FLTMSG_SAVE of clip 2 the host sets the clip number 2 and the bits
 *   per pixel 8; pfnGetLines then serves mask rows, one byte per pixel, 0 for
 *   a transparent pixel and any other value for an opaque one. This message
 *   writes the whole file.
 *   The filter asks for rows by number, counted from the bottom, top row
 *   first, and may ask for each row more than once.
 *
 * Threads
 *   The module keeps no state of its own: everything a transfer needs lives
 *   in its clip. A clip serves one transfer at a time, and a host calls
 *   FilterEntry for one clip from one thread at a time. Separate clips may run
 *   their transfers at the same time on separate threads through one loaded
 *   module. The filter calls the callbacks on the thread that called
 *   FilterEntry, before FilterEntry returns, and starts no threads. */
#ifndef FLTFRAME_FILTER_MESSAGES_H
#define FLTFRAME_FILTER_MESSAGES_H

#include "fltframe/fltframe_types.h"
#ifdef __cplusplus
#include "fltframe/fltframe.h"
#endif

FLTFRAME_CONSTANTS{
    FLTMSG_LOAD = 1,    /* deliver the rows of the current clip of an import */
    FLTMSG_SAVE = 2,    /* export the current clip */
    FLTMSG_INFO = 3,    /* describe the image of an import */
    FLTMSG_ENDLOAD = 6, /* end an import and free what it holds */
    FLTMSG_ENDSAVE = 7, /* end an export and free what it holds */
    FLTMSG_CAPS = 8,    /* OR the filter's capability flags into AppSettings2 */
};

/* FilterEntry as a host calls it: 1 on success; 0 on failure, with the host
 * error number stored in the clip (GetErrorNo). Messages other than those
 * above do nothing and succeed. stdcall on 32-bit Windows, the platform's one
 * convention on 64-bit Windows; a process loads only a module of its own
 * processor (the 64-bit xpmflt.dll for a 64-bit host). */
typedef int32_t(FLTAPI* FILTERENTRYPROC)(int32_t message, FLTCLIPDATA* clip);

#endif
