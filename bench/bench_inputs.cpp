/*
 * Builds the benchmark's synthetic inputs in memory from sizes, colour counts and seeds, and turns
 * pictures into other forms. The XPM text and the few-colour picture share one scheme: random runs
 * of colour indices, with each index mapped to a fixed 24-bit colour. Pictures are held as blue,
 * green, red bytes; a mask or a palette form is added afterwards, and the indexer and the PPM and
 * PAM writers read the finished picture. The distinct-colour count is a stored result, so code
 * that changes pixels or mask has to count again.
 */
#include "bench_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace {

// splitmix64: a small, fast generator whose sequence depends only on the seed.
struct Random {
    // The state is the seed at first and then moves by a fixed step per draw, so adding, dropping
    // or reordering a draw changes all that follows for the same seed.
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // A number from 0 to n - 1.
    std::uint32_t Below(std::uint32_t n) {
        // Scales the upper 32 bits by n and keeps the whole part, which needs no division: with n
        // = 8, upper bits of 0x80000000 give 4. The product of two 32-bit values fits 64 bits, so
        // nothing is lost.
        return static_cast<std::uint32_t>((Next() >> 32) * n >> 32);
    }
};

// The characters of generated pixel codes: printable ASCII without the
// double quote, the backslash and the slash (so that no code can look like a
// string end, an escape or a comment to any reader), 92 in all. libXpm
// refuses code bytes above 0x7f, so codes of one character cannot tell more
// than 92 colours apart in a file that every reader accepts.
std::string CodeAlphabet() {
    std::string alphabet;
    for (int c = 0x20; c < 0x7f; ++c) {
        if (c != '"' && c != '\\' && c != '/') {
            alphabet.push_back(static_cast<char>(c));
        }
    }
    return alphabet;
}

// Writes the index as a number in base 92, most significant digit first, padded with the first
// character (a space). Index 92 in two characters gives digits 1 and 0, hence "! ". An index too
// large for the width loses its upper digits and repeats an earlier code. The local buffer limits
// charsPerPixel to 16.
void AppendCode(std::string& out, std::uint32_t index, std::int32_t charsPerPixel,
                const std::string& alphabet) {
    const std::uint32_t base = static_cast<std::uint32_t>(alphabet.size());
    char code[16];
    for (std::int32_t k = charsPerPixel - 1; k >= 0; --k) {
        code[k] = alphabet[index % base];
        index /= base;
    }
    out.append(code, static_cast<std::size_t>(charsPerPixel));
}

// Distinct colours for indices 0 to 2^24 - 1: multiplication by an odd number
// is a bijection modulo 2^24, and it scatters neighbouring indices.
std::uint32_t ColorOfIndex(std::uint32_t index) {
    // The 32-bit product may wrap, which does no harm: the mask keeps only the low 24 bits, and
    // those are the same with or without the wrap. Index 0 gives 0x5a5a5a.
    return (index * 2654435761u + 0x5a5a5au) & 0xffffffu;
}

// Fills `indices` with runs of 1 to 8 pixels of one random colour each.
void FillRuns(std::vector<std::uint32_t>& indices, std::size_t count, std::uint32_t colors,
              Random& random) {
    indices.resize(count);
    std::size_t i = 0;
    while (i < count) {
        // Colour first, then length: the order of the two draws is part of what a seed means. Two
        // successive runs may draw the same colour and merge into a longer one, and a colour may
        // not be drawn at all.
        const std::uint32_t color = random.Below(colors);
        // The last run is cut to the pixels that remain, so the fill ends exactly at count.
        const std::size_t run = std::min<std::size_t>(1 + random.Below(8), count - i);
        std::fill_n(indices.begin() + static_cast<std::ptrdiff_t>(i), run, color);
        i += run;
    }
}

// Limits the value before rounding, since converting a number outside 0 to 255 to a byte would
// wrap: 256.4 becomes 255 here, not 0.
std::uint8_t Clamp(double value) {
    return static_cast<std::uint8_t>(std::lround(std::min(255.0, std::max(0.0, value))));
}

} // namespace

std::string PixelCode(std::uint32_t index, std::int32_t charsPerPixel) {
    // Built on the first call and kept, so that asking for many single codes does not rebuild the
    // alphabet.
    static const std::string alphabet = CodeAlphabet();
    std::string code;
    AppendCode(code, index, charsPerPixel, alphabet);
    return code;
}

std::int32_t CharsPerPixelFor(std::size_t colors) {
    std::int32_t chars = 1;
    // The limit is the number of codes of the current length. For 93 colours the first limit, 92,
    // is too small, so the length becomes 2 and the limit 8464. Zero colours still give one
    // character.
    for (std::size_t limit = 92; colors > limit; limit *= 92) {
        ++chars;
    }
    return chars;
}

