// An import through the module, run by the host kit: the XPM bytes go to it
// from the file or from memory, and the rows it delivers are written into an
// RGB pixbuf, or an RGBA one when the file uses the colour None.
#ifndef PIXBUF_LOADER_XPM_IMPORT_H
#define PIXBUF_LOADER_XPM_IMPORT_H

#include "hostkit/kit_source.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Where the module reads the XPM text from: an open file, whose position at
// the start of the import is offset 0, bytes in memory, or the caller's read
// and seek functions (when `read` is set), with pfnRead's and pfnSeek's
// meaning.
struct XpmSource {
    std::FILE* file;
    const std::uint8_t* bytes;
    std::size_t size;
    hostkit::KITREADFN read = nullptr;
    hostkit::KITSEEKFN seek = nullptr;
    void* context = nullptr;
};

// GdkPixbuf's callbacks of an incremental load; any of them may be null.
struct XpmLoadCallbacks {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer userData;
};

enum class XpmImportResult {
    Loaded,  // `pixbuf` holds the whole image
    Stopped, // the size callback asked for no pixels: nothing was decoded
    Failed,  // `error` says why; there is no pixbuf
};

// Decodes the XPM from `source`. A declared size whose rows cannot be in the
// source is refused as damaged before any pixbuf is made. With callbacks,
// the size callback hears the size after the module has described the image,
// the prepared callback gets the pixbuf before the first row, and the
// updated callback each row once, when it is finished: as it arrives, or for
// an image with a mask when its mask arrives (until then the row is
// transparent). On Loaded the caller owns a reference to `*pixbuf`.
XpmImportResult ImportXpm(const XpmSource& source, const XpmLoadCallbacks* callbacks,
                          GdkPixbuf** pixbuf, GError** error);

#endif
