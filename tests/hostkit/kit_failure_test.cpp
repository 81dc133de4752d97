// The kit's failures: refusals of the host's callbacks, a module that breaks
// the contract, requests that do not fit the image, and every allocation of
// the kit and the module made to fail in turn.
#include "failing_heap.h"
#include "kit_test_images.h"

#include "entry/filter_entry.h"
#include "hostkit/kit_export.h"
#include "hostkit/kit_import.h"
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace hostkit;

namespace {

// One import of `text` into RGBA rows, with a hook to change the rows first.
std::int32_t Import(const std::string& text, const KITAREA& area, KITREPORT* report,
                    const std::function<void(KITROWS&)>& change = nullptr,
                    FILTERENTRYPROC entry = FilterEntry) {
    // Both buffers live here because the lambda only lends their addresses to the kit, and they
    // must last until ImportThrough returns. They are sized in the lambda, since the picture's
    // size is known only once the import is planned.
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> alpha;
    KITIMPORT import;
    const std::int32_t error = ImportThrough(
        text, &area, entry,
        [&](const KITIMPORT& planned, KITROWS& rows) {
            const std::size_t width = static_cast<std::size_t>(planned.nWidth);
            pixels.assign(width * static_cast<std::size_t>(planned.nHeight) * 4, 0);
            alpha.assign(width * static_cast<std::size_t>(planned.nHeight), 0);
            rows.pPixels = pixels.data();
            rows.nStride = width * 4;
            // A separate alpha plane is offered only when a hook is given. The hook runs last, so
            // it can override the form, the row functions or the buffers set above.
            if (change) {
                rows.pAlpha = alpha.data();
                rows.nAlphaStride = width;
                change(rows);
            }
        },
        &import);
    *report = import.report;
    return error;
}

// Stands for a host that has no buffer for a row; the import is expected to end with HostRefused
// and FLTERR_IO.
std::uint8_t* NoRow(void* /*context*/, std::int32_t /*y*/) {
    return nullptr;
}
// An answer of 0 refuses and any other goes on. Rows count from 0, so y == 2 is the third, and two
// rows have been accepted by the time the refusal comes.
std::int32_t RefuseThirdRow(void* /*context*/, std::int32_t /*clipNo*/, std::int32_t y,
                            std::int32_t /*percent*/) {
    return y == 2 ? 0 : 1;
}
std::uint8_t g_row[64 * 4];
// Hands out the same buffer for every row, as a host does that passes each row on before the next
// arrives. It has room for 64 pixels of 4 bytes, so a wider test image would need a larger g_row.
std::uint8_t* OneRow(void* /*context*/, std::int32_t /*y*/) {
    return g_row;
}

// A module that breaks one rule: its FilterEntry wraps the real one and
// hands the kit's pfnPutLines a changed call.
enum class Breach { None, LastRowDropped, RowTooShort, WritesDuringImport };
// The entry and the hook have no parameter for the test's own data, so the breach is chosen
// through this global, which must be set before the import starts.
Breach g_breach = Breach::None;
// The kit's own function, kept by BreachingEntry so that BreachingPutLines can pass the calls on.
decltype(tag_HOOKSET::pfnPutLines) g_kitPutLines = nullptr;

// Only calls with a rowCount of 1 are changed; the others go to the kit as they came.
std::int32_t FLTAPI BreachingPutLines(void* data, std::int32_t row, std::int32_t reserved,
                                      std::int32_t rowCount, std::int32_t width,
                                      std::int32_t byteCount, std::int32_t percent, void* fm) {
    // Answering 1 without calling the kit tells the module that the row was taken. The module
    // carries on, and the loss has to be noticed by the kit, which is expected to report
    // RowsMissing.
    if (rowCount == 1 && g_breach == Breach::LastRowDropped && row == 0) {
        return 1;
    }
    // The data and the width stay as they were, so the byte count no longer agrees with the width
    // and the kit has to refuse the row.
    if (rowCount == 1 && g_breach == Breach::RowTooShort) {
        byteCount -= 1;
    }
    return g_kitPutLines(data, row, reserved, rowCount, width, byteCount, percent, fm);
}

std::int32_t FLTAPI BreachingEntry(std::int32_t message, FLTCLIPDATA* clip) {
    tag_HOOKSET* hooks = clip->GetHookSet();
    // Writes through the hook before the real module sees the load message, so the output arrives
    // in the middle of an import.
    if (message == FLTMSG_LOAD && g_breach == Breach::WritesDuringImport) {
        hooks->pfnWrite(clip, "x", 1, 0);
    }
    // The entry runs once per message, but the hook may be wrapped only once for a hook set.
    // Without this test the second message would save BreachingPutLines as the kit's function, and
    // it would then call itself without end.
    if (hooks->pfnPutLines != BreachingPutLines) {
        g_kitPutLines = hooks->pfnPutLines;
        hooks->pfnPutLines = BreachingPutLines;
    }
    return FilterEntry(message, clip);
}

// Each case changes one thing: the text, the area asked for, the host's rows or the module's
// behaviour. The error has to come back both as the return value and in the report, and the count
// of live blocks has to be what it was before the import.
TEST(KitFailures, ImportRefusalsAndBreachesNameTheirFault) {
    const TestImage palette = PaletteImage();
    const TestImage many = ManyColoursImage();
    const TestImage opaque = OpaqueImage();
    KITAREA crop;
    crop.area = KitArea::Crop;
    crop.rcCrop = tagRECT{1, 1, 5, 2}; // one column past the right edge
    KITAREA empty;
    empty.area = KitArea::Size;
    empty.nWidth = 0;
    empty.nHeight = 3;
    struct {
        const char* name;
        std::string text;
        KITAREA area;
        std::function<void(KITROWS&)> change;
        Breach breach;
        std::int32_t error;
        // None beside a nonzero error means that the kit has no fault of its own to name, as for a
        // text that is not XPM or one whose rows are cut.
        KitFault fault;
    } const cases[] = {
        {"not XPM", "P6\n2 2\n255\n", KITAREA(), nullptr, Breach::None, FLTERR_FORMAT,
         KitFault::None},
        {"rows cut", palette.text.substr(0, palette.text.size() - 14), KITAREA(), nullptr,
         Breach::None, FLTERR_READ, KitFault::None},
        {"crop past the edge", palette.text, crop, nullptr, Breach::None, FLTERR_UNSUPPORTED,
         KitFault::AreaOutside},
        {"no pixels asked", palette.text, empty, nullptr, Breach::None, FLTERR_UNSUPPORTED,
         KitFault::AreaEmpty},
        {"indices of 24 bits", many.text, KITAREA(),
         [](KITROWS& rows) { rows.form = KitForm::Indexed; }, Breach::None, FLTERR_UNSUPPORTED,
         KitFault::FormUnfit},
        {"a mask for a streaming host", palette.text, KITAREA(),
         [](KITROWS& rows) {
             // One reused buffer and rows in order, while Import also offers the alpha plane
             // because a hook is present. The expected answer is FormUnfit.
             rows.pfnRow = OneRow;
             rows.bInOrder = true;
         },
         Breach::None, FLTERR_UNSUPPORTED, KitFault::FormUnfit},
        {"no row buffer", palette.text, KITAREA(), [](KITROWS& rows) { rows.pfnRow = NoRow; },
         Breach::None, FLTERR_IO, KitFault::HostRefused},
        {"third row refused", opaque.text, KITAREA(),
         [](KITROWS& rows) { rows.pfnRowDone = RefuseThirdRow; }, Breach::None, FLTERR_IO,
         KitFault::HostRefused},
        {"a row left out", palette.text, KITAREA(), nullptr, Breach::LastRowDropped, FLTERR_READ,
         KitFault::RowsMissing},
        {"a row too short", palette.text, KITAREA(), nullptr, Breach::RowTooShort, FLTERR_IO,
         KitFault::RowOutside},
        {"output during an import", palette.text, KITAREA(), nullptr, Breach::WritesDuringImport,
         FLTERR_IO, KitFault::WroteDuringImport},
    };
    for (const auto& c : cases) {
        // Set before Import, because BreachingEntry reads it from the first message on.
        g_breach = c.breach;
        KITREPORT report;
        const std::int64_t live = xpmflt::LiveBlocks();
        const std::int32_t error = Import(c.text, c.area, &report, c.change,
                                          c.breach == Breach::None ? FilterEntry : BreachingEntry);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(report.nError, c.error) << c.name;
        EXPECT_EQ(report.fault, c.fault) << c.name;
        EXPECT_EQ(xpmflt::LiveBlocks(), live) << c.name;
    }
    // Leaves no breach behind for tests that run later in the same process.
    g_breach = Breach::None;
}

// The host's output function, refusing its second call.
std::int32_t RefuseSecond(void* context, const void* /*bytes*/, std::size_t /*size*/) {
    // The context counts the calls, and only call 2 gets 0. A third call would be accepted again,
    // so the export has to keep the refusal and not rely on a later answer.
    return ++*static_cast<int*>(context) == 2 ? 0 : 1;
}
// The context is the first byte of the picture, and rows are 20 bytes apart, which must equal the
// nStride the test sets. Row 2 is the missing one.
const std::uint8_t* MissingRow(void* context, std::int32_t y) {
    return y == 2 ? nullptr : static_cast<const std::uint8_t*>(context) + 20 * y;
}

TEST(KitFailures, ExportRefusalsNameTheirFault) {
    const TestImage palette = PaletteImage();
    KITPICTURE picture;
    picture.nWidth = palette.width;
    picture.nHeight = palette.height;
    picture.pPixels = palette.rgba.data();
    // Five pixels of 4 bytes. MissingRow steps by the same number, so a palette image of another
    // width needs both changed.
    picture.nStride = 20;
    // The copy keeps pPixels beside pfnRow, so the expected PictureRowFailed also shows that the
    // row function is used in preference to the pixels.
    KITPICTURE holed = picture;
    holed.pfnRow = MissingRow;
    holed.pContext = const_cast<std::uint8_t*>(palette.rgba.data());
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c == 0 ? "the sink refuses" : "a row is missing");
        const std::int64_t live = xpmflt::LiveBlocks();
        KITREPORT report;
        int calls = 0;
        KITSINK sink;
        ASSERT_TRUE(SinkToCallback(&sink, RefuseSecond, &calls, 16));
        KITEXPORTJOB job;
        job.picture = c == 0 ? picture : holed;
        job.nBits = 24;
        job.pfnEntry = FilterEntry;
        job.pSink = &sink;
        const std::int32_t error = KitExport(&job, &report);
        // The sink belongs to the test and has to be released before the live blocks are compared,
        // also after a failed export.
        SinkRelease(&sink);
        EXPECT_NE(error, 0);
        EXPECT_EQ(report.nError, error);
        EXPECT_EQ(report.fault, c == 0 ? KitFault::SinkWrite : KitFault::PictureRowFailed);
        EXPECT_EQ(xpmflt::LiveBlocks(), live);
    }
}

