/*
 * Times GdkPixbuf reading XPM files with each of two loaders, and saving a photograph with one of
 * them. Both loaders answer to the same format name, so UseLoader enables one and disables the
 * other around each use, through the handles that FindLoaders looks up once.
 * RegisterPixbufLoaderBenchmarks sets the environment before that lookup, registers the benchmarks
 * and records which names are to be compared. The generated files are made when a benchmark first
 * needs them and are then shared by both loaders. The first result of each generated-file or save
 * benchmark is checked against the expected pixels with the clock paused.
 */
#include "pixbuf_loader_bench.h"

#include "bench_inputs.h"
#include "scratch_folder.h"
#include "whole_file.h"

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// The loaders' descriptions: both register the format name "xpm".
constexpr const char* kOurDescription = "XPM image (xpmflt)";

// The benchmark inputs, as bench_main.cpp makes them, and the files they are
// written to for gdk_pixbuf_new_from_file.
struct FileCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::int32_t colors;
    std::int32_t charsPerPixel;
    std::uint64_t seed;
};
// The addresses of these entries serve as cache keys and as benchmark arguments, so the array must
// live as long as the program. The colours must fit the code length: two characters could not tell
// 20,000 colours apart, as even the 95 printable ASCII characters give just 9,025 pairs.
const FileCase kFileCases[] = {
    {"1cpp_92c_4000x4000", 4000, 4000, 92, 1, 11},
    {"2cpp_5000c_4000x4000", 4000, 4000, 5000, 2, 12},
    {"3cpp_200c_2000x2000", 2000, 2000, 200, 3, 13},
    {"3cpp_20000c_1000x1000", 1000, 1000, 20000, 3, 14},
    {"3cpp_200000c_2000x2000", 2000, 2000, 200000, 3, 15},
};

// The folder the input files are written to, removed with them at exit.
const ScratchFolder& Inputs() {
    static const ScratchFolder folder;
    return folder;
}

// The file on disk together with the picture it was made from, which ComparePixels needs later.
struct FileInput {
    std::string path;
    XpmInput input;
};

// Makes and writes the input at the first call for a case and returns the same object afterwards.
// Benchmarks that are filtered out therefore cost no generation time, and the reference stays
// valid until the program exits.
const FileInput& FileInputOf(const FileCase& which) {
    static std::map<const FileCase*, std::unique_ptr<FileInput>> cache;
    std::unique_ptr<FileInput>& entry = cache[&which];
    if (!entry) {
        entry = std::make_unique<FileInput>();
        entry->input =
            MakeXpmInput(which.width, which.height, which.colors, which.charsPerPixel, which.seed);
        entry->path = Inputs().Path(std::string(which.name) + ".xpm");
        WriteWholeFile(entry->path, entry->input.text);
    }
    return *entry;
}

// Which of the two loaders GdkPixbuf uses: the other one is disabled while a
// benchmark runs. Outside them GdkPixbuf's own stays the one in use, for the
// program's other GdkPixbuf benchmarks.
struct Loaders {
    GdkPixbufFormat* ours = nullptr;
    GdkPixbufFormat* theirs = nullptr;
};

// The handles belong to GdkPixbuf; just the list around them is freed, along with the copied name
// and description. The lookup happens once, so a loader missing at the first call stays null for
// the whole run.
Loaders& FindLoaders() {
    static Loaders loaders;
    static bool looked = false;
    if (!looked) {
        looked = true;
        GSList* formats = gdk_pixbuf_get_formats();
        for (GSList* item = formats; item != nullptr; item = item->next) {
            GdkPixbufFormat* format = static_cast<GdkPixbufFormat*>(item->data);
            gchar* name = gdk_pixbuf_format_get_name(format);
            gchar* description = gdk_pixbuf_format_get_description(format);
            // The name cannot tell the two apart, so the description does: an "xpm" format with
            // any description but ours is taken as GdkPixbuf's own.
            if (std::string(name) == "xpm") {
                (std::string(description) == kOurDescription ? loaders.ours : loaders.theirs) =
                    format;
            }
            g_free(name);
            g_free(description);
        }
        g_slist_free(formats);
        // Sets the state that holds between benchmarks: ours off, theirs on.
        if (loaders.ours != nullptr) {
            gdk_pixbuf_format_set_disabled(loaders.ours, TRUE);
        }
    }
    return loaders;
}

