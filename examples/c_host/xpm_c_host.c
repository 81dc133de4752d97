/* A host in plain C: loads an image filter module by its path and drives it
 * through the framework's C interface, to show host authors the whole
 * contract at work.
 *
 *   xpm_c_host FILTERMODULE import IMAGE.xpm OUT.pam
 *       reads an XPM file with the filter (FLTMSG_INFO, FLTMSG_LOAD for the
 *       image and, when the file has transparent pixels, for its mask, then
 *       FLTMSG_ENDLOAD) and writes it as a PAM file, RGB or RGB_ALPHA.
 *   xpm_c_host FILTERMODULE export IMAGE.pam OUT.xpm
 *       writes a PAM file of 8-bit samples (RGB or RGB_ALPHA) as XPM: one
 *       24-bit clip, or, when some pixel has alpha below 128, the image clip
 *       and then a mask clip (FLTMSG_SAVE twice), then FLTMSG_ENDSAVE.
 *
 * Exit status 0 on success, 1 on failure (with a message on stderr), 2 for a
 * wrong command line. */
#include "fltframe/filter_messages.h"
#include "fltframe/fltframe_c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* ---- Loading the module ---------------------------------------------------- */

typedef struct FILTERMODULE {
#ifdef _WIN32
    HMODULE handle;
#else
    void* handle;
#endif
    FILTERENTRYPROC filterEntry;
} FILTERMODULE;

/* Loads the module at `path` and finds FilterEntry. 1 on success. */
static int OpenFilter(const char* path, FILTERMODULE* module) {
#ifdef _WIN32
    /* The altered search path makes the loader look for the module's own
     * fltframe.dll in the module's folder. */
    wchar_t widePath[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) == 0) {
        fprintf(stderr, "%s: the path is too long\n", path);
        return 0;
    }
    module->handle = LoadLibraryExW(widePath, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module->handle == NULL) {
        fprintf(stderr, "%s: cannot load the module (error %lu)\n", path,
                (unsigned long)GetLastError());
        return 0;
    }
    /* GetProcAddress gives a generic function pointer; FilterEntry is stdcall. */
    module->filterEntry =
        (FILTERENTRYPROC)(void (*)(void))GetProcAddress(module->handle, "FilterEntry");
#else
    void* symbol;
    module->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module->handle == NULL) {
        fprintf(stderr, "%s: cannot load the module: %s\n", path, dlerror());
        return 0;
    }
    symbol = dlsym(module->handle, "FilterEntry");
    /* POSIX guarantees that a data pointer from dlsym converts to a function
     * pointer; the copy avoids the cast that ISO C leaves undefined. */
    memcpy(&module->filterEntry, &symbol, sizeof symbol);
#endif
    if (module->filterEntry == NULL) {
        fprintf(stderr, "%s: the module has no FilterEntry\n", path);
        return 0;
    }
    return 1;
}

static void CloseFilter(FILTERMODULE* module) {
    if (module->handle != NULL) {
#ifdef _WIN32
        FreeLibrary(module->handle);
#else
        dlclose(module->handle);
#endif
    }
}

/* ---- The picture ----------------------------------------------------------- */

/* A picture of 4 bytes a pixel, red, green, blue and alpha, top row first. */
typedef struct PICTURE {
    int32_t width;
    int32_t height;
    int hasAlpha;
    unsigned char* pixels;
} PICTURE;

/* Allocates the pixels, all opaque black. 1 on success. */
static int AllocatePicture(PICTURE* picture, int32_t width, int32_t height) {
    size_t bytes;
    size_t i;
    picture->pixels = NULL;
    if (width < 1 || height < 1 || (size_t)width > (size_t)-1 / 4 / (size_t)height) {
        return 0;
    }
    bytes = (size_t)width * (size_t)height * 4;
    picture->pixels = (unsigned char*)calloc(bytes, 1);
    if (picture->pixels == NULL) {
        return 0;
    }
    for (i = 3; i < bytes; i += 4) {
        picture->pixels[i] = 255;
    }
    picture->width = width;
    picture->height = height;
    return 1;
}

