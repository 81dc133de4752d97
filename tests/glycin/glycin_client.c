/* A glycin client, as an image viewer or editor is one, through libglycin
 * with glycin's sandbox (bubblewrap):
 *
 *   glycin_client load IMAGE OUTPUT.pam [IMAGE OUTPUT.pam...]
 *       reads each IMAGE and writes the frame it gets as a PAM file in
 *       flthost's form (RGB, or RGB_ALPHA for a frame with alpha); it accepts
 *       only the two 8-bit forms the XPM loader answers in, so that what it
 *       writes is the loader's frame as glycin handed it over. Several
 *       images in one process are read as an image viewer reads them one
 *       after the other: glycin may serve them by one loader process
 *   glycin_client create INPUT.pam OUTPUT.xpm
 *       writes the pixels of a PAM file of flthost's as XPM through glycin's
 *       creator for image/x-xpixmap
 *
 * On failure it prints glycin's error and exits with 1. */
#include <glycin.h>

#include <stdio.h>
#include <string.h>

static int fail(const char* what, GError* error) {
    fprintf(stderr, "glycin_client: %s: %s\n", what, error != NULL ? error->message : "failed");
    g_clear_error(&error);
    return 1;
}

static int write_file(const char* path, const char* header, const guint8* rows, gsize stride,
                      gsize row_bytes, guint32 height) {
    FILE* out = fopen(path, "wb");
    if (out == NULL) {
        perror(path);
        return 1;
    }
    fputs(header, out);
    for (guint32 y = 0; y < height; ++y) {
        fwrite(rows + (gsize)y * stride, 1, row_bytes, out);
    }
    return fclose(out) == 0 ? 0 : 1;
}

static int load(const char* input, const char* output) {
    GFile* file = g_file_new_for_path(input);
    GlyLoader* loader = gly_loader_new(file);
    g_object_unref(file);
    gly_loader_set_sandbox_selector(loader, GLY_SANDBOX_SELECTOR_BWRAP);
    gly_loader_set_accepted_memory_formats(loader, GLY_MEMORY_SELECTION_R8G8B8A8 |
                                                       GLY_MEMORY_SELECTION_R8G8B8);
    GError* error = NULL;
    GlyImage* image = gly_loader_load(loader, &error);
    g_object_unref(loader);
    if (image == NULL) {
        return fail("load", error);
    }
    GlyFrame* frame = gly_image_next_frame(image, &error);
    if (frame == NULL) {
        g_object_unref(image);
        return fail("frame", error);
    }
    const GlyMemoryFormat format = gly_frame_get_memory_format(frame);
    const guint32 width = gly_frame_get_width(frame);
    const guint32 height = gly_frame_get_height(frame);
    const gsize stride = gly_frame_get_stride(frame);
    const int depth = format == GLY_MEMORY_R8G8B8A8 ? 4 : format == GLY_MEMORY_R8G8B8 ? 3 : 0;
    gsize size = 0;
    const guint8* pixels = g_bytes_get_data(gly_frame_get_buf_bytes(frame), &size);
    int status = 1;
    if (depth == 0) {
        fprintf(stderr, "glycin_client: the frame came in memory format %d\n", (int)format);
    } else if (height == 0 || stride < (gsize)width * depth ||
               size < stride * (height - 1) + (gsize)width * depth) {
        fprintf(stderr, "glycin_client: the frame's %zu bytes do not hold its rows\n",
                (size_t)size);
    } else {
        gchar* header = g_strdup_printf(
            "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", (unsigned)width,
            (unsigned)height, depth, depth == 4 ? "RGB_ALPHA" : "RGB");
        status = write_file(output, header, pixels, stride, (gsize)width * depth, height);
        g_free(header);
    }
    g_object_unref(frame);
    g_object_unref(image);
    return status;
}

/* The pixels of a PAM file as flthost writes them. */
static GBytes* read_pam(const char* path, guint32* width, guint32* height, int* depth) {
    gchar* text = NULL;
    gsize size = 0;
    if (!g_file_get_contents(path, &text, &size, NULL)) {
        return NULL;
    }
    unsigned w = 0, h = 0;
    int d = 0, used = 0;
    char type[16] = "";
    if (sscanf(text, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %15s\nENDHDR\n%n", &w,
               &h, &d, type, &used) != 4 ||
        used == 0 || (d != 3 && d != 4) || size - (gsize)used != (gsize)w * h * d) {
        g_free(text);
        return NULL;
    }
    *width = w;
    *height = h;
    *depth = d;
    GBytes* whole = g_bytes_new_take(text, size);
    GBytes* pixels = g_bytes_new_from_bytes(whole, (gsize)used, size - (gsize)used);
    g_bytes_unref(whole);
    return pixels;
}

static int create(const char* input, const char* output) {
    guint32 width = 0, height = 0;
    int depth = 0;
    GBytes* pixels = read_pam(input, &width, &height, &depth);
    if (pixels == NULL) {
        fprintf(stderr, "glycin_client: %s is not a PAM file of flthost's\n", input);
        return 1;
    }
    GError* error = NULL;
    GlyCreator* creator = gly_creator_new("image/x-xpixmap", &error);
    if (creator == NULL) {
        g_bytes_unref(pixels);
        return fail("creator", error);
    }
    gly_creator_set_sandbox_selector(creator, GLY_SANDBOX_SELECTOR_BWRAP);
    GlyNewFrame* frame =
        gly_creator_add_frame(creator, width, height,
                              depth == 4 ? GLY_MEMORY_R8G8B8A8 : GLY_MEMORY_R8G8B8, pixels, &error);
    g_bytes_unref(pixels);
    if (frame == NULL) {
        g_object_unref(creator);
        return fail("frame", error);
    }
    GlyEncodedImage* encoded = gly_creator_create(creator, &error);
    g_object_unref(creator);
    if (encoded == NULL) {
        return fail("create", error);
    }
    GBytes* data = gly_encoded_image_get_data(encoded);
    gsize size = 0;
    const guint8* bytes = g_bytes_get_data(data, &size);
    const int status = write_file(output, "", bytes, size, size, 1);
    g_bytes_unref(data);
    g_object_unref(encoded);
    return status;
}

int main(int argc, char** argv) {
    if (argc >= 4 && argc % 2 == 0 && strcmp(argv[1], "load") == 0) {
        int status = 0;
        for (int i = 2; i < argc; i += 2) {
            status |= load(argv[i], argv[i + 1]);
        }
        return status;
    }
    if (argc == 4 && strcmp(argv[1], "create") == 0) {
        return create(argv[2], argv[3]);
    }
    fprintf(stderr, "usage: glycin_client load IMAGE OUTPUT.pam [IMAGE OUTPUT.pam...]\n"
                    "       glycin_client create INPUT.pam OUTPUT.xpm\n");
    return 2;
}
