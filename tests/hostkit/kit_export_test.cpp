// The kit's exports, each one job of KitExport: indexed, RGB, RGBA and raw
// pictures at the depth chosen or asked for, each text imported again
// through the kit to the pixels it was made from; the plan the host hears
// of before the module is asked anything; the pictures a depth cannot hold,
// refused before that; and the host that ends the job there.
#include "kit_test_images.h"

#include "entry/filter_entry.h"
#include "hostkit/kit_export.h"
#include "hostkit/kit_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace hostkit;

namespace {

// A picture's rows in one form, with the palette of the indexed form and the
// mask of the raw form.
struct FORMED {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> mask;
    std::vector<KITCOLOUR> palette;
    KITPICTURE picture;
};

// `rgba` (alpha 0 or 255) in `form`: indexed through a palette of its
// colours in order of appearance, RGB without its alpha; raw in the clip's
// own form at `bits` (blue, green, red; indices of that palette; a set bit
// for white), with the alpha as its mask when a pixel is transparent.
FORMED Form(const std::vector<std::uint8_t>& rgba, std::int32_t width, KitForm form,
            std::int32_t bits = 0) {
    FORMED formed;
    const std::size_t count = rgba.size() / 4;
    std::vector<std::uint8_t> indices;
    bool transparent = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &rgba[4 * i];
        KITCOLOUR colour = {p[0], p[1], p[2], p[3]};
        if (p[3] == 0) {
            colour = {0, 0, 0, 0};
            transparent = true;
        }
        std::size_t index = 0;
        while (index < formed.palette.size() &&
               std::memcmp(&formed.palette[index], &colour, sizeof colour) != 0) {
            ++index;
        }
        if (index == formed.palette.size()) {
            formed.palette.push_back(colour);
        }
        indices.push_back(static_cast<std::uint8_t>(index));
    }
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t rowBytes = form == KitForm::Raw ? (w * static_cast<std::size_t>(bits) + 7) / 8
                                                      : w * BytesPerPixel(form);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &rgba[4 * i];
        switch (form) {
        case KitForm::Indexed:
            formed.pixels.push_back(indices[i]);
            break;
        case KitForm::Rgb:
        case KitForm::Rgba:
            formed.pixels.insert(formed.pixels.end(), p, p + (form == KitForm::Rgb ? 3 : 4));
            break;
        case KitForm::Raw: {
            const std::size_t x = i % w;
            if (x == 0) {
                formed.pixels.resize(formed.pixels.size() + rowBytes, 0);
            }
            std::uint8_t* row = &formed.pixels[formed.pixels.size() - rowBytes];
            if (bits == 24) {
                row[3 * x] = p[2];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = p[0];
            } else if (bits == 8) {
                row[x] = indices[i];
            } else if (p[0] == 255) {
                row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | 1u << (x % 8));
            }
            formed.mask.push_back(p[3]);
            break;
        }
        }
    }
    KITPICTURE& picture = formed.picture;
    picture.nWidth = width;
    picture.nHeight = static_cast<std::int32_t>(count / w);
    picture.form = form;
    picture.pPixels = formed.pixels.data();
    picture.nStride = rowBytes;
    picture.pPalette = formed.palette.data();
    picture.nColors = static_cast<std::int32_t>(formed.palette.size());
    if (form == KitForm::Raw && transparent) {
        picture.pMask = formed.mask.data();
        picture.nMaskStride = w;
    }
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
    // The import asks for its rows through the callback once the size is planned, so the buffer is
    // allocated there, 4 bytes a pixel with no padding between rows. The callback writes to `rgba`
    // by reference, which is why it is declared outside.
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
        // A failed import gives an empty vector instead of half-filled rows, so callers can tell
        // it by the size.
        rgba.clear();
    }
    return rgba;
}

// The messages the module was sent.
int g_entryCalls = 0;

std::int32_t FLTAPI CountingEntry(std::int32_t message, FLTCLIPDATA* clip) {
    ++g_entryCalls;
    return FilterEntry(message, clip);
}

// One job and what it did: the context of its callbacks. pfnPlanned, unless
// `callback` is false, records the plan and, when `give`, gives the module
// and the memory sink; it answers `answer`. With `preset` the job itself
// holds the module and the sink.
struct RUN {
    bool callback = true;
    bool give = true;
    bool preset = false;
    std::int32_t answer = 0;

