// The GdkPixbuf loader under fuzzing, as GdkPixbuf drives it: loaded from its
// file, reached through the table fill_vtable fills, fed an XPM file in
// pieces of random sizes, then made to save with options from the input.
// Nothing here knows how the loader works inside.
#include "host_fuzz_targets.h"

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The loader's table, filled once for the process.
struct LoaderTable {
    GdkPixbufModule module;
    bool loaded;
};

// GdkPixbuf's loaders warn of save options they do not know; the fuzzer makes
// up thousands.
void DiscardMessage(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* /*message*/,
                    gpointer /*data*/) {}

// Returns a table whose `loaded` is true only after fill_vtable has run. Each early return hands
// back the zeroed table, so a failure needs no other sign.
LoaderTable LoadLoader(const char* loaderPath, const char* modulePath) {
    LoaderTable table;
    std::memset(&table, 0, sizeof table);
    g_log_set_handler(nullptr,
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                      DiscardMessage, nullptr);
    // Set before dlopen, so the loader finds the variable whether it reads it while loading or
    // later. A null modulePath leaves the environment as it is.
    if (modulePath != nullptr) {
        // The loader runs the module this names instead of the installed one.
        setenv("XPMFLT_MODULE", modulePath, 1);
    }
    // The loader stays loaded until the process ends, as GdkPixbuf keeps it.
    void* handle = dlopen(loaderPath, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load the loader: %s\n", dlerror());
        return table;
    }
    using FillVtable = void (*)(GdkPixbufModule*);
    FillVtable fill = reinterpret_cast<FillVtable>(dlsym(handle, "fill_vtable"));
    if (fill == nullptr) {
        std::fprintf(stderr, "the loader has no fill_vtable\n");
        return table;
    }
    // The table was zeroed first, so an entry the loader does not fill stays null and can be
    // tested for, as Save does with is_save_option_supported.
    fill(&table.module);
    table.loaded = true;
    return table;
}

// The static is initialised by the first call alone: later calls ignore their arguments, and a
// first failure is remembered, giving null for the rest of the process.
const GdkPixbufModule* Loader(const char* loaderPath, const char* modulePath) {
    static const LoaderTable table = LoadLoader(loaderPath, modulePath);
    return table.loaded ? &table.module : nullptr;
}

// The first four values are one choice held in the low two bits, read with `flags & 3`; the others
// are separate bits. Flags of 9 mean SIZE_HALVE with SAVE_TO_FILE.
enum : std::uint8_t {
    SIZE_KEEP = 0,
    SIZE_HALVE = 1,
    SIZE_NONE = 2,
    SIZE_NOT_GIVEN = 3,
    NO_PREPARED = 4,
    SAVE_TO_FILE = 8,
    SAVE_REFUSES = 16,
};

// What the callbacks of one load saw.
struct LoadWatch {
    std::uint8_t flags = 0;
    bool sized = false;
    // Width and height mean something only once `sized` is true.
    gint width = 0; // as the size callback heard it
    gint height = 0;
    int prepared = 0;
    GdkPixbuf* pixbuf = nullptr; // a reference of the watch's own
    const char* violation = nullptr;

    // Keeps the first broken rule, since later ones may just follow from it. Only the pointer is
    // stored and it outlives the watch, so pass string literals.
    void Violate(const char* rule) {
        if (violation == nullptr) {
            violation = rule;
        }
    }
};

void OnSize(gint* width, gint* height, gpointer data) {
    LoadWatch& watch = *static_cast<LoadWatch*>(data);
    if (watch.sized || watch.prepared != 0) {
        watch.Violate("the size callback came twice, or after the prepared callback");
    }
    if (*width < 1 || *height < 1) {
        watch.Violate("the size callback heard a size without pixels");
    }
    watch.sized = true;
    // Recorded before the switch below changes the values, because OnPrepared compares the pixbuf
    // with what the loader announced, not with what was asked for.
    watch.width = *width;
    watch.height = *height;
    switch (watch.flags & 3) {
    // Halving rounds down but stops at 1 (7 becomes 3, 1 stays 1), so it never turns into the 0 by
    // 0 request of SIZE_NONE.
    case SIZE_HALVE:
        *width = *width > 1 ? *width / 2 : 1;
        *height = *height > 1 ? *height / 2 : 1;
        break;
    case SIZE_NONE:
        *width = 0;
        *height = 0;
        break;
    default:
        break;
    }
}

void OnPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation* /*animation*/, gpointer data) {
    LoadWatch& watch = *static_cast<LoadWatch*>(data);
    ++watch.prepared;
    if (watch.prepared != 1 || pixbuf == nullptr) {
        watch.Violate("the prepared callback came twice, or without a pixbuf");
        return;
    }
    if ((watch.flags & 3) == SIZE_NONE) {
        watch.Violate("a pixbuf was prepared after the size callback asked for none");
    }
    // A halved size is a request the loader is expected to leave unfollowed: after hearing 10 by 6
    // and answering 5 by 3, the pixbuf must still be 10 by 6. Without a size callback there is
    // nothing to compare with.
    if ((watch.flags & 3) != SIZE_NOT_GIVEN &&
        (!watch.sized || gdk_pixbuf_get_width(pixbuf) != watch.width ||
         gdk_pixbuf_get_height(pixbuf) != watch.height)) {
        watch.Violate("the prepared pixbuf is not of the size the size callback heard");
    }
    // The extra reference keeps the pixbuf alive after stop_load, when Save needs it.
    watch.pixbuf = static_cast<GdkPixbuf*>(g_object_ref(pixbuf));
}

void OnUpdated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
    LoadWatch& watch = *static_cast<LoadWatch*>(data);
    // Also catches an update that comes before any prepared callback, as watch.pixbuf is still
    // null then.
    if (pixbuf == nullptr || pixbuf != watch.pixbuf) {
        watch.Violate("an update names another pixbuf than the prepared one");
        return;
    }
    // Subtracting the area's size, already known to be at least 1, cannot overflow, whereas x +
    // width could with a huge x.
    if (x < 0 || y < 0 || width < 1 || height < 1 || x > gdk_pixbuf_get_width(pixbuf) - width ||
        y > gdk_pixbuf_get_height(pixbuf) - height) {
        watch.Violate("an updated area lies outside the pixbuf");
    }
}

// A generator of the pieces' sizes.
struct Pieces {
    std::uint32_t state;
    std::uint32_t largest;

    // Gives 1 to `largest` bytes, never 0, so the feeding loop always advances. The low bits of
    // such a generator repeat quickly, hence the shift. From state 1 with largest 16, the state
    // becomes 1103527590, shifted 4310654, remainder 14, so the piece is 15 bytes.
    std::size_t Next() {
        state = state * 1103515245u + 12345u;
        return 1 + (state >> 8) % largest;
    }
};