// Errors an allocation failure may bring: the module's line reader that
// gets no buffer reads nothing, as at the end of the input.
bool Explains(std::int32_t error) {
    return error == FLTERR_MEMORY || error == FLTERR_READ || error == FLTERR_FORMAT;
}

// Runs `transfer` with allocation 1, 2, 3, ... failing until it succeeds:
// each failure is reported, and nothing stays allocated.
void Sweep(const std::string& name, const std::function<std::int32_t()>& transfer) {
    // Declared outside the loop because the check after it needs the last value.
    int n = 1;
    for (;; ++n) {
        SCOPED_TRACE(name + ", allocation " + std::to_string(n));
        const std::int64_t live = xpmflt::LiveBlocks();
        xpmflt::FailAllocation(n);
        const std::int32_t error = transfer();
        // A count below n means that no allocation was made to fail, so the transfer has to
        // succeed and the sweep is over. With 5 allocations, n = 1 to 5 fail in turn and n = 6 is
        // not reached.
        const bool reached = xpmflt::AllocationCount() >= n;
        xpmflt::FailAllocation(0);
        EXPECT_EQ(xpmflt::LiveBlocks(), live);
        if (!reached) {
            EXPECT_EQ(error, 0);
            break;
        }
        EXPECT_TRUE(Explains(error)) << "error " << error;
        // Stops at the first failed check instead of repeating it for each later n. HasFailure
        // covers the whole test, so after an earlier failure a later sweep ends at n = 1 and fails
        // the check below as well.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    // A sweep that passes ends one past its last allocation, so n above 2 means that at least two
    // were made to fail. This catches a sweep that succeeds only because the failing heap was not
    // used.
    EXPECT_GT(n, 2) << name;
}

TEST(KitFailures, EveryAllocationOfImportsAndExportsMayFail) {
    const TestImage palette = PaletteImage();
    const TestImage many = ManyColoursImage();
    KITAREA column;
    column.area = KitArea::Size;
    column.nWidth = 1;
    column.nHeight = 6;
    // Shared by the imports and not looked at: Sweep judges by the returned error alone.
    KITREPORT report;
    const TestImage tall = TallImage();
    Sweep("palette import", [&] { return Import(palette.text, KITAREA(), &report); });
    Sweep("tall import", [&] { return Import(tall.text, KITAREA(), &report); });
    Sweep("24-bit import stretched", [&] { return Import(many.text, column, &report); });
    // Passing a hook also makes Import offer the alpha plane, which gives the mask its place
    // beside the indices.
    Sweep("indexed import with its mask", [&] {
        return Import(palette.text, KITAREA(), &report,
                      [](KITROWS& rows) { rows.form = KitForm::Indexed; });
    });
    for (const TestImage* image : {&palette, &many}) {
        // Sweep calls this many times, so each call builds its own sink and job and releases the
        // sink whether or not the export succeeded. A sink left holding memory would show in the
        // live blocks.
        Sweep(image->name + " export", [&] {
            KITSINK sink;
            SinkToMemory(&sink);
            KITEXPORTJOB job;
            job.picture.nWidth = image->width;
            job.picture.nHeight = image->height;
            job.picture.pPixels = image->rgba.data();
            job.picture.nStride = static_cast<std::size_t>(image->width) * 4;
            job.pfnEntry = FilterEntry;
            job.pSink = &sink;
            KITREPORT exportReport;
            const std::int32_t error = KitExport(&job, &exportReport);
            SinkRelease(&sink);
            return error;
        });
    }
}

} // namespace

