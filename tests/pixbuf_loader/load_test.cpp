// Reading XPM through GdkPixbuf with the loader: every fixture and sample
// gives flthost's pixels, whole or fed in pieces, and every file flthost
// refuses gives flthost's message as a GError and no pixbuf.
#include "loader_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Every XPM file the tests read: the samples and the module's fixtures.
std::vector<std::string> AllXpmFiles() {
    std::vector<std::string> files = XpmFilesIn(SAMPLES_DIR);
    for (const char* folder : {XPMFLT_FIXTURES "/import", XPMFLT_FIXTURES "/hostile"}) {
        const std::vector<std::string> more = XpmFilesIn(folder);
        files.insert(files.end(), more.begin(), more.end());
    }
    return files;
}

// What flthost makes of a file: its pixels, or its failure message.
struct Expected {
    bool loads = false;
    Image image;
    std::string message;
};

Expected FlthostImport(const std::string& file, const std::string& scratch) {
    Expected expected;
    const std::string pam = scratch + "/expected.pam";
    const RunResult result = RunFlthost({"import", "-q", file, pam});
    expected.loads = result.status == 0;
    if (expected.loads) {
        EXPECT_TRUE(ReadPam(pam, expected.image)) << file;
    } else {
        expected.message = FailureMessage(result, file);
    }
    return expected;
}

// What a GdkPixbufLoader saw while it was fed.
struct LoaderEvents {
    int prepared = 0;
    int updatedBeforePrepared = 0;
    std::vector<int> rowsUpdated; // per pixbuf row, how many updates covered it
};

void OnPrepared(GdkPixbufLoader* loader, gpointer data) {
    LoaderEvents* events = static_cast<LoaderEvents*>(data);
    ++events->prepared;
    events->rowsUpdated.assign(
        static_cast<std::size_t>(gdk_pixbuf_get_height(gdk_pixbuf_loader_get_pixbuf(loader))), 0);
}

void OnUpdated(GdkPixbufLoader* /*loader*/, gint /*x*/, gint y, gint /*width*/, gint height,
               gpointer data) {
    LoaderEvents* events = static_cast<LoaderEvents*>(data);
    if (events->prepared == 0) {
        ++events->updatedBeforePrepared;
        return;
    }
    for (gint row = y; row < y + height; ++row) {
        if (row >= 0 && static_cast<std::size_t>(row) < events->rowsUpdated.size()) {
            ++events->rowsUpdated[static_cast<std::size_t>(row)];
        }
    }
}

// Feeds the file to a new GdkPixbufLoader `piece` bytes at a time. Returns the
// loader (closed), with `error` set when a write or the close failed.
GdkPixbufLoader* FeedLoader(const std::string& bytes, std::size_t piece, LoaderEvents& events,
                            GError** error) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "area-prepared", G_CALLBACK(OnPrepared), &events);
    g_signal_connect(loader, "area-updated", G_CALLBACK(OnUpdated), &events);
    const guchar* data = reinterpret_cast<const guchar*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t size = std::min(piece, bytes.size() - at);
        if (!gdk_pixbuf_loader_write(loader, data + at, size, error)) {
            return loader; // a failed write closes the loader
        }
    }
    gdk_pixbuf_loader_close(loader, error);
    return loader;
}

// Whether GdkPixbuf hands the file to a loader at all: it refuses an empty
// file itself. With the test's cache every other .xpm file reaches this one.
bool ReachesTheLoader(const std::string& file) {
    return !ReadWholeFile(file).empty();
}

class LoadTest : public testing::Test {
  protected:
    const ScratchFolder folder;
    const std::string scratch = folder.Root();
};

