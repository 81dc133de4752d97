/*
 * Runs one import through the filter module and returns the rule it broke, or null. The leading
 * bytes become the host's choices and the rest is served as the file. A separate host first learns
 * the announced size, on which the rectangle and the cost estimate depend; a second host then
 * sends the messages that the choices ask for. Live blocks are counted before both hosts exist and
 * again once both are gone, so a block left by either run is reported.
 */
#include "failing_heap.h"
#include "fuzz_host.h"
#include "fuzz_targets.h"
#include "import/import_record.h"

#include <algorithm>
#include <cstring>

using namespace xpmflt;

namespace {

struct IMPORTCHOICES {
    std::uint8_t nFlags;
    std::uint8_t nRectMode;
    std::int8_t anRect[4];
    std::int32_t nInfoClip;
    FuzzHook refuseHook;
    int nRefuseAt;
    std::int32_t nPresetError;
    int nFailAllocation;
    std::int32_t nMaxRead;
    std::int32_t nHostWidth;
    std::int32_t nHostBits;
};

enum : std::uint8_t {
    NO_INFO = 1,
    KEEP_CLIP_NO = 2,
    RESAMPLE = 4,
    ALWAYS_CLIP_2 = 8,
    CLIP_1_TWICE = 16,
    INFO_TWICE = 32,
    CLIP_2_FIRST = 64,
    END_TWICE = 128,
};

// The order of these reads is the input format: they take exactly the 16 header bytes and leave
// `in` at the file. Reordering them would change what every saved input means. A shorter input
// still works, since missing bytes read as 0.
IMPORTCHOICES TakeChoices(FuzzBytes* in) {
    static const FuzzHook kHooks[4] = {FuzzHook::None, FuzzHook::Seek, FuzzHook::Read,
                                       FuzzHook::PutLines};
    static const std::int32_t kHostBits[8] = {0, 1, 4, 8, 24, 32, -1, 2047};
    IMPORTCHOICES choices = {};
    choices.nFlags = in->Byte();
    choices.nRectMode = in->Byte();
    for (std::int8_t& side : choices.anRect) {
        side = in->SignedByte();
    }
    // Gives -1 to 3, so numbers outside the two clips are tried too: byte 0 gives -1, byte 7 gives
    // 1.
    choices.nInfoClip = in->Byte() % 5 - 1;
    choices.refuseHook = kHooks[in->Byte() % 4];
    choices.nRefuseAt = in->Byte();
    choices.nPresetError = (in->Byte() & 1) != 0 ? FLTERR_CANCEL : 0;
    choices.nFailAllocation = in->Word();
    choices.nMaxRead = in->Byte();
    // Through 16 signed bits, so the width left by the host may be negative: 0xFFFF becomes -1.
    choices.nHostWidth = static_cast<std::int16_t>(in->Word());
    choices.nHostBits = kHostBits[in->Byte() % 8];
    return choices;
}

// The size the file announces, as the header scan reads it; false when the
// scan finds no values line. Learnt on a clip of its own, before the run.
bool AnnouncedSize(const std::uint8_t* file, std::size_t size, std::int32_t* width,
                   std::int32_t* height) {
    FuzzHost scout;
    scout.pInput = file;
    scout.nInputSize = size;
    scout.clip.SetClipNo(1);
    scout.Send(FLTMSG_INFO);
    // The record is reached through the clip, so the size is copied out before FLTMSG_ENDLOAD,
    // after which no record may remain.
    const XPMIMPORTDATA* record = ImportRecordOf(&scout.clip);
    const bool found = record != nullptr;
    if (found) {
        *width = record->nWidth;
        *height = record->nHeight;
    }
    scout.Send(FLTMSG_ENDLOAD);
    return found;
}

// Decoding costs the width for every row line, and a file has no more row
// lines than lines; a resampled delivery also hands over every destination
// row, unless its row table or row is beyond the heap's bound, when it fails
// at once. Deliveries beyond the bound are not asked for.
bool WorthLoading(const std::uint8_t* file, std::size_t size, std::int32_t width,
                  std::int32_t height, const tagRECT& rect, bool resampled) {
    // Starts at 1 to count a last line that has no newline: "a\nb" is two lines.
    std::int64_t lines = 1;
    for (const std::uint8_t* p = file; p != nullptr && p < file + size;) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, '\n', file + size - p));
        if (p != nullptr) {
            ++lines;
            ++p;
        }
    }
    // A tall claim in a short file stays cheap: width 1000 and height 1000000 in a file of 20
    // lines cost 20000. At least one row is charged, even for a height below 1.
    const std::int64_t rows = height < lines ? height : lines;
    std::int64_t cost = std::int64_t{width} * (rows > 1 ? rows : 1);
    if (resampled) {
        // Both edges belong to the rectangle, so 0 to 9 is 10 pixels. The sides can lie at
        // opposite ends of the 32-bit range, hence the 64-bit difference.
        const std::int64_t destinationWidth = std::int64_t{rect.right} - rect.left + 1;
        const std::int64_t destinationHeight = std::int64_t{rect.bottom} - rect.top + 1;
        const std::int64_t block = static_cast<std::int64_t>(FUZZ_MAX_BLOCK);
        // A destination row takes at least a byte a pixel.
        if (destinationWidth >= 1 && destinationHeight >= 1 && destinationWidth <= block &&
            destinationHeight * 4 <= block) {
            // The other side is at least 1, so one side over the bound already makes the product
            // too large.
            if (destinationWidth > FUZZ_MAX_PIXELS || destinationHeight > FUZZ_MAX_PIXELS) {
                return false;
            }
            cost += destinationWidth * destinationHeight;
        }
    }
    return cost <= FUZZ_MAX_PIXELS;
}

