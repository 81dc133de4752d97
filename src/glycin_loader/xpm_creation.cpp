#include "glycin_loader/xpm_creation.h"

#include "hostkit/kit_export.h"
#include "hostkit/kit_sink.h"
#include "xpmflt/xpmflt.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace hostkit;

namespace {

// Alpha below this is transparent, as flthost exports pixels with alpha.
constexpr std::uint8_t kOpaqueAlpha = 128;

// The module's lines gather in blocks of this many bytes before they go to
// the memory file.
constexpr std::size_t kTextBlockBytes = std::size_t{1} << 20;

std::int32_t WriteText(void* context, const void* bytes, std::size_t size) {
    const int fd = *static_cast<const int*>(context);
    const std::uint8_t* next = static_cast<const std::uint8_t*>(bytes);
    while (size != 0) {
        const ssize_t wrote = write(fd, next, size);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return 0;
        }
        next += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return 1;
}

// A failure in flthost's words: the kit's fault when it found one, else the
// meaning of the module's error number, with the number.
gchar* ExportFailure(const KITREPORT& report, std::int32_t error) {
    char text[200];
    KitFaultText(&report, text, sizeof text);
    const char* words = text[0] != '\0' ? text : KitErrorMeaning(error, false);
    return error != 0 ? g_strdup_printf("%s (error %d)", words, static_cast<int>(error))
                      : g_strdup(words);
}

// The module keeps the image rows of an export with transparent pixels in a
// temporary file, in $TMPDIR or else /tmp. glycin's sandbox has no /tmp; it
// gives the program a private, writable $XDG_RUNTIME_DIR, which then serves.
void ChooseTempFolder() {
    const char* chosen = g_getenv("TMPDIR");
    if ((chosen != nullptr && chosen[0] != '\0') || access("/tmp", W_OK | X_OK) == 0) {
        return;
    }
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && access(runtime, W_OK | X_OK) == 0) {
        g_setenv("TMPDIR", runtime, TRUE);
    }
}

} // namespace

bool CreateXpm(const CreationFrame& frame, int* textFd, gchar** message) {
    *textFd = -1;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(frame.width) * frame.channels;
    if (frame.width < 1 || frame.height < 1 || frame.width > INT32_MAX ||
        frame.height > INT32_MAX || frame.stride < rowBytes) {
        *message = g_strdup_printf("a %ux%u frame with rows %u bytes apart cannot be written",
                                   frame.width, frame.height, frame.stride);
        return false;
    }
    // Both factors fit 32 bits: the sum fits 64.
    const std::uint64_t needed =
        static_cast<std::uint64_t>(frame.stride) * (frame.height - 1) + rowBytes;
    struct stat status;
    if (fstat(frame.fd, &status) != 0 || status.st_size < 0 ||
        static_cast<std::uint64_t>(status.st_size) < needed || needed > SIZE_MAX) {
        *message = g_strdup_printf("the frame's memory does not hold its %ux%u pixels", frame.width,
                                   frame.height);
        return false;
    }
    const std::size_t mapped = static_cast<std::size_t>(needed);
    void* map = mmap(nullptr, mapped, PROT_READ, MAP_SHARED, frame.fd, 0);
    if (map == MAP_FAILED) {
        *message = g_strdup_printf("cannot map the frame: %s", std::strerror(errno));
        return false;
    }
    KITPICTURE picture;
    picture.nWidth = static_cast<std::int32_t>(frame.width);
    picture.nHeight = static_cast<std::int32_t>(frame.height);
    picture.form = frame.channels == 4 ? KitForm::Rgba : KitForm::Rgb;
    picture.pPixels = static_cast<const std::uint8_t*>(map);
    picture.nStride = frame.stride;
    picture.nOpaqueFrom = frame.channels == 4 ? kOpaqueAlpha : 0;
    if (frame.channels == 4) {
        ChooseTempFolder();
    }
    KITREPORT report;
    KITEXPORTPLAN plan;
    // Direct colour is written at 24 bits, as flthost writes it.
    std::int32_t error = KitPlanExport(&picture, 24, &plan, &report);
    int fd = -1;
    KITSINK sink;
    if (error == 0) {
        fd = memfd_create("xpmflt-text", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0 || !SinkToCallback(&sink, WriteText, &fd, kTextBlockBytes)) {
            *message = g_strdup("out of memory for the text");
            munmap(map, mapped);
            if (fd >= 0) {
                close(fd);
            }
            return false;
        }
        error = KitExport(FilterEntry, &picture, &plan, &sink, &report);
        SinkRelease(&sink);
    }
    munmap(map, mapped);
    if (error != 0) {
        *message = ExportFailure(report, error);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    // Read from the start, whether mapped or read.
    lseek(fd, 0, SEEK_SET);
    *textFd = fd;
    return true;
}
