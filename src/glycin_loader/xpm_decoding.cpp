#include "glycin_loader/xpm_decoding.h"

#include "hostkit/kit_declared_size.h"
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

// The failure of a step of the module's: the kit's fault when it found one,
// else the meaning of the module's error number, which for a read that
// failed names where: the header and colours while describing, else the row
// after the last delivered (rows come in order, each once, for the whole
// image), as the end of the file or damage.
gchar* ModuleFailure(const KITIMPORT& import, bool describing) {
    const std::int32_t error = import.clip.GetErrorNo();
    if (import.report.fault != KitFault::None) {
        char text[200];
        KitFaultText(&import.report, text, sizeof text);
        return FailureText(text, error);
    }
    if (error == FLTERR_READ && describing) {
        return FailureText(kKitNotXpmOrDamagedHeader, error);
    }
    const tagRECT rect = import.clip.GetClipRect();
    const bool wholeImage = rect.right <= rect.left || rect.bottom <= rect.top;
    if (error == FLTERR_READ && wholeImage && import.bStarted) {
        const int row = static_cast<int>(import.nRowsSeen) + 1;
        const int rows = static_cast<int>(import.nSourceHeight);
        gchar* where = import.bInputEnded
                           ? g_strdup_printf("the file ends at row %d of %d", row, rows)
                           : g_strdup_printf("row %d of %d is damaged", row, rows);
        gchar* text = FailureText(where, error);
        g_free(where);
        return text;
    }
    return FailureText(KitErrorMeaning(error, true), error);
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

// Whether the described image stays within the limits; sets `message` when
// not.
bool WithinLimits(const KITIMPORT& import, const DecodingLimits& limits, gchar** message) {
    const std::uint32_t width = static_cast<std::uint32_t>(import.nWidth);
    const std::uint32_t height = static_cast<std::uint32_t>(import.nHeight);
    const bool over = (limits.maxWidth != 0 && width > limits.maxWidth) ||
                      (limits.maxHeight != 0 && height > limits.maxHeight);
    if (over) {
        *message = g_strdup_printf("the %ux%u image is larger than the %ux%u that may be read",
                                   width, height, limits.maxWidth, limits.maxHeight);
    }
    return !over;
}

} // namespace

DecodingFault DescribeXpm(int fd, const DecodingLimits& limits, XpmDecoding& decoding,
                          gchar** message) {
    const DecodingFault read = ReadStream(fd, decoding, message);
    if (read != DecodingFault::None) {
        return read;
    }
    SourceFromMemory(&decoding.source, decoding.bytes, decoding.size);
    KITIMPORT& import = decoding.import;
    decoding.begun = true;
    if (KitImportBegin(&import, FilterEntry, &decoding.source) != 0) {
        *message = ModuleFailure(import, true);
        return import.report.fault == KitFault::OutOfMemory ? DecodingFault::OutOfMemory
                                                            : DecodingFault::Loading;
    }
    // Before the plan, which sizes its count of the declared rows.
    if (!KitInputHoldsRows(&decoding.source, decoding.size, import.info.nWidth,
                           import.info.nHeight)) {
        char text[160];
        KitCutShortText(import.info.nWidth, import.info.nHeight, decoding.size, text, sizeof text);
        *message = g_strdup(text);
        return DecodingFault::Loading;
    }
    if (KitImportPlan(&import, nullptr) != 0) {
        char text[200];
        KitFaultText(&import.report, text, sizeof text);
        *message = g_strdup(text);
        return import.report.fault == KitFault::OutOfMemory ? DecodingFault::OutOfMemory
                                                            : DecodingFault::Loading;
    }
    if (!WithinLimits(import, limits, message)) {
        return DecodingFault::Limits;
    }
    return DecodingFault::None;
}

DecodingFault DeliverXpm(XpmDecoding& decoding, DecodedFrame& frame, gchar** message) {
    KITIMPORT& import = decoding.import;
    const std::uint64_t rowBytes = RowBytes(import);
    const std::uint64_t height = static_cast<std::uint64_t>(import.nHeight);
    // glycin takes the stride in 32 bits; both factors are at most 2^33,
    // so the product fits 64 bits.
    if (rowBytes > UINT32_MAX || rowBytes * height > static_cast<std::uint64_t>(SIZE_MAX / 2)) {
        *message =
            g_strdup_printf("a %dx%d frame is too large to hand over",
                            static_cast<int>(import.nWidth), static_cast<int>(import.nHeight));
        return DecodingFault::Limits;
    }
    const std::size_t bytes = static_cast<std::size_t>(rowBytes * height);
    // glycin seals the memory file before it maps it for its client.
    const int fd = memfd_create("xpmflt-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        *message = g_strdup_printf("cannot make the frame's memory file: %s", std::strerror(errno));
        return DecodingFault::OutOfMemory;
    }
    void* map = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (map == MAP_FAILED) {
        close(fd);
        *message =
            g_strdup_printf("out of memory for a %dx%d picture", static_cast<int>(import.nWidth),
                            static_cast<int>(import.nHeight));
        return DecodingFault::OutOfMemory;
    }
    // The file starts zeroed: black, and transparent where alpha is, until
    // the rows arrive; the image clip of an image with a mask leaves alpha
    // at 0 and the mask clip sets it.
    KITROWS rows;
    rows.form = import.info.nClips == 2 ? KitForm::Rgba : KitForm::Rgb;
    rows.pPixels = static_cast<std::uint8_t*>(map);
    rows.nStride = static_cast<std::size_t>(rowBytes);
    const std::int32_t failed = KitImportRows(&import, &rows);
    munmap(map, bytes);
    decoding.delivered = true;
    if (failed != 0) {
        close(fd);
        *message = ModuleFailure(import, false);
        return import.report.fault == KitFault::OutOfMemory ? DecodingFault::OutOfMemory
                                                            : DecodingFault::Loading;
    }
    frame.fd = fd;
    frame.width = static_cast<std::uint32_t>(import.nWidth);
    frame.height = static_cast<std::uint32_t>(import.nHeight);
    frame.stride = static_cast<std::uint32_t>(rowBytes);
    frame.hasAlpha = import.info.nClips == 2;
    // The input is no longer needed.
    EndXpmDecoding(decoding);
    return DecodingFault::None;
}

void EndXpmDecoding(XpmDecoding& decoding) {
    if (decoding.begun) {
        KitImportEnd(&decoding.import);
        decoding.begun = false;
    }
    g_free(decoding.bytes);
    decoding.bytes = nullptr;
    decoding.size = 0;
}