enum class Loader { Ours, Theirs };

// Selects a loader for the lifetime of the object.
class UseLoader {
  public:
    // Needs both handles to be non-null. That holds because the registration returns before it
    // registers or loads anything when one is missing.
    explicit UseLoader(Loader loader) {
        Loaders& loaders = FindLoaders();
        gdk_pixbuf_format_set_disabled(loaders.ours, loader == Loader::Ours ? FALSE : TRUE);
        gdk_pixbuf_format_set_disabled(loaders.theirs, loader == Loader::Ours ? TRUE : FALSE);
    }
    // Restores the fixed default and not the state found by the constructor, so these objects must
    // not be nested: the end of an inner one would switch the loader under the outer one.
    ~UseLoader() {
        Loaders& loaders = FindLoaders();
        gdk_pixbuf_format_set_disabled(loaders.ours, TRUE);
        gdk_pixbuf_format_set_disabled(loaders.theirs, FALSE);
    }
};

// Takes the pixels of one iteration and must be called after the loop, when the iteration count is
// final. Ten iterations of 4000 × 4000 pixels in 2 seconds give 80 million per second.
void SetPixelRate(benchmark::State& state, std::int64_t pixels) {
    state.counters[kPixelRate] =
        benchmark::Counter(static_cast<double>(pixels) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// What differs between the pixbuf and the generated picture; empty when
// nothing does.
std::string ComparePixels(const GdkPixbuf* pixbuf, const XpmInput& input) {
    // Checked first, because the loops below walk the pixbuf by the input's width and height.
    if (gdk_pixbuf_get_width(pixbuf) != input.width ||
        gdk_pixbuf_get_height(pixbuf) != input.height) {
        return "the pixbuf has the wrong size";
    }
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (std::int32_t y = 0; y < input.height; ++y) {
        for (std::int32_t x = 0; x < input.width; ++x) {
            // Rows may be padded, so they are found by the stride. Stepping by the channel count
            // passes over an alpha byte, which is not compared.
            const guint8* p = pixels + static_cast<std::size_t>(y) * stride + x * channels;
            const std::uint32_t colour =
                input.palette[input.indices[static_cast<std::size_t>(y) * input.width + x]];
            // The red byte is compared without a mask, so palette values must stay within
            // 0xffffff. For 0x3366CC the pixel must hold 0x33, 0x66, 0xCC.
            if (p[0] != (colour >> 16) || p[1] != ((colour >> 8) & 0xff) ||
                p[2] != (colour & 0xff)) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
            }
        }
    }
    return "";
}

// The input is made and the loader chosen before the loop, so neither is timed. Freeing the pixbuf
// is inside the loop and counts towards the load.
void LoadFile(benchmark::State& state, const FileCase* which, Loader loader) {
    const FileInput& input = FileInputOf(*which);
    UseLoader use(loader);
    bool first = true;
    for (auto _ : state) {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(input.path.c_str(), &error);
        if (pixbuf == nullptr) {
            state.SkipWithError(error->message);
            g_error_free(error);
            break;
        }
        // One check is enough, as each iteration reads the same file with the same loader.
        if (first) {
            state.PauseTiming();
            const std::string problem = ComparePixels(pixbuf, input.input);
            state.ResumeTiming();
            first = false;
            if (!problem.empty()) {
                state.SkipWithError(problem.c_str());
                g_object_unref(pixbuf);
                break;
            }
        }
        g_object_unref(pixbuf);
    }
    SetPixelRate(state, std::int64_t{which->width} * which->height);
}

// The real icons: the XPM files of a folder that both loaders read.
struct IconSet {
    std::vector<std::string> files;
    // Pixels of all the files together; 0 until KeepCommonIcons adds them up.
    std::int64_t pixels = 0;
};

// Lists the folder itself without its subfolders, and matches the suffix by case. A folder that
// cannot be opened gives an empty set, which the registration reports as not run.
IconSet FindIcons(const std::string& folder) {
    IconSet icons;
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (dir == nullptr) {
        return icons;
    }
    while (const gchar* name = g_dir_read_name(dir)) {
        if (g_str_has_suffix(name, ".xpm")) {
            icons.files.push_back(folder + "/" + name);
        }
    }
    g_dir_close(dir);
    // The directory is read in no particular order; sorting makes the order of the loads the same
    // in each run.
    std::sort(icons.files.begin(), icons.files.end());
    return icons;
}

// Keeps the icons that both loaders read, at the same size.
void KeepCommonIcons(IconSet& icons) {
    std::vector<std::string> kept;
    icons.pixels = 0;
    for (const std::string& file : icons.files) {
        // First index 0 for GdkPixbuf's loader and 1 for ours, as the comparison below yields;
        // then width and height.
        int sizes[2][2] = {};
        bool read = true;
        for (const Loader loader : {Loader::Ours, Loader::Theirs}) {
            UseLoader use(loader);
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
            read = read && pixbuf != nullptr;
            if (pixbuf != nullptr) {
                sizes[loader == Loader::Ours][0] = gdk_pixbuf_get_width(pixbuf);
                sizes[loader == Loader::Ours][1] = gdk_pixbuf_get_height(pixbuf);
                g_object_unref(pixbuf);
            }
        }
        // Equal sizes let one pixel total serve both loaders' rates.
        if (read && sizes[0][0] == sizes[1][0] && sizes[0][1] == sizes[1][1]) {
            kept.push_back(file);
            // The sum for one pass over the set: a 16 × 16 and a 32 × 32 icon give 256 + 1024 =
            // 1280.
            icons.pixels += std::int64_t{sizes[0][0]} * sizes[0][1];
        }
    }
    icons.files.swap(kept);
}

// One iteration reads the whole set, so the time reported is per set and not per icon. A file that
// fails ends the benchmark without its counters.
void LoadIcons(benchmark::State& state, const IconSet* icons, Loader loader) {
    UseLoader use(loader);
    for (auto _ : state) {
        for (const std::string& file : icons->files) {
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
            if (pixbuf == nullptr) {
                state.SkipWithError(("cannot read " + file).c_str());
                return;
            }
            g_object_unref(pixbuf);
        }
    }
    SetPixelRate(state, icons->pixels);
    state.counters["icons/s"] = benchmark::Counter(static_cast<double>(icons->files.size()) *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

// The photograph of the export benchmarks as an RGB pixbuf.
GdkPixbuf* PhotoPixbuf() {
    // The caller owns the pixbuf returned and must unref it. The picture itself is dropped here,
    // since its pixels are copied.
    const Picture picture = MakePhoto(2000, 2000, 21);
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, picture.width, picture.height);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* bgr =
                picture.bgr.data() + 3 * (static_cast<std::size_t>(y) * picture.width + x);
            guint8* p = pixels + static_cast<std::size_t>(y) * stride + 3 * x;
            // The picture stores blue first and the pixbuf red first, so the outer two bytes
            // change places.
            p[0] = bgr[2];
            p[1] = bgr[1];
            p[2] = bgr[0];
        }
    }
    return pixbuf;
}

