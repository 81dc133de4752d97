// The module against its peers, on the same inputs and in the same run.
//
// Import: the module (in-process through FilterEntry, with the memory host)
// against libXpm's XpmCreateXpmImageFromBuffer and GdkPixbuf's XPM loader.
// Export: the module against libXpm's XpmCreateBufferFromXpmImage, which
// starts from a picture that has already been indexed.
//
// Every benchmark checks the result of its first iteration (outside the
// timing) against the generated picture, so that a fast wrong answer cannot
// pass for a result. Rates count the pixels of the source image.
//
// Options besides Google Benchmark's own:
//   --slow-peers        also run libXpm on the 200,000-colour input (about
//                       16 minutes)
//   --write-inputs=DIR  write the inputs as files for the whole-process
//                       comparison and exit
//   --write-icons=DIR   write the 1,000 small icons as files and exit
#include "bench_inputs.h"
#include "memory_host.h"
#include "peer_gdkpixbuf.h"
#include "peer_libxpm.h"
#ifdef XPMFLT_HAVE_PIXBUF_LOADER
#include "pixbuf_loader_bench.h"
#endif
#include "ratio_report.h"
#include "small_icons.h"
#include "whole_file.h"
#include "xpmflt/xpm_header.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- Inputs

struct ImportCase {
    // Keys the caches of generated data, names the benchmarks and names the files of
    // --write-inputs, so two cases with the same name would share one input.
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::int32_t colors;
    std::int32_t charsPerPixel;
    std::uint64_t seed;
};

// One character per pixel cannot tell more than 92 colours apart in a file
// that libXpm accepts (it refuses code bytes above 0x7f), so the first input
// has 92. The 200-colour input at three characters per pixel is the
// reference for the cost per pixel of many colours.
const ImportCase kImport1 = {"1cpp_92c_4000x4000", 4000, 4000, 92, 1, 11};
// 5000 colours are beyond the 92 that one character tells apart and within the 8464 of two, so
// this is the case for two-character codes.
const ImportCase kImport2 = {"2cpp_5000c_4000x4000", 4000, 4000, 5000, 2, 12};
// Two characters would do for 200 colours. Three keep the code length equal to that of the
// many-colour inputs, so that the number of colours is what differs.
const ImportCase kImport3Few = {"3cpp_200c_2000x2000", 2000, 2000, 200, 3, 13};
// 256 colours are the fewest that the module delivers as 24-bit rows, as it
// delivers the many-colour inputs: the reference for the cost per pixel of
// many colours with rows of the same size.
const ImportCase kImport3Few24 = {"3cpp_256c_2000x2000", 2000, 2000, 256, 3, 16};
const ImportCase kImport3Many = {"3cpp_20000c_1000x1000", 1000, 1000, 20000, 3, 14};
// Reaches libXpm only with --slow-peers, because RegisterImports holds back inputs of 200,000
// colours or more.
const ImportCase kImport3Most = {"3cpp_200000c_2000x2000", 2000, 2000, 200000, 3, 15};
// Both RegisterImports and WriteInputs walk this table, so a case added here is measured and also
// written out as a file.
const ImportCase* const kImportCases[] = {&kImport1,      &kImport2,     &kImport3Few,
                                          &kImport3Few24, &kImport3Many, &kImport3Most};

// One generated input in the forms the three importers take: the text for the module, a writable
// copy for libXpm and an array of strings for GdkPixbuf.
struct ImportData {
    XpmInput input;
    std::string libXpmBuffer; // libXpm takes a writable buffer
    std::string gdkStorage;
    std::vector<const char*> gdkStrings;
};

// Builds an input on first use and keeps it until the process ends. Google Benchmark may call a
// benchmark function several times while it settles the iteration count, so the cache saves
// repeated generation. Callers fetch the data before their timed loop, which keeps the generation
// out of the figures. The map has no lock, so calls must come from one thread.
ImportData& ImportDataOf(const ImportCase& which) {
    static std::map<std::string, std::unique_ptr<ImportData>> cache;
    // A new name inserts an empty pointer, which the test below takes as "not built yet". Entries
    // of a std::map do not move, so this reference and the ones returned earlier stay valid as
    // more cases are added.
    std::unique_ptr<ImportData>& data = cache[which.name];
    if (!data) {
        data = std::make_unique<ImportData>();
        data->input =
            MakeXpmInput(which.width, which.height, which.colors, which.charsPerPixel, which.seed);
        // A copy, so that whatever libXpm does to its buffer leaves the text that the module reads
        // and WriteInputs saves as generated.
        data->libXpmBuffer = data->input.text;
        data->gdkStrings = XpmArrayStrings(data->input.text, data->gdkStorage);
    }
    return *data;
}

