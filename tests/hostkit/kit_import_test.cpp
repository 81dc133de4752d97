// The kit's imports: every area (whole, cropped, resampled, and the
// rectangles one pixel wide or high that the kit serves itself) into every
// row form, with the mask merged, against the pixels the test images hold.
#include "kit_test_images.h"

#include "entry/filter_entry.h"
#include "hostkit/kit_import.h"

#include <gtest/gtest.h>

#include <vector>

using namespace hostkit;

namespace {

KITAREA Whole() {
    return KITAREA();
}
KITAREA Crop(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    KITAREA area;
    area.area = KitArea::Crop;
    area.rcCrop = tagRECT{left, top, right, bottom};
    return area;
}
KITAREA Size(std::int32_t width, std::int32_t height) {
    KITAREA area;
    area.area = KitArea::Size;
    area.nWidth = width;
    area.nHeight = height;
    return area;
}

// Imports `image` through the kit into `form` rows (buffers allocated here)
// and gives the result as RGBA: indexed rows through the palette and their
// alpha plane.
std::int32_t ImportAs(const TestImage& image, const KITAREA& area, KitForm form,
                      std::vector<std::uint8_t>* rgba, std::int32_t* width, std::int32_t* height) {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> alpha;
    KITIMPORT import;
    const std::int32_t error = ImportThrough(
        image.text, &area, FilterEntry,
        [&](const KITIMPORT& planned, KITROWS& rows) {
            *width = planned.nWidth;
            *height = planned.nHeight;
            const std::size_t count = static_cast<std::size_t>(planned.nWidth) * planned.nHeight;
            const std::size_t pixelBytes = BytesPerPixel(form, planned.info.nBitsPerPixel);
            pixels.assign(count * pixelBytes, 0x5a);
            alpha.assign(count, 0x5a);
            rows.form = form;
            rows.pPixels = pixels.data();
            rows.nStride = static_cast<std::size_t>(planned.nWidth) * pixelBytes;
            rows.pAlpha = alpha.data();
            rows.nAlphaStride = static_cast<std::size_t>(planned.nWidth);
        },
        &import);
    rgba->clear();
    const std::size_t count = alpha.size();
    const std::uint8_t opaque = 255;
    for (std::size_t i = 0; error == 0 && i < count; ++i) {
        const std::uint8_t* mask = import.info.nClips == 2 ? &alpha[i] : &opaque;
        switch (form) {
        case KitForm::Raw:
            if (import.info.nBitsPerPixel == 8) {
                rgba->insert(rgba->end(), import.abyPalette[pixels[i]],
                             import.abyPalette[pixels[i]] + 3);
            } else {
                rgba->insert(rgba->end(), {pixels[3 * i + 2], pixels[3 * i + 1], pixels[3 * i]});
            }
            rgba->push_back(*mask);
            break;
        case KitForm::Indexed: {
            const std::uint8_t* colour = import.abyPalette[pixels[i]];
            rgba->insert(rgba->end(), colour, colour + 3);
            rgba->push_back(*mask);
            break;
        }
        case KitForm::Rgb:
            rgba->insert(rgba->end(), &pixels[3 * i], &pixels[3 * i] + 3);
            rgba->push_back(255);
            break;
        case KitForm::Rgba:
            rgba->insert(rgba->end(), &pixels[4 * i], &pixels[4 * i] + 4);
            break;
        }
    }
    return error;
}

struct AREACASE {
    const char* name;
    KITAREA area;
};

TEST(KitImport, EveryAreaInEveryFormShowsTheImagesPixels) {
    const TestImage images[] = {PaletteImage(), ManyColoursImage(), OpaqueImage(), TallImage()};
    const KitForm forms[] = {KitForm::Rgba, KitForm::Rgb, KitForm::Indexed, KitForm::Raw};
    for (const TestImage& image : images) {
        const std::int32_t w = image.width;
        const std::int32_t h = image.height;
        const AREACASE areas[] = {
            {"whole", Whole()},
            {"whole as a rectangle", Crop(0, 0, w - 1, h - 1)},
            {"crop", Crop(1, 1, w - 2, h - 2)},
            {"crop one row high", Crop(0, h - 2, w - 1, h - 2)},
            {"crop one column wide", Crop(w / 2, 0, w / 2, h - 1)},
            {"one pixel", Crop(w - 1, h - 1, w - 1, h - 1)},
            {"stretched", Size(w * 2 - 1, h + 3)},
            {"shrunk", Size(3, 2)},
            {"one column", Size(1, 5)},
            {"one row, stretched", Size(w * 3, 1)},
        };
        for (const AREACASE& area : areas) {
            for (const KitForm form : forms) {
                if (form == KitForm::Indexed && !image.indexed) {
                    continue;
                }
                SCOPED_TRACE(image.name + ", " + area.name + ", form " +
                             std::to_string(static_cast<int>(form)));
                std::int32_t areaWidth = 0;
                std::int32_t areaHeight = 0;
                std::vector<std::uint8_t> expected =
                    AreaPixels(image, area.area, &areaWidth, &areaHeight);
                if (form == KitForm::Rgb) {
                    // No mask: every pixel opaque, the colours of the
                    // transparent ones unknown.
                    for (std::size_t i = 3; i < expected.size(); i += 4) {
                        expected[i] = expected[i] == 0 ? 0 : 255;
                    }
                }
                std::vector<std::uint8_t> actual;
                std::int32_t width = 0;
                std::int32_t height = 0;
                ASSERT_EQ(ImportAs(image, area.area, form, &actual, &width, &height), 0);
                EXPECT_EQ(width, areaWidth);
                EXPECT_EQ(height, areaHeight);
                if (form == KitForm::Rgb) {
                    for (std::size_t i = 3; i < actual.size(); i += 4) {
                        ASSERT_EQ(actual[i], 255);
                        actual[i] = expected[i];
                    }
                }
                EXPECT_EQ(CompareRgba(expected, actual, areaWidth), "");
            }
        }
    }
}

// A host that passes each row on as it comes: one row buffer, rows in order.
struct STREAM {
    std::uint8_t row[64 * 4];
    std::vector<std::int32_t> order;
    std::vector<std::uint8_t> pixels;
    std::size_t rowBytes = 0;
    bool startedWithPalette = false;
};

std::uint8_t* StreamRow(void* context, std::int32_t /*y*/) {
    return static_cast<STREAM*>(context)->row;
}

std::int32_t StreamRowDone(void* context, std::int32_t /*clipNo*/, std::int32_t y,
                           std::int32_t /*percent*/) {
    STREAM* stream = static_cast<STREAM*>(context);
    stream->order.push_back(y);
    stream->pixels.insert(stream->pixels.end(), stream->row, stream->row + stream->rowBytes);
    return 1;
}

std::int32_t StreamStart(void* context, const KITIMPORT* import) {
    // The palette is known when the rows start.
    static_cast<STREAM*>(context)->startedWithPalette =
        import->nPaletteColors == 3 && import->abyPalette[2][0] == 0x80;
    return 1;
}

TEST(KitImport, StreamedRowsComeOnceEachInOrderThroughOneBuffer) {
    const TestImage image = OpaqueImage();
    for (const KITAREA& area : {Whole(), Size(7, 8), Crop(1, 1, 5, 1)}) {
        KITSOURCE source;
        SourceFromMemory(&source, image.text.data(), image.text.size());
        KITIMPORT import;
        ASSERT_EQ(KitImportBegin(&import, FilterEntry, &source), 0);
        ASSERT_EQ(KitImportPlan(&import, &area), 0);
        STREAM stream;
        stream.rowBytes = static_cast<std::size_t>(import.nWidth) * 4;
        KITROWS rows;
        rows.pfnRow = StreamRow;
        rows.pfnRowDone = StreamRowDone;
        rows.pfnStart = StreamStart;
        rows.pContext = &stream;
        rows.bInOrder = true;
        EXPECT_EQ(KitImportRows(&import, &rows), 0);
        KitImportEnd(&import);
        std::vector<std::int32_t> order;
        for (std::int32_t y = 0; y < import.nHeight; ++y) {
            order.push_back(y);
        }
        EXPECT_EQ(stream.order, order);
        EXPECT_TRUE(stream.startedWithPalette);
        std::int32_t w = 0;
        std::int32_t h = 0;
        EXPECT_EQ(CompareRgba(AreaPixels(image, area, &w, &h), stream.pixels, w), "");
    }
}

} // namespace