// The saved XPM gathers in a buffer reserved beforehand.
gboolean Gather(const gchar* bytes, gsize count, GError** /*error*/, gpointer data) {
    // Returning TRUE tells GdkPixbuf to go on with the save.
    static_cast<std::string*>(data)->append(bytes, count);
    return TRUE;
}

void SavePhoto(benchmark::State& state) {
    GdkPixbuf* photo = PhotoPixbuf();
    // The save below names its format just "xpm", which both loaders share, so ours has to be the
    // enabled one. The read-back goes through it as well.
    UseLoader use(Loader::Ours);
    std::string output;
    // 64 MiB, so that appending text up to that size needs no reallocation inside the timed loop.
    output.reserve(std::size_t{64} << 20);
    bool first = true;
    for (auto _ : state) {
        // Clearing keeps the reserved memory, so later iterations reuse it.
        output.clear();
        GError* error = nullptr;
        if (!gdk_pixbuf_save_to_callback(photo, Gather, &output, "xpm", &error, nullptr)) {
            state.SkipWithError(error->message);
            g_error_free(error);
            break;
        }
        if (first) {
            // Read back through the loader, it gives the photograph.
            state.PauseTiming();
            first = false;
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("xpm", nullptr);
            gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(output.data()),
                                    output.size(), nullptr);
            // Closing ends the decoding, so the pixbuf is fetched afterwards.
            const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
            GdkPixbuf* back = gdk_pixbuf_loader_get_pixbuf(loader);
            // The order matters: the null test guards the calls after it, and the equal lengths
            // keep std::equal within the photograph's pixels. The photograph has 2000 × 2000 × 3 =
            // 12,000,000 bytes, so a result with an alpha channel fails on its length.
            const bool same =
                closed && back != nullptr &&
                gdk_pixbuf_get_byte_length(back) == gdk_pixbuf_get_byte_length(photo) &&
                std::equal(gdk_pixbuf_read_pixels(back),
                           gdk_pixbuf_read_pixels(back) + gdk_pixbuf_get_byte_length(back),
                           gdk_pixbuf_read_pixels(photo));
            // The loader owns the pixbuf it returned, so it is released after the comparison and
            // the pixbuf is not released separately.
            g_object_unref(loader);
            state.ResumeTiming();
            if (!same) {
                state.SkipWithError("the saved photograph does not read back the same");
                break;
            }
        }
    }
    SetPixelRate(state, std::int64_t{2000} * 2000);
    // The size of the last text saved, as a plain number and not a rate.
    state.counters["bytes"] = static_cast<double>(output.size());
    g_object_unref(photo);
}