// Feeds the file through begin_load, load_increment and stop_load. On a
// successful load `watch.pixbuf` holds the image.
void Load(const GdkPixbufModule& loader, const std::uint8_t* choices, const std::uint8_t* file,
          std::size_t size, LoadWatch& watch) {
    const std::uint8_t flags = choices[0];
    GError* error = nullptr;
    const bool callbacks = (flags & NO_PREPARED) == 0;
    gpointer context = loader.begin_load((flags & 3) == SIZE_NOT_GIVEN ? nullptr : OnSize,
                                         callbacks ? OnPrepared : nullptr,
                                         callbacks ? OnUpdated : nullptr, &watch, &error);
    if (context == nullptr) {
        if (error == nullptr) {
            watch.Violate("begin_load failed without an error");
        }
        g_clear_error(&error);
        return;
    }
    // The largest piece is a power of two from 1 to 4096 bytes. The same input always gives the
    // same pieces, so a finding can be repeated.
    Pieces pieces{choices[2] * 2654435761u + 1u, 1u << (choices[1] % 13)};
    bool fed = true;
    for (std::size_t at = 0; at < size && fed;) {
        std::size_t piece = pieces.Next();
        piece = piece < size - at ? piece : size - at;
        fed = loader.load_increment(context, file + at, static_cast<guint>(piece), &error) != FALSE;
        // Equal values mean either success with an error set or failure without one; both break
        // the GError convention.
        if (fed == (error != nullptr)) {
            watch.Violate("load_increment's result and its error disagree");
        }
        // GLib wants the error null before it is passed to another call, so it is cleared after
        // each piece.
        g_clear_error(&error);
        at += piece;
    }
    // GdkPixbuf ends every load it began with stop_load, a failed one too.
    const bool loaded = loader.stop_load(context, &error) != FALSE;
    if (loaded == (error != nullptr)) {
        watch.Violate("stop_load's result and its error disagree");
    }
    g_clear_error(&error);
    const bool stopped = (flags & 3) == SIZE_NONE;
    // A missing pixbuf counts only when every piece was accepted, the prepared callback was given
    // and the size callback did not ask for nothing.
    if (loaded && fed && callbacks && !stopped && watch.pixbuf == nullptr) {
        watch.Violate("a load succeeded without preparing a pixbuf");
    }
    // Drops the image of a failed load, so the caller falls back on PictureOfBytes.
    if (!loaded && watch.pixbuf != nullptr) {
        g_object_unref(watch.pixbuf);
        watch.pixbuf = nullptr;
    }
}

// A small picture of the input's bytes, for the save options when no image
// was loaded.
GdkPixbuf* PictureOfBytes(const std::uint8_t* bytes, std::size_t size, std::uint8_t shape) {
    // Each side is 1 to 8 pixels. A shape of 74 gives width 3 (74 % 8 = 2), height 2 (9 % 8 = 1)
    // and, with bit 64 set, an alpha channel.
    const int width = 1 + shape % 8;
    const int height = 1 + (shape >> 3) % 8;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, (shape & 64) != 0, 8, width, height);
    if (pixbuf == nullptr) {
        return nullptr;
    }
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // This length covers the padding between rows but ends with the last row's pixels, so the loop
    // stays inside the buffer.
    const std::size_t length = gdk_pixbuf_get_byte_length(pixbuf);
    for (std::size_t i = 0; i < length; ++i) {
        // The input repeats until the picture is full; the test for an empty input also avoids a
        // remainder by zero.
        pixels[i] = size != 0 ? bytes[i % size] : 0;
    }
    return pixbuf;
}

// The save callback's state: what came, and which call refuses.
struct SaveWatch {
    int calls = 0;
    int refuseAt = 0; // 0: none
    bool refused = false;
    std::size_t written = 0;
};

gboolean OnSave(const gchar* /*bytes*/, gsize count, GError** error, gpointer data) {
    SaveWatch& watch = *static_cast<SaveWatch*>(data);
    ++watch.calls;
    // Calls count from 1, so a refuseAt of 0 never matches.
    if (watch.calls == watch.refuseAt) {
        watch.refused = true;
        g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_NOSPC, "the disc is full");
        return FALSE;
    }
    watch.written += count;
    return TRUE;
}

