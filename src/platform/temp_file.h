// The temporary file of the masked export: a new, uniquely named file in the
// system's temporary directory, opened for binary reading and writing, and
// removed again when it is closed.
#ifndef XPMFLT_PLATFORM_TEMP_FILE_H
#define XPMFLT_PLATFORM_TEMP_FILE_H

#include <cstdio>

namespace xpmflt {

// The file's name. Neither system needs it to remove the file: on Windows
// the file is opened delete-on-close, elsewhere it is unlinked as soon as it
// is open, so nothing is left behind even when the process dies. On Windows
// it holds the name GetTempFileNameW made; elsewhere it stays empty.
struct TEMPFILENAME {
#ifdef _WIN32
    wchar_t szPath[260];
#else
    char szPath[1];
#endif
};

// Creates the file: on Windows with GetTempPathW and GetTempFileNameW and the
// prefix "tmp"; elsewhere exclusively, readable by its owner only, named
// "tmp" and a unique suffix, in $TMPDIR or else /tmp. Null when it fails.
std::FILE* CreateTempFile(TEMPFILENAME* name);

// Closes the file, which removes it. Does nothing for a null file.
void CloseTempFile(std::FILE* file, TEMPFILENAME* name);

} // namespace xpmflt

#endif
