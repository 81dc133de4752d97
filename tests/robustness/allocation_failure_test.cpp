// Every allocation of every import and export path, made to fail in turn:
// the message during which it fails reports the failure, the host can still
// end the transfer, and nothing is left allocated.
#include "failing_heap.h"
#include "robustness_support.h"
#include "xpmflt/xpmflt_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace xpmflt;

namespace {

// One path: the messages a host sends, each returning FilterEntry's result.
// The sweep sends them in order until one fails, then `end`.
struct PATH {
    std::string name;
    std::function<void(TestHost&)> setUp;
    std::vector<std::function<std::int32_t(TestHost&)>> messages;
    std::int32_t end;
};

// Errors the failing message may report. An import's line reader that gets
// no buffer reads nothing, as at the end of the input: the header scan, which
// only the first message of an import runs, then reports FLTERR_FORMAT, and
// the colour and row passes FLTERR_READ.
bool Explains(std::int32_t error, bool import, bool first) {
    return error == FLTERR_MEMORY ||
           (import && (error == FLTERR_READ || (first && error == FLTERR_FORMAT)));
}

// Runs the path with allocation 1, 2, 3, … failing until it completes.
void Sweep(const PATH& path) {
    const bool import = path.end == FLTMSG_ENDLOAD;
    int n = 1;
    for (;; ++n) {
        SCOPED_TRACE(path.name + ", allocation " + std::to_string(n));
        const std::int64_t live = LiveBlocks();
        bool failed = false;
        {
            TestHost host;
            path.setUp(host);
            FailAllocation(n);
            for (std::size_t m = 0; m < path.messages.size(); ++m) {
                const std::int32_t result = path.messages[m](host);
                if (AllocationCount() < n) {
                    EXPECT_EQ(result, 1)
                        << "message " << m << " failed without a failed allocation";
                    continue;
                }
                failed = true;
                EXPECT_EQ(result, 0) << "message " << m << " hid the failed allocation";
                EXPECT_TRUE(Explains(host.clip.GetErrorNo(), import, m == 0))
                    << "message " << m << " reported " << host.clip.GetErrorNo();
                break;
            }
            FailAllocation(0);
            EXPECT_EQ(host.Send(path.end), 1);
            EXPECT_EQ(host.clip.GetInternalFilterData(), nullptr);
            if (import) {
                EXPECT_EQ(host.clip.GetRGBPalette(), nullptr);
                EXPECT_EQ(host.clip.GetClipReference()->pRefs, nullptr);
            }
        }
        EXPECT_EQ(LiveBlocks(), live);
        if (!failed || ::testing::Test::HasFailure()) {
            break;
        }
    }
    // The path allocates: the last run is the one that met no failure.
    EXPECT_GT(n, 1) << path.name;
}

std::function<std::int32_t(TestHost&)> Message(std::int32_t message, std::int32_t clipNo) {
    return [message, clipNo](TestHost& host) {
        host.clip.SetClipNo(clipNo);
        return host.Send(message);
    };
}

// INFO, LOAD of clip 1, LOAD of clip 2 when the file has a mask, ENDLOAD;
// the rows whole, cropped or resampled.
enum Rows { WHOLE, CROPPED, RESAMPLED };

PATH ImportPath(const std::string& fixture, Rows rows, bool mask) {
    static const char* const kRows[] = {"whole", "cropped", "resampled"};
    PATH path;
    path.name = fixture + ", " + kRows[rows];
    const std::string text = ImportFixture(fixture);
    path.setUp = [text, rows](TestHost& host) {
        host.SetInput(text);
        host.UseResample();
        if (rows == CROPPED) {
            host.clip.SetClipRect(tagRECT{1, 1, 4, 2});
        } else if (rows == RESAMPLED) {
            host.clip.SetClipRect(tagRECT{0, 0, 8, 5});
            host.clip.SetAppSettings(FLTAPP_RESAMPLE);
        }
    };
    path.messages = {Message(FLTMSG_INFO, 1), Message(FLTMSG_LOAD, 1)};
    if (mask) {
        path.messages.push_back(Message(FLTMSG_LOAD, 2));
    }
    path.end = FLTMSG_ENDLOAD;
    return path;
}

TEST(AllocationFailure, EveryImportPath) {
    // One character per pixel with a mask at 8 bits, two characters and 300
    // colours at 24 bits, three characters.
    for (Rows rows : {WHOLE, CROPPED, RESAMPLED}) {
        Sweep(ImportPath("transparent.xpm", rows, true));
        Sweep(ImportPath("many_colors.xpm", rows, false));
        Sweep(ImportPath("three_chars.xpm", rows, false));
    }
}

TEST(AllocationFailure, ImportWithoutInfo) {
    PATH path = ImportPath("transparent.xpm", WHOLE, true);
    path.name = "LOAD without INFO";
    path.messages.erase(path.messages.begin());
    Sweep(path);
}

// A picture of `width` × `height` with the colour of (x, y) from `color`.
std::vector<std::vector<std::uint8_t>> Rows24(int width, int height,
                                              const std::function<std::uint32_t(int, int)>& color) {
    std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = color(x, y);
            rows[static_cast<std::size_t>(y)].push_back(static_cast<std::uint8_t>(c));
            rows[static_cast<std::size_t>(y)].push_back(static_cast<std::uint8_t>(c >> 8));
            rows[static_cast<std::size_t>(y)].push_back(static_cast<std::uint8_t>(c >> 16));
        }
    }
    return rows;
}

struct PICTURE {
    std::int32_t width;
    std::int32_t bits;
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<tagRGBTRIPLE> palette;
};

