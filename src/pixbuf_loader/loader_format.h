// How the loader registers with GdkPixbuf.
#ifndef PIXBUF_LOADER_LOADER_FORMAT_H
#define PIXBUF_LOADER_LOADER_FORMAT_H

// The format name is GdkPixbuf's own for XPM, so that gdk_pixbuf_save(...,
// "xpm", ...) and gdk_pixbuf_new_from_xpm_data reach this loader; the
// description tells it from GdkPixbuf's own XPM loader when both are
// registered.
constexpr const char* kXpmFormatName = "xpm";
constexpr const char* kXpmFormatDescription = "XPM image (xpmflt)";

#endif
