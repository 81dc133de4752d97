// The kit's exports: indexed, RGB and RGBA pictures at every depth, each text
// imported again through the kit to the pixels it was made from; the depth
// the plan chooses; and the pictures a depth cannot hold.
#include "kit_test_images.h"

#include "entry/filter_entry.h"
#include "hostkit/kit_export.h"
#include "hostkit/kit_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace hostkit;

namespace {

// A picture's rows in one form, with the palette of the indexed form.
struct FORMED {
    std::vector<std::uint8_t> pixels;
    std::vector<std::array<std::uint8_t, 4>> palette;
    KITPICTURE picture;
};

// `rgba` (alpha 0 or 255) in `form`: indexed through a palette of its
// colours in order of appearance, RGB without its alpha.
FORMED Form(const std::vector<std::uint8_t>& rgba, std::int32_t width, KitForm form) {
    FORMED formed;
    const std::size_t count = rgba.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &rgba[4 * i];
        if (form == KitForm::Indexed) {
            std::array<std::uint8_t, 4> colour = {p[0], p[1], p[2], p[3]};
            if (p[3] == 0) {
                colour = {0, 0, 0, 0};
            }
            std::size_t index = 0;
            while (index < formed.palette.size() && formed.palette[index] != colour) {
                ++index;
            }
            if (index == formed.palette.size()) {
                formed.palette.push_back(colour);
            }
            formed.pixels.push_back(static_cast<std::uint8_t>(index));
        } else {
            formed.pixels.insert(formed.pixels.end(), p, p + (form == KitForm::Rgb ? 3 : 4));
        }
    }
    KITPICTURE& picture = formed.picture;
    picture.nWidth = width;
    picture.nHeight = static_cast<std::int32_t>(count / static_cast<std::size_t>(width));
    picture.form = form;
    picture.pPixels = formed.pixels.data();
    picture.nStride = static_cast<std::size_t>(width) * BytesPerPixel(form);
    picture.abyPalette = reinterpret_cast<const std::uint8_t(*)[4]>(formed.palette.data());
    picture.nColors = static_cast<std::int32_t>(formed.palette.size());
    return formed;
}

std::string Text(KITSINK* sink) {
    std::size_t size = 0;
    std::uint8_t* bytes = SinkTakeBytes(sink, &size);
    std::string text(reinterpret_cast<const char*>(bytes), size);
    hostkit::KitFree(bytes);
    return text;
}

// The text's pixels, RGBA, through the kit.
std::vector<std::uint8_t> Reimport(const std::string& text) {
    std::vector<std::uint8_t> rgba;
    KITIMPORT import;
    const std::int32_t error = ImportThrough(
        text, nullptr, FilterEntry,
        [&](const KITIMPORT& planned, KITROWS& rows) {
            rgba.assign(static_cast<std::size_t>(planned.nWidth) * planned.nHeight * 4, 0);
            rows.pPixels = rgba.data();
            rows.nStride = static_cast<std::size_t>(planned.nWidth) * 4;
        },
        &import);
    if (error != 0) {
        rgba.clear();
    }
    return rgba;
}

struct DEPTHCASE {
    std::int32_t bits;   // asked for
    std::int32_t chosen; // the plan's depth
    const TestImage* image;
};

TEST(KitExport, EveryFormAtEveryDepthReadsBackAsThePicture) {
    const TestImage palette = PaletteImage();
    const TestImage many = ManyColoursImage();
    const TestImage opaque = OpaqueImage();
    const TestImage bilevel = BilevelImage();
    const KitForm forms[] = {KitForm::Rgba, KitForm::Rgb, KitForm::Indexed};
    const DEPTHCASE cases[] = {
        {0, 8, &palette}, {8, 8, &palette}, {24, 24, &palette}, {0, 24, &many},   {24, 24, &many},
        {0, 8, &opaque},  {1, 1, &bilevel}, {24, 24, &opaque},  {0, 8, &bilevel},
    };
    for (const DEPTHCASE& c : cases) {
        for (const KitForm form : forms) {
            if (form == KitForm::Indexed && !c.image->indexed) {
                continue;
            }
            SCOPED_TRACE(c.image->name + " at " + std::to_string(c.bits) + " bits, form " +
                         std::to_string(static_cast<int>(form)));
            std::vector<std::uint8_t> expected = c.image->rgba;
            if (form == KitForm::Rgb) {
                for (std::size_t i = 3; i < expected.size(); i += 4) {
                    expected[i] = 255; // RGB has no transparency: the colours are written
                }
            }
            FORMED formed = Form(expected, c.image->width, form);
            KITEXPORTPLAN plan;
            KITREPORT report;
            ASSERT_EQ(KitPlanExport(&formed.picture, c.bits, &plan, &report), 0);
            const std::int32_t chosen = form == KitForm::Indexed && c.bits == 0 ? 8 : c.chosen;
            EXPECT_EQ(plan.nBits, chosen);
            EXPECT_EQ(plan.bMasked, c.image->hasMask && form != KitForm::Rgb);
            KITSINK sink;
            SinkToMemory(&sink);
            ASSERT_EQ(KitExport(FilterEntry, &formed.picture, &plan, &sink, &report), 0);
            const std::string text = Text(&sink);
            EXPECT_EQ(text.find("None") != std::string::npos, plan.bMasked);
            EXPECT_EQ(CompareRgba(expected, Reimport(text), c.image->width), "") << text;
        }
    }
}