    std::int32_t error = 0;
    KITREPORT report;
    int planned = 0;           // calls of pfnPlanned
    int entryCallsAtPlan = -1; // the module's messages before pfnPlanned
    int entryCalls = 0;
    KITEXPORTPLAN plan;
    KITSINK sink;
    std::string text; // what the sink took
    std::int64_t progressCalls = 0;
    std::int32_t lastPercent = -1;
    bool backwards = false;
    std::int32_t served = 0; // rows served from the index plane
};

std::int32_t Planned(void* context, const KITEXPORTPLAN* plan, FILTERENTRYPROC* entry,
                     KITSINK** sink) {
    RUN& run = *static_cast<RUN*>(context);
    ++run.planned;
    run.entryCallsAtPlan = g_entryCalls;
    run.plan = *plan;
    if (run.give) {
        *entry = CountingEntry;
        *sink = &run.sink;
    }
    return run.answer;
}

void CountProgress(void* context, std::int32_t percent) {
    RUN& run = *static_cast<RUN*>(context);
    run.backwards = run.backwards || percent < run.lastPercent;
    run.lastPercent = percent;
    ++run.progressCalls;
}

void CountServed(void* context, std::int32_t /*y*/) {
    ++static_cast<RUN*>(context)->served;
}

void RunJob(KITEXPORTJOB job, RUN* run) {
    g_entryCalls = 0;
    SinkToMemory(&run->sink);
    job.pfnPlanned = run->callback ? Planned : nullptr;
    if (run->preset) {
        job.pfnEntry = CountingEntry;
        job.pSink = &run->sink;
    }
    job.pfnProgress = CountProgress;
    job.pContext = run;
    run->error = KitExport(&job, &run->report);
    run->entryCalls = g_entryCalls;
    run->text = Text(&run->sink);
}

KITEXPORTJOB JobOf(const KITPICTURE& picture, std::int32_t bits) {
    KITEXPORTJOB job;
    job.picture = picture;
    job.nBits = bits;
    return job;
}

// RGB has no transparency: the colours are written.
std::vector<std::uint8_t> Opaque(std::vector<std::uint8_t> rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        rgba[i] = 255;
    }
    return rgba;
}

// Every form at the depth chosen or asked for, the masked ones in two clips:
// the text reads back as the picture, the plan the host heard of is the
// export's, the host heard of it before the module was asked anything, and
// the progress counts every row the module asked for, reaching 100 at the
// last, so the rows the kit expects are those the module fetches.
TEST(KitExport, EveryFormAtTheDepthChosenOrAskedForReadsBackAsThePicture) {
    const TestImage palette = PaletteImage();
    const TestImage many = ManyColoursImage();
    const TestImage opaque = OpaqueImage();
    const TestImage bilevel = BilevelImage();
    struct DEPTHCASE {
        const TestImage* image;
        KitForm form;
        std::int32_t bits;   // asked for; 0: the kit chooses
        std::int32_t chosen; // the plan's depth
    };
    std::vector<DEPTHCASE> cases;
    const struct {
        std::int32_t bits;
        std::int32_t chosen; // from RGB or RGBA rows
        const TestImage* image;
    } depths[] = {
        {0, 8, &palette}, {8, 8, &palette}, {24, 24, &palette}, {0, 24, &many},   {24, 24, &many},
        {0, 8, &opaque},  {1, 1, &bilevel}, {24, 24, &opaque},  {0, 8, &bilevel},
    };
    for (const auto& d : depths) {
        for (const KitForm form : {KitForm::Rgba, KitForm::Rgb, KitForm::Indexed}) {
            if (form != KitForm::Indexed || d.image->indexed) {
                // An indexed picture's chosen depth is 8 bits.
                cases.push_back({d.image, form, d.bits,
                                 form == KitForm::Indexed && d.bits == 0 ? 8 : d.chosen});
            }
        }
    }
    // Raw rows at the depth they are in, with their mask apart.
    cases.push_back({&many, KitForm::Raw, 24, 24});
    cases.push_back({&palette, KitForm::Raw, 8, 8});
    cases.push_back({&bilevel, KitForm::Raw, 1, 1});
    cases.push_back({&opaque, KitForm::Raw, 24, 24});
    for (const auto& c : cases) {
        const TestImage& image = *c.image;
        SCOPED_TRACE(image.name + ", form " + std::to_string(static_cast<int>(c.form)) + ", " +
                     std::to_string(c.bits) + " bits");
        const std::vector<std::uint8_t> expected =
            c.form == KitForm::Rgb ? Opaque(image.rgba) : image.rgba;
        const FORMED formed = Form(expected, image.width, c.form, c.bits);
        RUN run;
        RunJob(JobOf(formed.picture, c.bits), &run);
        ASSERT_EQ(run.error, 0);
        EXPECT_EQ(run.report.nError, 0);
        ASSERT_EQ(run.planned, 1);
        EXPECT_EQ(run.entryCallsAtPlan, 0);
        EXPECT_GT(run.entryCalls, 0);
        EXPECT_EQ(run.plan.nBits, c.chosen);
        const bool masked = image.hasMask && c.form != KitForm::Rgb;
        EXPECT_EQ(run.plan.bMasked, masked);
        EXPECT_EQ(run.text.find("None") != std::string::npos, masked) << run.text;
        EXPECT_EQ(CompareRgba(expected, Reimport(run.text), image.width), "") << run.text;
        EXPECT_EQ(run.progressCalls, KitExportRowsServed(&run.plan, image.height));
        EXPECT_EQ(run.lastPercent, 100);
        EXPECT_FALSE(run.backwards);
    }
}

