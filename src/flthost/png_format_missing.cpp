// Builds without libpng: every PNG request fails with one clear reason.
#include "flthost/image_files.h"

struct PngRowWriter {};

bool PngSupported() {
    return false;
}

bool ReadPng(InputSource& /*input*/, Picture& /*picture*/, std::string& reason) {
    reason = kNoPngSupport;
    return false;
}

bool BeginPngRows(RowStream& /*stream*/, std::string& reason) {
    reason = kNoPngSupport;
    return false;
}

bool WritePngRow(RowStream& /*stream*/, const std::uint8_t* /*row*/, std::string& reason) {
    reason = kNoPngSupport;
    return false;
}

bool EndPngRows(RowStream& /*stream*/, std::string& reason) {
    reason = kNoPngSupport;
    return false;
}

void FreePngRows(RowStream& /*stream*/) {}