// A side v counts from the near edge, or from the far one: d - 1 - v; v is
// scaled by 2^24 to reach the ends of the 32-bit range, where it stops.
tagRECT RectangleOf(const IMPORTCHOICES& choices, std::int32_t width, std::int32_t height) {
    // Even indexes are left and right and use the width, odd ones top and bottom and use the
    // height. With width 100, a value of 5 from the far edge gives 94. Scaled, -128 is exactly
    // INT32_MIN, and from the far edge it passes INT32_MAX and is cut there.
    std::int64_t sides[4];
    for (int i = 0; i < 4; ++i) {
        const std::int64_t extent = i % 2 == 0 ? width : height;
        const std::int64_t value = (choices.nRectMode & 64) != 0
                                       ? std::int64_t{choices.anRect[i]} * (1 << 24)
                                       : choices.anRect[i];
        sides[i] = (choices.nRectMode >> i & 1) != 0 ? extent - 1 - value : value;
        sides[i] = std::min<std::int64_t>(std::max<std::int64_t>(sides[i], INT32_MIN), INT32_MAX);
    }
    return tagRECT{static_cast<std::int32_t>(sides[0]), static_cast<std::int32_t>(sides[1]),
                   static_cast<std::int32_t>(sides[2]), static_cast<std::int32_t>(sides[3])};
}

// Tells whether the allocation that the run makes fail has failed by now.
bool AllocationFailed(const IMPORTCHOICES& choices) {
    return choices.nFailAllocation != 0 && AllocationCount() >= choices.nFailAllocation;
}

// Loads one clip. The clip number goes in first because the expected rows are worked out from the
// clip's settings.
void Load(FuzzHost* host, const IMPORTCHOICES& choices, std::int32_t clipNo) {
    host->clip.SetClipNo(clipNo);
    host->ExpectRows();
    // Both states are taken before and after the message, so only a refusal or failure during this
    // load excuses missing rows. One that came earlier, say in FLTMSG_INFO, reads the same both
    // times and the check still applies.
    const bool refusedBefore = host->RefusalHappened();
    const bool failedBefore = AllocationFailed(choices);
    const std::int32_t result = host->Send(FLTMSG_LOAD);
    // A delivery that reports success without a refusal or a failed
    // allocation delivered every row.
    if (result == 1 && refusedBefore == host->RefusalHappened() &&
        failedBefore == AllocationFailed(choices) &&
        (!host->expect.bStarted || host->expect.nDelivered != host->expect.nRows)) {
        host->Violate("FLTMSG_LOAD succeeded without delivering every row");
    }
}

} // namespace

