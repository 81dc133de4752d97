/*
 * Turns one fuzz input into an export session and checks the module's answer. The leading bytes
 * become an EXPORTCHOICES and the rest fill an image and a mask. From these the code works out in
 * advance which picture the exported text must give back, before any message is sent. RunScenario
 * then sends the clips through a FuzzHost, with ExportRun judging the error number of each
 * message, and imports the written text again for comparison. A refusal, a failed allocation or an
 * unpredictable picture ends the checks before that round trip. The result is the first broken
 * rule as text, or null.
 */
#include "failing_heap.h"
#include "fuzz_host.h"
#include "fuzz_targets.h"

#include <algorithm>
#include <string>

using namespace xpmflt;

namespace {

// PIXELS_RAW_TOO gives the two-bit field in TakeChoices a name for its fourth value; MakeImage
// treats it like PIXELS_RAW because it tests only for the two generated modes.
enum PixelMode { PIXELS_RAW, PIXELS_COUNTED, PIXELS_GRADIENT, PIXELS_RAW_TOO };
enum MaskMode { MASK_RAW, MASK_OPAQUE, MASK_CLEAR, MASK_SPECKLED };

// The clip sequences the host sends.
enum Scenario {
    ONE_CLIP,        // FLTMSG_SAVE of a single clip
    TWO_CLIPS,       // the image, then the mask
    MASK_ALONE,      // the mask without the image before it
    IMAGE_TWICE,     // the image twice, then the mask
    MASK_TWICE,      // the image, then the mask twice
    ODD_MASK_NUMBER, // the image, then the mask under a clip number other than 2
    SCENARIOS
};

// One decoded input. It stays constant through the run: ExportRun keeps a reference to it, so it
// must outlive that object.
struct EXPORTCHOICES {
    std::int32_t nBits;
    std::int32_t nWidth;
    std::int32_t nHeight;
    std::int32_t nPaletteColors;
    bool bNoPalette;
    PixelMode pixelMode;
    MaskMode maskMode;
    std::int32_t nMaskBits;
    // Upper bound on the different values PIXELS_COUNTED draws from, and the source of the colour
    // multiplier. Zero is treated as one.
    std::uint32_t nColorCount;
    Scenario scenario;
    std::int32_t nVariant; // which clip count or number a scenario uses
    bool bEndTwice;
    FuzzHook refuseHook;
    // The host reports the width, the height, the palette's colour count
    // negated.
    bool bNegativeWidth;
    bool bNegativeHeight;
    bool bNegativeColors;
    // Which call of refuseHook is refused, counted from one; zero refuses none.
    int nRefuseAt;
    std::int32_t nPresetError;
    // Ordinal of the allocation that fails; zero means that none does.
    int nFailAllocation;
    std::int32_t nMaskWidth;  // the mask clip's size, which a careless host
    std::int32_t nMaskHeight; // may give other than the image's
};

// Covers small sizes exactly and large ones in steps of 64: 0x05 gives 5, 0x85 gives 5 * 64 = 320,
// and the largest is 127 * 64 = 8128.
std::int32_t SizeOf(std::uint8_t code) {
    const std::int32_t size = code & 0x7f;
    return (code & 0x80) != 0 ? size * 64 : size;
}

// Consumes 14 bytes in a fixed order, so moving a read changes what existing inputs mean. A short
// input is no error: Byte returns zero once the data has run out.
EXPORTCHOICES TakeChoices(FuzzBytes* in) {
    static const std::int32_t kBits[8] = {1, 8, 24, 1, 8, 24, 4, 32};
    static const std::int32_t kMaskBits[4] = {8, 8, 1, 24};
    static const FuzzHook kHooks[3] = {FuzzHook::None, FuzzHook::Write, FuzzHook::GetLines};
    EXPORTCHOICES choices = {};
    choices.nBits = kBits[in->Byte() % 8];
    choices.nWidth = SizeOf(in->Byte());
    choices.nHeight = SizeOf(in->Byte());
    choices.nPaletteColors = in->Byte();
    const std::uint8_t modes = in->Byte();
    // With 256 colours, no 8-bit index can fall outside the palette, so raw pixel bytes still make
    // an exportable image.
    if ((modes & 1) != 0) {
        choices.nPaletteColors = 256;
    }
    choices.bNoPalette = (modes & 2) != 0;
    choices.pixelMode = static_cast<PixelMode>(modes >> 2 & 3);
    choices.maskMode = static_cast<MaskMode>(modes >> 4 & 3);
    choices.nMaskBits = kMaskBits[modes >> 6 & 3];
    // The low word is read in a statement of its own because the operands of | have no fixed
    // evaluation order. Together with the next byte it makes a 24-bit number.
    const std::uint32_t low = in->Word();
    choices.nColorCount = low | std::uint32_t{in->Byte()} << 16;
    const std::uint8_t sequence = in->Byte();
    // Seven bits carry both the scenario and the variant. For 0x8D the low bits are 13: 13 % 6 = 1
    // selects TWO_CLIPS, 13 / 6 % 3 = 2 selects the last variant, and the top bit asks for a
    // second end message.
    choices.scenario = static_cast<Scenario>((sequence & 0x7f) % SCENARIOS);
    choices.nVariant = (sequence & 0x7f) / SCENARIOS % 3;
    choices.bEndTwice = (sequence & 0x80) != 0;
    const std::uint8_t hook = in->Byte();
    choices.refuseHook = kHooks[(hook & 15) % 3];
    choices.bNegativeWidth = (hook & 16) != 0;
    choices.bNegativeHeight = (hook & 32) != 0;
    choices.bNegativeColors = (hook & 64) != 0;
    choices.nRefuseAt = in->Byte();
    const std::uint8_t host = in->Byte();
    choices.nPresetError = (host & 1) != 0 ? FLTERR_CANCEL : 0;
    choices.nMaskWidth = choices.nWidth;
    choices.nMaskHeight = choices.nHeight;
    if ((host & 2) != 0) {
        // The three-bit fields shift a side by -3 to +4, stopping at zero. A width of 10 with
        // field 0 becomes 7, while field 3 leaves it at 10, so the mask may still match the image
        // here.
        choices.nMaskWidth = std::max(0, choices.nWidth + (host >> 2 & 7) - 3);
        choices.nMaskHeight = std::max(0, choices.nHeight + (host >> 5 & 7) - 3);
    }
    choices.nFailAllocation = in->Word();
    return choices;
}

// The data bytes, over and over; zeros when there are none.
struct CycledBytes {
    const std::uint8_t* pData;
    std::size_t nSize;
    std::size_t nNext;

