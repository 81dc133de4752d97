#include "import_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace xpmflt;

namespace {

// Damaged copies of the fixtures: whatever the damage, every message ends
// with a result, and ending the import leaves nothing allocated. (The
// sanitizer build checks that nothing is read or written out of bounds.)
TEST(MalformedInput, DamagedFixturesEndCleanly) {
    std::mt19937 random(2024);
    const std::string interesting = "\"\n\r\0 \t/*#%c0123456789-gm4sN";
    int delivered = 0;
    for (const char* fixture :
         {"basic_16x8.xpm", "comments.xpm", "transparent.xpm", "color_forms.xpm", "three_chars.xpm",
          "crlf.xpm", "extensions.xpm", "many_colors.xpm"}) {
        const std::string original = Fixture(fixture);
        ASSERT_FALSE(original.empty()) << fixture;
        for (int round = 0; round < 300; ++round) {
            std::string text = original;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const std::size_t at = random() % text.size();
                switch (random() % 4) {
                case 0:
                    text[at] = interesting[random() % interesting.size()];
                    break;
                case 1:
                    text.erase(at, 1 + random() % 8);
                    break;
                case 2:
                    text.insert(at, 1, interesting[random() % interesting.size()]);
                    break;
                default:
                    text.resize(at);
                    break;
                }
            }
            const std::int64_t live = LiveBlocks();
            TestHost host;
            host.SetInput(text);
            host.clip.SetClipNo(1);
            if (host.Send(FLTMSG_INFO) == 1) {
                delivered += host.Send(FLTMSG_LOAD);
                host.clip.SetClipNo(2);
                delivered += host.Send(FLTMSG_LOAD);
                // A rectangle near the image, inside or not, cropped and
                // then resampled.
                auto nearby = [&random](std::int32_t size) {
                    return static_cast<std::int32_t>(random() % (size + 4)) - 2;
                };
                const std::int32_t width = host.clip.GetWidth();
                const std::int32_t height = host.clip.GetHeight();
                if (width < 1000 && height < 1000) {
                    host.clip.SetClipRect(
                        {nearby(width), nearby(height), nearby(width), nearby(height)});
                    host.clip.SetClipNo(1);
                    delivered += host.Send(FLTMSG_LOAD);
                    host.UseResample();
                    host.clip.SetAppSettings(FLTAPP_RESAMPLE);
                    delivered += host.Send(FLTMSG_LOAD);
                }
            }
            EXPECT_IMPORT_ENDS_CLEAN(host, live);
        }
    }
    // Many damaged files still import: the damage is often harmless.
    EXPECT_GT(delivered, 0);
}

} // namespace
