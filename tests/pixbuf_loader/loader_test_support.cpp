/*
 * Runs programs for the loader's tests, turns pixbufs and PAM files into comparable bytes, and
 * holds the program's main. main has to finish its setup before the first test: it writes a
 * loaders cache into a scratch folder, keeps that path in a function-local string and sets the
 * environment GdkPixbuf reads. Child processes go through RunProgram, which captures standard
 * error alone. FailureMessage and ExpectedErrorCode then turn that text into what the loader
 * should report.
 */
#include "loader_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Built on first call, so it depends on no initialisation order between source files. Empty until
// main assigns it.
std::string& CacheFileStorage() {
    static std::string path;
    return path;
}

} // namespace

Image ImageOf(const GdkPixbuf* pixbuf) {
    Image image;
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    image.depth = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    // Bytes that hold pixels, as against the stride, which may include padding: an RGB row 37
    // pixels wide has 111 bytes even where the stride is 112. Copying just these keeps the padding
    // out of comparisons.
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.depth;
    for (int y = 0; y < image.height; ++y) {
        const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
        image.samples.insert(image.samples.end(), row, row + rowBytes);
    }
    return image;
}

bool ReadPam(const std::string& path, Image& image) {
    const std::string bytes = ReadWholeFile(path);
    const std::size_t end = bytes.find("ENDHDR\n");
    // The magic is tested first, so once this passes `end` is at least 3 and the subtraction below
    // cannot wrap.
    if (bytes.compare(0, 3, "P7\n") != 0 || end == std::string::npos) {
        return false;
    }
    // Read as pairs of keyword and value; a pair with another keyword, such as TUPLTYPE, is
    // consumed and ignored.
    std::istringstream header(bytes.substr(3, end - 3));
    std::string keyword;
    int maxval = 0;
    while (header >> keyword) {
        std::string value;
        header >> value;
        if (keyword == "WIDTH") {
            image.width = std::atoi(value.c_str());
        } else if (keyword == "HEIGHT") {
            image.height = std::atoi(value.c_str());
        } else if (keyword == "DEPTH") {
            image.depth = std::atoi(value.c_str());
        } else if (keyword == "MAXVAL") {
            maxval = std::atoi(value.c_str());
        }
    }
    const std::size_t size = static_cast<std::size_t>(image.width) * image.height * image.depth;
    // 7 is the length of "ENDHDR\n"; the samples begin right after it.
    const std::size_t start = end + 7;
    // The length must match exactly, so both a truncated file and one with trailing bytes are
    // refused. An image of 2 by 3 pixels at depth 4 needs 24 bytes after the header. On refusal
    // `image` may already hold the header's sizes.
    if (maxval != 255 || (image.depth != 3 && image.depth != 4) || bytes.size() != start + size) {
        return false;
    }
    image.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    return true;
}

void WritePam(const std::string& path, const Image& image) {
    std::string bytes = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " +
                        std::to_string(image.height) + "\nDEPTH " + std::to_string(image.depth) +
                        "\nMAXVAL 255\nTUPLTYPE " + (image.depth == 4 ? "RGB_ALPHA" : "RGB") +
                        "\nENDHDR\n";
    bytes.append(image.samples.begin(), image.samples.end());
    WriteWholeFile(path, bytes);
}

RunResult RunProgram(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
    // Borrows the strings' own buffers, so `arguments` must stay unchanged until the spawn
    // returns; the null ends the array.
    std::vector<gchar*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<gchar*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    gchar** envp = g_get_environ();
    for (const std::string& entry : environment) {
        const std::size_t equals = entry.find('=');
        // The call may move the array, so its result replaces `envp`. TRUE lets an entry override
        // an inherited variable.
        envp = g_environ_setenv(envp, entry.substr(0, equals).c_str(),
                                entry.substr(equals + 1).c_str(), TRUE);
    }
    RunResult result;
    gchar* errors = nullptr;
    gint wait = 0;
    GError* error = nullptr;
    // PATH is not searched, so the first argument has to be a path to the program.
    if (g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                     nullptr, &errors, &wait, &error)) {
        // A program killed by a signal has no exit status and gives -1, as does one that could not
        // be started.
        result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
        result.errors = errors != nullptr ? errors : "";
    } else {
        result.errors = error->message;
        g_error_free(error);
    }
    g_free(errors);
    g_strfreev(envp);
    return result;
}

RunResult RunFlthost(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{FLTHOST_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command, {"XPMFLT_MODULE=" XPMFLT_MODULE_FILE});
}