TEST_F(LoadTest, FileLoadsGiveFlthostsPixelsOrItsFailure) {
    if (BuiltInXpmLoaderComesFirst()) {
        GTEST_SKIP() << kBuiltInXpmLoaderFirst;
    }
    int loaded = 0;
    int refused = 0;
    for (const std::string& file : AllXpmFiles()) {
        SCOPED_TRACE(file);
        const Expected expected = FlthostImport(file, scratch);
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
        if (expected.loads) {
            ASSERT_NE(pixbuf, nullptr) << error->message;
            const Image image = ImageOf(pixbuf);
            EXPECT_EQ(image.width, expected.image.width);
            EXPECT_EQ(image.height, expected.image.height);
            EXPECT_EQ(image.depth, expected.image.depth);
            EXPECT_TRUE(image.samples == expected.image.samples);
            g_object_unref(pixbuf);
            ++loaded;
            continue;
        }
        EXPECT_EQ(pixbuf, nullptr);
        ASSERT_NE(error, nullptr);
        if (ReachesTheLoader(file)) {
            // GdkPixbuf puts "Failed to load image “NAME”: " before the text.
            EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
            EXPECT_EQ(error->code, ExpectedErrorCode(expected.message)) << expected.message;
            const std::string text = error->message;
            const std::string tail = ": " + expected.message;
            EXPECT_TRUE(text.size() >= tail.size() &&
                        text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
                << text << " does not end in " << tail;
            ++refused;
        }
        g_error_free(error);
    }
    // Both kinds are there to compare.
    EXPECT_GE(loaded, 10);
    EXPECT_GE(refused, 10);
}

TEST_F(LoadTest, IncrementalLoadsInAnyPiecesGiveTheSameResult) {
    if (BuiltInXpmLoaderComesFirst()) {
        GTEST_SKIP() << kBuiltInXpmLoaderFirst;
    }
    for (const std::string& file : AllXpmFiles()) {
        const Expected expected = FlthostImport(file, scratch);
        const std::string bytes = ReadWholeFile(file);
        if (!ReachesTheLoader(file)) {
            continue;
        }
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{3}, std::size_t{17}, std::size_t{4099}, bytes.size()}) {
            SCOPED_TRACE(file + " in pieces of " + std::to_string(piece));
            LoaderEvents events;
            GError* error = nullptr;
            GdkPixbufLoader* loader = FeedLoader(bytes, piece, events, &error);
            GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
            if (expected.loads) {
                ASSERT_EQ(error, nullptr) << error->message;
                ASSERT_NE(pixbuf, nullptr);
                const Image image = ImageOf(pixbuf);
                EXPECT_EQ(image.depth, expected.image.depth);
                EXPECT_TRUE(image.samples == expected.image.samples);
                // Prepared once, before any row; then every row updated once,
                // with or without a mask.
                EXPECT_EQ(events.prepared, 1);
                EXPECT_EQ(events.updatedBeforePrepared, 0);
                EXPECT_TRUE(std::all_of(events.rowsUpdated.begin(), events.rowsUpdated.end(),
                                        [](int count) { return count == 1; }));
            } else {
                ASSERT_NE(error, nullptr);
                EXPECT_EQ(error->code, ExpectedErrorCode(expected.message));
                EXPECT_EQ(std::string(error->message), expected.message);
                g_error_free(error);
                if (events.prepared == 0) {
                    EXPECT_EQ(pixbuf, nullptr);
                }
                // What returns a pixbuf from a stream returns none.
                GInputStream* stream =
                    g_memory_input_stream_new_from_data(bytes.data(), bytes.size(), nullptr);
                GError* streamError = nullptr;
                EXPECT_EQ(gdk_pixbuf_new_from_stream(stream, nullptr, &streamError), nullptr);
                EXPECT_NE(streamError, nullptr);
                g_clear_error(&streamError);
                g_object_unref(stream);
            }
            g_object_unref(loader);
        }
    }
}

// What a viewer that draws as the rows arrive sees: at the prepared signal
// and at every update, the whole pixbuf as it stands, checked against the
// finished image.
struct DrawnImage {
    const Image* finished = nullptr;
    int prepared = 0;
    std::vector<int> rowsUpdated;
    int opaqueTooEarly = 0;    // pixels opaque that the finished image has transparent
    int updatedUnfinished = 0; // pixels of an updated area not yet as finished
};

// Counts the pixels that are opaque though the finished image has them
// transparent.
int OpaqueTooEarly(const Image& now, const Image& finished) {
    int count = 0;
    for (std::size_t i = 3; i < now.samples.size(); i += 4) {
        if (now.samples[i] != 0 && finished.samples[i] == 0) {
            ++count;
        }
    }
    return count;
}

void OnDrawnPrepared(GdkPixbufLoader* loader, gpointer data) {
    DrawnImage* drawn = static_cast<DrawnImage*>(data);
    ++drawn->prepared;
    const Image now = ImageOf(gdk_pixbuf_loader_get_pixbuf(loader));
    drawn->rowsUpdated.assign(static_cast<std::size_t>(now.height), 0);
    drawn->opaqueTooEarly += OpaqueTooEarly(now, *drawn->finished);
}

