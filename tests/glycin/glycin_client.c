/* A glycin client, as an image viewer is one: reads an image through
 * libglycin in its sandbox and writes the frame it gets as a PAM file in
 * flthost's form (RGB, or RGB_ALPHA for a frame with alpha), or prints
 * glycin's error and exits with 1.
 *
 *   glycin_client IMAGE OUTPUT.pam
 *
 * It accepts only the two 8-bit forms the XPM loader answers in, so that
 * what it writes is the loader's frame as glycin handed it over. */
#include <glycin.h>

#include <stdio.h>
#include <string.h>

static int fail(const char *what, GError *error) {
    fprintf(stderr, "glycin_client: %s: %s\n", what, error != NULL ? error->message : "failed");
    g_clear_error(&error);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: glycin_client IMAGE OUTPUT.pam\n");
        return 2;
    }
    GFile *file = g_file_new_for_path(argv[1]);
    GlyLoader *loader = gly_loader_new(file);
    g_object_unref(file);
    gly_loader_set_sandbox_selector(loader, GLY_SANDBOX_SELECTOR_BWRAP);
    gly_loader_set_accepted_memory_formats(
        loader, GLY_MEMORY_SELECTION_R8G8B8A8 | GLY_MEMORY_SELECTION_R8G8B8);
    GError *error = NULL;
    GlyImage *image = gly_loader_load(loader, &error);
    g_object_unref(loader);
    if (image == NULL) {
        return fail("load", error);
    }
    GlyFrame *frame = gly_image_next_frame(image, &error);
    if (frame == NULL) {
        g_object_unref(image);
        return fail("frame", error);
    }
    const GlyMemoryFormat format = gly_frame_get_memory_format(frame);
    const guint32 width = gly_frame_get_width(frame);
    const guint32 height = gly_frame_get_height(frame);
    const gsize stride = gly_frame_get_stride(frame);
    const int depth = format == GLY_MEMORY_R8G8B8A8 ? 4 : format == GLY_MEMORY_R8G8B8 ? 3 : 0;
    if (depth == 0) {
        fprintf(stderr, "glycin_client: the frame came in memory format %d\n", (int)format);
        return 1;
    }
    gsize size = 0;
    const guint8 *pixels = g_bytes_get_data(gly_frame_get_buf_bytes(frame), &size);
    if (stride < (gsize)width * depth || size < stride * (height - 1) + (gsize)width * depth) {
        fprintf(stderr, "glycin_client: the frame's %zu bytes do not hold its rows\n", (size_t)size);
        return 1;
    }
    FILE *out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        return 1;
    }
    fprintf(out, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
            (unsigned)width, (unsigned)height, depth, depth == 4 ? "RGB_ALPHA" : "RGB");
    for (guint32 y = 0; y < height; ++y) {
        fwrite(pixels + (gsize)y * stride, 1, (gsize)width * depth, out);
    }
    const int closed = fclose(out);
    g_object_unref(frame);
    g_object_unref(image);
    return closed == 0 ? 0 : 1;
}