// The four kinds come in two pairs of equal pixels: Photo and MaskedPhoto, FewColors and
// FewColors8. Within a pair only the mask or the 8-bit form differs, which is what their timings
// can be compared for.
enum class PictureKind { Photo, FewColors, FewColors8, MaskedPhoto };

struct ExportCase {
    const char* name;
    PictureKind kind;
};

const ExportCase kExportPhoto = {"photo_2000x2000", PictureKind::Photo};
const ExportCase kExportFew = {"200c_2000x2000", PictureKind::FewColors};
const ExportCase kExportFew8 = {"200c_8bit_2000x2000", PictureKind::FewColors8};
const ExportCase kExportMasked = {"masked_photo_2000x2000", PictureKind::MaskedPhoto};
const ExportCase* const kExportCases[] = {&kExportPhoto, &kExportFew, &kExportFew8, &kExportMasked};

Picture MakePicture(PictureKind kind) {
    switch (kind) {
    case PictureKind::Photo:
        // The size and seed must stay equal to those of MaskedPhoto below, or the two photos would
        // no longer hold the same pixels.
        return MakePhoto(2000, 2000, 21);
    case PictureKind::FewColors:
        return MakeFewColors(2000, 2000, 200, 22);
    case PictureKind::FewColors8: {
        // The pixels of the 200-colour picture, handed over as palette
        // indices.
        Picture picture = MakeFewColors(2000, 2000, 200, 22);
        // The result can be ignored: 200 colours are within the 256 that the 8-bit form holds, and
        // the picture has no mask.
        AddPaletteForm(picture);
        return picture;
    }
    case PictureKind::MaskedPhoto: {
        Picture picture = MakePhoto(2000, 2000, 21);
        AddMask(picture);
        return picture;
    }
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return Picture();
}

// One picture in the forms both exporters start from: raw pixels for the module, and an image
// built from the indexed form for libXpm. It also holds the values that the exported file has to
// state.
struct ExportData {
    Picture picture;
    IndexedPicture indexed;
    std::int32_t colors = 0; // as the file counts them, "None" included
    std::int32_t charsPerPixel = 0;
    // Members are destroyed in reverse order, so this image goes before the indexed picture it was
    // made from.
    std::unique_ptr<LibXpmImage, LibXpmImageDeleter> libXpmImage;
};

// The counterpart of ImportDataOf, with the same caching. The steps depend on each other: the
// indexed picture gives the colour count, the count gives the code length, and the libXpm image
// needs both the indices and the code length.
ExportData& ExportDataOf(const ExportCase& which) {
    static std::map<std::string, std::unique_ptr<ExportData>> cache;
    std::unique_ptr<ExportData>& data = cache[which.name];
    if (!data) {
        data = std::make_unique<ExportData>();
        data->picture = MakePicture(which.kind);
        data->indexed = IndexPicture(data->picture);
        // Transparency takes a colour line of its own, so it counts as one more colour. That can
        // matter for the code length: 92 opaque colours fit one character, but with "None" they
        // are 93 and need two.
        data->colors = static_cast<std::int32_t>(data->indexed.palette.size() +
                                                 (data->indexed.hasTransparent ? 1 : 0));
        data->charsPerPixel = CharsPerPixelFor(static_cast<std::size_t>(data->colors));
        data->libXpmImage = MakeLibXpmImage(data->indexed, data->picture.width,
                                            data->picture.height, data->charsPerPixel);
    }
    return *data;
}

// An upper bound for the exported text, used to reserve the host's output before timing. It allows
// 1024 bytes for the fixed parts, 24 bytes beside the code on each colour line and 8 bytes beside
// the codes on each row. For 200 colours at 2000 x 2000 with two characters this gives 1024 + 201
// * 26 + 2000 * 4008 = 8,022,250 bytes.
std::size_t OutputBound(const ExportData& data) {
    const std::size_t w = static_cast<std::size_t>(data.picture.width);
    const std::size_t h = static_cast<std::size_t>(data.picture.height);
    const std::size_t cpp = static_cast<std::size_t>(data.charsPerPixel);
    return 1024 + static_cast<std::size_t>(data.colors + 1) * (cpp + 24) + h * (w * cpp + 8);
}

// --- Result checks (first iteration only, outside the timing)

// Where a delivery takes output pixel (x, y), both counted from the top left.
struct Delivery {
    std::int32_t width; // output size
    std::int32_t height;
    // Right and bottom are inclusive: 1000 to 2999 covers 2000 pixels. A full delivery passes all
    // zeros.
    tagRECT rect; // the clip rectangle given to the module
    std::int32_t settings;
    // Tells CheckImport which source pixel to expect and must agree with rect and settings, which
    // are what the module is given. For Full, ImportWithModule fills in the width and height from
    // the input.
    enum { Full, Crop, Resample } kind;
};

// Returns an empty string when the delivery matches, otherwise a description of the first
// difference. The error, row count and depth are checked before the pixels, because the depth
// decides how the image bytes are laid out.
std::string CheckImport(const MemoryHost& host, const ImportResult& result, const XpmInput& input,
                        const Delivery& delivery) {
    if (result.nError != 0) {
        return "the module failed with error " + std::to_string(result.nError);
    }
    if (result.nImageRows != delivery.height) {
        return "the module delivered " + std::to_string(result.nImageRows) + " rows, not " +
               std::to_string(delivery.height);
    }
    // The depth expected of the module: 200 colours give 8-bit rows, while 256 already give 24-bit
    // ones.
    const std::int32_t bits = input.colors >= 1 && input.colors <= 255 ? 8 : 24;
    if (result.nBitsPerPixel != bits) {
        return "the module described " + std::to_string(result.nBitsPerPixel) + " bits per pixel";
    }
    const std::size_t pixelBytes = static_cast<std::size_t>(bits / 8);
    // Rows are read back to back without alignment padding, so a 24-bit row of 2000 pixels takes
    // exactly 6000 bytes.
    const std::size_t rowBytes = pixelBytes * static_cast<std::size_t>(delivery.width);
    for (std::int32_t y = 0; y < delivery.height; ++y) {
        std::int64_t sy = y;
        if (delivery.kind == Delivery::Crop) {
            sy += delivery.rect.top;
        } else if (delivery.kind == Delivery::Resample) {
            // Nearest source row, rounded down: from 4000 rows to 2000, output row 3 comes from
            // source row 6. The 64-bit product keeps large sizes from overflowing before the
            // division.
            sy = std::int64_t{y} * input.height / delivery.height;
        }
        // The image is stored bottom row first, so of 2000 rows the top one (y = 0) is found at
        // stored row 1999.
        const std::uint8_t* row =
            host.image.data() + static_cast<std::size_t>(delivery.height - 1 - y) * rowBytes;
        for (std::int32_t x = 0; x < delivery.width; ++x) {
            std::int64_t sx = x;
            if (delivery.kind == Delivery::Crop) {
                sx += delivery.rect.left;
            } else if (delivery.kind == Delivery::Resample) {
                sx = std::int64_t{x} * input.width / delivery.width;
            }
            const std::uint32_t index =
                input.indices[static_cast<std::size_t>(sy * input.width + sx)];
            const std::uint8_t* pixel = row + static_cast<std::size_t>(x) * pixelBytes;
            bool same = true;
            if (bits == 8) {
                // An 8-bit pixel is compared with the colour index itself, so the module has to
                // number its colours in the order of the file's colour lines.
                same = pixel[0] == index;
            } else {
                const std::uint32_t rgb = input.palette[index];
                // Stored bytes run blue, green, red while the palette holds 0xRRGGBB: colour
                // 0x123456 must appear as 56, 34, 12. The red part needs no mask because nothing
                // lies above it.
                same = pixel[0] == (rgb & 0xff) && pixel[1] == ((rgb >> 8) & 0xff) &&
                       pixel[2] == (rgb >> 16);
            }
            if (!same) {
                return "the module delivered pixel (" + std::to_string(x) + ", " +
                       std::to_string(y) + ") wrongly";
            }
        }
    }
    return std::string();
}

// Checks the values line of an exported file, then imports the file with the
// module and compares the pixels with the picture.
std::string CheckExport(const MemoryHost& host, const ExportData& data) {
    // The output buffer is reserved for the upper bound, so only the first nOutputSize bytes
    // belong to this export.
    const std::string text(host.output.data(), host.nOutputSize);
    // The values string, after the line the preamble ends with, as the
    // module reads it.
    const std::size_t quote = text.find("\n\"");
    // A failed first search is passed on as npos instead of being used as a position, since npos +
    // 2 would wrap round to the start of the text. One test of end then covers both searches.
    const std::size_t end = quote == std::string::npos ? quote : text.find('"', quote + 2);
    xpmflt::XPMVALUES values = {};
    if (end == std::string::npos ||
        !xpmflt::ReadXpmValues(text.c_str() + quote + 2, end - quote - 2, &values)) {
        return "the module wrote no values line";
    }
    const std::int32_t numbers[4] = {values.nWidth, values.nHeight, values.nColors,
                                     values.nCharsPerPixel};
    if (numbers[0] != data.picture.width || numbers[1] != data.picture.height ||
        numbers[2] != data.colors || numbers[3] != data.charsPerPixel) {
        return "the module wrote the values line " + std::to_string(numbers[0]) + " " +
               std::to_string(numbers[1]) + " " + std::to_string(numbers[2]) + " " +
               std::to_string(numbers[3]);
    }
    // The closing characters must be the very last bytes, with no newline after them. The size is
    // tested first because size() - 2 would wrap on a shorter text.
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "};") != 0) {
        return "the module's text does not end with the closing line";
    }

    const Picture& picture = data.picture;
    const std::size_t pixels =
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    // A second host, because the timed loop goes on using the first one for its later exports.
    MemoryHost reader;
    // Three image bytes per pixel suffice for either depth, and the mask takes one byte per pixel.
    ReserveImport(reader, text.data(), text.size(), pixels * 3, pixels);
    const ImportResult result = RunImport(reader, tagRECT{0, 0, 0, 0}, 0, true);
    if (result.nError != 0) {
        return "the module's own import of the exported file failed with error " +
               std::to_string(result.nError);
    }
    const bool masked = !picture.mask.empty();
    const std::size_t w = static_cast<std::size_t>(picture.width);
    const std::size_t h = static_cast<std::size_t>(picture.height);
    const std::size_t pixelBytes = static_cast<std::size_t>(result.nBitsPerPixel / 8);
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t stored = h - 1 - y; // rows are stored bottom row first
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = y * w + x;
            // Only transparent or not is compared, so any two nonzero mask values count as equal.
            // The picture's mask runs top row first and the reader's bottom row first, hence the
            // two different positions.
            if (masked && (reader.mask[stored * w + x] == 0) != (picture.mask[i] == 0)) {
                return "the exported mask differs at pixel " + std::to_string(i);
            }
            // A transparent pixel is written as "None" and keeps no colour in the file, so there
            // is nothing to compare it with.
            if (masked && picture.mask[i] == 0) {
                continue;
            }
            const std::uint8_t* pixel = reader.image.data() + (stored * w + x) * pixelBytes;
            std::uint8_t bgr[3];
            if (pixelBytes == 1) {
                // Tested before the lookup below, which would otherwise read past the end of the
                // palette.
                if (pixel[0] >= result.palette.size()) {
                    return "the exported file has an index beyond its palette";
                }
                const tagRGBTRIPLE& entry = result.palette[pixel[0]];
                bgr[0] = entry.rgbtBlue;
                bgr[1] = entry.rgbtGreen;
                bgr[2] = entry.rgbtRed;
            } else {
                std::memcpy(bgr, pixel, 3);
            }
            // Both depths end up as blue, green, red, the order of Picture::bgr, so one comparison
            // serves the two.
            if (std::memcmp(bgr, picture.bgr.data() + i * 3, 3) != 0) {
                return "the exported colour of pixel " + std::to_string(i) + " differs";
            }
        }
    }
    return std::string();
}

