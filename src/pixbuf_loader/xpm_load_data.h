// XPM data compiled into a program (gdk_pixbuf_new_from_xpm_data): the strings
// of the C array, which the loader hands to the module one at a time as the
// module reads them, each as a string of an XPM file with its bytes as they
// are.
#ifndef PIXBUF_LOADER_XPM_LOAD_DATA_H
#define PIXBUF_LOADER_XPM_LOAD_DATA_H

#include <gdk-pixbuf/gdk-pixbuf.h>

// Decodes the array: the values line, its colour lines and its rows. Null
// when the array is not XPM data the module reads.
GdkPixbuf* LoadXpmData(const char** data);

#endif
