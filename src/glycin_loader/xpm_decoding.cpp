#include "glycin_loader/xpm_decoding.h"

#include "hostkit/kit_errors.h"
#include "xpmflt/xpmflt.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace hostkit;

namespace {

// The words flthost prints for a file of no bytes and for one past the
// module's offsets.
constexpr const char* kEmptyFile = "empty file";
constexpr const char* kTooLarge = "the file is too large for the module (2 GiB at most)";

// A message in flthost's form: the text, and the host error number after it
// when there is one.
gchar* FailureText(const char* text, std::int32_t error) {
    return error != 0 ? g_strdup_printf("%s (error %d)", text, static_cast<int>(error))
                      : g_strdup(text);
}

// A failed import in flthost's words: the kit's, with the module's error
// number after them when it gave one (none for the kit's own check of the
// description, as flthost prints it).
gchar* ImportFailure(const KITIMPORT& import) {
    char text[200];
    KitImportFailureText(&import, text, sizeof text);
    return FailureText(text, import.step == KitStep::Plan ? 0 : import.report.nModuleError);
}

// Reads the stream to its end. The buffer grows by half of itself, so that
// the memory held stays within about 1.5 times the input.
DecodingFault ReadStream(int fd, XpmDecoding& decoding, gchar** message) {
    std::size_t capacity = 0;
    for (;;) {
        if (decoding.size == capacity) {
            if (capacity > kMaxInputBytes) {
                *message = g_strdup(kTooLarge);
                return DecodingFault::Loading;
            }
            const std::size_t grown = capacity < 65536 ? 65536 : capacity + capacity / 2;
            // One byte past the most the module takes tells a larger input.
            const std::size_t wanted = grown > kMaxInputBytes + 1 ? kMaxInputBytes + 1 : grown;
            void* larger = g_try_realloc(decoding.bytes, wanted);
            if (larger == nullptr) {
                *message = g_strdup("out of memory for the file's bytes");
                return DecodingFault::OutOfMemory;
            }
            decoding.bytes = static_cast<std::uint8_t*>(larger);
            capacity = wanted;
        }
        const ssize_t got = read(fd, decoding.bytes + decoding.size, capacity - decoding.size);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            *message = g_strdup_printf("cannot read the file: %s", std::strerror(errno));
            return DecodingFault::Loading;
        }
        decoding.size += static_cast<std::size_t>(got);
    }
    if (decoding.size > kMaxInputBytes) {
        *message = g_strdup(kTooLarge);
        return DecodingFault::Loading;
    }
    if (decoding.size == 0) {
        *message = g_strdup(kEmptyFile);
        return DecodingFault::Loading;
    }
    return DecodingFault::None;
}

// The bytes of a row of the frame: 3 or 4 a pixel.
std::uint64_t RowBytes(const KITIMPORT& import) {
    return static_cast<std::uint64_t>(import.nWidth) * (import.info.nClips == 2 ? 4 : 3);
}

// What the frame's place needs and what it made.
struct FramePlace {
    const DecodingLimits* limits = nullptr;
    XpmDecoding* decoding = nullptr;
    gchar* message = nullptr; // the loader's own reason, when it refused
    DecodingFault fault = DecodingFault::None;
    void* map = MAP_FAILED;
    std::size_t bytes = 0;
};