// Saves `pixbuf` with the options of `text` ("key=value" lines).
const char* Save(const GdkPixbufModule& loader, GdkPixbuf* pixbuf, const std::string& text,
                 const std::uint8_t* choices) {
    std::vector<std::string> keys;
    std::vector<std::string> values;
    // Takes at most eight lines. An empty line still counts, as an option with an empty key.
    for (std::size_t at = 0; at < text.size() && keys.size() < 8;) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(at, end - at);
        const std::size_t equals = line.find('=');
        // Without an equals sign, `equals` is npos and the whole line becomes the key, with an
        // empty value. Only the first sign splits: "a=b=c" gives key "a" and value "b=c".
        keys.push_back(line.substr(0, equals));
        values.push_back(equals == std::string::npos ? std::string() : line.substr(equals + 1));
        at = end + 1;
    }
    std::vector<gchar*> keyList;
    std::vector<gchar*> valueList;
    // The pointers are taken only once both string vectors are complete, since growing a vector
    // can move its strings and leave earlier c_str() pointers dangling.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keyList.push_back(const_cast<gchar*>(keys[i].c_str()));
        valueList.push_back(const_cast<gchar*>(values[i].c_str()));
        if (loader.is_save_option_supported != nullptr) {
            loader.is_save_option_supported(keys[i].c_str());
        }
    }
    keyList.push_back(nullptr);
    valueList.push_back(nullptr);
    // With no options the loader gets null arrays rather than arrays holding just the terminator.
    gchar** keyArray = keys.empty() ? nullptr : keyList.data();
    gchar** valueArray = keys.empty() ? nullptr : valueList.data();

    GError* error = nullptr;
    bool saved = false;
    SaveWatch watch;
    if ((choices[0] & SAVE_TO_FILE) != 0) {
        std::FILE* file = std::fopen("/dev/null", "wb");
        if (file == nullptr) {
            return nullptr;
        }
        saved = loader.save(file, pixbuf, keyArray, valueArray, &error) != FALSE;
        std::fclose(file);
    } else {
        // Refuses a call from the 1st to the 256th. A save that needs fewer calls is never refused
        // and may succeed.
        watch.refuseAt = (choices[0] & SAVE_REFUSES) != 0 ? 1 + choices[3] : 0;
        saved =
            loader.save_to_callback(OnSave, &watch, pixbuf, keyArray, valueArray, &error) != FALSE;
        if (saved && (watch.refused || watch.written == 0)) {
            return "a save succeeded that its callback refused, or that wrote nothing";
        }
    }
    // Noted before g_clear_error sets the pointer back to null. A save that fails with an error is
    // a proper outcome, not a violation.
    const bool errorSet = error != nullptr;
    g_clear_error(&error);
    if (saved == errorSet) {
        return "a save's result and its error disagree";
    }
    return nullptr;
}

} // namespace

// Returns null when no rule was broken, or when the input is too short or no loader is named;
// otherwise a literal naming the rule.
const char* FuzzPixbufLoaderInput(const char* loaderPath, const char* modulePath,
                                  const std::uint8_t* data, std::size_t size) {
    if (loaderPath == nullptr || size < FUZZ_PIXBUF_LOADER_HEADER) {
        return nullptr;
    }
    const GdkPixbufModule* loader = Loader(loaderPath, modulePath);
    if (loader == nullptr) {
        return "the loader does not load";
    }
    const std::uint8_t* choices = data;
    const std::uint8_t* rest = data + FUZZ_PIXBUF_LOADER_HEADER;
    const std::size_t restSize = size - FUZZ_PIXBUF_LOADER_HEADER;
    // The first zero byte ends the options and the file follows it: "a=1", a zero, then the image
    // gives optionsSize 3 and a file starting at offset 4. Without a zero byte everything is the
    // file and there are no options.
    const std::uint8_t* nul = static_cast<const std::uint8_t*>(std::memchr(rest, 0, restSize));
    const std::size_t optionsSize = nul != nullptr ? static_cast<std::size_t>(nul - rest) : 0;
    const std::string options(reinterpret_cast<const char*>(rest), optionsSize);
    const std::uint8_t* file = nul != nullptr ? nul + 1 : rest;
    const std::size_t fileSize = restSize - (nul != nullptr ? optionsSize + 1 : 0);

    LoadWatch watch;
    watch.flags = choices[0];
    Load(*loader, choices, file, fileSize, watch);
    const char* violation = watch.violation;
    // Either way this function now owns one reference, so the single unref below serves both the
    // loaded image and the made-up picture.
    GdkPixbuf* pixbuf =
        watch.pixbuf != nullptr ? watch.pixbuf : PictureOfBytes(file, fileSize, choices[3]);
    watch.pixbuf = nullptr;
    // Saving is skipped after a load violation, so that one is what gets reported.
    if (violation == nullptr && pixbuf != nullptr) {
        violation = Save(*loader, pixbuf, options, choices);
    }
    if (pixbuf != nullptr) {
        g_object_unref(pixbuf);
    }
    return violation;
}
