/*
 * Builds one fixed set of random XPM icons, with the palette and pixel indices each must decode
 * to, and times four readers over the whole set. Icons() makes the set on first use and keeps it;
 * the benchmark functions and WriteSmallIcons share it. One iteration is a pass over all the
 * icons. During the first pass of a call the decoded pixels are compared with the known answer
 * while the clock is paused, and a mismatch ends that benchmark with an error and without rates.
 * RegisterSmallIcons ties the functions to the names under which the report looks up its
 * comparisons and targets.
 */
#include "small_icons.h"

#include "bench_inputs.h"
#include "import/x11_color_table.h"
#include "memory_host.h"
#include "peer_gdkpixbuf.h"
#include "whole_file.h"
#include "xpmflt/xpmflt_image.h"

#include <X11/xpm.h>
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <strings.h>
#include <unordered_map>

using namespace xpmflt;

namespace {

constexpr int kIcons = 1000;
// The largest side MakeIcon can draw, 16 + 48. The image and mask buffers reserved before the
// timed loops are sized from it, so the two must change together.
constexpr std::int32_t kLargestSide = 64;
// Colours here are 24-bit values with a zero top byte, so this value can never equal a real
// colour, not even white (0xFFFFFF).
constexpr std::uint32_t kTransparent = 0xFFFFFFFFu; // the palette value of "None"

// The XPM text together with the answer expected from it: palette[i] is the colour written on
// colour line i, and indices holds one palette index for each pixel.
struct Icon {
    std::string text;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t colors = 0;
    std::vector<std::uint32_t> palette; // 0xRRGGBB, or kTransparent for "None"
    std::vector<std::uint32_t> indices; // top row first
    bool hasNone = false;
    std::string libXpmBuffer; // libXpm takes a writable buffer
    std::string gdkStorage;
    std::vector<const char*> gdkStrings;
};

// The X11 names without blanks, which every reader spells alike, but for
// five that GdkPixbuf gives the values of the web's colours.
std::vector<const X11COLORENTRY*> PlainNames() {
    static const char* const disputed[] = {"gray", "grey", "green", "maroon", "purple"};
    std::vector<const X11COLORENTRY*> names;
    for (std::int32_t i = 0; i < X11ColorCount; ++i) {
        bool agreed = true;
        for (const char* name : disputed) {
            // Compares the whole name without regard to case: "Gray" would be dropped too, while a
            // longer name such as "gray50" would stay.
            agreed = agreed && strcasecmp(X11ColorTable[i].szName, name) != 0;
        }
        if (agreed && std::strchr(X11ColorTable[i].szName, ' ') == nullptr) {
            names.push_back(&X11ColorTable[i]);
        }
    }
    return names;
}

// Packs the entry as 0xRRGGBB; red 255, green 128, blue 0 gives 0xFF8000.
std::uint32_t RgbOf(const X11COLORENTRY& entry) {
    return static_cast<std::uint32_t>(entry.byRed) << 16 |
           static_cast<std::uint32_t>(entry.byGreen) << 8 | entry.byBlue;
}

// Icon `number` of the set, from a fixed seed: its size, colours, colour
// form and transparency drawn at random, its pixels in runs of 1 to 8.
Icon MakeIcon(std::mt19937_64& random, const std::vector<const X11COLORENTRY*>& names) {
    Icon icon;
    // The remainder is 0 to 48, so the side is 16 to 64. Each draw moves the one generator on, so
    // adding, removing or reordering a draw changes this icon and those after it.
    const std::int32_t side = 16 + static_cast<std::int32_t>(random() % 49);
    icon.width = side;
    icon.height = side;
    // Gives 2 to 256. Only 256 takes the 24-bit path of the checks below; up to 255 colours are
    // expected as 8-bit indices.
    icon.colors = 2 + static_cast<std::int32_t>(random() % 255);
    const bool named = random() % 2 == 0;
    icon.hasNone = random() % 3 == 0;
    const std::int32_t chars = CharsPerPixelFor(static_cast<std::size_t>(icon.colors));
    // "None" may fall on any colour line. With -1 the loop below never matches it, and no number
    // is drawn for it.
    const std::int32_t noneIndex =
        icon.hasNone ? static_cast<std::int32_t>(random() % icon.colors) : -1;

    char line[128];
    std::snprintf(line, sizeof line, "/* XPM */\nstatic char *icon_xpm[] = {\n\"%d %d %d %d\",\n",
                  icon.width, icon.height, icon.colors, chars);
    icon.text = line;
    for (std::int32_t i = 0; i < icon.colors; ++i) {
        std::string value;
        if (i == noneIndex) {
            value = "None";
            icon.palette.push_back(kTransparent);
        } else if (named) {
            // Names are drawn with repetition, so two palette entries may hold the same colour;
            // they still have different pixel codes and indices.
            const X11COLORENTRY& entry = *names[random() % names.size()];
            value = entry.szName;
            icon.palette.push_back(RgbOf(entry));
        } else {
            const std::uint32_t rgb = static_cast<std::uint32_t>(random() & 0xFFFFFF);
            // The padding to six digits matters: blue 0x0000FF has to be written "#0000ff", since
            // the number of digits decides how a reader scales the value.
            std::snprintf(line, sizeof line, "#%06x", static_cast<unsigned>(rgb));
            value = line;
            icon.palette.push_back(rgb);
        }
        // The code is made from the palette index, and the rows below use the same function with
        // the same length, which is what links a pixel to its colour line.
        icon.text +=
            "\"" + PixelCode(static_cast<std::uint32_t>(i), chars) + " c " + value + "\",\n";
    }
    const std::size_t pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    while (icon.indices.size() < pixels) {
        const std::uint32_t index = static_cast<std::uint32_t>(random() % icon.colors);
        // The run length is drawn once, 1 to 8. Runs carry on across row ends, and the last one is
        // cut so that exactly width times height indices result.
        for (std::uint64_t run = 1 + random() % 8; run > 0 && icon.indices.size() < pixels; --run) {
            icon.indices.push_back(index);
        }
    }
    const std::uint32_t* pixel = icon.indices.data();
    for (std::int32_t y = 0; y < icon.height; ++y) {
        icon.text += '"';
        for (std::int32_t x = 0; x < icon.width; ++x) {
            icon.text += PixelCode(*pixel++, chars);
        }
        // The last row gets no comma, as it closes the array's initializer.
        icon.text += y + 1 < icon.height ? "\",\n" : "\"\n";
    }
    icon.text += "};\n";
    // Both copies are taken only now, when the text is complete.
    icon.libXpmBuffer = icon.text;
    icon.gdkStrings = XpmArrayStrings(icon.text, icon.gdkStorage);
    return icon;
}

// The static local is built once, on the first call, and later calls return the same vector. The
// callers fetch it before their timed loops, so making the icons is not measured.
const std::vector<Icon>& Icons() {
    static const std::vector<Icon> icons = [] {
        std::vector<Icon> made;
        // The standard fixes this generator's output for a given seed, and the draws use plain
        // remainders rather than library distributions, so the same seed and colour table give the
        // same set on every run.
        std::mt19937_64 random(1017);
        const std::vector<const X11COLORENTRY*> names = PlainNames();
        for (int i = 0; i < kIcons; ++i) {
            made.push_back(MakeIcon(random, names));
        }
        return made;
    }();
    return icons;
}

std::int64_t PixelsOfSet() {
    std::int64_t pixels = 0;
    for (const Icon& icon : Icons()) {
        // The width is widened first so that the product is computed in 64 bits.
        pixels += std::int64_t{icon.width} * icon.height;
    }
    return pixels;
}

std::size_t BytesOfSet() {
    std::size_t bytes = 0;
    for (const Icon& icon : Icons()) {
        bytes += icon.text.size();
    }
    return bytes;
}

// Called after the timed loop, since it reads the number of iterations. The counters take the
// amount of one pass, which the library multiplies by the iterations and divides by the time: 20
// passes in 2 seconds show 10,000 icons/s. SetBytesProcessed expects the total instead, hence the
// multiplication here.
void SetIconRates(benchmark::State& state) {
    state.counters[kPixelRate] = benchmark::Counter(static_cast<double>(PixelsOfSet()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["icons/s"] =
        benchmark::Counter(kIcons, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(BytesOfSet()));
}

// The pixel of the rows the module delivered, as the icon says it should be.
std::string CheckModuleIcon(const MemoryHost& host, const ImportResult& result, const Icon& icon) {
    if (result.nError != 0) {
        return "the module failed with error " + std::to_string(result.nError);
    }
    const bool indexed = icon.colors <= 255;
    // An icon with "None" must report two clips, the image and its mask, even if no pixel happens
    // to use that colour.
    if (result.nBitsPerPixel != (indexed ? 8 : 24) || result.nImageRows != icon.height ||
        result.nClips != (icon.hasNone ? 2 : 1)) {
        return "the module described the icon otherwise";
    }
    const std::size_t w = static_cast<std::size_t>(icon.width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(icon.height); ++y) {
        // The module's rows are stored bottom row first, while the indices start at the top: in an
        // icon 16 high, row 0 is found at stored row 15. Rows follow each other without padding.
        const std::size_t stored = static_cast<std::size_t>(icon.height) - 1 - y;
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t index = icon.indices[y * w + x];
            const std::uint32_t rgb = icon.palette[index];
            const bool none = rgb == kTransparent;
            bool same = true;
            if (indexed) {
                same = host.image[stored * w + x] == index;
            } else {
                // Three bytes a pixel in the order blue, green, red. A transparent pixel must be
                // black here, its transparency being in the mask alone.
                const std::uint8_t* p = host.image.data() + (stored * w + x) * 3;
                const std::uint32_t expected = none ? 0 : rgb;
                same = p[0] == (expected & 0xFF) && p[1] == ((expected >> 8) & 0xFF) &&
                       p[2] == (expected >> 16);
            }
            // The mask holds one byte a pixel, 0 for transparent and 255 for opaque, and is looked
            // at only when the icon has a "None" entry.
            if (icon.hasNone) {
                same = same && host.mask[stored * w + x] == (none ? 0 : 255);
            }
            if (!same) {
                return "the module delivered a pixel wrongly";
            }
        }
    }
    return std::string();
}

void ImportIconsWithModule(benchmark::State& state) {
    const std::vector<Icon>& icons = Icons();
    MemoryHost host;
    const std::size_t most = static_cast<std::size_t>(kLargestSide) * kLargestSide;
    // Asks, before the clock starts, for room for the largest icon: 64 x 64 pixels make 12,288
    // image bytes and 4,096 mask bytes.
    ReserveImport(host, icons[0].text.data(), icons[0].text.size(), most * 3, most);
    bool first = true;
    for (auto _ : state) {
        for (const Icon& icon : icons) {
            host.pInput = icon.text.data();
            host.nInputSize = static_cast<std::int32_t>(icon.text.size());
            // The empty rectangle asks for the whole image.
            const ImportResult result = RunImport(host, tagRECT{0, 0, 0, 0}, 0);
            // The full comparison runs in the first pass only, with the clock paused; later passes
            // check just the error number, which costs next to nothing. The library may call this
            // function several times, and each call starts with a checked pass.
            if (first) {
                state.PauseTiming();
                const std::string problem = CheckModuleIcon(host, result, icon);
                state.ResumeTiming();
                if (!problem.empty()) {
                    state.SkipWithError(problem.c_str());
                    return;
                }
            } else if (result.nError != 0) {
                state.SkipWithError("the module failed in a later iteration");
                return;
            }
        }
        first = false;
    }
    SetIconRates(state);
}

// The pixels the three-call API read, as the icon says they should be.
std::string CheckApiIcon(const XPMFLT_IMAGE& image, const Icon& icon) {
    if (image.width != icon.width || image.height != icon.height) {
        return "the API read the icon at another size";
    }
    for (std::size_t i = 0; i < icon.indices.size(); ++i) {
        const std::uint32_t rgb = icon.palette[icon.indices[i]];
        // The block has its top row first, as the indices do, so pixel i starts at byte 4 * i
        // without a flip. For a transparent pixel only the alpha is compared.
        const std::uint8_t* p = image.rgba + 4 * i;
        const bool same = rgb == kTransparent
                              ? p[3] == 0
                              : p[3] == 255 && p[0] == (rgb >> 16) && p[1] == ((rgb >> 8) & 0xFF) &&
                                    p[2] == (rgb & 0xFF);
        if (!same) {
            return "the API read a pixel wrongly";
        }
    }
    return std::string();
}

// The same icons through XpmfltReadRGBA of libxpmflt_image: the module's
// import, the RGBA block of each icon and its conversion.
void ImportIconsWithApi(benchmark::State& state) {
    const std::vector<Icon>& icons = Icons();
    bool first = true;
    for (auto _ : state) {
        for (const Icon& icon : icons) {
            XPMFLT_IMAGE image;
            const std::int32_t error = XpmfltReadRGBA(icon.text.data(), icon.text.size(), &image);
            if (error != 0) {
                state.SkipWithError("the API failed on an icon");
                return;
            }
            if (first) {
                state.PauseTiming();
                const std::string problem = CheckApiIcon(image, icon);
                state.ResumeTiming();
                if (!problem.empty()) {
                    // Once a read has succeeded the block must be freed on every way out of the
                    // loop body, this one included.
                    XpmfltFree(image.rgba);
                    state.SkipWithError(problem.c_str());
                    return;
                }
            }
            benchmark::DoNotOptimize(image.rgba);
            XpmfltFree(image.rgba);
        }
        first = false;
    }
    SetIconRates(state);
}

// The X11 names by their lower-case spelling, made before the timing: the
// most a reader's own colour database could cost.
std::unordered_map<std::string, std::uint32_t> NameTable() {
    std::unordered_map<std::string, std::uint32_t> table;
    for (std::int32_t i = 0; i < X11ColorCount; ++i) {
        std::string name = X11ColorTable[i].szName;
        for (char& c : name) {
            // The cast matters because tolower is undefined for negative values other than EOF,
            // which a signed char could give.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // If two names differ only in case, emplace keeps the first.
        table.emplace(name, RgbOf(X11ColorTable[i]));
    }
    return table;
}

// A colour string as libXpm leaves it: "None", "#rrggbb" or a name.
bool ResolveColor(const char* value, const std::unordered_map<std::string, std::uint32_t>& names,
                  std::string& scratch, std::uint32_t* rgb) {
    if (value == nullptr) {
        return false;
    }
    if (value[0] == '#') {
        *rgb = static_cast<std::uint32_t>(std::strtoul(value + 1, nullptr, 16));
        return true;
    }
    // The caller passes the same string each time, so its storage is reused and the timed loop
    // seldom allocates here.
    scratch.assign(value);
    for (char& c : scratch) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (scratch == "none") {
        *rgb = kTransparent;
        return true;
    }
    auto found = names.find(scratch);
    if (found == names.end()) {
        return false;
    }
    *rgb = found->second;
    return true;
}

// libXpm's parse, then what the module does beyond it: the colour strings
// resolved to colours, and the rows in the module's form (palette indices
// up to 255 colours, else blue, green and red) with a mask for "None".
void ImportIconsWithLibXpm(benchmark::State& state) {
    const std::unordered_map<std::string, std::uint32_t> names = NameTable();
    std::vector<Icon> icons = Icons(); // the buffers are written to
    const std::size_t most = static_cast<std::size_t>(kLargestSide) * kLargestSide;
    std::vector<std::uint8_t> image(most * 3);
    std::vector<std::uint8_t> mask(most);
    std::vector<std::uint32_t> palette;
    std::string scratch;
    bool first = true;
    for (auto _ : state) {
        for (Icon& icon : icons) {
            XpmImage parsed;
            // On success the parsed image owns memory, so each later exit from this loop body
            // calls XpmFreeXpmImage first.
            if (XpmCreateXpmImageFromBuffer(&icon.libXpmBuffer[0], &parsed, nullptr) !=
                XpmSuccess) {
                state.SkipWithError("libXpm refused an icon");
                return;
            }
            palette.resize(parsed.ncolors);
            bool hasNone = false;
            for (unsigned int i = 0; i < parsed.ncolors; ++i) {
                if (!ResolveColor(parsed.colorTable[i].c_color, names, scratch, &palette[i])) {
                    XpmFreeXpmImage(&parsed);
                    state.SkipWithError("a colour of an icon did not resolve");
                    return;
                }
                hasNone = hasNone || palette[i] == kTransparent;
            }
            const std::size_t pixels = static_cast<std::size_t>(parsed.width) * parsed.height;
            const bool indexed = parsed.ncolors <= 255;
            for (std::size_t p = 0; p < pixels; ++p) {
                const unsigned int index = parsed.data[p];
                const std::uint32_t rgb = palette[index];
                if (indexed) {
                    image[p] = static_cast<std::uint8_t>(index);
                } else {
                    const std::uint32_t shown = rgb == kTransparent ? 0 : rgb;
                    // Blue first: 0x112233 is stored as 0x33, 0x22, 0x11.
                    image[3 * p] = static_cast<std::uint8_t>(shown);
                    image[3 * p + 1] = static_cast<std::uint8_t>(shown >> 8);
                    image[3 * p + 2] = static_cast<std::uint8_t>(shown >> 16);
                }
                // Written only for icons with "None", to match the module, which delivers a mask
                // clip only for those.
                if (hasNone) {
                    mask[p] = rgb == kTransparent ? 0 : 255;
                }
            }
            if (first) {
                state.PauseTiming();
                // Compares the colours in file order and the raw indices, so a reader that
                // reordered the palette would fail even if the picture looked the same.
                bool same = palette == icon.palette && pixels == icon.indices.size();
                for (std::size_t p = 0; same && p < pixels; ++p) {
                    same = parsed.data[p] == icon.indices[p];
                }
                state.ResumeTiming();
                if (!same) {
                    XpmFreeXpmImage(&parsed);
                    state.SkipWithError("libXpm read an icon differently");
                    return;
                }
            }
            XpmFreeXpmImage(&parsed);
        }
        first = false;
        benchmark::DoNotOptimize(image.data());
        benchmark::DoNotOptimize(mask.data());
    }
    SetIconRates(state);
}

void ImportIconsWithGdkPixbuf(benchmark::State& state) {
    const std::vector<Icon>& icons = Icons();
    bool first = true;
    for (auto _ : state) {
        for (const Icon& icon : icons) {
            // The icon is const, so the decoder is given a copy of the pointer array. Only the
            // pointers are copied, not the text, though the copy counts in the measured time.
            std::vector<const char*> strings = icon.gdkStrings;
            GdkPixbufDecoded* decoded = GdkPixbufDecode(strings.data());
            if (decoded == nullptr) {
                state.SkipWithError("GdkPixbuf refused an icon");
                return;
            }
            if (first) {
                state.PauseTiming();
                std::vector<std::uint32_t> shown = icon.palette;
                for (std::uint32_t& rgb : shown) {
                    // Transparent entries are expected as black, so the marker value never enters
                    // the comparison as a colour.
                    rgb = rgb == kTransparent ? 0 : rgb;
                }
                const std::string problem =
                    GdkPixbufCompare(*decoded, icon.width, icon.height, shown, icon.indices);
                state.ResumeTiming();
                if (!problem.empty()) {
                    GdkPixbufRelease(decoded);
                    state.SkipWithError(problem.c_str());
                    return;
                }
            }
            GdkPixbufRelease(decoded);
        }
        first = false;
    }
    SetIconRates(state);
}

} // namespace

bool WriteSmallIcons(const std::string& directory) {
    bool ok = true;
    int number = 0;
    for (const Icon& icon : Icons()) {
        char name[32];
        std::snprintf(name, sizeof name, "/icon%04d.xpm", number++);
        // The write stands before "&& ok" so that it still runs after an earlier failure: the
        // remaining icons are written, and the result stays false.
        ok = WriteWholeFile(directory + name, icon.text) && ok;
    }
    return ok;
}

void RegisterSmallIcons(std::vector<Comparison>& comparisons, std::vector<Target>& targets) {
    const std::string module = "import/1000_small_icons/xpmflt";
    const std::string libXpm = "import/1000_small_icons/libXpm";
    const std::string gdk = "import/1000_small_icons/gdk-pixbuf";
    const std::string api = "import/1000_small_icons/XpmfltReadRGBA";
    // The order matters to the report, which adds a ratio to the subject's line only once both
    // sides have run: the two references come before the module, and the module before the API
    // that is measured against it.
    for (const auto& [name, function] :
         {std::pair<const std::string&, void (*)(benchmark::State&)>{libXpm, ImportIconsWithLibXpm},
          {gdk, ImportIconsWithGdkPixbuf},
          {module, ImportIconsWithModule},
          {api, ImportIconsWithApi}}) {
        benchmark::RegisterBenchmark(name.c_str(), function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    comparisons.push_back({module, libXpm, "vs_libXpm"});
    comparisons.push_back({module, gdk, "vs_gdk"});
    targets.push_back({"import of 1,000 small icons: xpmflt / libXpm", module, libXpm, 3.0});
    // The API may take at most 1.2 times the module's own time.
    comparisons.push_back({api, module, "vs_module"});
    // The report divides rates, not times, so the limit on time is inverted: 1 / 1.2 is about
    // 0.833, and with the module at 100 million pixels a second the API must reach about 83.3
    // million.
    targets.push_back(
        {"import of 1,000 small icons: XpmfltReadRGBA / the module's own", api, module, 1 / 1.2});
}
