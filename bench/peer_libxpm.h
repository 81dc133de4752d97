// libXpm as a peer: its parser, which turns an XPM buffer into colour
// strings and one index per pixel, and its writer, which turns such an
// indexed picture back into XPM text. X11's headers stay inside the .cpp.
#ifndef XPMFLT_BENCH_PEER_LIBXPM_H
#define XPMFLT_BENCH_PEER_LIBXPM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct IndexedPicture;

// The result of XpmCreateXpmImageFromBuffer, freed with LibXpmRelease.
struct LibXpmParsed;

// Parses `buffer`, a NUL-terminated XPM file. Null when libXpm refuses it;
// `status` receives libXpm's status (0, XpmSuccess, on success).
LibXpmParsed* LibXpmParse(char* buffer, int* status);
void LibXpmRelease(LibXpmParsed* parsed);

// Compares a parse with the expected size and pixel indices: an empty string
// when they agree, else what differs.
std::string LibXpmCompare(const LibXpmParsed& parsed, std::int32_t width, std::int32_t height,
                          const std::vector<std::uint32_t>& indices);

// An indexed picture in libXpm's own form, ready for its writer: one code of
// `charsPerPixel` characters and one "#rrggbb" value per colour (and "None"
// for the transparent index).
struct LibXpmImage;
struct LibXpmImageDeleter {
    void operator()(LibXpmImage* image) const;
};
std::unique_ptr<LibXpmImage, LibXpmImageDeleter> MakeLibXpmImage(const IndexedPicture& picture,
                                                                 std::int32_t width,
                                                                 std::int32_t height,
                                                                 std::int32_t charsPerPixel);

// libXpm's writers that produce the text in memory: XpmCreateBufferFromXpmImage
// writes one text buffer; XpmCreateDataFromXpmImage writes the strings of the
// C array (the same text without quotes, commas and line breaks).
enum class LibXpmWriter { Buffer, Data };

// Writes the image with `writer` and frees the result. Returns libXpm's
// status; `bytes` receives the length of the text.
int LibXpmWrite(LibXpmImage& image, LibXpmWriter writer, std::size_t* bytes);

#endif
