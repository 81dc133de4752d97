// Helpers of the end-to-end tests: running the built flthost and the peer
// reader, and reading the pictures they write.
#ifndef FLTHOST_TESTS_E2E_UTIL_H
#define FLTHOST_TESTS_E2E_UTIL_H

#include "flthost_test_util.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct RunResult {
    int status = -1;
    std::string out; // standard output
    std::string err; // standard error
};

// A picture as RGBA, transparent pixels all (0, 0, 0, 0) so that readers
// that colour them differently compare equal.
struct Rgba {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const Rgba& other) const {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};

// For failure messages: the size and the first pixels.
void PrintTo(const Rgba& picture, std::ostream* out);

// Where two pictures differ first, for failure messages.
std::string FirstDifference(const Rgba& a, const Rgba& b);

std::string Quote(const std::string& argument);

// Runs flthost with `arguments` (each quoted here) and captures its output.
RunResult Flthost(const std::vector<std::string>& arguments);
// The same with the bytes of the file `input` on standard input, through a
// pipe (which cannot seek).
RunResult FlthostPiped(const std::string& input, const std::vector<std::string>& arguments);

// Decodes `xpm` with the peer reader (`libxpm` or `gdkpixbuf`); false when
// it refuses the file.
bool PeerRead(const std::string& reader, const std::string& xpm, Rgba& picture,
              std::string& message);
bool PeerBuilt(const std::string& reader);

// Reads a PNG, PAM or PPM file that flthost or the peer wrote.
Rgba ReadRgba(const std::string& path);

// The part of `picture` from (left, top) to (right, bottom), inclusive.
Rgba Cut(const Rgba& picture, int left, int top, int right, int bottom);
// `picture` stretched to width x height, pixel (x, y) from source
// (x * w / width, y * h / height).
Rgba Stretch(const Rgba& picture, int width, int height);

std::string SamplePath(const std::string& name);
std::string FixturePath(const std::string& name);

#endif