void OnDrawnUpdated(GdkPixbufLoader* loader, gint x, gint y, gint width, gint height,
                    gpointer data) {
    DrawnImage* drawn = static_cast<DrawnImage*>(data);
    const Image now = ImageOf(gdk_pixbuf_loader_get_pixbuf(loader));
    drawn->opaqueTooEarly += OpaqueTooEarly(now, *drawn->finished);
    for (gint row = y; row < y + height; ++row) {
        if (row < 0 || row >= now.height) {
            ++drawn->updatedUnfinished;
            continue;
        }
        ++drawn->rowsUpdated[static_cast<std::size_t>(row)];
        for (gint column = x; column < x + width; ++column) {
            const std::size_t at = (static_cast<std::size_t>(row) * now.width + column) * 4;
            if (!std::equal(now.samples.begin() + at, now.samples.begin() + at + 4,
                            drawn->finished->samples.begin() + at)) {
                ++drawn->updatedUnfinished;
            }
        }
    }
}

// An image with "None" fed piece by piece: no pixel is ever opaque that the
// finished image has transparent, every updated area is finished when it is
// reported, and each row is reported once. A load that fails on its last row
// leaves every pixel transparent.
TEST_F(LoadTest, PiecesOfAnImageWithNoneShowNothingOpaqueTooEarly) {
    if (BuiltInXpmLoaderComesFirst()) {
        GTEST_SKIP() << kBuiltInXpmLoaderFirst;
    }
    std::vector<std::string> rows;
    for (int y = 0; y < 12; ++y) {
        std::string row;
        for (int x = 0; x < 16; ++x) {
            row += " rgb"[(x * 3 + y * 5) % 4 == 0 ? 0 : 1 + (x + y) % 3];
        }
        rows.push_back(row);
    }
    std::string text = "/* XPM */\nstatic char *a[] = {\n\"16 12 4 1\",\n\"  c None\",\n"
                       "\"r c #FF0000\",\n\"g c #00FF00\",\n\"b c #0000FF\",\n";
    for (const std::string& row : rows) {
        text += "\"" + row + "\",\n";
    }
    text += "};\n";
    const std::string file = scratch + "/none.xpm";
    WriteWholeFile(file, text);
    const Expected expected = FlthostImport(file, scratch);
    ASSERT_TRUE(expected.loads);
    ASSERT_EQ(expected.image.depth, 4);
    // Both kinds of pixel are there.
    int transparent = 0;
    for (std::size_t i = 3; i < expected.image.samples.size(); i += 4) {
        transparent += expected.image.samples[i] == 0 ? 1 : 0;
    }
    ASSERT_GT(transparent, 0);
    ASSERT_LT(transparent, 16 * 12);

    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, text.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        DrawnImage drawn;
        drawn.finished = &expected.image;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        g_signal_connect(loader, "area-prepared", G_CALLBACK(OnDrawnPrepared), &drawn);
        g_signal_connect(loader, "area-updated", G_CALLBACK(OnDrawnUpdated), &drawn);
        const guchar* bytes = reinterpret_cast<const guchar*>(text.data());
        GError* error = nullptr;
        for (std::size_t at = 0; at < text.size() && error == nullptr; at += piece) {
            gdk_pixbuf_loader_write(loader, bytes + at, std::min(piece, text.size() - at), &error);
        }
        ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error)) << error->message;
        EXPECT_EQ(drawn.prepared, 1);
        EXPECT_EQ(drawn.opaqueTooEarly, 0);
        EXPECT_EQ(drawn.updatedUnfinished, 0);
        EXPECT_EQ(drawn.rowsUpdated, std::vector<int>(12, 1));
        EXPECT_TRUE(ImageOf(gdk_pixbuf_loader_get_pixbuf(loader)).samples ==
                    expected.image.samples);
        g_object_unref(loader);
    }

    // The last row holds a code that has no colour: the image clip fails
    // there, and what the load leaves shows nothing.
    std::string broken = text;
    broken.replace(broken.rfind(rows.back()), 1, "x");
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(broken.data()), broken.size(),
                            &error);
    EXPECT_FALSE(gdk_pixbuf_loader_close(loader, &error));
    ASSERT_NE(error, nullptr);
    g_clear_error(&error);
    GdkPixbuf* left = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(left, nullptr);
    const Image image = ImageOf(left);
    for (std::size_t i = 3; i < image.samples.size(); i += 4) {
        ASSERT_EQ(image.samples[i], 0) << "pixel " << i / 4;
    }
    g_object_unref(loader);
}