// The job's own module and sink, without a callback: the same text.
TEST(KitExport, AJobThatHoldsItsModuleAndSinkNeedsNoCallback) {
    const TestImage palette = PaletteImage();
    const FORMED formed = Form(palette.rgba, palette.width, KitForm::Rgba);
    RUN heard;
    RunJob(JobOf(formed.picture, 0), &heard);
    RUN run;
    run.callback = false;
    run.preset = true;
    RunJob(JobOf(formed.picture, 0), &run);
    ASSERT_EQ(run.error, 0);
    EXPECT_EQ(run.text, heard.text);
    EXPECT_EQ(CompareRgba(palette.rgba, Reimport(run.text), palette.width), "");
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
        {KIT_OPAQUE_FROM, {0, 0, 0, 255, 255}},
        {0, {255, 255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        FORMED formed = Form(rgba, 5, KitForm::Rgba);
        formed.picture.nOpaqueFrom = c.opaqueFrom;
        RUN run;
        RunJob(JobOf(formed.picture, 0), &run);
        ASSERT_EQ(run.error, 0);
        const std::vector<std::uint8_t> back = Reimport(run.text);
        ASSERT_EQ(back.size(), rgba.size());
        for (std::size_t x = 0; x < 5; ++x) {
            EXPECT_EQ(back[4 * x + 3], c.alpha[x])
                << "threshold " << int{c.opaqueFrom} << ", x " << x;
        }
    }
}

// Rows served by a host whose pixels change once it has heard of the plan:
// the image rows of an 8-bit export come from the index plane the plan
// filled when it has room for every pixel, and from the rows again when it
// has not.
struct CHANGINGROWS {
    const FORMED* before;
    const FORMED* after;
    const RUN* run;
};

const std::uint8_t* ChangingRow(void* context, std::int32_t y) {
    const CHANGINGROWS* rows = static_cast<const CHANGINGROWS*>(context);
    const KITPICTURE& picture = (rows->run->planned != 0 ? rows->after : rows->before)->picture;
    return picture.pPixels + static_cast<std::size_t>(y) * picture.nStride;
}

TEST(KitExport, AnIndexPlaneServesTheRowsTheColoursWereNumberedFrom) {
    const TestImage palette = PaletteImage(); // red, green, blue and None
    const TestImage tall = TallImage();
    for (const TestImage* image : {&palette, &tall}) {
        for (const KitForm form : {KitForm::Rgba, KitForm::Rgb}) {
            const std::vector<std::uint8_t> before =
                form == KitForm::Rgb ? Opaque(image->rgba) : image->rgba;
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
                RUN run;
                CHANGINGROWS rows = {&formedBefore, &formedAfter, &run};
                KITEXPORTJOB job = JobOf(formedBefore.picture, 8);
                job.picture.pPixels = nullptr;
                job.picture.pfnRow = ChangingRow;
                job.picture.pContext = &rows;
                job.pIndexPlane = room != 0 ? plane.data() : nullptr;
                job.nIndexPlaneBytes = room;
                job.pfnRowServed = CountServed;
                RunJob(job, &run);
                ASSERT_EQ(run.error, 0);
                EXPECT_EQ(run.plan.bIndexPlane, fits);
                EXPECT_EQ(plane[room], 0xee); // nothing past the room it was given
                // Each of the module's passes over the image (two, or one
                // before a mask) takes every row.
                EXPECT_EQ(run.served, fits ? (run.plan.bMasked ? 1 : 2) * image->height : 0);
                EXPECT_EQ(run.progressCalls, KitExportRowsServed(&run.plan, image->height));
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
                EXPECT_EQ(CompareRgba(expected, Reimport(run.text), image->width), "");
            }
        }
    }
}

