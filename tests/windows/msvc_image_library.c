/* A program linked the way MSVC's linker links it: lld-link, no C runtime,
 * only xpmflt_image.lib, the three-call API's import library for MSVC. It
 * reads a small XPM, writes it again and reads the text back through
 * xpmflt_image.dll's plain (cdecl) exports. The exit status tells the first
 * step that failed, 0 when none did. */
#include "xpmflt/xpmflt_image.h"

static const char kXpm[] = "/* XPM */\nstatic char *a[] = {\n\"3 2 3 1\",\n\"  c None\",\n"
                           "\"r c #ff0000\",\n\"b c blue\",\n\"r b\",\n\" rb\"\n};\n";

int __stdcall start(void* unused) {
    XPMFLT_IMAGE image;
    XPMFLT_IMAGE back;
    char* text = 0;
    size_t length = 0;
    int status = 0;
    (void)unused;
    if (XpmfltReadRGBA(kXpm, sizeof kXpm - 1, &image) != 0) {
        return 1;
    }
    if (image.width != 3 || image.height != 2 || image.rgba[0] != 255 || image.rgba[3] != 255 ||
        image.rgba[7] != 0 || image.rgba[10] != 255) {
        status = 2;
    } else if (XpmfltWriteRGBA(&image, 0, &text, &length) != 0 || text == 0 || length == 0) {
        status = 3;
    } else if (XpmfltReadRGBA(text, length, &back) != 0) {
        status = 4;
    } else {
        int i;
        for (i = 0; i < 24 && status == 0; ++i) {
            if (back.rgba[i] != image.rgba[i] && image.rgba[i | 3] != 0) {
                status = 5;
            }
        }
        XpmfltFree(back.rgba);
    }
    if (status == 0 && XpmfltErrorText(XPMFLT_ERR_MEMORY)[0] == '\0') {
        status = 6;
    }
    XpmfltFree(text);
    XpmfltFree(image.rgba);
    return status;
}