// A declared size whose rows cannot be in the data is refused as a damaged
// image, with flthost's message for it, before any pixbuf is made: whole
// files and loads in pieces alike. Each row needs at least its quote and
// width × characters-per-pixel bytes after the values string.
TEST_F(LoadTest, SizesTheDataCannotHoldAreRefusedBeforeAPixbuf) {
    if (BuiltInXpmLoaderComesFirst()) {
        GTEST_SKIP() << kBuiltInXpmLoaderFirst;
    }
    const std::string colours = "\"   c red\",\n\"Y  c green\",\n\"+  c yellow\",\n"
                                "\"x  c black\",\n";
    // 20 rows of 22 pixels at 2 characters: 960 bytes, 48 a row.
    std::string pixels;
    for (int y = 0; y < 20; ++y) {
        std::string row;
        for (int x = 0; x < 22; ++x) {
            row += (x + y) % 3 == 0 ? "x " : (x + y) % 3 == 1 ? "  " : "Y ";
        }
        pixels += "\"" + row + "\",\n";
    }
    struct Case {
        const char* name;
        std::string values;
        std::string rows;
        bool refused;
    } cases[] = {
        {"huge", "41474 21474 4 2", pixels, true},
        {"too many rows", "22 220 4 2", pixels, true},
        {"too wide", "220 20 4 2", pixels, true},
        // 20 rows of 40 pixels need 820 bytes at 1 character per pixel, which
        // the file has, and 1620 at 2, which it has not.
        {"counted at its characters per pixel", "40 20 4 2", pixels, true},
        {"as declared", "22 20 4 2", pixels, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            "/* XPM */\nstatic char * plaid[] = {\n\"" + c.values + " \",\n" + colours + c.rows;
        const std::string file = scratch + "/sized.xpm";
        WriteWholeFile(file, text + "};\n");
        const Expected expected = FlthostImport(file, scratch);
        ASSERT_EQ(expected.loads, !c.refused);

        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
        LoaderEvents events;
        GError* pieceError = nullptr;
        GdkPixbufLoader* loader = FeedLoader(text + "};\n", 5, events, &pieceError);
        if (!c.refused) {
            EXPECT_NE(pixbuf, nullptr);
            EXPECT_EQ(pieceError, nullptr);
            EXPECT_EQ(events.prepared, 1);
            g_clear_object(&pixbuf);
            g_object_unref(loader);
            continue;
        }
        EXPECT_EQ(pixbuf, nullptr);
        for (GError* refusal : {error, pieceError}) {
            ASSERT_NE(refusal, nullptr);
            EXPECT_EQ(refusal->domain, GDK_PIXBUF_ERROR);
            EXPECT_EQ(refusal->code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
            const std::string message = refusal->message;
            EXPECT_NE(message.find(expected.message), std::string::npos) << message;
        }
        EXPECT_EQ(events.prepared, 0);
        EXPECT_EQ(gdk_pixbuf_loader_get_pixbuf(loader), nullptr);
        g_clear_error(&error);
        g_clear_error(&pieceError);
        g_object_unref(loader);
    }

    // Without characters per pixel the rows hold no codes; the pixels are
    // still bounded by the bytes, so a small image loads and a wide one
    // does not.
    for (const bool wide : {false, true}) {
        const std::string file = scratch + "/no_codes.xpm";
        WriteWholeFile(file, std::string("/* XPM */\nstatic char *a[] = {\n\"") +
                                 (wide ? "100000" : "4") +
                                 " 2 1 0\",\n\" c #FF0000\",\n\"\",\n"
                                 "\"\",\n};\n");
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
        EXPECT_EQ(pixbuf == nullptr, wide);
        if (wide) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
        }
        g_clear_object(&pixbuf);
        g_clear_error(&error);
    }
}

TEST_F(LoadTest, FileInfoGivesTheSize) {
    if (BuiltInXpmLoaderComesFirst()) {
        GTEST_SKIP() << kBuiltInXpmLoaderFirst;
    }
    const std::string file = SAMPLES_DIR "/spectrum.xpm";
    gint width = 0;
    gint height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 12);
    EXPECT_TRUE(gdk_pixbuf_format_is_writable(format));
    gchar** types = gdk_pixbuf_format_get_mime_types(format);
    ASSERT_NE(types[0], nullptr);
    EXPECT_STREQ(types[0], "image/x-xpixmap");
    g_strfreev(types);
}

TEST_F(LoadTest, ScaledLoadsScaleTheWholeImage) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_file_at_scale(SAMPLES_DIR "/sample.xpm", 64, 64, TRUE, &error);
    ASSERT_NE(pixbuf, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 64);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 64);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    g_object_unref(pixbuf);
}