static unsigned char* PixelAt(const PICTURE* picture, int32_t x, int32_t y) {
    return picture->pixels + ((size_t)y * (size_t)picture->width + (size_t)x) * 4;
}

/* ---- Import ---------------------------------------------------------------- */

/* What the import's callbacks work with; the clip's host data points to it. */
typedef struct IMPORTSTATE {
    FILE* input;
    PICTURE* picture;
    int32_t clipNo; /* the clip being delivered: 1 image, 2 mask */
    int32_t bits;   /* its bits per pixel */
    tagRGBTRIPLE palette[256];
    int32_t colors;      /* entries of `palette` in use */
    int32_t rows;        /* rows delivered */
    const char* failure; /* why a callback refused, or null */
} IMPORTSTATE;

static IMPORTSTATE* ImportStateOf(FLTCLIPDATA* clip) {
    return (IMPORTSTATE*)FltGetHostData(clip);
}

static int32_t FLTAPI SeekInput(FLTCLIPDATA* clip, int32_t offset, int32_t origin) {
    IMPORTSTATE* state = ImportStateOf(clip);
    long position;
    if ((origin != 0 && origin != 1) ||
        fseek(state->input, (long)offset, origin == 0 ? SEEK_SET : SEEK_CUR) != 0) {
        return -1;
    }
    position = ftell(state->input);
    return position < 0 || position > INT32_MAX ? -1 : (int32_t)position;
}

static int32_t FLTAPI ReadInput(FLTCLIPDATA* clip, void* buffer, int32_t size) {
    IMPORTSTATE* state = ImportStateOf(clip);
    if (size <= 0) {
        return 0;
    }
    return (int32_t)fread(buffer, 1, (size_t)size, state->input);
}

/* The rows of the clip being delivered. `fm` is the clip's FMInternal value,
 * which this host set to its state. */
static int32_t FLTAPI AcceptRows(void* data, int32_t row, int32_t reserved, int32_t rowCount,
                                 int32_t width, int32_t byteCount, int32_t percent, void* fm) {
    IMPORTSTATE* state = (IMPORTSTATE*)fm;
    PICTURE* picture = state->picture;
    const unsigned char* bytes = (const unsigned char*)data;
    int32_t x;
    int32_t y;
    (void)reserved;
    (void)percent;
    if (rowCount == 0) {
        /* The start call: data is the clip, which the filter has just described
         * again. Its palette stays the filter's; this host keeps a copy. */
        FLTCLIPDATA* clip = (FLTCLIPDATA*)data;
        const tagRGBTRIPLE* palette = FltGetRGBPalette(clip);
        state->bits = FltGetBitsPerPixel(clip);
        state->colors = FltGetClrUsed(clip);
        if (palette == NULL || state->colors < 0) {
            state->colors = 0;
        }
        if (state->colors > 256) {
            state->colors = 256;
        }
        if (state->colors > 0) {
            memcpy(state->palette, palette, (size_t)state->colors * sizeof palette[0]);
        }
        return 1;
    }
    /* Rows are numbered from the bottom: row height - 1 is the top row. */
    y = picture->height - 1 - row;
    if (rowCount != 1 || y < 0 || y >= picture->height || width != picture->width ||
        byteCount != width * (state->bits == 24 ? 3 : 1) ||
        (state->bits != 8 && state->bits != 24)) {
        state->failure = "the filter delivered a row this host did not ask for";
        return 0;
    }
    for (x = 0; x < width; ++x) {
        unsigned char* pixel = PixelAt(picture, x, y);
        if (state->clipNo == 2) {
            pixel[3] = bytes[x]; /* the mask: 0 transparent, 255 opaque */
        } else if (state->bits == 24) {
            pixel[0] = bytes[3 * x + 2]; /* rows hold blue, green, red */
            pixel[1] = bytes[3 * x + 1];
            pixel[2] = bytes[3 * x];
        } else if (bytes[x] < state->colors) {
            pixel[0] = state->palette[bytes[x]].rgbtRed;
            pixel[1] = state->palette[bytes[x]].rgbtGreen;
            pixel[2] = state->palette[bytes[x]].rgbtBlue;
        } /* an index beyond the palette stays black */
    }
    ++state->rows;
    return 1;
}

