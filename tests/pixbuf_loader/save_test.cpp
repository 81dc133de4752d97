// Writing XPM through GdkPixbuf with the loader: what it saves reads back
// through flthost to the same pixels at every depth the image fits, and an
// image that does not fit gives flthost's message.
#include "loader_test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// Test pictures: pixel (x, y) of each, as RGBA.
struct Pattern {
    const char* name;
    bool alpha;
    bool blackAndWhite;
    bool fewColours; // at most 256 colours
    void (*pixel)(int x, int y, guint8 rgba[4]);
};

void PaletteLike(int x, int y, guint8 rgba[4]) {
    static const guint8 kColours[5][3] = {
        {255, 0, 0}, {0, 128, 0}, {10, 20, 30}, {255, 255, 255}, {0, 0, 0}};
    const guint8* colour = kColours[(x / 3 + y) % 5];
    rgba[0] = colour[0];
    rgba[1] = colour[1];
    rgba[2] = colour[2];
    rgba[3] = 255;
}

void Photo(int x, int y, guint8 rgba[4]) {
    rgba[0] = static_cast<guint8>(x * 7 + y);
    rgba[1] = static_cast<guint8>(y * 5 + x * 3);
    rgba[2] = static_cast<guint8>((x * y) % 251);
    rgba[3] = 255;
}

// Alpha on both sides of the threshold 128, over a few colours.
void Translucent(int x, int y, guint8 rgba[4]) {
    PaletteLike(x, y, rgba);
    static const guint8 kAlpha[6] = {0, 1, 127, 128, 200, 255};
    rgba[3] = kAlpha[(x + 2 * y) % 6];
}

void TranslucentPhoto(int x, int y, guint8 rgba[4]) {
    Photo(x, y, rgba);
    rgba[3] = (x + y) % 3 == 0 ? 40 : 255;
}

void Chessboard(int x, int y, guint8 rgba[4]) {
    const guint8 level = (x / 2 + y / 2) % 2 == 0 ? 255 : 0;
    rgba[0] = rgba[1] = rgba[2] = level;
    rgba[3] = 255;
}

void HoledChessboard(int x, int y, guint8 rgba[4]) {
    Chessboard(x, y, rgba);
    rgba[3] = x % 5 == 0 ? 0 : 255;
}

// An RGBA pixbuf all opaque: saved without transparency.
void OpaqueWithAlpha(int x, int y, guint8 rgba[4]) {
    PaletteLike(x, y, rgba);
    rgba[3] = 128;
}

const Pattern kPatterns[] = {
    {"palette-like RGB", false, false, true, PaletteLike},
    {"photograph RGB", false, false, false, Photo},
    {"palette-like RGBA", true, false, true, Translucent},
    {"photograph RGBA", true, false, false, TranslucentPhoto},
    {"black and white RGB", false, true, true, Chessboard},
    {"black and white RGBA", true, true, true, HoledChessboard},
    {"opaque RGBA", true, false, true, OpaqueWithAlpha},
};

constexpr int kWidth = 37; // odd, so that rows are padded and 1-bit rows end mid-byte
constexpr int kHeight = 23;

GdkPixbuf* MakePixbuf(const Pattern& pattern, int width = kWidth, int height = kHeight) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, pattern.alpha, 8, width, height);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            guint8 rgba[4];
            pattern.pixel(x, y, rgba);
            std::copy(rgba, rgba + channels, pixels + y * stride + x * channels);
        }
    }
    return pixbuf;
}

// What flthost should read back: transparent where alpha is below 128,
// opaque elsewhere; RGB when nothing is transparent.
Image ExpectedReadBack(const Pattern& pattern) {
    bool anyTransparent = false;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            guint8 rgba[4];
            pattern.pixel(x, y, rgba);
            anyTransparent = anyTransparent || (pattern.alpha && rgba[3] < 128);
        }
    }
    Image image;
    image.width = kWidth;
    image.height = kHeight;
    image.depth = anyTransparent ? 4 : 3;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            guint8 rgba[4];
            pattern.pixel(x, y, rgba);
            rgba[3] = pattern.alpha && rgba[3] < 128 ? 0 : 255;
            image.samples.insert(image.samples.end(), rgba, rgba + image.depth);
        }
    }
    return image;
}

// Compares, leaving out the colour of transparent pixels, which None does not
// keep.
void ExpectSamePixels(const Image& actual, const Image& expected) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.depth, expected.depth);
    int differences = 0;
    for (std::size_t i = 0; i < expected.samples.size(); i += expected.depth) {
        const bool transparent = expected.depth == 4 && expected.samples[i + 3] == 0;
        const std::size_t compared = transparent ? 1 : expected.depth;
        const std::size_t from = transparent ? 3 : 0;
        for (std::size_t c = from; c < from + compared; ++c) {
            differences += actual.samples[i + c] != expected.samples[i + c] ? 1 : 0;
        }
    }
    EXPECT_EQ(differences, 0);
}

class SaveTest : public testing::Test {
  protected:
    const ScratchFolder folder;
    const std::string scratch = folder.Root();
};