std::string FailureMessage(const RunResult& result, const std::string& file) {
    // Text without this prefix is kept whole, apart from its line ends.
    const std::string prefix = "flthost: " + file + ": ";
    std::string message = result.errors;
    if (message.compare(0, prefix.size(), prefix) == 0) {
        message.erase(0, prefix.size());
    }
    while (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    return message;
}

int ExpectedErrorCode(const std::string& message) {
    const std::size_t at = message.rfind("(error ");
    // Skips the 7 characters of "(error " and parses up to the bracket: "(error 26483)" gives
    // 26483, hence CORRUPT_IMAGE. No number gives 0 and so FAILED.
    const long number = at == std::string::npos ? 0 : std::atol(message.c_str() + at + 7);
    switch (number) {
    case 26486: // FLTERR_FORMAT
    case 26483: // FLTERR_READ
        return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    case 26481: // FLTERR_MEMORY
        return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    default:
        return GDK_PIXBUF_ERROR_FAILED;
    }
}

std::vector<std::string> XpmFilesIn(const std::string& folder) {
    std::vector<std::string> files;
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    // A folder that cannot be opened looks the same to the caller as one without XPM files.
    if (dir == nullptr) {
        return files;
    }
    while (const gchar* name = g_dir_read_name(dir)) {
        if (g_str_has_suffix(name, ".xpm")) {
            files.push_back(folder + "/" + name);
        }
    }
    g_dir_close(dir);
    // Directory order is unspecified; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> LoaderEnvironment(const std::string& moduleFile) {
    std::vector<std::string> environment{"GDK_PIXBUF_MODULE_FILE=" + moduleFile,
                                         "XPMFLT_MODULE=" XPMFLT_MODULE_FILE};
    if (std::string(XPMFLT_SANITIZER_RUNTIME).size() != 0) {
        // A program that is not sanitized loads the sanitized loader only with
        // the sanitizer's runtime loaded first; its own leaks are not ours.
        environment.push_back("LD_PRELOAD=" XPMFLT_SANITIZER_RUNTIME);
        environment.push_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
    }
    return environment;
}

const std::string& LoaderCacheFile() {
    return CacheFileStorage();
}

const char* const kBuiltInXpmLoaderFirst =
    "this GdkPixbuf reads XPM files with its built-in loader before a loaders cache's";

bool BuiltInXpmLoaderComesFirst() {
    // Without its module this loader reads nothing: a file that still reads
    // went to another loader.
    static const bool first = [] {
        // Copied into a string because setting the variable may invalidate the pointer g_getenv
        // returned.
        const std::string module =
            g_getenv("XPMFLT_MODULE") != nullptr ? g_getenv("XPMFLT_MODULE") : "";
        g_setenv("XPMFLT_MODULE", "/nonexistent/libxpmflt.so", TRUE);
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(SAMPLES_DIR "/sample.xpm", nullptr);
        g_setenv("XPMFLT_MODULE", module.c_str(), TRUE);
        if (pixbuf != nullptr) {
            g_object_unref(pixbuf);
        }
        return pixbuf != nullptr;
    }();
    return first;
}

// The test's own loaders cache, made by GdkPixbuf's cache tool from the built
// loader before any test touches GdkPixbuf, so that the system's loaders are
// neither used nor changed.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Lives until the tests have run, as the cache file lies in its folder.
    const ScratchFolder scratch;
    const std::string& folder = scratch.Root();
    const std::string cache = folder + "/loaders.cache";
    // The shell supplies the redirection, since RunProgram discards standard output. Paths go in
    // as $0, $1 and $2, so spaces in them need no escaping, and exec makes the tool's exit status
    // the one returned.
    const RunResult query = RunProgram({"/bin/sh", "-c", "exec \"$0\" \"$1\" > \"$2\"",
                                        GDK_PIXBUF_QUERY_LOADERS, PIXBUF_LOADER_FILE, cache},
                                       LoaderEnvironment("/nonexistent"));
    // A zero status is not enough: the cache must also name this loader.
    if (query.status != 0 || ReadWholeFile(cache).find(PIXBUF_LOADER_FILE) == std::string::npos) {
        std::fprintf(stderr, "cannot make the loaders cache: %s\n", query.errors.c_str());
        return 1;
    }
    CacheFileStorage() = cache;
    // Set before any test because GdkPixbuf consults it when it first loads its list of loaders.
    g_setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), TRUE);
    g_setenv("XPMFLT_MODULE", XPMFLT_MODULE_FILE, TRUE);
    return RUN_ALL_TESTS();
}