/* Sends a message with the error number cleared, and tells whether it
 * succeeded: a filter may report an error in the clip and still return 1. */
static int Send(const FILTERMODULE* module, FLTCLIPDATA* clip, int32_t message) {
    FltSetErrorNo(clip, 0);
    return module->filterEntry(message, clip) != 0 && FltGetErrorNo(clip) == 0;
}

static int Import(const FILTERMODULE* module, const char* inputName, const char* outputName) {
    IMPORTSTATE state;
    PICTURE picture;
    tag_HOOKSET hooks;
    tagRECT whole = {0, 0, 0, 0}; /* empty: the whole image */
    FLTCLIPDATA* clip;
    FILE* output;
    int32_t clips = 0;
    int32_t clipNo;
    int ok;

    memset(&state, 0, sizeof state);
    memset(&picture, 0, sizeof picture);
    state.input = fopen(inputName, "rb");
    if (state.input == NULL) {
        fprintf(stderr, "%s: cannot open\n", inputName);
        return 0;
    }
    clip = FltCreateClip();
    if (clip == NULL) {
        fclose(state.input);
        fprintf(stderr, "out of memory\n");
        return 0;
    }
    memset(&hooks, 0, sizeof hooks);
    hooks.pfnSeek = SeekInput;
    hooks.pfnRead = ReadInput;
    hooks.pfnPutLines = AcceptRows;
    FltSetHookSet(clip, &hooks);
    FltSetHostData(clip, &state);
    FltSetFMInternal(clip, &state);
    FltSetAppSettings(clip, 0);
    FltSetClipRect(clip, &whole);

    /* Describe the image, then deliver clip 1 and, with a mask, clip 2. */
    FltSetClipNo(clip, 1);
    ok = Send(module, clip, FLTMSG_INFO);
    if (ok) {
        clips = FltGetNoOfClips(clip);
        ok = (clips == 1 || clips == 2) &&
             AllocatePicture(&picture, FltGetWidth(clip), FltGetHeight(clip));
        if (!ok) {
            state.failure = "the image is empty or too large";
        }
    }
    state.picture = &picture;
    picture.hasAlpha = clips == 2;
    for (clipNo = 1; ok && clipNo <= clips; ++clipNo) {
        state.clipNo = clipNo;
        state.rows = 0;
        FltSetClipNo(clip, clipNo);
        ok = Send(module, clip, FLTMSG_LOAD) && state.rows == picture.height;
    }
    if (!ok) {
        if (state.failure != NULL) {
            fprintf(stderr, "%s: %s\n", inputName, state.failure);
        } else {
            fprintf(stderr, "%s: the filter failed with error %ld\n", inputName,
                    (long)FltGetErrorNo(clip));
        }
    }
    /* The end message goes whatever happened: it frees the filter's record,
     * palette and clip reference block. */
    module->filterEntry(FLTMSG_ENDLOAD, clip);
    FltFreeClip(clip);
    fclose(state.input);

    if (ok) {
        output = fopen(outputName, "wb");
        ok = output != NULL;
        if (ok) {
            const int depth = picture.hasAlpha ? 4 : 3;
            size_t i;
            const size_t pixels = (size_t)picture.width * (size_t)picture.height;
            fprintf(output,
                    "P7\nWIDTH %ld\nHEIGHT %ld\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                    (long)picture.width, (long)picture.height, depth,
                    picture.hasAlpha ? "RGB_ALPHA" : "RGB");
            for (i = 0; i < pixels; ++i) {
                fwrite(picture.pixels + 4 * i, 1, (size_t)depth, output);
            }
            ok = fclose(output) == 0;
        }
        if (!ok) {
            fprintf(stderr, "%s: cannot write\n", outputName);
        }
    }
    free(picture.pixels);
    return ok;
}

