#define FLTHOST_PNG_LIBRARY_SOURCE
#include "flthost/png_library.h"

#include <dlfcn.h>

// The library of the libpng whose header flthost was built with.
#if PNG_LIBPNG_VER_SONUM != 16
#error "flthost loads libpng16.so.16: build it against libpng 1.6"
#endif

namespace {

constexpr const char* kLibraryName = "libpng16.so.16";

struct Loading {
    PngLibrary library{};
    std::string error; // empty when loaded
};

Loading Load() {
    Loading loading;
    // The library stays loaded until the process ends.
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        loading.error = std::string("PNG files need ") + kLibraryName + ", which cannot be loaded" +
                        (error != nullptr ? std::string(": ") + error : std::string());
        return loading;
    }
#define FLTHOST_PNG_FIND(name)                                                                     \
    loading.library.name##_fn = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));         \
    if (loading.library.name##_fn == nullptr && loading.error.empty()) {                           \
        loading.error = std::string(kLibraryName) + " has no " + #name;                            \
    }
    FLTHOST_PNG_FUNCTIONS(FLTHOST_PNG_FIND)
#undef FLTHOST_PNG_FIND
    return loading;
}

// Loaded at the first call and never changed after it.
const Loading& TheLoading() {
    static const Loading loading = Load();
    return loading;
}

} // namespace

bool LoadPngLibrary(std::string& reason) {
    if (!TheLoading().error.empty()) {
        reason = TheLoading().error;
        return false;
    }
    return true;
}

const PngLibrary& LoadedPngLibrary() {
    return TheLoading().library;
}