XpmInput MakeXpmInput(std::int32_t width, std::int32_t height, std::int32_t colors,
                      std::int32_t charsPerPixel, std::uint64_t seed) {
    XpmInput input;
    input.width = width;
    input.height = height;
    input.colors = colors;
    input.charsPerPixel = charsPerPixel;
    const std::string alphabet = CodeAlphabet();

    Random random{seed};
    input.palette.resize(static_cast<std::size_t>(colors));
    for (std::int32_t i = 0; i < colors; ++i) {
        // Colour lines are numbered from 0 in palette order, so the index stored for a pixel is
        // also the number of its colour line.
        input.palette[static_cast<std::size_t>(i)] = ColorOfIndex(static_cast<std::uint32_t>(i));
    }
    FillRuns(input.indices, static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
             static_cast<std::uint32_t>(colors), random);

    std::string& text = input.text;
    // A row takes its codes plus two quotes, a comma and a newline, hence the 4. The last row has
    // no comma and is one byte shorter.
    const std::size_t rowLength = static_cast<std::size_t>(width * charsPerPixel) + 4;
    text.reserve(128 + static_cast<std::size_t>(colors) * (charsPerPixel + 16) +
                 rowLength * static_cast<std::size_t>(height));
    char line[128];
    std::snprintf(line, sizeof line, "/* XPM */\nstatic char *bench_xpm[] = {\n\"%d %d %d %d\",\n",
                  width, height, colors, charsPerPixel);
    text += line;
    // Declares the whole palette, including colours that no run happened to draw, so the number of
    // colour lines agrees with the count in the values line.
    for (std::int32_t i = 0; i < colors; ++i) {
        text += '"';
        AppendCode(text, static_cast<std::uint32_t>(i), charsPerPixel, alphabet);
        std::snprintf(line, sizeof line, " c #%06x\",\n",
                      static_cast<unsigned>(input.palette[static_cast<std::size_t>(i)]));
        text += line;
    }
    const std::uint32_t* pixel = input.indices.data();
    for (std::int32_t y = 0; y < height; ++y) {
        text += '"';
        for (std::int32_t x = 0; x < width; ++x) {
            AppendCode(text, *pixel++, charsPerPixel, alphabet);
        }
        text += y + 1 < height ? "\",\n" : "\"\n";
    }
    text += "};\n";
    return input;
}

Picture MakePhoto(std::int32_t width, std::int32_t height, std::uint64_t seed) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.bgr.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    Random random{seed};
    std::uint8_t* out = picture.bgr.data();
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Broad shading in each channel, then a little sensor noise: the
            // low bit of blue, and now and then one step of green.
            const double red = 128 + 90 * std::sin(x * 0.0031 + 0.7 * std::sin(y * 0.0023)) +
                               30 * std::sin((x + y) * 0.011);
            const double green =
                128 + 90 * std::sin(y * 0.0027 + 1.3) + 30 * std::cos(x * 0.009 - y * 0.004);
            const double blue = 128 + 80 * std::cos((x - y) * 0.0019) +
                                40 * std::sin(x * 0.013) * std::cos(y * 0.007);
            // One draw per pixel serves both channels: bit 0 adds to blue, and bits 8 to 11 add a
            // step to green when all four are zero, about once in 16 pixels.
            const std::uint64_t noise = random.Next();
            *out++ = Clamp(blue + static_cast<double>(noise & 1));
            *out++ = Clamp(green + (((noise >> 8) & 15) == 0 ? 1.0 : 0.0));
            *out++ = Clamp(red);
        }
    }
    picture.distinctColors = CountDistinctColors(picture);
    return picture;
}

Picture MakeFewColors(std::int32_t width, std::int32_t height, std::int32_t colors,
                      std::uint64_t seed) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    Random random{seed};
    std::vector<std::uint32_t> indices;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    FillRuns(indices, count, static_cast<std::uint32_t>(colors), random);
    picture.bgr.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t color = ColorOfIndex(indices[i]);
        picture.bgr[3 * i] = static_cast<std::uint8_t>(color);
        picture.bgr[3 * i + 1] = static_cast<std::uint8_t>(color >> 8);
        picture.bgr[3 * i + 2] = static_cast<std::uint8_t>(color >> 16);
    }
    // Counted from the pixels instead of copied from the argument, because the random runs need
    // not use every requested colour.
    picture.distinctColors = CountDistinctColors(picture);
    return picture;
}

void AddMask(Picture& picture) {
    const std::int32_t w = picture.width;
    const std::int32_t h = picture.height;
    picture.mask.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 255);
    const double cx = w / 2.0;
    const double cy = h / 2.0;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            // The ellipse has half-axes of 48 percent of the size. At width 2000 the half-axis is
            // 960 around x = 1000, so on the middle row x = 39 lies outside.
            const double dx = (x - cx) / (w * 0.48);
            const double dy = (y - cy) / (h * 0.48);
            const bool outside = dx * dx + dy * dy > 1.0;
            // At height 2000 the band covers rows 667 to 865, and in it the first 16 of every 48
            // columns are cleared: 0 to 15, 48 to 63 and so on.
            const bool hole = y > h / 3 && y < h / 3 + h / 10 && (x / 16) % 3 == 0;
            if (outside || hole) {
                picture.mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                             static_cast<std::size_t>(x)] = 0;
            }
        }
    }
    // The colour bytes under the cleared pixels stay as they were; only the count changes, since
    // it skips them.
    picture.distinctColors = CountDistinctColors(picture);
}

