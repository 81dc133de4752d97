// Reading and writing the image files on the far side of the module: PNG,
// PAM, PPM, PGM and PBM.
#ifndef FLTHOST_IMAGE_FILES_H
#define FLTHOST_IMAGE_FILES_H

#include "flthost/picture.h"

#include <cstdio>
#include <string>

enum class ImageFormat { Unknown, Png, Pam, Ppm, Pgm, Pbm, Xpm };

// The format that a file name's extension names (case does not matter).
ImageFormat FormatOfName(const std::string& path);

// Whether this flthost was built with PNG support.
bool PngSupported();

// Reads a PNG, PAM, PPM (P6), PGM (P5) or PBM (P4) picture from the start of
// `file`, telling the format from its first bytes. On failure `reason` says
// why, in a few words.
bool ReadImage(std::FILE* file, Picture& picture, std::string& reason);

// Writes the picture in `format` (Png, Pam or Ppm). PAM keeps the alpha
// channel of a picture that has one; PPM drops it.
bool WriteImage(std::FILE* file, ImageFormat format, const Picture& picture, std::string& reason);

// The formats, one by one.
bool ReadNetpbm(std::FILE* file, Picture& picture, std::string& reason);
bool WritePam(std::FILE* file, const Picture& picture, std::string& reason);
bool WritePpm(std::FILE* file, const Picture& picture, std::string& reason);
bool ReadPng(std::FILE* file, Picture& picture, std::string& reason);
bool WritePng(std::FILE* file, const Picture& picture, std::string& reason);

// The text of a PNG support failure when it is not built in.
extern const char* const kNoPngSupport;

#endif