// A host's rows in the clip's own form: blue, green, red at 24 bits,
// indices at 8, packed bits at 1, and the mask apart.
TEST(KitExport, RawRowsAndTheirMaskGoAsTheyAre) {
    const TestImage palette = PaletteImage();
    const TestImage many = ManyColoursImage();
    const TestImage bilevel = BilevelImage();
    for (const std::int32_t bits : {24, 8, 1}) {
        const TestImage& image = bits == 24 ? many : (bits == 8 ? palette : bilevel);
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const FORMED indexed = Form(image.rgba, image.width, KitForm::Indexed);
        std::vector<std::uint8_t> rows;
        std::vector<std::uint8_t> mask;
        const std::size_t w = static_cast<std::size_t>(image.width);
        const std::size_t rowBytes = (w * static_cast<std::size_t>(bits) + 7) / 8;
        for (std::int32_t y = 0; y < image.height; ++y) {
            std::vector<std::uint8_t> row(rowBytes, 0);
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint8_t* p = &image.rgba[4 * (static_cast<std::size_t>(y) * w + x)];
                if (bits == 24) {
                    row[3 * x] = p[2];
                    row[3 * x + 1] = p[1];
                    row[3 * x + 2] = p[0];
                } else if (bits == 8) {
                    row[x] = indexed.pixels[static_cast<std::size_t>(y) * w + x];
                } else if (p[0] == 255) {
                    row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | 1u << (x % 8));
                }
                mask.push_back(p[3]);
            }
            rows.insert(rows.end(), row.begin(), row.end());
        }
        KITPICTURE picture;
        picture.nWidth = image.width;
        picture.nHeight = image.height;
        picture.form = KitForm::Raw;
        picture.pPixels = rows.data();
        picture.nStride = rowBytes;
        picture.pMask = mask.data();
        picture.nMaskStride = w;
        picture.abyPalette = indexed.picture.abyPalette;
        picture.nColors = indexed.picture.nColors;
        KITEXPORTPLAN plan;
        KITREPORT report;
        KITREPORT unchosen;
        EXPECT_EQ(KitPlanExport(&picture, 0, &plan, &unchosen), FLTERR_UNSUPPORTED);
        ASSERT_EQ(KitPlanExport(&picture, bits, &plan, &report), 0);
        EXPECT_TRUE(plan.bMasked);
        KITSINK sink;
        SinkToMemory(&sink);
        ASSERT_EQ(KitExport(FilterEntry, &picture, &plan, &sink, &report), 0);
        EXPECT_EQ(CompareRgba(image.rgba, Reimport(Text(&sink)), image.width), "");
    }
}