// Wall-clock time is used for the results, and so for the per-second counters too.
benchmark::internal::Benchmark* Timed(benchmark::internal::Benchmark* benchmark) {
    return benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

void RegisterPixbufLoaderBenchmarks(const std::string& icons, std::vector<Comparison>& comparisons,
                                    std::vector<std::string>& notRun) {
    // Must come before the first question to GdkPixbuf about its formats, which reads the loaders
    // cache that this variable names.
    g_setenv("GDK_PIXBUF_MODULE_FILE", XPMFLT_BENCH_LOADERS_CACHE, TRUE);
    g_setenv("XPMFLT_MODULE", XPMFLT_BENCH_MODULE, TRUE);
    const Loaders& loaders = FindLoaders();
    // Stops before anything is registered, because UseLoader needs both loaders.
    if (loaders.ours == nullptr || loaders.theirs == nullptr) {
        notRun.push_back("pixbuf loader benchmarks: not run (the loaders cache " +
                         std::string(XPMFLT_BENCH_LOADERS_CACHE) + " lacks one of the loaders)");
        return;
    }
    for (const FileCase& which : kFileCases) {
        const std::string base = std::string("gdk_pixbuf_new_from_file/") + which.name + "/";
        const std::string ours = base + "xpmflt-loader";
        const std::string theirs = base + "gdk-xpm-loader";
        // GdkPixbuf's loader takes many seconds on the 200,000-colour input.
        auto* slow =
            Timed(benchmark::RegisterBenchmark(theirs.c_str(), LoadFile, &which, Loader::Theirs));
        // Holds for the inputs with 20,000 and 200,000 colours, where the peer runs just once.
        if (which.colors >= 20000) {
            slow->Iterations(1)->Repetitions(1);
        }
        Timed(benchmark::RegisterBenchmark(ours.c_str(), LoadFile, &which, Loader::Ours));
        // The names here must equal the registered ones letter for letter, since a comparison
        // refers to its benchmarks by name.
        comparisons.push_back({ours, theirs, "vs_gdk_loader"});
    }

    // Static because the benchmarks keep its address and run after this function has returned.
    static IconSet iconSet;
    iconSet = FindIcons(icons);
    // Must run before the name is built below, which contains the number of icons kept.
    KeepCommonIcons(iconSet);
    if (iconSet.files.empty()) {
        notRun.push_back("pixbuf loader benchmarks on real icons: not run (no XPM icons in " +
                         icons + ")");
    } else {
        const std::string base = "gdk_pixbuf_new_from_file/" +
                                 std::to_string(iconSet.files.size()) + "_icons_of_" + icons + "/";
        Timed(benchmark::RegisterBenchmark((base + "gdk-xpm-loader").c_str(), LoadIcons, &iconSet,
                                           Loader::Theirs));
        Timed(benchmark::RegisterBenchmark((base + "xpmflt-loader").c_str(), LoadIcons, &iconSet,
                                           Loader::Ours));
        comparisons.push_back({base + "xpmflt-loader", base + "gdk-xpm-loader", "vs_gdk_loader"});
    }

    const std::string save = "gdk_pixbuf_save/photo_2000x2000/xpmflt-loader";
    Timed(benchmark::RegisterBenchmark(save.c_str(), SavePhoto));
    // The other side of this comparison is not registered in this function, so its name has to
    // match the one used where it is.
    comparisons.push_back({save, "export/photo_2000x2000/xpmflt", "vs_module_export"});
}
