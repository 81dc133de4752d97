/* XPM read through libglycin, as GdkPixbuf's glycin path and image viewers
 * read it: each file by a loader process of its own in glycin's sandbox,
 * asked for 8-bit RGBA. Which loader glycin starts is the system's choice
 * (the glycin loader's description or glycin's own).
 *
 *   glycin_bench icons DIR COUNT      writes COUNT icons into DIR: 16 to 64
 *                                     pixels square, 2 to 64 colours, one
 *                                     in four with None, in the form every
 *                                     XPM reader takes (static char *)
 *   glycin_bench large FILE SIDE      writes a SIDE x SIDE image of 200
 *                                     colours, two characters a pixel
 *   glycin_bench load FILE...         loads every file once and prints the
 *                                     seconds it took and the files that
 *                                     failed (the first one's error on
 *                                     standard error) */
#include <glycin.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const char kCodes[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.#";

static int write_icon(const char* path, unsigned seed) {
    const int side = 16 + (int)(seed * 7u % 49u);
    const int colours = 2 + (int)(seed * 13u % 63u);
    const int none = seed % 4u == 0;
    FILE* out = fopen(path, "w");
    if (out == NULL) {
        return 1;
    }
    fprintf(out, "/* XPM */\nstatic char *icon[] = {\n\"%d %d %d 1\",\n", side, side, colours);
    for (int c = 0; c < colours; ++c) {
        if (none && c == 0) {
            fprintf(out, "\"%c c None\",\n", kCodes[c]);
        } else {
            const unsigned rgb = (seed * 2654435761u + (unsigned)c * 40503u) & 0xFFFFFFu;
            fprintf(out, "\"%c c #%06X\",\n", kCodes[c], rgb);
        }
    }
    for (int y = 0; y < side; ++y) {
        fputc('"', out);
        for (int x = 0; x < side; ++x) {
            fputc(kCodes[(x * 3 + y * 5 + (int)seed) % colours], out);
        }
        fputs(y + 1 < side ? "\",\n" : "\"\n};\n", out);
    }
    return fclose(out) == 0 ? 0 : 1;
}

static int write_large(const char* path, int side) {
    FILE* out = fopen(path, "w");
    if (out == NULL) {
        return 1;
    }
    fprintf(out, "/* XPM */\nstatic char *large[] = {\n\"%d %d 200 2\",\n", side, side);
    for (int c = 0; c < 200; ++c) {
        fprintf(out, "\"%c%c c #%06X\",\n", kCodes[c % 64], kCodes[c / 64], (unsigned)c * 83903u);
    }
    for (int y = 0; y < side; ++y) {
        fputc('"', out);
        for (int x = 0; x < side; ++x) {
            const int c = (x + y * 7) % 200;
            fputc(kCodes[c % 64], out);
            fputc(kCodes[c / 64], out);
        }
        fputs(y + 1 < side ? "\",\n" : "\"\n};\n", out);
    }
    return fclose(out) == 0 ? 0 : 1;
}

static int load(const char* path) {
    GFile* file = g_file_new_for_path(path);
    GlyLoader* loader = gly_loader_new(file);
    g_object_unref(file);
    gly_loader_set_accepted_memory_formats(loader, GLY_MEMORY_SELECTION_R8G8B8A8);
    GError* error = NULL;
    GlyImage* image = gly_loader_load(loader, &error);
    g_object_unref(loader);
    GlyFrame* frame = image != NULL ? gly_image_next_frame(image, &error) : NULL;
    if (image != NULL) {
        g_object_unref(image);
    }
    if (frame == NULL) {
        /* The first failure tells why. */
        static int told = 0;
        if (!told++) {
            fprintf(stderr, "%s: %s\n", path, error != NULL ? error->message : "failed");
        }
        g_clear_error(&error);
        return 1;
    }
    g_object_unref(frame);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "icons") == 0) {
        const int count = atoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            char path[4096];
            snprintf(path, sizeof path, "%s/icon%04d.xpm", argv[2], i);
            if (write_icon(path, (unsigned)i + 1u) != 0) {
                perror(path);
                return 1;
            }
        }
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "large") == 0) {
        return write_large(argv[2], atoi(argv[3]));
    }
    if (argc >= 3 && strcmp(argv[1], "load") == 0) {
        struct timespec start, end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        int failed = 0;
        for (int i = 2; i < argc; ++i) {
            failed += load(argv[i]);
        }
        clock_gettime(CLOCK_MONOTONIC, &end);
        printf("%.3f %d\n",
               (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9,
               failed);
        return 0;
    }
    fprintf(stderr, "usage: glycin_bench icons DIR COUNT | large FILE SIDE | load FILE...\n");
    return 2;
}
