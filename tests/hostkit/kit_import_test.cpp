// The kit's imports: every area (whole, cropped, resampled, and the
// rectangles one pixel wide or high that the kit serves itself) into every
// row form, with the mask merged, against the pixels the test images hold.
#include "kit_test_images.h"

#include "entry/filter_entry.h"
#include "hostkit/kit_import.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace hostkit;

namespace {

// Imports the test images through FilterEntry and compares the pixels that arrive with those
// AreaPixels gives for the same area. ImportAs makes room once the size is planned and turns every
// row form into RGBA, so one comparison serves them all. The stream callbacks gather rows that
// pass through a single buffer, and the job callbacks play a host that changes the area, makes
// room or refuses. Both keep their state in a struct reached through the context pointer, which
// must outlive the import's calls.
KITAREA Whole() {
    return KITAREA();
}
// All four edges are inclusive: on a 5 x 4 image the whole is 0,0,4,3, and a single column has
// left equal to right.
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
    // Both buffers live outside the lambda because it only sizes them and hands over pointers; the
    // rows land there after it returns and are read further down.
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
            // The 0x5a filler helps a pixel the import skipped show up as a mismatch and not as a
            // plausible zero.
            pixels.assign(count * pixelBytes, 0x5a);
            alpha.assign(count, 0x5a);
            rows.form = form;
            rows.pPixels = pixels.data();
            // Rows are packed without padding, so the conversion below can find pixel i at i *
            // pixelBytes whatever its row.
            rows.nStride = static_cast<std::size_t>(planned.nWidth) * pixelBytes;
            rows.pAlpha = alpha.data();
            rows.nAlphaStride = static_cast<std::size_t>(planned.nWidth);
        },
        &import);
    rgba->clear();
    const std::size_t count = alpha.size();
    const std::uint8_t opaque = 255;
    for (std::size_t i = 0; error == 0 && i < count; ++i) {
        // The alpha plane counts only when nClips is 2; otherwise the pixel gets 255, and the
        // plane's bytes are not used.
        const std::uint8_t* mask = import.info.nClips == 2 ? &alpha[i] : &opaque;
        switch (form) {
        case KitForm::Raw:
            // Raw rows are either one palette index a pixel or three bytes with blue first: bytes
            // 10, 20, 30 become red 30, green 20, blue 10.
            if (import.info.nBitsPerPixel == 8) {
                const KITCOLOUR& colour = import.aPalette[pixels[i]];
                rgba->insert(rgba->end(), {colour.byRed, colour.byGreen, colour.byBlue});
            } else {
                rgba->insert(rgba->end(), {pixels[3 * i + 2], pixels[3 * i + 1], pixels[3 * i]});
            }
            rgba->push_back(*mask);
            break;
        case KitForm::Indexed: {
            const KITCOLOUR& colour = import.aPalette[pixels[i]];
            rgba->insert(rgba->end(), {colour.byRed, colour.byGreen, colour.byBlue});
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
        // The rectangles follow the image's size: at 5 x 4, the crop is 1,1,3,2 (3 x 2 pixels),
        // the single column is 2,0,2,3, and the stretch goes to 9 x 7. The inner crop needs an
        // image at least 3 pixels wide and high, or its edges would cross.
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
                        // After the check for 255 the expected alpha is copied in, so the
                        // comparison below can turn only on colours and still knows which pixels
                        // are transparent.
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
    // Room for 64 RGBA pixels. A planned width must stay within that, because rowBytes is nWidth *
    // 4 and the whole row is written here.
    std::uint8_t row[64 * 4];
    std::vector<std::int32_t> order;
    std::vector<std::uint8_t> pixels;
    std::size_t rowBytes = 0;
    bool startedWithPalette = false;
};

// Every y gets the same address, so a row is lost once the next one is written unless
// StreamRowDone has copied it.
std::uint8_t* StreamRow(void* context, std::int32_t /*y*/) {
    return static_cast<STREAM*>(context)->row;
}

// Appends the finished row before the buffer is reused and logs y as it came, so a repeated,
// missing or misplaced row can be seen afterwards. The answer 1 lets the import go on.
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
        import->nPaletteColors == 3 && import->aPalette[2].byRed == 0x80;
    return 1;
}

TEST(KitImport, StreamedRowsComeOnceEachInOrderThroughOneBuffer) {
    const TestImage image = OpaqueImage();
    for (const KITAREA& area : {Whole(), Size(7, 8), Crop(1, 1, 5, 1)}) {
        KITSOURCE source;
        SourceFromMemory(&source, image.text.data(), image.text.size());
        KITIMPORT import;
        // The calls depend on this order: the plan needs a begun import, and rowBytes needs the
        // planned width, so it is set before the rows start.
        ASSERT_EQ(KitImportBegin(&import, FilterEntry, &source), 0);
        ASSERT_EQ(KitImportPlan(&import, &area), 0);
        STREAM stream;
        stream.rowBytes = static_cast<std::size_t>(import.nWidth) * 4;
        KITROWS rows;
        // No form is set, so the rows come in the default one, which the comparison below takes as
        // four-byte RGBA.
        rows.pfnRow = StreamRow;
        rows.pfnRowDone = StreamRowDone;
        rows.pfnStart = StreamStart;
        rows.pContext = &stream;
        rows.bInOrder = true;
        EXPECT_EQ(KitImportRows(&import, &rows), 0);
        KitImportEnd(&import);
        std::vector<std::int32_t> order;
        // nHeight is read after KitImportEnd, so the end must leave the planned size in place.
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

namespace {

// What a job's callbacks do, and what they saw.
struct JOBHOST {
    std::int32_t placeAnswer = 0;   // pfnPlace's answer when it makes no room
    bool cropWhenDescribed = false; // pfnDescribed asks for the top-left 2 x 2
    std::vector<std::uint8_t> rgba; // the rows, when pfnPlace made room
    // Stays 0 until pfnPlace is called, which is how the test tells whether room was asked for.
    std::int32_t placedWidth = 0;
};

// Writes the new area through the pointer before the plan is made. The edges are inclusive, so
// 0,0,1,1 is 2 x 2 pixels; the answer 0 lets the import go on.
std::int32_t CropWhenDescribed(void* context, KITIMPORT* /*import*/, KITAREA* area) {
    if (static_cast<JOBHOST*>(context)->cropWhenDescribed) {
        area->area = KitArea::Crop;
        area->rcCrop = tagRECT{0, 0, 1, 1};
    }
    return 0;
}

// Notes the width before it may refuse, so even a refused call leaves its trace. A nonzero answer
// ends the import and becomes its error number; otherwise rgba must not be resized until the rows
// are in, since rows points into it.
std::int32_t PlaceRgba(void* context, KITIMPORT* import, KITROWS* rows) {
    JOBHOST& host = *static_cast<JOBHOST*>(context);
    host.placedWidth = import->nWidth;
    if (host.placeAnswer != 0) {
        return host.placeAnswer;
    }
    host.rgba.assign(static_cast<std::size_t>(import->nWidth) * import->nHeight * 4, 0x5a);
    rows->pPixels = host.rgba.data();
    rows->nStride = static_cast<std::size_t>(import->nWidth) * 4;
    return 0;
}

// The one call of an import: every step that can end it, the error number,
// the step and fault it leaves, and the words every host prints for it.
TEST(KitImport, OneCallNamesTheStepAndTheFaultThatEndedIt) {
    const TestImage image = PaletteImage(); // 5 x 4, with None
    const std::string& text = image.text;
    const std::size_t colours = text.find("\"g ");
    // Cutting at thirdRow + 3 leaves two characters of the third row, so the first two rows are
    // whole and the failure comes only while rows are read.
    const std::size_t thirdRow = text.find("\"bb rr");
    ASSERT_NE(colours, std::string::npos);
    ASSERT_NE(thirdRow, std::string::npos);
    std::string declaredTall = text;
    declaredTall.replace(declaredTall.find("\"5 4 "), 5, "\"5 400000 ");
    KITAREA outside;
    outside.area = KitArea::Crop;
    // Right edge 5 is one past the last column, 4, since edges are inclusive.
    outside.rcCrop = tagRECT{0, 0, 5, 3};
    const struct {
        const char* name;
        std::string text;
        KITAREA area;
        // A limit of 19 is one less than the 5 x 4 = 20 pixels, the smallest overrun.
        std::uint64_t maxPixels;
        // A refusal is told apart by its number: FLTERR_MEMORY gives PictureMemory,
        // FLTERR_UNSUPPORTED gives HostRefused, and KIT_IMPORT_STOP ends the import with no fault.
        std::int32_t placeAnswer;
        bool cropWhenDescribed;
        std::int32_t error;
        KitStep step;
        KitFault fault;
        const char* words;
    } cases[] = {
        {"whole", text, KITAREA(), UINT64_MAX, 0, false, 0, KitStep::Rows, KitFault::None, ""},
        {"the area changed once described", text, KITAREA(), UINT64_MAX, 0, true, 0, KitStep::Rows,
         KitFault::None, ""},
        {"colours cut short", text.substr(0, colours + 2), KITAREA(), UINT64_MAX, 0, false,
         FLTERR_FORMAT, KitStep::Describe, KitFault::None,
         "not an XPM file, or its header or colours are damaged"},
        {"rows cut short", text.substr(0, thirdRow + 3), KITAREA(), UINT64_MAX, 0, false,
         FLTERR_READ, KitStep::Rows, KitFault::None, "the file ends at row 3 of 4"},
        {"a height the data cannot hold", declaredTall, KITAREA(), UINT64_MAX, 0, false,
         FLTERR_READ, KitStep::Check, KitFault::CutShort,
         "cut short: the header declares 5x400000 pixels, more than its "},
        {"over the pixel limit", text, KITAREA(), 19, 0, false, FLTERR_UNSUPPORTED, KitStep::Check,
         KitFault::PixelLimit, "the image has more pixels than the read allows (5x4)"},
        {"a crop outside", text, outside, UINT64_MAX, 0, false, FLTERR_UNSUPPORTED, KitStep::Plan,
         KitFault::AreaOutside, "the crop rectangle 0,0,5,3 does not lie inside the 5x4 image"},
        {"no room for the picture", text, KITAREA(), UINT64_MAX, FLTERR_MEMORY, false,
         FLTERR_MEMORY, KitStep::Place, KitFault::PictureMemory, "out of memory for a 5x4 picture"},
        {"the host refuses", text, KITAREA(), UINT64_MAX, FLTERR_UNSUPPORTED, false,
         FLTERR_UNSUPPORTED, KitStep::Place, KitFault::HostRefused, "the host refused a row"},
        {"the host stops", text, KITAREA(), UINT64_MAX, KIT_IMPORT_STOP, false, KIT_IMPORT_STOP,
         KitStep::Place, KitFault::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KITSOURCE source;
        SourceFromMemory(&source, c.text.data(), c.text.size());
        JOBHOST host;
        host.placeAnswer = c.placeAnswer;
        host.cropWhenDescribed = c.cropWhenDescribed;
        KITIMPORTJOB job;
        job.pfnEntry = FilterEntry;
        job.pSource = &source;
        job.area = c.area;
        job.nMaxPixels = c.maxPixels;
        job.pfnDescribed = CropWhenDescribed;
        job.pfnPlace = PlaceRgba;
        job.pContext = &host;
        KITIMPORT import;
        EXPECT_EQ(KitImport(&import, &job), c.error);
        EXPECT_EQ(static_cast<int>(import.step), static_cast<int>(c.step));
        EXPECT_EQ(static_cast<int>(import.report.fault), static_cast<int>(c.fault));
        char words[200];
        KitImportFailureText(&import, words, sizeof words);
        // Only the first strlen(c.words) characters are compared, so a case can stop its text
        // before figures it does not spell out.
        EXPECT_EQ(std::string(words).substr(0, std::strlen(c.words)), c.words);
        if (c.error == 0) {
            // The rows are the area's: the described crop, or the whole.
            KITAREA shown;
            if (c.cropWhenDescribed) {
                shown.area = KitArea::Crop;
                shown.rcCrop = tagRECT{0, 0, 1, 1};
            }
            std::int32_t width = 0;
            std::int32_t height = 0;
            const std::vector<std::uint8_t> expected = AreaPixels(image, shown, &width, &height);
            EXPECT_EQ(host.placedWidth, width);
            EXPECT_EQ(CompareRgba(expected, host.rgba, width), "");
        } else if (c.step < KitStep::Place) {
            // Relies on KitStep's values rising in the order of the steps, and on placedWidth
            // being 0 unless PlaceRgba ran.
            EXPECT_EQ(host.placedWidth, 0) << "no room is asked for before the plan";
        }
    }
}

} // namespace