const std::uint8_t* NoRow(void* /*context*/, std::int32_t /*y*/) {
    return nullptr;
}

// A picture the depth cannot hold is refused by the plan, before the host
// hears of it and before the module or the sink is asked anything, whether
// the callback or the job gives them.
TEST(KitExport, PicturesADepthCannotHoldAreRefusedBeforeTheModuleIsAsked) {
    const TestImage many = ManyColoursImage();
    const TestImage palette = PaletteImage();
    const FORMED manyRgba = Form(many.rgba, many.width, KitForm::Rgba);
    const FORMED paletteRgb = Form(palette.rgba, palette.width, KitForm::Rgb);
    const FORMED paletteIndexed = Form(palette.rgba, palette.width, KitForm::Indexed);
    const FORMED raw = Form(palette.rgba, palette.width, KitForm::Raw, 8);
    KITPICTURE unreadable = paletteRgb.picture;
    unreadable.pPixels = nullptr;
    unreadable.pfnRow = NoRow;
    const KITPICTURE empty;
    const struct {
        const char* name;
        const KITPICTURE* picture;
        std::int32_t bits;
        std::int32_t error;
        KitFault fault;
    } cases[] = {
        {"299 colours at 8 bits", &manyRgba.picture, 8, FLTERR_UNSUPPORTED,
         KitFault::TooManyColours},
        {"colours at 1 bit", &paletteRgb.picture, 1, FLTERR_UNSUPPORTED,
         KitFault::NotBlackAndWhite},
        {"an indexed picture's colours at 1 bit", &paletteIndexed.picture, 1, FLTERR_UNSUPPORTED,
         KitFault::NotBlackAndWhite},
        {"4 bits", &paletteRgb.picture, 4, FLTERR_UNSUPPORTED, KitFault::BadBits},
        {"raw rows without a depth", &raw.picture, 0, FLTERR_UNSUPPORTED, KitFault::BadBits},
        {"no pixels", &empty, 0, FLTERR_UNSUPPORTED, KitFault::BadPicture},
        {"a row the plan cannot read", &unreadable, 8, FLTERR_IO, KitFault::PictureRowFailed},
    };
    for (const auto& c : cases) {
        for (const bool callback : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (callback ? ", the callback" : ", the job") +
                         " giving the module");
            RUN run;
            run.callback = callback;
            run.preset = !callback;
            RunJob(JobOf(*c.picture, c.bits), &run);
            EXPECT_EQ(run.error, c.error);
            EXPECT_EQ(run.report.nError, c.error);
            EXPECT_EQ(run.report.fault, c.fault);
            EXPECT_EQ(run.planned, 0);
            EXPECT_EQ(run.entryCalls, 0);
            EXPECT_EQ(run.text, "");
        }
    }
}

// The host that hears of the plan may end the job there: the module and the
// sink, the job's own included, are asked nothing.
TEST(KitExport, TheHostMayEndTheJobOnceItHearsOfThePlan) {
    const TestImage palette = PaletteImage();
    const FORMED formed = Form(palette.rgba, palette.width, KitForm::Rgba);
    const struct {
        const char* name;
        std::int32_t answer;
        bool preset; // the job holds the module and the sink
        std::int32_t error;
    } cases[] = {
        {"stopped", KIT_EXPORT_STOP, true, KIT_EXPORT_STOP},
        {"refused with an error of the host's", FLTERR_MEMORY, true, FLTERR_MEMORY},
        {"no module given", 0, false, FLTERR_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RUN run;
        run.give = false;
        run.preset = c.preset;
        run.answer = c.answer;
        RunJob(JobOf(formed.picture, 0), &run);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.report.nError, c.error == KIT_EXPORT_STOP ? 0 : c.error);
        EXPECT_EQ(run.report.fault, KitFault::None);
        EXPECT_EQ(run.planned, 1);
        EXPECT_EQ(run.plan.nBits, 8);
        EXPECT_TRUE(run.plan.bMasked);
        EXPECT_EQ(run.entryCalls, 0);
        EXPECT_EQ(run.progressCalls, 0);
        EXPECT_EQ(run.text, "");
    }
}

} // namespace
