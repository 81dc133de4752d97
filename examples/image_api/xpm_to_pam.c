/* An XPM file to a PAM (RGB_ALPHA) on standard output, in three calls:
 * XpmfltReadRGBA, then XpmfltFree; XpmfltErrorText when the read fails. */
#include "xpmflt/xpmflt_image.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

/* The whole of FILE in one block from malloc, its length in *size; NULL when
 * the file cannot be read or memory runs out. The block doubles as it fills,
 * so a file of any size takes a number of reads that grows with its log. */
static char* ReadAll(FILE* file, size_t* size) {
    size_t capacity = 1 << 16;
    size_t length = 0;
    char* data = (char*)malloc(capacity);
    while (data != NULL) {
        length += fread(data + length, 1, capacity - length, file);
        if (length < capacity) {
            if (ferror(file)) {
                break;
            }
            *size = length;
            return data;
        }
        if (capacity > SIZE_MAX / 2) {
            break;
        }
        {
            char* larger = (char*)realloc(data, capacity * 2);
            if (larger == NULL) {
                break;
            }
            data = larger;
            capacity *= 2;
        }
    }
    free(data);
    return NULL;
}

int main(int argc, char** argv) {
    FILE* file;
    char* data;
    size_t size = 0;
    XPMFLT_IMAGE image;
    int32_t error;
    if (argc != 2) {
        fprintf(stderr, "usage: xpm_to_pam FILE.xpm > FILE.pam\n");
        return 2;
    }
    file = fopen(argv[1], "rb");
    if (file == NULL) {
        perror(argv[1]);
        return 1;
    }
    data = ReadAll(file, &size);
    fclose(file);
    if (data == NULL) {
        fprintf(stderr, "xpm_to_pam: cannot read %s\n", argv[1]);
        return 1;
    }
    error = XpmfltReadRGBA(data, size, &image);
    free(data);
    if (error != 0) {
        fprintf(stderr, "xpm_to_pam: %s (error %d)\n", XpmfltErrorText(error), (int)error);
        return 1;
    }
#ifdef _WIN32
    /* The pixels are bytes: a text-mode standard output would turn each
     * byte 10 into 13 10. */
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    printf("P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
           (int)image.width, (int)image.height);
    fwrite(image.rgba, 4, (size_t)image.width * (size_t)image.height, stdout);
    XpmfltFree(image.rgba);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        perror("xpm_to_pam: standard output");
        return 1;
    }
    return 0;
}