// The rows' place, once the image is described and planned: within glycin's
// limits, a new memory file of the frame's size, mapped. The file starts
// zeroed: black, and transparent where alpha is, until the rows arrive; the
// image clip of an image with a mask leaves alpha at 0 and the mask clip
// sets it.
std::int32_t PlaceFrame(void* context, KITIMPORT* import, KITROWS* rows) {
    FramePlace& place = *static_cast<FramePlace*>(context);
    const DecodingLimits& limits = *place.limits;
    const std::uint32_t width = static_cast<std::uint32_t>(import->nWidth);
    const std::uint32_t height = static_cast<std::uint32_t>(import->nHeight);
    if ((limits.maxWidth != 0 && width > limits.maxWidth) ||
        (limits.maxHeight != 0 && height > limits.maxHeight)) {
        place.message = g_strdup_printf("the %ux%u image is larger than the %ux%u that may be read",
                                        width, height, limits.maxWidth, limits.maxHeight);
        place.fault = DecodingFault::Limits;
        return FLTERR_UNSUPPORTED;
    }
    const std::uint64_t rowBytes = RowBytes(*import);
    // glycin takes the stride in 32 bits; both factors are at most 2^33,
    // so the product fits 64 bits.
    if (rowBytes > UINT32_MAX || rowBytes * height > static_cast<std::uint64_t>(SIZE_MAX / 2)) {
        place.message = g_strdup_printf("a %ux%u frame is too large to hand over", width, height);
        place.fault = DecodingFault::Limits;
        return FLTERR_UNSUPPORTED;
    }
    place.bytes = static_cast<std::size_t>(rowBytes * height);
    // glycin seals the memory file before it maps it for its client.
    XpmDecoding& decoding = *place.decoding;
    decoding.frame.fd = memfd_create("xpmflt-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (decoding.frame.fd < 0) {
        place.message =
            g_strdup_printf("cannot make the frame's memory file: %s", std::strerror(errno));
        place.fault = DecodingFault::OutOfMemory;
        return FLTERR_MEMORY;
    }
    if (ftruncate(decoding.frame.fd, static_cast<off_t>(place.bytes)) == 0) {
        place.map =
            mmap(nullptr, place.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, decoding.frame.fd, 0);
    }
    if (place.map == MAP_FAILED) {
        return FLTERR_MEMORY; // no room for the picture, in the kit's words
    }
    rows->form = import->info.nClips == 2 ? KitForm::Rgba : KitForm::Rgb;
    rows->pPixels = static_cast<std::uint8_t*>(place.map);
    rows->nStride = static_cast<std::size_t>(rowBytes);
    decoding.frame.width = width;
    decoding.frame.height = height;
    decoding.frame.stride = static_cast<std::uint32_t>(rowBytes);
    decoding.frame.hasAlpha = import->info.nClips == 2;
    return 0;
}

} // namespace

DecodingFault DecodeXpm(int fd, const DecodingLimits& limits, XpmDecoding& decoding,
                        gchar** message) {
    const DecodingFault read = ReadStream(fd, decoding, message);
    if (read != DecodingFault::None) {
        return read;
    }
    KITSOURCE source;
    SourceFromMemory(&source, decoding.bytes, decoding.size);
    KITIMPORT import;
    FramePlace place;
    place.limits = &limits;
    place.decoding = &decoding;
    KITIMPORTJOB job;
    job.pfnEntry = FilterEntry;
    job.pSource = &source;
    job.pfnPlace = PlaceFrame;
    job.pContext = &place;
    const std::int32_t failed = KitImport(&import, &job);
    if (place.map != MAP_FAILED) {
        munmap(place.map, place.bytes);
    }
    // The input is no longer needed.
    g_free(decoding.bytes);
    decoding.bytes = nullptr;
    decoding.size = 0;
    if (failed == 0) {
        return DecodingFault::None;
    }
    if (decoding.frame.fd >= 0) {
        close(decoding.frame.fd);
        decoding.frame.fd = -1;
    }
    if (place.message != nullptr) {
        *message = place.message;
        return place.fault;
    }
    *message = ImportFailure(import);
    const KitFault fault = import.report.fault;
    return fault == KitFault::OutOfMemory || fault == KitFault::PictureMemory
               ? DecodingFault::OutOfMemory
               : DecodingFault::Loading;
}

DecodingFault TakeFrame(XpmDecoding& decoding, DecodedFrame& frame) {
    frame = decoding.frame;
    decoding.frame = DecodedFrame();
    decoding.delivered = true;
    return DecodingFault::None;
}

void EndXpmDecoding(XpmDecoding& decoding) {
    if (decoding.frame.fd >= 0) {
        close(decoding.frame.fd);
        decoding.frame.fd = -1;
    }
    g_free(decoding.bytes);
    decoding.bytes = nullptr;
    decoding.size = 0;
}