// A program's compiled-in XPM array, with a quote-free code set, reads as the
// same text in a file does.
TEST_F(LoadTest, CompiledInXpmDataReadsAsItsFile) {
    static const char* const kData[] = {
        "4 3 3 1", ". c None", "r c red", "g c #00ff00", "r..g", ".rg.", "gggr",
    };
    std::string text = "/* XPM */\nstatic const char* data[] = {\n";
    for (const char* line : kData) {
        text += std::string("\"") + line + "\",\n";
    }
    text += "};\n";
    const std::string file = scratch + "/data.xpm";
    WriteWholeFile(file, text);
    const Expected expected = FlthostImport(file, scratch);
    ASSERT_TRUE(expected.loads);

    // Deprecated from GdkPixbuf 2.43.2 on, and still what programs call.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_xpm_data(const_cast<const char**>(kData));
    G_GNUC_END_IGNORE_DEPRECATIONS
    ASSERT_NE(pixbuf, nullptr);
    const Image image = ImageOf(pixbuf);
    EXPECT_EQ(image.depth, 4);
    EXPECT_TRUE(image.samples == expected.image.samples);
    g_object_unref(pixbuf);

    static const char* const kBroken[] = {"4 x 3 1"};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    EXPECT_EQ(gdk_pixbuf_new_from_xpm_data(const_cast<const char**>(kBroken)), nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// The loaders cache names this loader and what it registers.
TEST(LoaderRegistration, CacheHoldsTheFormat) {
    const std::string cache = ReadWholeFile(LoaderCacheFile());
    EXPECT_NE(cache.find("\"xpm\" 5 "), std::string::npos) << cache; // writable, thread-safe
    EXPECT_NE(cache.find("\"image/x-xpixmap\" \"\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("\n\"xpm\" \"\"\n"), std::string::npos) << cache;
    EXPECT_NE(cache.find("\"/* XPM */\" \"\" 100"), std::string::npos) << cache;
}

// The module the loader runs: the file XPMFLT_MODULE names, else the one
// beside the loader in the build tree (there is no installed one here).
TEST(ModuleLocation, TheVariableOrTheLoadersFolder) {
    if (BuiltInXpmLoaderComesFirst()) {
        GTEST_SKIP() << kBuiltInXpmLoaderFirst;
    }
    const std::string file = SAMPLES_DIR "/sample.xpm";
    g_setenv("XPMFLT_MODULE", "/nonexistent/libxpmflt.so", TRUE);
    GError* error = nullptr;
    EXPECT_EQ(gdk_pixbuf_new_from_file(file.c_str(), &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_FAILED);
    EXPECT_NE(std::string(error->message).find("cannot load the module: /nonexistent/libxpmflt.so"),
              std::string::npos)
        << error->message;
    g_clear_error(&error);

    g_unsetenv("XPMFLT_MODULE");
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
    g_setenv("XPMFLT_MODULE", XPMFLT_MODULE_FILE, TRUE);
    ASSERT_NE(pixbuf, nullptr) << error->message;
    g_object_unref(pixbuf);
}

// The loader tells GdkPixbuf it is thread-safe, so GdkPixbuf calls it from
// several threads at once without a lock: loads at the same time give the
// same pixels.
gpointer LoadRepeatedly(gpointer data) {
    const Image* expected = static_cast<const Image*>(data);
    for (int i = 0; i < 20; ++i) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(SAMPLES_DIR "/spectrum.xpm", nullptr);
        if (pixbuf == nullptr) {
            return GINT_TO_POINTER(0);
        }
        const bool same = ImageOf(pixbuf).samples == expected->samples;
        g_object_unref(pixbuf);
        if (!same) {
            return GINT_TO_POINTER(0);
        }
    }
    return GINT_TO_POINTER(1);
}

TEST(Threads, LoadsAtTheSameTimeGiveTheSamePixels) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(SAMPLES_DIR "/spectrum.xpm", nullptr);
    ASSERT_NE(pixbuf, nullptr);
    const Image expected = ImageOf(pixbuf);
    g_object_unref(pixbuf);
    GThread* threads[4];
    for (GThread*& thread : threads) {
        thread = g_thread_new("load", LoadRepeatedly, const_cast<Image*>(&expected));
    }
    for (GThread* thread : threads) {
        EXPECT_EQ(GPOINTER_TO_INT(g_thread_join(thread)), 1);
    }
}

} // namespace
