/* A program linked the way MSVC's linker links it: lld-link, no C runtime,
 * only fltframe.lib, the framework's import library for MSVC. It calls the
 * C interface under the stdcall names that an MSVC compiler's calls carry
 * (_FltCreateClip@0) and must reach fltframe.dll's plain exports. The exit
 * status tells the first step that failed, 0 when none did. */
#include "fltframe/fltframe_c.h"

int __stdcall start(void* unused) {
    FLTCLIPDATA* clip = FltCreateClip();
    tagRGBTRIPLE* palette;
    tagRECT rect = {1, 2, 3, 4};
    tagRECT back = {0, 0, 0, 0};
    int status = 0;
    (void)unused;
    if (clip == 0) {
        return 1;
    }
    FltSetWidth(clip, 1234);
    FltSetClipRect(clip, &rect);
    FltGetClipRect(clip, &back);
    palette = FltAllocPalette(3);
    if (FltGetWidth(clip) != 1234) {
        status = 2;
    } else if (back.left != 1 || back.top != 2 || back.right != 3 || back.bottom != 4) {
        status = 3;
    } else if (palette == 0 || palette[2].rgbtRed != 0 || FltAllocPalette(257) != 0) {
        status = 4;
    }
    FltSetRGBPalette(clip, palette);
    if (status == 0 && FltGetRGBPalette(clip) != palette) {
        status = 5;
    }
    FltFreePalette(palette);
    FltFreeClip(clip);
    return status;
}
