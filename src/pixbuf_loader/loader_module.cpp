// libpixbufloader-xpmflt.so: a GdkPixbuf loader module that reads and writes
// XPM through the xpmflt filter module. GdkPixbuf finds the two exported
// functions, fill_info and fill_vtable; everything else is reached through
// the table that fill_vtable fills.
#include "pixbuf_loader/loader_errors.h"
#include "pixbuf_loader/loader_format.h"
#include "pixbuf_loader/xpm_export.h"
#include "pixbuf_loader/xpm_import.h"
#include "pixbuf_loader/xpm_load_data.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// An incremental load: the bytes handed in are held until the end, since the
// module seeks back and forth in its input.
struct IncrementalLoad {
    XpmLoadCallbacks callbacks;
    guint8* bytes;
    std::size_t size;
    std::size_t capacity;
};

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) {
    IncrementalLoad* load = static_cast<IncrementalLoad*>(g_try_malloc0(sizeof(IncrementalLoad)));
    if (load == nullptr) {
        SetLoaderError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
        return nullptr;
    }
    load->callbacks = XpmLoadCallbacks{sizeFunc, preparedFunc, updatedFunc, userData};
    return load;
}

gboolean LoadIncrement(gpointer context, const guchar* bytes, guint size, GError** error) {
    IncrementalLoad* load = static_cast<IncrementalLoad*>(context);
    // The module reads at most INT32_MAX bytes; the sum cannot wrap, since
    // load->size never exceeds that.
    if (size > static_cast<std::size_t>(INT32_MAX) - load->size) {
        SetLoaderError(error, GDK_PIXBUF_ERROR_FAILED,
                       "the file is too large for the module (2 GiB at most)");
        return FALSE;
    }
    const std::size_t needed = load->size + size;
    if (needed > load->capacity) {
        // Doubling keeps a load fed a byte at a time linear in its size.
        std::size_t capacity = load->capacity < 4096 ? 4096 : load->capacity;
        while (capacity < needed) {
            capacity *= 2;
        }
        guint8* grown = static_cast<guint8*>(g_try_realloc(load->bytes, capacity));
        if (grown == nullptr) {
            SetLoaderError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
            return FALSE;
        }
        load->bytes = grown;
        load->capacity = capacity;
    }
    if (size != 0) {
        std::memcpy(load->bytes + load->size, bytes, size);
    }
    load->size = needed;
    return TRUE;
}

gboolean StopLoad(gpointer context, GError** error) {
    IncrementalLoad* load = static_cast<IncrementalLoad*>(context);
    const XpmSource source{nullptr, load->bytes, load->size};
    GdkPixbuf* pixbuf = nullptr;
    const XpmImportResult result = ImportXpm(source, &load->callbacks, &pixbuf, error);
    if (pixbuf != nullptr) {
        // The loader took its own reference in the prepared callback.
        g_object_unref(pixbuf);
    }
    g_free(load->bytes);
    g_free(load);
    return result != XpmImportResult::Failed;
}

GdkPixbuf* LoadFile(FILE* file, GError** error) {
    const XpmSource source{file, nullptr, 0};
    GdkPixbuf* pixbuf = nullptr;
    ImportXpm(source, nullptr, &pixbuf, error);
    return pixbuf;
}

gboolean SaveFile(FILE* file, GdkPixbuf* pixbuf, gchar** keys, gchar** values, GError** error) {
    return ExportXpm(pixbuf, keys, values, XpmSink{file, nullptr, nullptr}, error) ? TRUE : FALSE;
}

gboolean SaveToCallback(GdkPixbufSaveFunc saveFunc, gpointer userData, GdkPixbuf* pixbuf,
                        gchar** keys, gchar** values, GError** error) {
    return ExportXpm(pixbuf, keys, values, XpmSink{nullptr, saveFunc, userData}, error) ? TRUE
                                                                                        : FALSE;
}

// What the loader tells GdkPixbuf about the format. GdkPixbuf's structures
// take non-const strings; it never writes to them.
GdkPixbufModulePattern kSignature[] = {
    {const_cast<char*>("/* XPM */"), nullptr, 100},
    {nullptr, nullptr, 0},
};
gchar* kMimeTypes[] = {const_cast<gchar*>("image/x-xpixmap"), nullptr};
gchar* kExtensions[] = {const_cast<gchar*>("xpm"), nullptr};

} // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->load = LoadFile;
    module->load_xpm_data = LoadXpmData;
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
    module->save = SaveFile;
    module->save_to_callback = SaveToCallback;
    module->is_save_option_supported = IsXpmSaveOptionSupported;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    info->name = const_cast<gchar*>(kXpmFormatName);
    info->signature = kSignature;
    info->description = const_cast<gchar*>(kXpmFormatDescription);
    info->mime_types = kMimeTypes;
    info->extensions = kExtensions;
    info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("MIT");
}
}
