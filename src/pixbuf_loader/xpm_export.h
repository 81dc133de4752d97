// An export through the module, run by the host kit: the pixbuf's rows go to
// it as the module asks for them, and the XPM text it writes goes to a file
// or to GdkPixbuf's save callback. Pixels with alpha below 128 become the colour None, through
// the module's masked export.
#ifndef PIXBUF_LOADER_XPM_EXPORT_H
#define PIXBUF_LOADER_XPM_EXPORT_H

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>

// Where the XPM text goes: an open file, or GdkPixbuf's save callback.
struct XpmSink {
    std::FILE* file;
    GdkPixbufSaveFunc saveFunc;
    gpointer userData;
};

// Saves an RGB or RGBA pixbuf of 8 bits per sample as XPM. The one option is
// "bits": "1" (black and white), "8" (at most 256 colours) or "24", the
// default. On failure sets `error`; what was written by then is the caller's
// to discard.
bool ExportXpm(GdkPixbuf* pixbuf, gchar** keys, gchar** values, const XpmSink& sink,
               GError** error);

// Whether `key` is an option of ExportXpm.
gboolean IsXpmSaveOptionSupported(const gchar* key);

#endif