std::vector<PICTURE> ExportPictures() {
    // 1 bit; 8 bits with 4 palette entries; 24 bits with 4,900 colours, more
    // than the registry's first block holds.
    return {
        {9, 1, {{0x55, 0x01}, {0xAA, 0x00}, {0xFF, 0x01}}, {}},
        {4, 8, {{0, 1, 2, 3}, {3, 3, 1, 0}}, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {9, 9, 9}}},
        {70,
         24,
         Rows24(70, 70, [](int x, int y) { return static_cast<std::uint32_t>(y * 70 + x) * 977; }),
         {}},
    };
}

TEST(AllocationFailure, EveryPlainExport) {
    for (const PICTURE& picture : ExportPictures()) {
        PATH path;
        path.name = "plain export at " + std::to_string(picture.bits) + " bits";
        path.setUp = [picture](TestHost& host) {
            host.SetImage(picture.width, picture.bits, picture.rows, picture.palette);
            host.clip.SetNoOfClips(1);
        };
        path.messages = {Message(FLTMSG_SAVE, 1)};
        path.end = FLTMSG_ENDSAVE;
        Sweep(path);
    }
}

TEST(AllocationFailure, EveryMaskedExport) {
    for (const PICTURE& picture : ExportPictures()) {
        PATH path;
        path.name = "masked export at " + std::to_string(picture.bits) + " bits";
        path.setUp = [picture](TestHost& host) {
            host.SetImage(picture.width, picture.bits, picture.rows, picture.palette);
            host.clip.SetNoOfClips(2);
        };
        // Every third pixel transparent.
        std::vector<std::vector<std::uint8_t>> mask(picture.rows.size());
        for (std::size_t y = 0; y < mask.size(); ++y) {
            for (std::int32_t x = 0; x < picture.width; ++x) {
                mask[y].push_back((x + y) % 3 == 0 ? 0 : 255);
            }
        }
        path.messages = {Message(FLTMSG_SAVE, 1), [picture, mask](TestHost& host) {
                             host.clip.SetClipNo(2);
                             host.SetImage(picture.width, 8, mask);
                             return host.Send(FLTMSG_SAVE);
                         }};
        path.end = FLTMSG_ENDSAVE;
        Sweep(path);
    }
}

} // namespace

namespace {

// The image API's reads and its description, each allocation made to fail in
// turn: the call reports it, leaves no image and nothing allocated.
std::int32_t ApiRead(const std::string& text, int form) {
    if (form == 0) {
        XPMFLT_INFO info;
        return XpmfltGetInfo(text.data(), text.size(), &info);
    }
    if (form == XPMFLT_FORM_RGBA + 10) {
        XPMFLT_IMAGE image = {-1, -1, nullptr};
        const std::int32_t error = XpmfltReadRGBA(text.data(), text.size(), &image);
        EXPECT_EQ(error != 0, image.rgba == nullptr && image.width == 0);
        XpmfltFree(image.rgba);
        return error;
    }
    std::vector<std::uint8_t> memory(1 << 16);
    XPMFLT_PIXELS out = {};
    out.form = form;
    out.pixels = memory.data();
    out.stride = 256;
    out.size = memory.size();
    return XpmfltReadPixels(text.data(), text.size(), &out);
}

} // namespace

TEST(AllocationFailure, EveryImageApiRead) {
    for (const char* fixture : {"transparent.xpm", "many_colors.xpm", "basic_16x8.xpm"}) {
        const std::string text = ImportFixture(fixture);
        for (const int form : {0, XPMFLT_FORM_RGBA + 10, XPMFLT_FORM_RGBA, XPMFLT_FORM_INDEXED}) {
            FailAllocation(0);
            const std::int32_t unfailed = ApiRead(text, form);
            const int allocations = AllocationCount();
            ASSERT_TRUE(unfailed == 0 ||
                        (form == XPMFLT_FORM_INDEXED && unfailed == XPMFLT_ERR_UNSUPPORTED))
                << fixture << ", form " << form;
            for (int n = 1; n <= allocations; ++n) {
                SCOPED_TRACE(std::string(fixture) + ", form " + std::to_string(form) +
                             ", allocation " + std::to_string(n));
                const std::int64_t live = LiveBlocks();
                FailAllocation(n);
                const std::int32_t error = ApiRead(text, form);
                FailAllocation(0);
                EXPECT_TRUE(Explains(error, true, true)) << error;
                EXPECT_EQ(LiveBlocks(), live);
            }
        }
    }
}

TEST(AllocationFailure, ImageApiPixelLimitComesBeforeAnyAllocationOfTheRead) {
    // A read refused by its limit allocates what the description does and
    // nothing more, even where the pixels' block could not be had at all.
    std::string text = "/* XPM */\nstatic char *a[] = {\n\"300 300 1 1\",\n\"a c red\",\n";
    for (int y = 0; y < 300; ++y) {
        text += "\"" + std::string(300, 'a') + "\",\n";
    }
    text += "};\n";
    XPMFLT_INFO info;
    FailAllocation(0);
    ASSERT_EQ(XpmfltGetInfo(text.data(), text.size(), &info), 0);
    const int described = AllocationCount();
    const std::uint64_t pixels = static_cast<std::uint64_t>(info.width) * info.height;
    LimitAllocationSize(static_cast<std::size_t>(pixels) * 4 - 1);
    FailAllocation(0);
    XPMFLT_IMAGE image;
    EXPECT_EQ(XpmfltReadRGBALimited(text.data(), text.size(), pixels - 1, &image),
              XPMFLT_ERR_TOO_LARGE);
    EXPECT_EQ(AllocationCount(), described);
    // The same read with room for the image gets as far as the pixels' block.
    EXPECT_EQ(XpmfltReadRGBALimited(text.data(), text.size(), pixels, &image), XPMFLT_ERR_MEMORY);
    LimitAllocationSize(0);
}
