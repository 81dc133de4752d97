/*
 * Creates the POSIX temporary file and removes its directory entry at once, so the open stream
 * alone keeps the storage alive and closing it releases the space.
 */
#ifndef _WIN32
#include "platform/temp_file.h"

#include <cstdlib>
#include <cstring>
#include <stdio.h>
#include <unistd.h>

namespace xpmflt {

std::FILE* CreateTempFile(TEMPFILENAME* name) {
    name->szPath[0] = '\0';
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr || directory[0] == '\0') {
        directory = "/tmp";
    }
    char path[4096];
    int length = std::snprintf(path, sizeof path, "%s/tmpXXXXXX", directory);
    // snprintf returns the length it needed, so 4096 or more means a truncated path.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
        return nullptr;
    }
    // mkstemp creates the file with O_EXCL and mode 0600.
    int descriptor = mkstemp(path);
    if (descriptor < 0) {
        return nullptr;
    }
    // Unlinked before fdopen, so a failure there leaves just the descriptor to close.
    unlink(path);
    std::FILE* file = fdopen(descriptor, "w+b");
    if (file == nullptr) {
        close(descriptor);
    }
    return file;
}

void CloseTempFile(std::FILE* file, TEMPFILENAME* /*name*/) {
    if (file != nullptr) {
        std::fclose(file);
    }
}

} // namespace xpmflt

#endif