    // The position runs on from call to call. MakeImage and MakeMask share one object, so the
    // mask's bytes continue where the image's stopped.
    std::uint8_t Next() { return nSize == 0 ? 0 : pData[nNext++ % nSize]; }
};

// Scrambles two coordinates with wrapping unsigned arithmetic. The same pair gives the same number
// again, which keeps a finding reproducible.
std::uint32_t Mix(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ h >> 12;
}

// Stores one pixel in the host's row layout. One-bit pixels start at the lowest bit of a byte, so
// x = 10 is bit 2 of byte 1. That branch only sets bits, so the row must be zero beforehand.
// Depths other than 1 and 8 are written as three bytes.
void SetPixelBytes(std::vector<std::uint8_t>* row, std::int32_t bits, std::int32_t x,
                   std::uint32_t value) {
    std::uint8_t* bytes = row->data();
    if (bits == 1) {
        if ((value & 1) != 0) {
            bytes[x >> 3] = static_cast<std::uint8_t>(bytes[x >> 3] | 1 << (x & 7));
        }
    } else if (bits == 8) {
        bytes[x] = static_cast<std::uint8_t>(value);
    } else {
        // Blue, green, red.
        bytes[3 * x] = static_cast<std::uint8_t>(value);
        bytes[3 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        bytes[3 * x + 2] = static_cast<std::uint8_t>(value >> 16);
    }
}

// Takes the palette from the data first and the pixels after it. Rows are stored top row first,
// packed without padding between them.
void MakeImage(const EXPORTCHOICES& choices, CycledBytes* data, FuzzPicture* image) {
    image->nWidth = choices.nWidth;
    image->nBitsPerPixel = choices.nBits;
    image->palette.resize(static_cast<std::size_t>(choices.nPaletteColors));
    for (tagRGBTRIPLE& entry : image->palette) {
        entry.rgbtBlue = data->Next();
        entry.rgbtGreen = data->Next();
        entry.rgbtRed = data->Next();
    }
    const std::size_t rowBytes =
        static_cast<std::size_t>(RowBytesOf(choices.nBits, choices.nWidth));
    const bool generated =
        choices.pixelMode == PIXELS_COUNTED || choices.pixelMode == PIXELS_GRADIENT;
    // Keeps the modulo below from dividing by zero.
    const std::uint32_t count = choices.nColorCount != 0 ? choices.nColorCount : 1;
    image->rows.assign(static_cast<std::size_t>(choices.nHeight),
                       std::vector<std::uint8_t>(rowBytes));
    for (std::int32_t y = 0; y < choices.nHeight; ++y) {
        std::vector<std::uint8_t>& row = image->rows[static_cast<std::size_t>(y)];
        // Depths 4 and 32 get raw bytes in the generated modes too, since SetPixelBytes has no
        // layout for them. They exist to be refused.
        if (!generated || (choices.nBits != 1 && choices.nBits != 8 && choices.nBits != 24)) {
            for (std::uint8_t& next : row) {
                next = data->Next();
            }
            continue;
        }
        for (std::int32_t x = 0; x < choices.nWidth; ++x) {
            const std::uint32_t n =
                choices.pixelMode == PIXELS_COUNTED
                    ? Mix(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) % count
                    : static_cast<std::uint32_t>(y * choices.nWidth + x);
            // An odd multiplier keeps distinct numbers distinct colours.
            const std::uint32_t value = choices.nBits == 24 ? (n * (count | 1)) & 0xFFFFFF : n;
            // An 8-bit image keeps only the low byte of n, so gradient pixel 300 gets index 44.
            // That index may lie beyond the palette, in which case ExpectedPicture predicts a
            // refusal.
            SetPixelBytes(&row, choices.nBits, x, value);
        }
    }
}

void MakeMask(const EXPORTCHOICES& choices, CycledBytes* data, FuzzPicture* mask) {
    mask->nWidth = choices.nMaskWidth;
    mask->nBitsPerPixel = choices.nMaskBits;
    mask->palette.resize(256);
    // A grey ramp makes each index equal to its own brightness, whatever the mask's depth.
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t grey = static_cast<std::uint8_t>(i);
        mask->palette[i] = tagRGBTRIPLE{grey, grey, grey};
    }
    const std::size_t rowBytes =
        static_cast<std::size_t>(RowBytesOf(choices.nMaskBits, choices.nMaskWidth));
    mask->rows.assign(static_cast<std::size_t>(choices.nMaskHeight),
                      std::vector<std::uint8_t>(rowBytes));
    for (std::int32_t y = 0; y < choices.nMaskHeight; ++y) {
        std::vector<std::uint8_t>& row = mask->rows[static_cast<std::size_t>(y)];
        for (std::size_t x = 0; x < rowBytes; ++x) {
            switch (choices.maskMode) {
            case MASK_RAW:
                row[x] = data->Next();
                break;
            case MASK_OPAQUE:
                row[x] = 255;
                break;
            case MASK_CLEAR:
                row[x] = 0;
                break;
            case MASK_SPECKLED:
                // About one byte in three becomes 0, the value ExpectedPicture reads as
                // transparent; the others are opaque.
                row[x] = Mix(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) % 3 == 0
                             ? 0
                             : 255;
                break;
            }
        }
    }
}

// The colour of pixel x of a host row (0xRRGGBB), or false for an index that
// names no palette entry.
bool ColorOf(const FuzzPicture& image, std::size_t paletteColors,
             const std::vector<std::uint8_t>& row, std::int32_t x, std::uint32_t* color) {
    switch (image.nBitsPerPixel) {
    // A one-bit pixel is black or white whatever the palette holds.
    case 1:
        *color = (row[static_cast<std::size_t>(x >> 3)] >> (x & 7) & 1) != 0 ? 0xFFFFFF : 0;
        return true;
    case 8: {
        const std::size_t index = row[static_cast<std::size_t>(x)];
        // The count is passed separately from image.palette because a withheld palette counts as
        // zero entries, although the vector is still filled.
        if (index >= paletteColors) {
            return false;
        }
        const tagRGBTRIPLE& entry = image.palette[index];
        *color = std::uint32_t{entry.rgbtRed} << 16 | std::uint32_t{entry.rgbtGreen} << 8 |
                 entry.rgbtBlue;
        return true;
    }
    // Only 24-bit rows get here: ExpectedPicture rules out depths 4 and 32 before it asks for a
    // colour.
    default: {
        const std::uint8_t* pixel = row.data() + 3 * static_cast<std::size_t>(x);
        *color = std::uint32_t{pixel[2]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[0];
        return true;
    }
    }
}

// The picture the exported text must give back, and whether the module can
// export it at all. Neither is known for a mask of another size than the
// image, or for a size the host reports negated: the module then only has
// to keep to the host contract.
struct EXPECTEDPICTURE {
    bool bKnown;
    bool bExportable;
    bool bHasMask;
    // Top row first, left to right, with transparent running parallel to it. Both are cut short
    // when an index outside the palette ends the scan.
    std::vector<std::uint32_t> colors;
    std::vector<std::uint8_t> transparent;
};

// Predicts the outcome from the inputs alone, without asking the module, so that the two can be
// compared afterwards.
EXPECTEDPICTURE ExpectedPicture(const EXPORTCHOICES& choices, const FuzzPicture& image,
                                const FuzzPicture& mask, bool masked) {
    EXPECTEDPICTURE expected = {};
    expected.bKnown =
        (!masked ||
         (choices.nMaskWidth == choices.nWidth && choices.nMaskHeight == choices.nHeight)) &&
        !choices.bNegativeWidth && !choices.bNegativeHeight && !choices.bNegativeColors;
    if (!expected.bKnown) {
        return expected;
    }
    const std::int32_t bits = choices.nBits;
    expected.bExportable =
        (bits == 1 || bits == 8 || bits == 24) && (!masked || choices.nMaskBits == 8);
    const std::size_t paletteColors =
        choices.bNoPalette ? 0 : static_cast<std::size_t>(choices.nPaletteColors);
    bool anyTransparent = false;
    // The flag ends the outer loop too, once a pixel has no colour. An image without pixels skips
    // the loops and stays exportable.
    for (std::int32_t y = 0; expected.bExportable && y < choices.nHeight; ++y) {
        const std::size_t top = static_cast<std::size_t>(y);
        for (std::int32_t x = 0; x < choices.nWidth; ++x) {
            std::uint32_t color = 0;
            if (!ColorOf(image, paletteColors, image.rows[top], x, &color)) {
                expected.bExportable = false;
                break;
            }
            // Indexing the mask by image coordinates is valid only because bKnown has established
            // equal sizes and bExportable an 8-bit mask.
            const bool clear = masked && mask.rows[top][static_cast<std::size_t>(x)] == 0;
            anyTransparent = anyTransparent || clear;
            expected.colors.push_back(color);
            expected.transparent.push_back(clear ? 1 : 0);
        }
    }
    // A one-bit image keeps its mask even when no pixel is transparent; at the other depths a
    // fully opaque mask is expected to vanish from the text.
    expected.bHasMask = masked && (bits == 1 || anyTransparent);
    return expected;
}

// Returns null when the text imports as expected, otherwise a message. The sizes are compared
// first so that the pixel loop can index both pictures with one counter.
const char* CompareRoundTrip(const std::string& text, const EXPORTCHOICES& choices,
                             const EXPECTEDPICTURE& expected) {
    ImportedPicture picture;
    const char* why = nullptr;
    if (!ImportXpm(text, &picture, &why)) {
        return why;
    }
    if (picture.nWidth != choices.nWidth || picture.nHeight != choices.nHeight ||
        picture.colors.size() != expected.colors.size()) {
        return "round trip: the size changed";
    }
    if (picture.bHasMask != expected.bHasMask) {
        return "round trip: the transparency mask came or went";
    }
    for (std::size_t i = 0; i < expected.colors.size(); ++i) {
        const bool clear = expected.transparent[i] != 0;
        if (picture.bHasMask && (picture.transparent[i] != 0) != clear) {
            return "round trip: a pixel's transparency changed";
        }
        // The colour under a transparent pixel is not compared, so the export may change it.
        if (!clear && picture.colors[i] != expected.colors[i]) {
            return "round trip: a pixel's colour changed";
        }
    }
    return nullptr;
}

// Sends messages for one scenario and judges each result against what the host did during that
// message.
class ExportRun {
  public:
    ExportRun(FuzzHost* host, const EXPORTCHOICES& choices) : m_host(host), m_choices(choices) {}

    // FLTMSG_SAVE of clip `clipNo` of `clips`, as the image or as the mask.
    std::int32_t Save(std::int32_t clips, std::int32_t clipNo, bool asMask) {
        FLTCLIPDATA& clip = m_host->clip;
        const FuzzPicture& picture = asMask ? m_host->mask : m_host->image;
        clip.SetNoOfClips(clips);
        clip.SetClipNo(clipNo);
        const std::int32_t height = static_cast<std::int32_t>(picture.rows.size());
        // The extra -1 makes a zero size negative as well: 0 becomes -1 and 5 becomes -6.
        clip.SetWidth(m_choices.bNegativeWidth ? -picture.nWidth - 1 : picture.nWidth);
        clip.SetHeight(m_choices.bNegativeHeight ? -height - 1 : height);
        clip.SetBitsPerPixel(picture.nBitsPerPixel);
        // Only the image can lose its palette. The colour count below is still reported then, so
        // the module meets a count without a pointer.
        const bool palette = !picture.palette.empty() && !(m_choices.bNoPalette && !asMask);
        const std::int32_t colors = static_cast<std::int32_t>(picture.palette.size());
        clip.SetClrUsed(m_choices.bNegativeColors && !asMask ? -colors - 1 : colors);
        // The clip borrows the vector's storage; the FuzzHost destructor takes the pointer out
        // again.
        clip.SetRGBPalette(palette ? const_cast<tagRGBTRIPLE*>(picture.palette.data()) : nullptr);
        return Send(FLTMSG_SAVE);
    }

    std::int32_t Send(std::int32_t message) {
        // The state before the call is kept so that a refusal or a failure is charged to the
        // message in which it happened and not to later ones.
        const bool refusedBefore = m_host->RefusalHappened();
        const bool failedBefore = AllocationFailed();
        const std::int32_t result = m_host->Send(message);
        const std::int32_t error = m_host->clip.GetErrorNo();
        const bool refusedNow = !refusedBefore && m_host->RefusalHappened();
        const bool failedNow = !failedBefore && AllocationFailed();
        // When a refusal and a failed allocation fall into the same message, either error could be
        // reported, so neither check applies.
        if (failedNow && !refusedNow && (result != 0 || error != FLTERR_MEMORY)) {
            m_host->Violate("a failed allocation did not give FLTERR_MEMORY");
        }
        if (refusedNow && !failedNow) {
            // A host that set FLTERR_CANCEL before refusing cancelled; else
            // a refused row is the memory it could not give, a refused write
            // a failed output.
            const std::int32_t refusal = m_choices.nPresetError == FLTERR_CANCEL ? FLTERR_CANCEL
                                         : m_choices.refuseHook == FuzzHook::GetLines
                                             ? FLTERR_MEMORY
                                             : FLTERR_IO;
            if (result != 0 || error != refusal) {
                m_host->Violate("a refused call did not give its error");
            }
        }
        m_allSucceeded = m_allSucceeded && result == 1;
        return result;
    }

    bool AllocationFailed() const {
        return m_choices.nFailAllocation != 0 && AllocationCount() >= m_choices.nFailAllocation;
    }
    // Nothing was refused, no allocation failed and every message succeeded.
    bool Clean() const { return !m_host->RefusalHappened() && !AllocationFailed(); }
    // Turns false for good once a message returns anything but 1. That includes refusals a
    // scenario expects, which leave Clean true.
    bool AllSucceeded() const { return m_allSucceeded; }

  private:
    FuzzHost* m_host;
    const EXPORTCHOICES& m_choices;
    bool m_allSucceeded = true;
};

// Runs the clip sequence and checks its results; when nothing was refused
// and no allocation failed, the text written must import as the picture.
void RunScenario(FuzzHost* host, const EXPORTCHOICES& choices, const EXPECTEDPICTURE& expected) {
    ExportRun run(host, choices);
    // Clip counts 0 and 3 must export a lone image just as 1 does, since the expected picture does
    // not depend on the variant.
    static const std::int32_t kSingleClips[3] = {1, 0, 3};
    static const std::int32_t kLoneMaskNumbers[3] = {2, 0, 3};
    static const std::int32_t kOddMaskNumbers[3] = {0, 3, -1};
    std::int32_t last = 0;
    switch (choices.scenario) {
    case ONE_CLIP:
        last = run.Save(kSingleClips[choices.nVariant], 1, false);
        break;
    case MASK_ALONE:
        last = run.Save(2, kLoneMaskNumbers[choices.nVariant], true);
        if (last != 0 || host->clip.GetErrorNo() != FLTERR_UNSUPPORTED || !host->output.empty()) {
            host->Violate("a mask without its image was not refused");
        }
        break;
    case IMAGE_TWICE:
        // The fall-through sends the image a second time; the mask that follows must then still
        // give the ordinary text.
        run.Save(2, 1, false);
        [[fallthrough]];
    case TWO_CLIPS:
    case MASK_TWICE:
    case ODD_MASK_NUMBER:
        run.Save(2, 1, false);
        // With two clips announced, output may begin only with the mask, because the text depends
        // on both.
        if (!host->output.empty()) {
            host->Violate("the image clip of a masked export wrote output");
        }
        last = run.Save(
            2, choices.scenario == ODD_MASK_NUMBER ? kOddMaskNumbers[choices.nVariant] : 2, true);
        break;
    // SCENARIOS is only the count; the modulo in TakeChoices keeps it from being chosen.
    case SCENARIOS:
        break;
    }
    // A mask must cover its image pixel for pixel.
    const bool maskOfOtherSize =
        choices.scenario != ONE_CLIP && choices.scenario != MASK_ALONE &&
        (choices.nMaskWidth != choices.nWidth || choices.nMaskHeight != choices.nHeight);
    // Checked only without refusals or failed allocations, since those put another error number in
    // the place of FLTERR_UNSUPPORTED.
    if (maskOfOtherSize && run.Clean() &&
        (last != 0 || host->clip.GetErrorNo() != FLTERR_UNSUPPORTED || !host->output.empty())) {
        host->Violate("a mask of another size than its image was not refused");
    }
    // Copied before a repeated mask clears the output, so the round trip judges the first text.
    std::string text = host->output;
    if (choices.scenario == MASK_TWICE) {
        host->output.clear();
        run.Save(2, 2, true);
        if (run.Clean() && run.AllSucceeded() && host->output != text) {
            host->Violate("a repeated mask clip wrote another text");
        }
    }
    // Sent after failed saves too, because the export record must be gone afterwards in either
    // case. A second end message must succeed as well, or AllSucceeded turns false.
    run.Send(FLTMSG_ENDSAVE);
    if (choices.bEndTwice) {
        run.Send(FLTMSG_ENDSAVE);
    }
    if (host->clip.GetInternalFilterData() != nullptr) {
        host->Violate("FLTMSG_ENDSAVE left the export record");
    }
    // Read before the failure is switched off and the round trip allocates, as AllocationFailed
    // depends on the running allocation count.
    const bool clean = run.Clean();
    // The round trip's own allocations must not meet the failure.
    FailAllocation(0);
    if (!clean || !expected.bKnown || choices.scenario == MASK_ALONE ||
        host->Violation() != nullptr) {
        return;
    }
    // Must come before the AllSucceeded test, because an expected refusal makes that false. The
    // error number is read after FLTMSG_ENDSAVE, so the check also needs that message to leave it
    // standing.
    if (!expected.bExportable) {
        if (last != 0 || host->clip.GetErrorNo() != FLTERR_UNSUPPORTED) {
            host->Violate("an image the module cannot export was not refused");
        }
        return;
    }
    if (!run.AllSucceeded()) {
        host->Violate("an export failed without a refusal or a failed allocation");
        return;
    }
    if (const char* why = CompareRoundTrip(text, choices, expected)) {
        host->Violate(why);
    }
}

} // namespace

// Runs one input from start to finish. An input whose image is over the limits returns null, the
// same as one that broke no rule.
const char* FuzzExportInput(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in = {data, size};
    const EXPORTCHOICES choices = TakeChoices(&in);
    const std::int64_t pixels = std::int64_t{choices.nWidth} * choices.nHeight;
    if (pixels > FUZZ_MAX_PIXELS || pixels * choices.nBits / 8 > FUZZ_MAX_IMAGE_BYTES) {
        return nullptr;
    }
    LimitAllocationSize(FUZZ_MAX_BLOCK);
    FailAllocation(0);
    const std::int64_t liveBefore = LiveBlocks();
    const char* violation = nullptr;
    {
        // The host and the pictures live in this inner scope so that their blocks are freed before
        // LiveBlocks is compared. The violation text outlives them because only a pointer to a
        // literal is kept.
        FuzzHost host;
        CycledBytes bytes = {in.pData, in.nSize, 0};
        MakeImage(choices, &bytes, &host.image);
        MakeMask(choices, &bytes, &host.mask);
        // A lone mask does not count as masked: its image is not sent, and RunScenario judges that
        // case itself.
        const bool masked = choices.scenario != ONE_CLIP && choices.scenario != MASK_ALONE;
        const EXPECTEDPICTURE expected = ExpectedPicture(choices, host.image, host.mask, masked);
        host.Refuse(choices.refuseHook, choices.nRefuseAt, choices.nPresetError);
        // Armed last, so that building the pictures and the expectation cannot meet the failure.
        FailAllocation(choices.nFailAllocation);
        RunScenario(&host, choices, expected);
        violation = host.Violation();
    }
    FailAllocation(0);
    // An earlier violation wins over the leak check, which may merely show its consequence.
    if (violation == nullptr && LiveBlocks() != liveBefore) {
        violation = "the export left blocks allocated";
    }
    return violation;
}