const char* FuzzImportInput(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in = {data, size};
    const IMPORTCHOICES choices = TakeChoices(&in);
    const std::uint8_t* file = in.pData;
    const std::size_t fileSize = in.nSize;
    LimitAllocationSize(FUZZ_MAX_BLOCK);
    // No failure is armed while the scouting host runs, so the announced size doesn't depend on
    // the allocation choice.
    FailAllocation(0);
    const std::int64_t liveBefore = LiveBlocks();

    std::int32_t width = 0;
    std::int32_t height = 0;
    const bool announced = AnnouncedSize(file, fileSize, &width, &height);
    const tagRECT rect = RectangleOf(choices, width, height);
    const bool resampled = (choices.nFlags & (KEEP_CLIP_NO | RESAMPLE)) != 0;
    // Without a values line no load is sent, but the other messages still are.
    const bool load = announced && WorthLoading(file, fileSize, width, height, rect, resampled);

    const char* violation = nullptr;
    {
        // The host lives in its own block so that it is destroyed before live blocks are compared.
        FuzzHost host;
        host.pInput = file;
        host.nInputSize = fileSize;
        host.nMaxRead = choices.nMaxRead;
        host.clip.SetWidth(choices.nHostWidth);
        host.clip.SetBitsPerPixel(choices.nHostBits);
        host.clip.SetAppSettings(((choices.nFlags & KEEP_CLIP_NO) != 0 ? FLTAPP_KEEPCLIPNO : 0) |
                                 ((choices.nFlags & RESAMPLE) != 0 ? FLTAPP_RESAMPLE : 0));
        host.UseResample();
        // Bits 4-5 give 0 to 3, which relies on the order of the enumerators in RowTableMode.
        host.rowTableMode = static_cast<RowTableMode>(choices.nRectMode >> 4 & 3);
        host.rowTableOffsets = FuzzBytes{file, fileSize};
        host.Refuse(choices.refuseHook, choices.nRefuseAt, choices.nPresetError);
        // Armed last, just before the first message, so that the host's own setup comes before it.
        FailAllocation(choices.nFailAllocation);

        if ((choices.nFlags & NO_INFO) == 0) {
            host.clip.SetClipNo(choices.nInfoClip);
            host.Send(FLTMSG_INFO);
            if ((choices.nFlags & INFO_TWICE) != 0) {
                host.Send(FLTMSG_INFO);
            }
        }
        if (load) {
            host.clip.SetClipRect(rect);
            // Read after FLTMSG_INFO, which may have set the number of clips.
            const bool clip2 =
                (choices.nFlags & ALWAYS_CLIP_2) != 0 || host.clip.GetNoOfClips() == 2;
            if (clip2 && (choices.nFlags & CLIP_2_FIRST) != 0) {
                Load(&host, choices, 2);
            }
            Load(&host, choices, 1);
            if ((choices.nFlags & CLIP_1_TWICE) != 0) {
                Load(&host, choices, 1);
            }
            if (clip2 && (choices.nFlags & CLIP_2_FIRST) == 0) {
                Load(&host, choices, 2);
            }
        }
        // Sent even when nothing was loaded or FLTMSG_INFO was left out; the checks below hold in
        // those cases as well.
        host.Send(FLTMSG_ENDLOAD);
        if ((choices.nFlags & END_TWICE) != 0) {
            host.Send(FLTMSG_ENDLOAD);
        }
        if (host.clip.GetInternalFilterData() != nullptr || host.clip.GetRGBPalette() != nullptr ||
            host.clip.GetClipReference()->pRefs != nullptr) {
            host.Violate("FLTMSG_ENDLOAD left the record, the palette or the clip reference");
        }
        violation = host.Violation();
    }
    // Disarmed whatever the outcome, so the failure doesn't carry over into later code.
    FailAllocation(0);
    // A rule broken during the messages takes precedence over a leak.
    if (violation == nullptr && LiveBlocks() != liveBefore) {
        violation = "the import left blocks allocated";
    }
    return violation;
}