/* ---- Export ---------------------------------------------------------------- */

typedef struct EXPORTSTATE {
    const PICTURE* picture;
    FILE* output;
    int writeFailed;
} EXPORTSTATE;

static int32_t FLTAPI WriteOutput(FLTCLIPDATA* clip, const void* bytes, int32_t length,
                                  int32_t reserved) {
    EXPORTSTATE* state = (EXPORTSTATE*)FltGetHostData(clip);
    (void)reserved;
    if (length < 0 || fwrite(bytes, 1, (size_t)length, state->output) != (size_t)length) {
        state->writeFailed = 1;
        return 0;
    }
    return 1;
}

/* Serves row `row` (counted from the bottom) of the clip being exported: the
 * picture's blue, green and red for the image clip, or, for the mask clip of
 * a two-clip export, 0 for each transparent pixel and 255 for each opaque one. */
static int32_t FLTAPI ServeRow(void* rowBuffer, int32_t reserved, int32_t row, int32_t width,
                               int32_t rowCount, FLTCLIPDATA* clip) {
    EXPORTSTATE* state = (EXPORTSTATE*)FltGetHostData(clip);
    const PICTURE* picture = state->picture;
    unsigned char* out = (unsigned char*)rowBuffer;
    const int mask = FltGetNoOfClips(clip) == 2 && FltGetClipNo(clip) == 2;
    const int32_t y = picture->height - 1 - row;
    int32_t x;
    (void)reserved;
    if (rowBuffer == NULL || rowCount != 1 || width != picture->width || y < 0 ||
        y >= picture->height || FltGetBitsPerPixel(clip) != (mask ? 8 : 24)) {
        return 0;
    }
    for (x = 0; x < width; ++x) {
        const unsigned char* pixel = PixelAt(picture, x, y);
        if (mask) {
            out[x] = pixel[3] < 128 ? 0 : 255;
        } else {
            out[3 * x] = pixel[2];
            out[3 * x + 1] = pixel[1];
            out[3 * x + 2] = pixel[0];
        }
    }
    return 1;
}

/* Reads a PAM file of 8-bit samples, RGB or RGB_ALPHA. 1 on success. */
static int ReadPam(FILE* file, PICTURE* picture) {
    char keyword[16];
    long width = 0;
    long height = 0;
    long depth = 0;
    long maxval = 0;
    size_t i;
    if (fgetc(file) != 'P' || fgetc(file) != '7') {
        return 0;
    }
    for (;;) {
        if (fscanf(file, "%15s", keyword) != 1) {
            return 0;
        }
        if (strcmp(keyword, "ENDHDR") == 0) {
            break;
        }
        if (strcmp(keyword, "TUPLTYPE") == 0) {
            if (fscanf(file, "%*s") != 0) {
                return 0;
            }
            continue;
        }
        if ((strcmp(keyword, "WIDTH") == 0 && fscanf(file, "%ld", &width) != 1) ||
            (strcmp(keyword, "HEIGHT") == 0 && fscanf(file, "%ld", &height) != 1) ||
            (strcmp(keyword, "DEPTH") == 0 && fscanf(file, "%ld", &depth) != 1) ||
            (strcmp(keyword, "MAXVAL") == 0 && fscanf(file, "%ld", &maxval) != 1)) {
            return 0;
        }
    }
    if (fgetc(file) != '\n' || maxval != 255 || (depth != 3 && depth != 4) || width > INT32_MAX ||
        height > INT32_MAX || !AllocatePicture(picture, (int32_t)width, (int32_t)height)) {
        return 0;
    }
    picture->hasAlpha = depth == 4;
    for (i = 0; i < (size_t)picture->width * (size_t)picture->height; ++i) {
        if (fread(picture->pixels + 4 * i, 1, (size_t)depth, file) != (size_t)depth) {
            return 0;
        }
    }
    return 1;
}