TEST_F(SaveTest, SavedImagesReadBackThroughFlthostAtEveryDepthTheyFit) {
    for (const Pattern& pattern : kPatterns) {
        for (const char* bits : {"default", "1", "8", "24"}) {
            const std::string depth = bits;
            if ((depth == "1" && !pattern.blackAndWhite) || (depth == "8" && !pattern.fewColours)) {
                continue;
            }
            SCOPED_TRACE(std::string(pattern.name) + " at bits " + depth);
            GdkPixbuf* pixbuf = MakePixbuf(pattern);
            const std::string xpm = scratch + "/saved.xpm";
            GError* error = nullptr;
            const gboolean saved =
                depth == "default"
                    ? gdk_pixbuf_save(pixbuf, xpm.c_str(), "xpm", &error, nullptr)
                    : gdk_pixbuf_save(pixbuf, xpm.c_str(), "xpm", &error, "bits", bits, nullptr);
            ASSERT_TRUE(saved) << error->message;

            const std::string pam = scratch + "/read-back.pam";
            const RunResult result = RunFlthost({"import", "-q", xpm, pam});
            ASSERT_EQ(result.status, 0) << result.errors;
            Image readBack;
            ASSERT_TRUE(ReadPam(pam, readBack));
            ExpectSamePixels(readBack, ExpectedReadBack(pattern));

            // The same bytes through GdkPixbuf's save callback.
            gchar* buffer = nullptr;
            gsize size = 0;
            ASSERT_TRUE(
                depth == "default"
                    ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "xpm", &error, nullptr)
                    : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "xpm", &error, "bits", bits,
                                                nullptr));
            EXPECT_TRUE(std::string(buffer, size) == ReadWholeFile(xpm));
            g_free(buffer);
            g_object_unref(pixbuf);
        }
    }
}

// An image that does not fit the depth asked for, or a depth that is none,
// fails with flthost's message for the same export.
TEST_F(SaveTest, DepthsTheImageDoesNotFitFailAsInFlthost) {
    struct Case {
        const Pattern* pattern;
        const char* bits;
    };
    const Case kCases[] = {
        {&kPatterns[1], "8"}, // too many colours
        {&kPatterns[0], "1"}, // not black and white
        {&kPatterns[2], "1"}, // not black and white where it is opaque
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern->name) + " at bits " + c.bits);
        GdkPixbuf* pixbuf = MakePixbuf(*c.pattern);
        const std::string pam = scratch + "/image.pam";
        WritePam(pam, ImageOf(pixbuf));
        const RunResult result =
            RunFlthost({"export", "-q", "--bits", c.bits, pam, scratch + "/unused.xpm"});
        ASSERT_NE(result.status, 0);
        GError* error = nullptr;
        EXPECT_FALSE(gdk_pixbuf_save(pixbuf, (scratch + "/refused.xpm").c_str(), "xpm", &error,
                                     "bits", c.bits, nullptr));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_BAD_OPTION);
        EXPECT_EQ(std::string(error->message), FailureMessage(result, pam));
        g_error_free(error);
        g_object_unref(pixbuf);
    }
    // No such depth: flthost refuses it on its command line.
    GdkPixbuf* pixbuf = MakePixbuf(kPatterns[0]);
    GError* error = nullptr;
    EXPECT_FALSE(gdk_pixbuf_save(pixbuf, (scratch + "/refused.xpm").c_str(), "xpm", &error, "bits",
                                 "7", nullptr));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_BAD_OPTION);
    EXPECT_STREQ(error->message, "the option bits needs 1, 8 or 24, not 7");
    g_error_free(error);
    g_object_unref(pixbuf);
}

gboolean RefuseBytes(const gchar* /*bytes*/, gsize /*count*/, GError** error, gpointer calls) {
    ++*static_cast<int*>(calls);
    g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_NOSPC, "the disk is full");
    return FALSE;
}

TEST_F(SaveTest, FailedWritesFailTheSave) {
    GdkPixbuf* pixbuf = MakePixbuf(kPatterns[1], 300, 300);
    // The save callback's own error comes back.
    int calls = 0;
    GError* error = nullptr;
    EXPECT_FALSE(gdk_pixbuf_save_to_callback(pixbuf, RefuseBytes, &calls, "xpm", &error, nullptr));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, G_FILE_ERROR);
    EXPECT_STREQ(error->message, "the disk is full");
    EXPECT_EQ(calls, 1);
    g_clear_error(&error);

    // A file that takes no more than 64 KiB: flthost's message for a write
    // that failed. Writes past the limit fail with EFBIG once SIGXFSZ is
    // ignored.
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit small = {65536, limit.rlim_max};
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const gboolean saved =
        gdk_pixbuf_save(pixbuf, (scratch + "/large.xpm").c_str(), "xpm", &error, nullptr);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(saved);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_FAILED);
    EXPECT_EQ(std::string(error->message),
              std::string("cannot write: ") + g_strerror(EFBIG) + " (error 26484)");
    g_clear_error(&error);
    g_object_unref(pixbuf);
}

TEST(SaveOptions, BitsIsTheOneOption) {
    GSList* formats = gdk_pixbuf_get_formats();
    bool found = false;
    for (GSList* item = formats; item != nullptr; item = item->next) {
        GdkPixbufFormat* format = static_cast<GdkPixbufFormat*>(item->data);
        gchar* name = gdk_pixbuf_format_get_name(format);
        if (std::string(name) == "xpm") {
            found = true;
            EXPECT_TRUE(gdk_pixbuf_format_is_save_option_supported(format, "bits"));
            EXPECT_FALSE(gdk_pixbuf_format_is_save_option_supported(format, "compression"));
        }
        g_free(name);
    }
    g_slist_free(formats);
    EXPECT_TRUE(found);
}

} // namespace