TEST(KitExport, AlphaBelowTheThresholdIsTransparent) {
    // Alpha 0, 1, 127, 128 and 255 in one row.
    const std::vector<std::uint8_t> rgba = {1, 2,   3, 0, 1, 2,   3, 1, 1, 2,
                                            3, 127, 1, 2, 3, 128, 1, 2, 3, 255};
    struct {
        std::uint8_t opaqueFrom;
        std::vector<std::uint8_t> alpha;
    } const cases[] = {
        {1, {0, 255, 255, 255, 255}},
        {128, {0, 0, 0, 255, 255}},
        {0, {255, 255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        FORMED formed = Form(rgba, 5, KitForm::Rgba);
        formed.picture.nOpaqueFrom = c.opaqueFrom;
        KITEXPORTPLAN plan;
        KITREPORT report;
        ASSERT_EQ(KitPlanExport(&formed.picture, 0, &plan, &report), 0);
        KITSINK sink;
        SinkToMemory(&sink);
        ASSERT_EQ(KitExport(FilterEntry, &formed.picture, &plan, &sink, &report), 0);
        const std::vector<std::uint8_t> back = Reimport(Text(&sink));
        ASSERT_EQ(back.size(), rgba.size());
        for (std::size_t x = 0; x < 5; ++x) {
            EXPECT_EQ(back[4 * x + 3], c.alpha[x])
                << "threshold " << int{c.opaqueFrom} << ", x " << x;
        }
    }
}

// Rows served by a host whose pixels change once the plan is made: the
// image rows of an 8-bit export come from the index plane the plan filled
// when it has room for every pixel, and from the rows again when it has not.
struct CHANGINGROWS {
    const FORMED* before;
    const FORMED* after;
    bool planned = false;
    std::int32_t served = 0; // rows served from the plane
};

const std::uint8_t* ChangingRow(void* context, std::int32_t y) {
    const CHANGINGROWS* rows = static_cast<const CHANGINGROWS*>(context);
    const KITPICTURE& picture = (rows->planned ? rows->after : rows->before)->picture;
    return picture.pPixels + static_cast<std::size_t>(y) * picture.nStride;
}

void CountServed(void* context, std::int32_t /*y*/) {
    ++static_cast<CHANGINGROWS*>(context)->served;
}

TEST(KitExport, AnIndexPlaneServesTheRowsTheColoursWereNumberedFrom) {
    const TestImage palette = PaletteImage(); // red, green, blue and None
    const TestImage tall = TallImage();
    for (const TestImage* image : {&palette, &tall}) {
        for (const KitForm form : {KitForm::Rgba, KitForm::Rgb}) {
            std::vector<std::uint8_t> before = image->rgba;
            if (form == KitForm::Rgb) {
                for (std::size_t i = 3; i < before.size(); i += 4) {
                    before[i] = 255; // its colours are written
                }
            }
            // The same alpha, every colour turned around.
            std::vector<std::uint8_t> after = before;
            for (std::size_t i = 0; i < after.size(); i += 4) {
                std::swap(after[i], after[i + 2]);
                after[i + 1] = static_cast<std::uint8_t>(after[i + 1] ^ 0x55);
            }
            const FORMED formedBefore = Form(before, image->width, form);
            const FORMED formedAfter = Form(after, image->width, form);
            const std::size_t pixels =
                static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height);
            for (const std::size_t room : {pixels, pixels + 3, pixels - 1, std::size_t{0}}) {
                SCOPED_TRACE(image->name + ", form " + std::to_string(static_cast<int>(form)) +
                             ", room for " + std::to_string(room));
                const bool fits = room >= pixels;
                std::vector<std::uint8_t> plane(room + 1, 0xee);
                CHANGINGROWS rows = {&formedBefore, &formedAfter};
                KITPICTURE picture = formedBefore.picture;
                picture.pPixels = nullptr;
                picture.pfnRow = ChangingRow;
                picture.pfnRowServed = CountServed;
                picture.pContext = &rows;
                picture.pIndexPlane = room != 0 ? plane.data() : nullptr;
                picture.nIndexPlaneBytes = room;
                KITEXPORTPLAN plan;
                KITREPORT report;
                ASSERT_EQ(KitPlanExport(&picture, 8, &plan, &report), 0);
                EXPECT_EQ(plan.bIndexPlane, fits);
                EXPECT_EQ(plane[room], 0xee); // nothing past the room it was given
                rows.planned = true;
                KITSINK sink;
                SinkToMemory(&sink);
                ASSERT_EQ(KitExport(FilterEntry, &picture, &plan, &sink, &report), 0);
                // Each of the module's passes over the image (two, or one
                // before a mask) takes every row.
                EXPECT_EQ(rows.served, fits ? (plan.bMasked ? 1 : 2) * image->height : 0);
                // Colours not numbered are written as the first one numbered,
                // that of the first opaque pixel.
                std::vector<std::uint8_t> expected = fits ? before : after;
                std::size_t first = 0;
                while (before[first + 3] == 0) {
                    first += 4;
                }
                for (std::size_t i = 0; i < expected.size() && !fits; i += 4) {
                    if (expected[i + 3] != 0) {
                        std::copy(&before[first], &before[first] + 3, &expected[i]);
                    }
                }
                EXPECT_EQ(CompareRgba(expected, Reimport(Text(&sink)), image->width), "");
            }
        }
    }
}

TEST(KitExport, PicturesADepthCannotHoldAreRefused) {
    const TestImage many = ManyColoursImage();
    const TestImage palette = PaletteImage();
    FORMED manyRgba = Form(many.rgba, many.width, KitForm::Rgba);
    FORMED paletteRgb = Form(palette.rgba, palette.width, KitForm::Rgb);
    FORMED paletteIndexed = Form(palette.rgba, palette.width, KitForm::Indexed);
    KITPICTURE empty;
    struct {
        const char* name;
        const KITPICTURE* picture;
        std::int32_t bits;
        KitFault fault;
    } const cases[] = {
        {"299 colours at 8 bits", &manyRgba.picture, 8, KitFault::TooManyColours},
        {"colours at 1 bit", &paletteRgb.picture, 1, KitFault::NotBlackAndWhite},
        {"an indexed picture's colours at 1 bit", &paletteIndexed.picture, 1,
         KitFault::NotBlackAndWhite},
        {"4 bits", &paletteRgb.picture, 4, KitFault::BadBits},
        {"no pixels", &empty, 0, KitFault::BadPicture},
    };
    for (const auto& c : cases) {
        KITEXPORTPLAN plan;
        KITREPORT report;
        EXPECT_EQ(KitPlanExport(c.picture, c.bits, &plan, &report), FLTERR_UNSUPPORTED) << c.name;
        EXPECT_EQ(report.fault, c.fault) << c.name;
    }
}

} // namespace