std::size_t CountDistinctColors(const Picture& picture) {
    // One bit per possible 24-bit colour, 2 MiB in all, so the cost per pixel does not grow with
    // the number of colours. Colour 65 is bit 1 of word 1.
    std::vector<std::uint64_t> seen((1u << 24) / 64, 0);
    std::size_t distinct = 0;
    const std::size_t count = picture.bgr.size() / 3;
    for (std::size_t i = 0; i < count; ++i) {
        if (!picture.mask.empty() && picture.mask[i] == 0) {
            continue;
        }
        const std::uint32_t color = picture.bgr[3 * i] | picture.bgr[3 * i + 1] << 8 |
                                    static_cast<std::uint32_t>(picture.bgr[3 * i + 2]) << 16;
        std::uint64_t& word = seen[color >> 6];
        const std::uint64_t bit = 1ULL << (color & 63);
        if ((word & bit) == 0) {
            word |= bit;
            ++distinct;
        }
    }
    return distinct;
}

IndexedPicture IndexPicture(const Picture& picture) {
    IndexedPicture indexed;
    const std::size_t count = picture.bgr.size() / 3;
    indexed.indices.resize(count);
    std::unordered_map<std::uint32_t, std::uint32_t> indexOf;
    indexOf.reserve(picture.distinctColors * 2 + 16);
    // Transparent pixels are set aside because their index is the final palette size, which is
    // known only after the last opaque pixel has been seen.
    std::vector<std::size_t> transparent;
    for (std::size_t i = 0; i < count; ++i) {
        if (!picture.mask.empty() && picture.mask[i] == 0) {
            indexed.hasTransparent = true;
            transparent.push_back(i);
            continue;
        }
        const std::uint32_t rgb = static_cast<std::uint32_t>(picture.bgr[3 * i + 2]) << 16 |
                                  picture.bgr[3 * i + 1] << 8 | picture.bgr[3 * i];
        // The insertion leaves an existing entry alone, so a known colour returns its first index,
        // while a new one takes the next free index and is appended to the palette.
        auto found = indexOf.emplace(rgb, static_cast<std::uint32_t>(indexed.palette.size()));
        if (found.second) {
            indexed.palette.push_back(rgb);
        }
        indexed.indices[i] = found.first->second;
    }
    for (std::size_t i : transparent) {
        indexed.indices[i] = static_cast<std::uint32_t>(indexed.palette.size());
    }
    return indexed;
}

bool AddPaletteForm(Picture& picture) {
    if (!picture.mask.empty()) {
        return false;
    }
    IndexedPicture indexed = IndexPicture(picture);
    // Index 255 is the largest that a byte holds, so the narrowing below loses nothing. The
    // picture is not touched before this test has passed.
    if (indexed.palette.size() > 256) {
        return false;
    }
    picture.palette = indexed.palette;
    picture.paletteIndices.assign(indexed.indices.begin(), indexed.indices.end());
    return true;
}

namespace {

// The picture's pixels in red, green, blue order, with alpha when masked.
std::string RgbSamples(const Picture& picture, bool withAlpha) {
    // With withAlpha set, the mask needs an entry for each pixel, as it is read without a test.
    // Any mask value but 0 becomes full opacity.
    const std::size_t count = picture.bgr.size() / 3;
    std::string samples;
    samples.resize(count * (withAlpha ? 4 : 3));
    char* out = &samples[0];
    for (std::size_t i = 0; i < count; ++i) {
        *out++ = static_cast<char>(picture.bgr[3 * i + 2]);
        *out++ = static_cast<char>(picture.bgr[3 * i + 1]);
        *out++ = static_cast<char>(picture.bgr[3 * i]);
        if (withAlpha) {
            *out++ = static_cast<char>(picture.mask[i] == 0 ? 0 : 255);
        }
    }
    return samples;
}

} // namespace

// PPM has no alpha channel, so a mask is ignored and the colours stored under transparent pixels
// are written like the others.
std::string ToPpm(const Picture& picture) {
    char header[64];
    std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", picture.width, picture.height);
    return header + RgbSamples(picture, false);
}

std::string ToPam(const Picture& picture) {
    const bool withAlpha = !picture.mask.empty();
    char header[128];
    std::snprintf(header, sizeof header,
                  "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                  picture.width, picture.height, withAlpha ? 4 : 3,
                  withAlpha ? "RGB_ALPHA" : "RGB");
    return header + RgbSamples(picture, withAlpha);
}
