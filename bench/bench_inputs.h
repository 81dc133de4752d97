// The benchmark inputs: XPM texts and pictures made from a fixed seed, so that
// every run and every library sees exactly the same bytes.
#ifndef XPMFLT_BENCH_BENCH_INPUTS_H
#define XPMFLT_BENCH_BENCH_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An XPM file and the picture it holds.
struct XpmInput {
    std::string text; // the whole file, NUL-terminated by std::string
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t colors = 0;
    std::int32_t charsPerPixel = 0;
    std::vector<std::uint32_t> palette; // 0xRRGGBB of each colour, in colour-line order
    std::vector<std::uint32_t> indices; // colour index of each pixel, top row first
};

// A W x H XPM file with `colors` distinct colours (at most 92 to the power
// of `charsPerPixel`) and `charsPerPixel` characters per code. The pixels come in runs of 1 to 8 of
// one colour drawn at random, as in drawings and screenshots, so that both the lookup of a new code
// and the repeat of the last one are exercised.
XpmInput MakeXpmInput(std::int32_t width, std::int32_t height, std::int32_t colors,
                      std::int32_t charsPerPixel, std::uint64_t seed);

// Code `index` of `charsPerPixel` characters, from an alphabet of 92
// printable characters that every XPM reader takes as code characters.
std::string PixelCode(std::uint32_t index, std::int32_t charsPerPixel);

// The fewest characters per code that tell `colors` colours apart with 92
// characters: 1 up to 92 colours, 2 up to 8464, 3 up to 778688, then 4.
std::int32_t CharsPerPixelFor(std::size_t colors);

// A 24-bit picture, rows top first, 3 bytes per pixel in blue, green, red
// order (the host's row form), with an optional 8-bit mask (0 transparent).
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> bgr;
    std::vector<std::uint8_t> mask; // empty, or width x height bytes
    std::size_t distinctColors = 0; // of the opaque pixels
    // An 8-bit form of the same pixels, or empty: a palette of 0xRRGGBB
    // values and one palette index per pixel, rows top first.
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> paletteIndices;
};

// A photograph-like picture: smooth shading with fine noise, so that most
// pixels differ slightly from their neighbours (about 800,000 distinct
// colours at 2000 x 2000).
Picture MakePhoto(std::int32_t width, std::int32_t height, std::uint64_t seed);

// A picture of `colors` distinct colours in runs, like a drawing.
Picture MakeFewColors(std::int32_t width, std::int32_t height, std::int32_t colors,
                      std::uint64_t seed);

// Makes the pixels outside an ellipse and inside a band of holes
// transparent: about a third of the picture.
void AddMask(Picture& picture);

// Gives a picture of at most 256 colours and no mask its 8-bit form, the
// palette in order of first appearance. False for a picture that has more.
bool AddPaletteForm(Picture& picture);

// Counts the distinct colours of the opaque pixels.
std::size_t CountDistinctColors(const Picture& picture);

// The picture as a palette and one index per pixel, the form an indexing
// writer starts from. The palette is in order of first appearance.
struct IndexedPicture {
    std::vector<std::uint32_t> palette; // 0xRRGGBB
    std::vector<std::uint32_t> indices; // top row first
    bool hasTransparent = false;        // index palette.size() means transparent
};
IndexedPicture IndexPicture(const Picture& picture);

// The picture as a binary PPM (P6) or a PAM with tuple type RGB or, with a
// mask, RGB_ALPHA.
std::string ToPpm(const Picture& picture);
std::string ToPam(const Picture& picture);

#endif
