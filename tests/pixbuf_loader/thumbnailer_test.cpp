// GdkPixbuf's thumbnailer, a program of its own, makes PNG thumbnails of XPM
// files through the loader, and cannot without it.
#include "loader_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(Thumbnailer, MakesAPngThumbnailThroughTheLoader) {
    if (std::string(GDK_PIXBUF_THUMBNAILER).empty()) {
        GTEST_SKIP() << "this system has no gdk-pixbuf-thumbnailer";
    }
    const ScratchFolder folder;
    const std::string& scratch = folder.Root();
    const std::string png = scratch + "/thumbnail.png";
    const RunResult result =
        RunProgram({GDK_PIXBUF_THUMBNAILER, "-s", "16", SAMPLES_DIR "/sample.xpm", png},
                   LoaderEnvironment(LoaderCacheFile()));
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(ReadWholeFile(png).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);

    // The thumbnail is the badge made small: as large as asked, transparent
    // in its corner as the badge is, and opaque in its middle.
    GError* error = nullptr;
    GdkPixbuf* thumbnail = gdk_pixbuf_new_from_file(png.c_str(), &error);
    ASSERT_NE(thumbnail, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(thumbnail), 16);
    EXPECT_EQ(gdk_pixbuf_get_height(thumbnail), 16);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(thumbnail));
    const guint8* pixels = gdk_pixbuf_read_pixels(thumbnail);
    const int stride = gdk_pixbuf_get_rowstride(thumbnail);
    EXPECT_EQ(pixels[3], 0);
    EXPECT_EQ(pixels[8 * stride + 8 * 4 + 3], 255);
    g_object_unref(thumbnail);

    // Without the loader in its cache, the same command fails.
    const std::string empty = scratch + "/empty.cache";
    WriteWholeFile(empty, "");
    const std::string none = scratch + "/none.png";
    EXPECT_NE(RunProgram({GDK_PIXBUF_THUMBNAILER, "-s", "16", SAMPLES_DIR "/sample.xpm", none},
                         LoaderEnvironment(empty))
                  .status,
              0);
}

} // namespace
