// Builds without libpng: every PNG request fails with one clear reason.
#include "flthost/image_files.h"

bool PngSupported() {
    return false;
}

bool ReadPng(std::FILE* /*file*/, Picture& /*picture*/, std::string& reason) {
    reason = kNoPngSupport;
    return false;
}

bool WritePng(std::FILE* /*file*/, const Picture& /*picture*/, std::string& reason) {
    reason = kNoPngSupport;
    return false;
}
