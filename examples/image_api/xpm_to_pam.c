/* An XPM file to a PAM (RGB_ALPHA) on standard output, in three calls. */
#include "xpmflt/xpmflt_image.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    /* Static storage keeps this 1 MiB buffer off the stack. */
    static char data[1 << 20];
    /* A wrong argument count and a failed open both leave size 0, so the reader gets zero bytes
       and its error code is the only check. */
    FILE* file = argc == 2 ? fopen(argv[1], "rb") : NULL;
    size_t size = file != NULL ? fread(data, 1, sizeof data, file) : 0;
    XPMFLT_IMAGE image;
    int32_t error = XpmfltReadRGBA(data, size, &image);
    if (file != NULL) {
        fclose(file);
    }
    if (error != 0) {
        fprintf(stderr, "xpm_to_pam: %s (error %d)\n", XpmfltErrorText(error), (int)error);
        return 1;
    }
    printf("P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
           (int)image.width, (int)image.height);
    /* Four bytes a pixel match DEPTH 4: a 2 by 3 image writes 24. */
    fwrite(image.rgba, 4, (size_t)image.width * (size_t)image.height, stdout);
    XpmfltFree(image.rgba);
    return 0;
}
