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

// The memory file the text goes to, made once the kit has found the frame
// fit for the export.
struct TEXTFILE {
    int fd = -1;
    KITSINK sink;
};

std::int32_t MakeTextFile(void* context, const KITEXPORTPLAN* /*plan*/, FILTERENTRYPROC* /*entry*/,
                          KITSINK** sink) {
    TEXTFILE& text = *static_cast<TEXTFILE*>(context);
    text.fd = memfd_create("xpmflt-text", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (text.fd < 0 || !SinkToCallback(&text.sink, WriteText, &text.fd, kTextBlockBytes)) {
        return KIT_EXPORT_STOP;
    }
    *sink = &text.sink;
    return 0;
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
    KITEXPORTJOB job;
    job.picture.nWidth = static_cast<std::int32_t>(frame.width);
    job.picture.nHeight = static_cast<std::int32_t>(frame.height);
    job.picture.form = frame.channels == 4 ? KitForm::Rgba : KitForm::Rgb;
    job.picture.pPixels = static_cast<const std::uint8_t*>(map);
    job.picture.nStride = frame.stride;
    if (frame.channels == 4) {
        ChooseTempFolder();
    }
    // Direct colour is written at 24 bits, as flthost writes it.
    job.nBits = 24;
    job.pfnEntry = FilterEntry;
    job.pfnPlanned = MakeTextFile;
    TEXTFILE text;
    job.pContext = &text;
    KITREPORT report;
    const std::int32_t error = KitExport(&job, &report);
    SinkRelease(&text.sink);
    munmap(map, mapped);
    if (error != 0) {
        *message = error == KIT_EXPORT_STOP ? g_strdup("out of memory for the text")
                                            : ExportFailure(report, error);
        if (text.fd >= 0) {
            close(text.fd);
        }
        return false;
    }
    const int fd = text.fd;
    // Read from the start, whether mapped or read.
    lseek(fd, 0, SEEK_SET);
    *textFd = fd;
    return true;
}