namespace {

TEST(KitFailures, FaultsAreToldWithTheirNumbers) {
    const struct {
        KitFault fault;
        // The meaning of a value depends on its place and the fault. For NotBlackAndWhite they are
        // x, y and the colour, and -1 for x and y selects the sentence that names no pixel.
        std::int64_t values[6];
        const char* text;
    } cases[] = {
        {KitFault::None, {0, 0, 0, 0, 0, 0}, ""},
        {KitFault::RowsMissing, {3, 8, 0, 0, 0, 0}, "the module delivered 3 of 8 rows"},
        {KitFault::RowOutside,
         {7, 3, 2, 0, 0, 0},
         "the module delivered a row that does not fit the image (row 7, 3 pixels, 2 bytes)"},
        {KitFault::NotBlackAndWhite,
         {4, 1, 0x12ab0f, 0, 0, 0},
         "the image is not black and white (pixel 4,1 is #12ab0f), so it does not fit 1 bit"},
        {KitFault::NotBlackAndWhite,
         {-1, -1, 0xff0000, 0, 0, 0},
         "the image is not black and white (it uses #ff0000), so it does not fit 1 bit"},
        {KitFault::AreaOutside,
         {1, 2, -3, 40, 6, 7},
         "the crop rectangle 1,2,-3,40 does not lie inside the 6x7 image"},
        {KitFault::SinkWrite, {0, 0, 0, 0, 0, 0}, "cannot write: refused"},
        // A byte count past 32 bits is told whole.
        {KitFault::CutShort,
         {2147483647, 3, 5000000000, 0, 0, 0},
         "cut short: the header declares 2147483647x3 pixels, more than its 5000000000 bytes can "
         "hold"},
        {KitFault::PictureMemory,
         {30000, 20000, 0, 0, 0, 0},
         "out of memory for a 30000x20000 picture"},
    };
    for (const auto& c : cases) {
        KITREPORT report;
        NoteFault(&report, c.fault, c.values[0], c.values[1], c.values[2], c.values[3], c.values[4],
                  c.values[5]);
        // Longer than every expected text, so this first comparison sees each one uncut.
        char text[200];
        KitFaultText(&report, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        // Cut to fit, and ended.
        char small[12];
        // Twelve bytes leave 11 characters and the terminator, so a text beginning "cut short: the
        // header" becomes "cut short: ". The empty text of None stays empty, as substr gives what
        // there is.
        KitFaultText(&report, small, sizeof small);
        EXPECT_EQ(std::string(small), std::string(c.text).substr(0, 11));
    }
}

} // namespace