// --- Benchmarks

void SetRates(benchmark::State& state, std::int64_t pixels, std::size_t bytes) {
    // Takes the pixels of a single iteration; this kind of counter multiplies by the iteration
    // count and divides by the elapsed time itself.
    state.counters[kPixelRate] = benchmark::Counter(static_cast<double>(pixels),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    // Unlike the counter above, this call expects the total over the whole run, hence the
    // multiplication here.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

std::int64_t PixelsOf(const XpmInput& input) {
    return std::int64_t{input.width} * input.height;
}

// Times the parse together with the release of its result. The case is passed as a pointer and
// read when the benchmark runs, long after registration, which works because the cases are
// constants of the whole program.
void ImportWithLibXpm(benchmark::State& state, const ImportCase* which) {
    ImportData& data = ImportDataOf(*which);
    bool first = true;
    for (auto _ : state) {
        int status = 0;
        LibXpmParsed* parsed = LibXpmParse(&data.libXpmBuffer[0], &status);
        if (parsed == nullptr) {
            // SkipWithError only marks the run as failed; the loop has to be left by the break.
            state.SkipWithError(
                ("libXpm refused the input, status " + std::to_string(status)).c_str());
            break;
        }
        if (first) {
            state.PauseTiming();
            const std::string problem =
                LibXpmCompare(*parsed, data.input.width, data.input.height, data.input.indices);
            // The timer is resumed before the verdict is looked at, so that the pause is closed
            // whether the loop goes on or ends with an error.
            state.ResumeTiming();
            first = false;
            if (!problem.empty()) {
                // The break below jumps over the release at the end of the loop, so the failed
                // result is released here.
                LibXpmRelease(parsed);
                state.SkipWithError(problem.c_str());
                break;
            }
        }
        LibXpmRelease(parsed);
    }
    SetRates(state, PixelsOf(data.input), data.input.text.size());
}

// GdkPixbuf starts from strings that ImportDataOf has already split, so the splitting is not part
// of its time. The check gets the palette as well as the indices, to compare colours.
void ImportWithGdkPixbuf(benchmark::State& state, const ImportCase* which) {
    ImportData& data = ImportDataOf(*which);
    bool first = true;
    for (auto _ : state) {
        GdkPixbufDecoded* decoded = GdkPixbufDecode(data.gdkStrings.data());
        if (decoded == nullptr) {
            state.SkipWithError("GdkPixbuf refused the input");
            break;
        }
        if (first) {
            state.PauseTiming();
            const std::string problem =
                GdkPixbufCompare(*decoded, data.input.width, data.input.height, data.input.palette,
                                 data.input.indices);
            state.ResumeTiming();
            first = false;
            if (!problem.empty()) {
                GdkPixbufRelease(decoded);
                state.SkipWithError(problem.c_str());
                break;
            }
        }
        GdkPixbufRelease(decoded);
    }
    // The byte rate is still based on the size of the whole text, as for the other importers, so
    // the rates share one basis.
    SetRates(state, PixelsOf(data.input), data.input.text.size());
}

// One host serves all iterations, and its buffers are reserved before the loop to keep that cost
// out of the timing. The delivery is taken by value because a full one gets its size filled in
// here.
void ImportWithModule(benchmark::State& state, const ImportCase* which, Delivery delivery) {
    ImportData& data = ImportDataOf(*which);
    const XpmInput& input = data.input;
    if (delivery.kind == Delivery::Full) {
        delivery.width = input.width;
        delivery.height = input.height;
    }
    MemoryHost host;
    const std::size_t outputPixels =
        static_cast<std::size_t>(delivery.width) * static_cast<std::size_t>(delivery.height);
    ReserveImport(host, input.text.data(), input.text.size(), outputPixels * 3, outputPixels);
    bool first = true;
    double rowSeconds = 0;
    for (auto _ : state) {
        const ImportResult result = RunImport(host, delivery.rect, delivery.settings);
        // Summed over every iteration, the checked first one included, to match the iteration
        // count used for the row rate below.
        rowSeconds += result.rowSeconds;
        if (first) {
            state.PauseTiming();
            const std::string problem = CheckImport(host, result, input, delivery);
            state.ResumeTiming();
            first = false;
            if (!problem.empty()) {
                state.SkipWithError(problem.c_str());
                break;
            }
        } else if (result.nError != 0) {
            // Later iterations are checked only for an error code, because comparing every pixel
            // each time would make the run far longer.
            state.SkipWithError("the module failed in a later iteration");
            break;
        }
    }
    // Cropped and resampled deliveries count the source's pixels too: the 2000 x 2000 crop of the
    // first input is rated on 16,000,000 pixels, not 4,000,000.
    SetRates(state, PixelsOf(input), input.text.size());
    // The test avoids a division by zero when no row time was recorded. The rate is already
    // divided by the row time, so a plain counter holds it: 4,000,000 pixels over 10 iterations
    // with 0.2 s spent in rows give 200 million pixels per second.
    if (rowSeconds > 0) {
        state.counters[kRowPixelRate] =
            benchmark::Counter(static_cast<double>(PixelsOf(input)) *
                               static_cast<double>(state.iterations()) / rowSeconds);
    }
}

// libXpm's text writer, XpmCreateBufferFromXpmImage, fails with XpmNoMemory
// for every image in some builds (Debian 12's 3.5.12-1.1+deb12u1 among
// them); its array writer, XpmCreateDataFromXpmImage, then stands in.
void ExportWithLibXpm(benchmark::State& state, const ExportCase* which) {
    ExportData& data = ExportDataOf(*which);
    std::size_t bytes = 0;
    LibXpmWriter writer = LibXpmWriter::Buffer;
    // A trial write outside the timing decides which writer the loop uses. The label set below
    // puts a switch to the array writer on record in the results.
    int status = LibXpmWrite(*data.libXpmImage, writer, &bytes);
    if (status != 0) {
        writer = LibXpmWriter::Data;
        state.SetLabel("XpmCreateDataFromXpmImage: XpmCreateBufferFromXpmImage failed, status " +
                       std::to_string(status));
    }
    for (auto _ : state) {
        status = LibXpmWrite(*data.libXpmImage, writer, &bytes);
        // A writer that reports success but produces no bytes is treated as a failure too.
        if (status != 0 || bytes == 0) {
            state.SkipWithError(
                ("libXpm's writer failed, status " + std::to_string(status)).c_str());
            break;
        }
    }
    SetRates(state, std::int64_t{data.picture.width} * data.picture.height, bytes);
}

// Times the module's export from raw pixels into a buffer reserved beforehand. The first output is
// read back by CheckExport with the timer paused.
void ExportWithModule(benchmark::State& state, const ExportCase* which) {
    ExportData& data = ExportDataOf(*which);
    MemoryHost host;
    ReserveExport(host, data.picture, OutputBound(data));
    bool first = true;
    for (auto _ : state) {
        const std::int32_t error = RunExport(host);
        if (error != 0) {
            state.SkipWithError(("the module failed with error " + std::to_string(error)).c_str());
            break;
        }
        if (first) {
            state.PauseTiming();
            const std::string problem = CheckExport(host, data);
            state.ResumeTiming();
            first = false;
            if (!problem.empty()) {
                state.SkipWithError(problem.c_str());
                break;
            }
        }
    }
    // The size is that of the last export, which stands for all of them because each one writes
    // the same picture.
    SetRates(state, std::int64_t{data.picture.width} * data.picture.height, host.nOutputSize);
}

// --- Registration

struct Plan {
    // Filled during registration and handed to the reporter afterwards. Entries refer to
    // benchmarks by name, so the names have to be put together exactly as they are registered.
    std::vector<Comparison> comparisons;
    std::vector<Target> targets;
    std::vector<std::string> notRun;
};

// Builds names such as import/1cpp_92c_4000x4000_crop_2000x2000/xpmflt. The variant is empty for a
// whole import.
std::string ImportName(const ImportCase& which, const char* variant, const char* who) {
    return std::string("import/") + which.name + variant + "/" + who;
}

// Applies the settings common to these benchmarks. Real time makes the library use elapsed time
// instead of CPU time for the iteration count and the rates.
benchmark::internal::Benchmark* Timed(benchmark::internal::Benchmark* benchmark) {
    return benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

void RegisterImports(Plan& plan, bool slowPeers) {
    for (const ImportCase* which : kImportCases) {
        const std::string libXpm = ImportName(*which, "", "libXpm");
        const std::string gdk = ImportName(*which, "", "gdk-pixbuf");
        const std::string module = ImportName(*which, "", "xpmflt");
        // libXpm's parse slows down in proportion to the number of colours:
        // about 20 s for the 20,000-colour input, 16 minutes for the
        // 200,000-colour one.
        if (which->colors < 20000) {
            Timed(benchmark::RegisterBenchmark(libXpm.c_str(), ImportWithLibXpm, which));
        } else if (which->colors < 200000 || slowPeers) {
            // A fixed single iteration keeps the library from repeating a parse that takes many
            // seconds or minutes, and the explicit repetition count takes precedence over one
            // given on the command line.
            Timed(benchmark::RegisterBenchmark(libXpm.c_str(), ImportWithLibXpm, which))
                ->Iterations(1)
                ->Repetitions(1);
        } else {
            plan.notRun.push_back(libXpm + ": not run (about 16 minutes); --slow-peers runs it");
        }
        Timed(benchmark::RegisterBenchmark(gdk.c_str(), ImportWithGdkPixbuf, which));
        Timed(benchmark::RegisterBenchmark(module.c_str(), ImportWithModule, which,
                                           Delivery{0, 0, tagRECT{0, 0, 0, 0}, 0, Delivery::Full}));
        // Recorded even when the libXpm benchmark was held back above; the notRun line then
        // explains the absence.
        plan.comparisons.push_back({module, libXpm, "vs_libXpm"});
        plan.comparisons.push_back({module, gdk, "vs_gdk"});
    }

    // The cropped and resampled deliveries of the first input, against the
    // peers' whole parse (they have no other way to get part of a file).
    const std::string libXpm = ImportName(kImport1, "", "libXpm");
    const std::string gdk = ImportName(kImport1, "", "gdk-pixbuf");
    const std::string crop = ImportName(kImport1, "_crop_2000x2000", "xpmflt");
    const std::string resample = ImportName(kImport1, "_resample_2000x2000", "xpmflt");
    // The middle of the 4000 x 4000 input: 1000 pixels are left out on each side, and the
    // inclusive corners give 2999 - 1000 + 1 = 2000.
    Timed(benchmark::RegisterBenchmark(
        crop.c_str(), ImportWithModule, &kImport1,
        Delivery{2000, 2000, tagRECT{1000, 1000, 2999, 2999}, 0, Delivery::Crop}));
    // Here the rectangle describes the output size, not a part of the source: the whole picture is
    // reduced to 2000 x 2000, so output column 1999 comes from source column 3998.
    Timed(benchmark::RegisterBenchmark(
        resample.c_str(), ImportWithModule, &kImport1,
        Delivery{2000, 2000, tagRECT{0, 0, 1999, 1999}, FLTAPP_RESAMPLE, Delivery::Resample}));
    for (const std::string* subject : {&crop, &resample}) {
        plan.comparisons.push_back({*subject, libXpm, "vs_libXpm"});
        plan.comparisons.push_back({*subject, gdk, "vs_gdk"});
    }

    plan.targets.push_back({"import 1 char/pixel: xpmflt / libXpm",
                            ImportName(kImport1, "", "xpmflt"), ImportName(kImport1, "", "libXpm"),
                            3.0});
    plan.targets.push_back({"import 2 chars/pixel: xpmflt / libXpm",
                            ImportName(kImport2, "", "xpmflt"), ImportName(kImport2, "", "libXpm"),
                            3.0});
    // Flat in the number of colours: the rows of a file cost the same per
    // pixel however many colours the file has. The whole import adds the
    // colour section, which costs per colour, not per pixel; its ratio is
    // printed beside.
    const ImportCase* const manyColours[] = {&kImport3Most, &kImport3Many};
    for (const ImportCase* many : manyColours) {
        const std::string colours = many == &kImport3Most ? "200,000" : "20,000";
        const std::string subject = ImportName(*many, "", "xpmflt");
        const std::string reference = ImportName(kImport3Few, "", "xpmflt");
        // Names with the suffix stand for the row work alone, the plain names in the next target
        // for the whole import.
        plan.targets.push_back(
            {"import 3 chars/pixel, rows per pixel: " + colours + " colours / 200 colours",
             subject + kRowsSuffix, reference + kRowsSuffix, 1.0});
        // The goal of 0 marks a ratio that is only printed, while the row ratio above has a goal
        // of 1.0.
        plan.targets.push_back(
            {"import 3 chars/pixel, whole import per pixel: " + colours + " colours / 200 colours",
             subject, reference, 0});
    }
    plan.targets.push_back(
        {"import 3 chars/pixel, 24-bit rows, rows per pixel: 200,000 colours / 256 colours",
         ImportName(kImport3Most, "", "xpmflt") + kRowsSuffix,
         ImportName(kImport3Few24, "", "xpmflt") + kRowsSuffix, 1.0});
}

void RegisterExports(Plan& plan) {
    for (const ExportCase* which : kExportCases) {
        const std::string libXpm = std::string("export/") + which->name + "/libXpm-writer";
        const std::string module = std::string("export/") + which->name + "/xpmflt";
        Timed(benchmark::RegisterBenchmark(libXpm.c_str(), ExportWithLibXpm, which));
        Timed(benchmark::RegisterBenchmark(module.c_str(), ExportWithModule, which));
        plan.comparisons.push_back({module, libXpm, "vs_libXpm_writer"});
    }
    // With no second name this is an absolute rate: 50 million pixels per second means the
    // 4,000,000 pixels of the photo in 80 ms.
    plan.targets.push_back({"export of the photo (about 800,000 colours): xpmflt pixels/s",
                            std::string("export/") + kExportPhoto.name + "/xpmflt", "", 50e6});
    // The writer starts from the indexed picture; the module finds the
    // colours itself.
    const std::pair<const ExportCase*, const char*> ratios[] = {
        {&kExportPhoto, "photo, 820,388 colours"},
        {&kExportFew, "200 colours"},
        {&kExportFew8, "200 colours, 8 bits"},
        {&kExportMasked, "photo, a third transparent"}};
    for (const auto& ratio : ratios) {
        const std::string base = std::string("export/") + ratio.first->name;
        plan.targets.push_back({std::string("export ") + ratio.second + ": xpmflt / libXpm writer",
                                base + "/xpmflt", base + "/libXpm-writer", 3.0});
    }
}

// --- Input files for the whole-process comparison

// Writes one input file; names it when it cannot.
bool WriteFile(const std::string& path, const std::string& bytes) {
    if (WriteWholeFile(path, bytes)) {
        return true;
    }
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

// Writes the files and returns the process's exit status. After the first failure, ok keeps every
// later write from being tried.
int WriteInputs(const std::string& directory) {
    bool ok = true;
    for (const ImportCase* which : kImportCases) {
        ok = ok &&
             WriteFile(directory + "/" + which->name + ".xpm", ImportDataOf(*which).input.text);
    }
    for (const ExportCase* which : kExportCases) {
        if (which->kind == PictureKind::FewColors8) {
            continue; // the pixels of the 200-colour picture again
        }
        const Picture& picture = ExportDataOf(*which).picture;
        ok = ok && WriteFile(directory + "/" + which->name + ".pam", ToPam(picture));
        // PPM has no place for transparency, so a masked picture is written only as PAM.
        if (picture.mask.empty()) {
            ok = ok && WriteFile(directory + "/" + which->name + ".ppm", ToPpm(picture));
        }
    }
    return ok ? 0 : 1;
}

} // namespace

// Takes out this program's own options, then lets Google Benchmark parse what is left.
// Registration has to be finished before the reporter is built and the benchmarks are run.
int main(int argc, char** argv) {
    bool slowPeers = false;
    std::string inputsDirectory;
    std::string icons = "/usr/share/pixmaps"; // real XPM icons for the pixbuf loader
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--slow-peers") == 0) {
            slowPeers = true;
        } else if (std::strncmp(argv[i], "--write-inputs=", 15) == 0) {
            inputsDirectory = argv[i] + 15;
        } else if (std::strncmp(argv[i], "--write-icons=", 14) == 0) {
            // Acts at once, so options after this one are not looked at, whereas --write-inputs
            // waits until all have been read.
            return WriteSmallIcons(argv[i] + 14) ? 0 : 1;
        } else if (std::strncmp(argv[i], "--icons=", 8) == 0) {
            icons = argv[i] + 8;
        } else {
            // Moves the remaining arguments together at the front. With --slow-peers followed by
            // one library option, that option lands in argv[1] and argc becomes 2. Since kept
            // never exceeds i, no unread argument is overwritten.
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (!inputsDirectory.empty()) {
        return WriteInputs(inputsDirectory);
    }

    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows, so anything still there is a mistake and ends
    // the program with status 2 before any input is generated.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    Plan plan;
    RegisterImports(plan, slowPeers);
    RegisterExports(plan);
    RegisterSmallIcons(plan.comparisons, plan.targets);
#ifdef XPMFLT_HAVE_PIXBUF_LOADER
    RegisterPixbufLoaderBenchmarks(icons, plan.comparisons, plan.notRun);
#else
    (void)icons;
#endif
    // Built only now because the registration calls above are still adding to the three lists.
    RatioReporter reporter(plan.comparisons, plan.targets, plan.notRun);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
