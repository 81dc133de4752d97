// A minimal host built against an installed prefix: it makes a clip, loads
// the installed module by file name and imports a small XPM held in memory.
//
//   consumer MODULE
//
// prints "WIDTHxHEIGHT BITS bits, ROWS rows, capabilities OK|WRONG" and exits
// with 0 when every message succeeded.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fltframe/filter_messages.h"
#include "fltframe/fltframe.h"
#include "xpmflt/xpmflt.h"

namespace {

// The values string declares 3 columns, 2 rows, 2 colours and 1 character per pixel, so the last
// two strings are the pixel rows.
const char kXpm[] = "/* XPM */\n"
                    "static char *icon[] = {\n"
                    "\"3 2 2 1\",\n"
                    "\". c #ff0000\",\n"
                    "\"# c blue\",\n"
                    "\".#.\",\n"
                    "\"#.#\"};\n";

// Read position and delivered row count for one load. Seek and Read reach it through the clip's
// host data, PutLines through its last argument.
struct Input {
    std::int32_t position = 0;
    std::int32_t rows = 0;
};

// Valid only once main has stored the Input with SetHostData, because the pointer is cast
// unchecked.
Input& InputOf(FLTCLIPDATA* clip) {
    return *static_cast<Input*>(clip->GetHostData());
}

// Origin 0 counts from the start and any other origin from the current position: with position 10,
// an offset of 5 gives 5 or 15. A target outside the text returns -1 and leaves the position
// alone.
std::int32_t FLTAPI Seek(FLTCLIPDATA* clip, std::int32_t offset, std::int32_t origin) {
    Input& input = InputOf(clip);
    const std::int32_t target = origin == 0 ? offset : input.position + offset;
    // The terminating zero is not part of the file, hence the - 1; a target equal to the length is
    // allowed and means end of data.
    if (target < 0 || target > static_cast<std::int32_t>(sizeof kXpm - 1)) {
        return -1;
    }
    input.position = target;
    return target;
}

std::int32_t FLTAPI Read(FLTCLIPDATA* clip, void* buffer, std::int32_t size) {
    Input& input = InputOf(clip);
    // At the end of the text this is 0, so Read copies nothing and returns 0.
    std::int32_t count = static_cast<std::int32_t>(sizeof kXpm - 1) - input.position;
    if (count > size) {
        count = size;
    }
    std::memcpy(buffer, kXpm + input.position, static_cast<std::size_t>(count));
    input.position += count;
    return count;
}

// The first call announces the delivery (no row); every further one is a row.
std::int32_t FLTAPI PutLines(void*, std::int32_t, std::int32_t, std::int32_t rowCount, std::int32_t,
                             std::int32_t, std::int32_t, void* fm) {
    // The announcing call adds 0, so the sum counts delivered rows only.
    static_cast<Input*>(fm)->rows += rowCount;
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer MODULE\n");
        return 2;
    }
    // RTLD_NOW resolves every function when loading, so an unresolved symbol is reported here and
    // not in the middle of an import.
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "consumer: %s\n", dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<FILTERENTRYPROC>(dlsym(module, "FilterEntry"));
    if (entry == nullptr) {
        std::fprintf(stderr, "consumer: no FilterEntry in %s\n", argv[1]);
        return 1;
    }

    Input input;
    FLTCLIPDATA clip;
    clip.SetHostData(&input);
    clip.SetFMInternal(&input);
    clip.SetClipNo(1);
    tag_HOOKSET* hooks = clip.GetHookSet();
    hooks->pfnSeek = Seek;
    hooks->pfnRead = Read;
    hooks->pfnPutLines = PutLines;

    // The && chain stops at the first message that does not return 1, so LOAD is sent only after
    // CAPS and INFO succeeded.
    const bool ok = entry(FLTMSG_CAPS, &clip) == 1 && entry(FLTMSG_INFO, &clip) == 1 &&
                    entry(FLTMSG_LOAD, &clip) == 1;
    std::printf("%dx%d %d bits, %d rows, capabilities %s\n", clip.GetWidth(), clip.GetHeight(),
                clip.GetBitsPerPixel(), input.rows,
                clip.GetAppSettings2() == XPMFLT_CAPABILITIES ? "OK" : "WRONG");
    // Sent even when an earlier message failed, and its result counts towards the exit status.
    const bool ended = entry(FLTMSG_ENDLOAD, &clip) == 1;
    if (!ok || !ended) {
        std::fprintf(stderr, "consumer: the module failed (error %d)\n", clip.GetErrorNo());
    }
    dlclose(module);
    return ok && ended ? 0 : 1;
}