namespace {

// The progress an export tells: how often, and the last percent.
struct PROGRESS {
    std::int64_t calls = 0;
    std::int32_t last = -1;
    bool backwards = false;
};

void CountProgress(void* context, std::int32_t percent) {
    PROGRESS& progress = *static_cast<PROGRESS*>(context);
    progress.backwards = progress.backwards || percent < progress.last;
    progress.last = percent;
    ++progress.calls;
}

// The one call of an export, at every depth and from every form, with and
// without an index plane: the text reads back as the picture, and the
// progress counts every row the module asked for, reaching 100 at the last,
// so the rows the kit expects are those the module fetches.
TEST(KitExport, OneCallWritesThePictureAndItsProgressEndsAtTheLastRow) {
    const TestImage bilevel = BilevelImage();
    const TestImage palette = PaletteImage();
    const TestImage opaque = OpaqueImage();
    const TestImage many = ManyColoursImage();
    const struct {
        const TestImage* image;
        KitForm form;
        std::int32_t bits; // 0: the kit chooses
        bool plane;
    } cases[] = {
        {&bilevel, KitForm::Rgba, 1, false},  {&bilevel, KitForm::Indexed, 0, false},
        {&palette, KitForm::Rgba, 0, false},  {&palette, KitForm::Rgba, 8, true},
        {&palette, KitForm::Rgba, 24, false}, {&palette, KitForm::Indexed, 8, false},
        {&opaque, KitForm::Rgb, 0, true},     {&opaque, KitForm::Rgb, 24, false},
        {&many, KitForm::Rgba, 0, false},
    };
    for (const auto& c : cases) {
        const TestImage& image = *c.image;
        SCOPED_TRACE(image.name + ", form " + std::to_string(static_cast<int>(c.form)) + ", " +
                     std::to_string(c.bits) + " bits" + (c.plane ? ", index plane" : ""));
        const FORMED formed = Form(image.rgba, image.width, c.form);
        KITPICTURE picture = formed.picture;
        const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
        std::vector<std::uint8_t> plane(c.plane ? pixels : 0);
        picture.pIndexPlane = c.plane ? plane.data() : nullptr;
        picture.nIndexPlaneBytes = plane.size();
        PROGRESS progress;
        picture.pfnProgress = CountProgress;
        picture.pContext = &progress;
        KITSINK sink;
        SinkToMemory(&sink);
        KITREPORT report;
        ASSERT_EQ(KitExportPicture(FilterEntry, &picture, c.bits, &sink, &report), 0);
        std::vector<std::uint8_t> expected = image.rgba;
        if (c.form == KitForm::Rgb) {
            for (std::size_t i = 3; i < expected.size(); i += 4) {
                expected[i] = 255;
            }
        }
        EXPECT_EQ(CompareRgba(expected, Reimport(Text(&sink)), image.width), "");
        KITEXPORTPLAN plan;
        ASSERT_EQ(KitPlanExport(&picture, c.bits, &plan, &report), 0);
        EXPECT_EQ(progress.calls, KitExportRowsServed(&plan, image.height));
        EXPECT_EQ(progress.last, 100);
        EXPECT_FALSE(progress.backwards);
        SinkRelease(&sink);
    }
}

} // namespace
