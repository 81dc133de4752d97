#include "flthost/image_files.h"

#include <cctype>
#include <cstring>

const char* const kNoPngSupport = "PNG support not built in";

ImageFormat FormatOfName(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return ImageFormat::Unknown;
    }
    std::string extension;
    for (std::size_t i = dot + 1; i < path.size(); ++i) {
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
    }
    if (extension == "png") {
        return ImageFormat::Png;
    }
    if (extension == "pam") {
        return ImageFormat::Pam;
    }
    if (extension == "ppm") {
        return ImageFormat::Ppm;
    }
    if (extension == "pgm") {
        return ImageFormat::Pgm;
    }
    if (extension == "pbm") {
        return ImageFormat::Pbm;
    }
    if (extension == "xpm") {
        return ImageFormat::Xpm;
    }
    return ImageFormat::Unknown;
}

bool ReadImage(std::FILE* file, Picture& picture, std::string& reason) {
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, file);
    if (std::ferror(file) != 0) {
        reason = "cannot read the file";
        return false;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        reason = "cannot seek in the file";
        return false;
    }
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (got == sizeof magic && std::memcmp(magic, kPngSignature, sizeof magic) == 0) {
        return ReadPng(file, picture, reason);
    }
    if (got >= 2 && magic[0] == 'P') {
        if (magic[1] == '4' || magic[1] == '5' || magic[1] == '6' || magic[1] == '7') {
            return ReadNetpbm(file, picture, reason);
        }
        if (magic[1] >= '1' && magic[1] <= '3') {
            reason = "plain (text) PBM, PGM and PPM files are not supported";
            return false;
        }
    }
    reason = "not a PNG, PAM, PPM, PGM or PBM file";
    return false;
}

bool WriteImage(std::FILE* file, ImageFormat format, const Picture& picture, std::string& reason) {
    switch (format) {
    case ImageFormat::Png:
        return WritePng(file, picture, reason);
    case ImageFormat::Pam:
        return WritePam(file, picture, reason);
    case ImageFormat::Ppm:
        return WritePpm(file, picture, reason);
    default:
        reason = "cannot write this format";
        return false;
    }
}