static int Export(const FILTERMODULE* module, const char* inputName, const char* outputName) {
    EXPORTSTATE state;
    PICTURE picture;
    tagRGBTRIPLE* grey = NULL;
    FLTCLIPDATA* clip = NULL;
    tag_HOOKSET* hooks;
    FILE* input;
    int masked = 0;
    int ok;
    size_t i;

    memset(&state, 0, sizeof state);
    memset(&picture, 0, sizeof picture);
    input = fopen(inputName, "rb");
    ok = input != NULL && ReadPam(input, &picture);
    if (input != NULL) {
        fclose(input);
    }
    if (!ok) {
        fprintf(stderr, "%s: not a PAM file of 8-bit RGB or RGB_ALPHA samples\n", inputName);
        free(picture.pixels);
        return 0;
    }
    for (i = 0; picture.hasAlpha && i < (size_t)picture.width * (size_t)picture.height; ++i) {
        masked = masked || picture.pixels[4 * i + 3] < 128;
    }
    state.picture = &picture;
    state.output = fopen(outputName, "wb");
    clip = FltCreateClip();
    ok = state.output != NULL && clip != NULL;
    if (ok) {
        /* Slots may also be set one by one through the clip's own table. */
        hooks = FltGetHookSet(clip);
        hooks->pfnWrite = WriteOutput;
        hooks->pfnGetLines = ServeRow;
        FltSetHostData(clip, &state);

        FltSetWidth(clip, picture.width);
        FltSetHeight(clip, picture.height);
        FltSetBitsPerPixel(clip, 24);
        FltSetClrUsed(clip, 0);
        FltSetRGBPalette(clip, NULL);
        FltSetNoOfClips(clip, masked ? 2 : 1);
        FltSetClipNo(clip, 1);
        ok = Send(module, clip, FLTMSG_SAVE);
    }
    if (ok && masked) {
        /* The mask clip: 8 bits on a grey ramp. On export a palette stays the
         * host's; this one comes from the framework like any other. */
        grey = FltAllocPalette(256);
        ok = grey != NULL;
        for (i = 0; ok && i < 256; ++i) {
            grey[i].rgbtBlue = grey[i].rgbtGreen = grey[i].rgbtRed = (unsigned char)i;
        }
        if (ok) {
            FltSetClipNo(clip, 2);
            FltSetBitsPerPixel(clip, 8);
            FltSetClrUsed(clip, 256);
            FltSetRGBPalette(clip, grey);
            ok = Send(module, clip, FLTMSG_SAVE);
        }
    }
    if (clip != NULL) {
        if (!ok) {
            fprintf(stderr, "%s: the filter failed with error %ld\n",
                    state.writeFailed ? outputName : inputName, (long)FltGetErrorNo(clip));
        }
        /* The end message goes whatever happened: it closes the filter's
         * temporary file and frees its record. */
        module->filterEntry(FLTMSG_ENDSAVE, clip);
        FltSetRGBPalette(clip, NULL);
        FltFreeClip(clip);
    } else {
        fprintf(stderr, "%s: cannot create\n", outputName);
    }
    FltFreePalette(grey);
    if (state.output != NULL && fclose(state.output) != 0) {
        fprintf(stderr, "%s: cannot write\n", outputName);
        ok = 0;
    }
    free(picture.pixels);
    return ok;
}

int main(int argc, char** argv) {
    FILTERMODULE module = {0};
    int ok;
    if (argc != 5 || (strcmp(argv[2], "import") != 0 && strcmp(argv[2], "export") != 0)) {
        fprintf(stderr,
                "usage: %s FILTERMODULE import IMAGE.xpm OUT.pam\n"
                "       %s FILTERMODULE export IMAGE.pam OUT.xpm\n",
                argv[0], argv[0]);
        return 2;
    }
    if (!OpenFilter(argv[1], &module)) {
        CloseFilter(&module);
        return 1;
    }
    ok = strcmp(argv[2], "import") == 0 ? Import(&module, argv[3], argv[4])
                                        : Export(&module, argv[3], argv[4]);
    CloseFilter(&module);
    return ok ? 0 : 1;
}
