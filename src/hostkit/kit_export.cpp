#include "hostkit/kit_export.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hostkit {

namespace {

// A small open-addressing table from colours to palette indices, for
// numbering the colours of a picture with at most 256 of them.
struct KITNUMBERING {
    static constexpr std::size_t kSlots = 1024; // a power of two, over 4 × 256
    std::uint32_t anKeys[kSlots] = {};          // colour + 1; 0 for an empty slot
    std::uint8_t abyValues[kSlots] = {};
    std::size_t nCount = 0;
};

// Gives the slot that holds `key` or, when it is absent, the empty slot where it belongs, so
// callers must compare the key themselves. The mask keeps the low ten bits of the product: key 1
// starts at slot 433, and so does key 1025, which moves on to 434 if 433 is taken.
std::size_t SlotOf(const KITNUMBERING* numbering, std::uint32_t key) {
    // At most 256 of 1024 slots are taken: the probe always ends.
    std::size_t slot = (key * 2654435761u) & (KITNUMBERING::kSlots - 1);
    while (numbering->anKeys[slot] != 0 && numbering->anKeys[slot] != key) {
        // The mask wraps slot 1023 round to 0. No key is ever removed, so an empty slot proves
        // that the key is absent.
        slot = (slot + 1) & (KITNUMBERING::kSlots - 1);
    }
    return slot;
}

// The index of 0xRRGGBB, numbering it when it is new; -1 for a 257th colour.
int NumberColour(KITNUMBERING* numbering, std::uint32_t colour) {
    // Adding 1 keeps black (0x000000) apart from key 0, which marks an empty slot. A 24-bit colour
    // cannot overflow here.
    const std::uint32_t key = colour + 1;
    const std::size_t slot = SlotOf(numbering, key);
    if (numbering->anKeys[slot] == key) {
        return numbering->abyValues[slot];
    }
    // Tested after the lookup, so a full table still answers for the colours it knows. Only a new
    // one gets -1, and the table stays as it was.
    if (numbering->nCount == 256) {
        return -1;
    }
    numbering->anKeys[slot] = key;
    // The count is at most 255 here, so it fits the byte. Indices run 0, 1, 2 in order of first
    // appearance, and the caller builds the palette on that order.
    numbering->abyValues[slot] = static_cast<std::uint8_t>(numbering->nCount);
    return static_cast<int>(numbering->nCount++);
}

// The index of a colour numbered before, or -1.
int FindColour(const KITNUMBERING* numbering, std::uint32_t colour) {
    const std::uint32_t key = colour + 1;
    // For a colour never numbered the probe stops at an empty slot, whose key 0 differs from any
    // key sought.
    const std::size_t slot = SlotOf(numbering, key);
    return numbering->anKeys[slot] == key ? numbering->abyValues[slot] : -1;
}

// An export under way: the job, its plan, and what the module's calls need.
struct KITEXPORT {
    FLTCLIPDATA clip;
    const KITEXPORTJOB* pJob = nullptr;
    const KITPICTURE* pPicture = nullptr; // the job's
    KITEXPORTPLAN plan;
    bool bNumbered = false; // 8 bits from RGB or RGBA rows: `numbering` gives the indices
    KITNUMBERING numbering;
    KITCOLOUR aColours[256] = {}; // an indexed picture's 256 indices
    KITSINK* pSink = nullptr;
    KITREPORT* pReport = nullptr;
    // The rows served so far, of those the export is expected to ask for.
    std::int64_t nServed = 0;
    std::int64_t nExpected = 1;
};

// The callback wins over stored pixels. Its null means that the host failed to give the row, so
// each caller tests the result before reading it.
const std::uint8_t* PictureRow(const KITPICTURE* picture, std::int32_t y) {
    if (picture->pfnRow != nullptr) {
        return picture->pfnRow(picture->pContext, y);
    }
    return picture->pPixels + static_cast<std::size_t>(y) * picture->nStride;
}

// Serves raw pictures, whose plan is masked only when a mask pointer or a mask callback is set.
const std::uint8_t* MaskRow(const KITPICTURE* picture, std::int32_t y) {
    if (picture->pfnMaskRow != nullptr) {
        return picture->pfnMaskRow(picture->pContext, y);
    }
    return picture->pMask + static_cast<std::size_t>(y) * picture->nMaskStride;
}

// Packs the bytes as 0xRRGGBB: 255, 128, 0 gives 0xFF8000. The top byte stays 0, so no result
// equals the 0xffffffff that the row loops use for "no colour yet".
std::uint32_t ColourOf(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) |
           p[2];
}

std::uint32_t ColourOf(const KITCOLOUR& colour) {
    return (static_cast<std::uint32_t>(colour.byRed) << 16) |
           (static_cast<std::uint32_t>(colour.byGreen) << 8) | colour.byBlue;
}

bool IsWhite(const std::uint8_t* p) {
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

bool IsBlack(const std::uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

bool IsWhite(const KITCOLOUR& colour) {
    return ColourOf(colour) == 0xffffffu;
}

bool IsBlack(const KITCOLOUR& colour) {
    return ColourOf(colour) == 0;
}

// The error number is derived from the fault that the report holds after noting, not from the
// argument, so the report and the returned value agree.
std::int32_t Fail(KITREPORT* report, KitFault fault, std::int32_t a = 0, std::int32_t b = 0,
                  std::int32_t c = 0) {
    NoteFault(report, fault, a, b, c);
    report->nError = ErrorOfFault(report->fault);
    return report->nError;
}

// The indices of an indexed picture that its pixels use.
std::int32_t UsedIndices(const KITPICTURE* picture, bool used[256], KITREPORT* report) {
    // `used` is a pointer here despite its array notation: `sizeof used` would give the size of a
    // pointer, hence the product.
    std::memset(used, 0, 256 * sizeof used[0]);
    const std::size_t width = static_cast<std::size_t>(picture->nWidth);
    for (std::int32_t y = 0; y < picture->nHeight; ++y) {
        const std::uint8_t* row = PictureRow(picture, y);
        if (row == nullptr) {
            return Fail(report, KitFault::PictureRowFailed, y);
        }
        for (std::size_t x = 0; x < width; ++x) {
            used[row[x]] = true;
        }
    }
    return 0;
}

std::int32_t FindTransparency(KITEXPORT* exporting, const bool used[256]) {
    const KITPICTURE* picture = exporting->pPicture;
    KITEXPORTPLAN* plan = &exporting->plan;
    plan->bMasked = false;
    const std::uint8_t opaqueFrom = picture->nOpaqueFrom;
    if (picture->form == KitForm::Indexed) {
        for (int i = 0; i < 256; ++i) {
            plan->bMasked =
                plan->bMasked || (used[i] && exporting->aColours[i].byAlpha < opaqueFrom);
        }
        return 0;
    }
    if (picture->form != KitForm::Rgba || opaqueFrom == 0) {
        return 0;
    }
    const std::size_t width = static_cast<std::size_t>(picture->nWidth);
    for (std::int32_t y = 0; y < picture->nHeight && !plan->bMasked; ++y) {
        const std::uint8_t* p = PictureRow(picture, y);
        if (p == nullptr) {
            return Fail(exporting->pReport, KitFault::PictureRowFailed, y);
        }
        for (std::size_t x = 0; x < width; ++x) {
            if (p[4 * x + 3] < opaqueFrom) {
                plan->bMasked = true;
                break;
            }
        }
    }
    return 0;
}

// Whether the job's index plane holds a byte for each pixel of its picture.
bool PlaneFits(const KITEXPORTJOB* job) {
    const std::size_t width = static_cast<std::size_t>(job->picture.nWidth);
    const std::size_t height = static_cast<std::size_t>(job->picture.nHeight);
    return job->pIndexPlane != nullptr && width != 0 && job->nIndexPlaneBytes / width >= height;
}

// Numbers the opaque colours of RGB or RGBA rows; `fits` is false past 256.
// With an index plane, each pixel's index goes there too (0 for a
// transparent pixel, as FillRow gives it).
std::int32_t NumberPictureColours(KITEXPORT* exporting, bool* fits) {
    const KITPICTURE* picture = exporting->pPicture;
    KITEXPORTPLAN* plan = &exporting->plan;
    exporting->bNumbered = true;
    plan->bIndexPlane = false;
    plan->nColors = 0;
    *fits = true;
    const std::size_t width = static_cast<std::size_t>(picture->nWidth);
    const std::size_t step = BytesPerPixel(picture->form);
    const bool withAlpha = picture->form == KitForm::Rgba;
    const std::uint8_t opaqueFrom = picture->nOpaqueFrom;
    const bool plane = PlaneFits(exporting->pJob);
    std::uint32_t lastColour = 0xffffffffu;
    std::uint8_t lastIndex = 0;
    for (std::int32_t y = 0; y < picture->nHeight; ++y) {
        const std::uint8_t* p = PictureRow(picture, y);
        if (p == nullptr) {
            return Fail(exporting->pReport, KitFault::PictureRowFailed, y);
        }
        std::uint8_t* indices =
            plane ? exporting->pJob->pIndexPlane + static_cast<std::size_t>(y) * width : nullptr;
        for (std::size_t x = 0; x < width; ++x, p += step) {
            if (withAlpha && p[3] < opaqueFrom) {
                if (indices != nullptr) {
                    indices[x] = 0; // written as "None" whatever its index
                }
                continue;
            }
            const std::uint32_t colour = ColourOf(p);
            if (colour != lastColour) {
                lastColour = colour;
                const int index = NumberColour(&exporting->numbering, colour);
                if (index < 0) {
                    *fits = false;
                    return 0;
                }
                if (index == plan->nColors) {
                    plan->aPalette[index] = tagRGBTRIPLE{p[2], p[1], p[0]};
                    ++plan->nColors;
                }
                lastIndex = static_cast<std::uint8_t>(index);
            }
            if (indices != nullptr) {
                indices[x] = lastIndex;
            }
        }
    }
    plan->bIndexPlane = plane;
    return 0;
}

// Whether every opaque pixel is black or white.
std::int32_t CheckBlackAndWhite(const KITEXPORT* exporting, const bool used[256]) {
    const KITPICTURE* picture = exporting->pPicture;
    KITREPORT* report = exporting->pReport;
    const std::uint8_t opaqueFrom = picture->nOpaqueFrom;
    if (picture->form == KitForm::Indexed) {
        for (int i = 0; i < 256; ++i) {
            const KITCOLOUR& entry = exporting->aColours[i];
            if (used[i] && entry.byAlpha >= opaqueFrom && !IsBlack(entry) && !IsWhite(entry)) {
                return Fail(report, KitFault::NotBlackAndWhite, -1, -1,
                            static_cast<std::int32_t>(ColourOf(entry)));
            }
        }
        return 0;
    }
    const std::size_t step = BytesPerPixel(picture->form);
    const bool withAlpha = picture->form == KitForm::Rgba;
    for (std::int32_t y = 0; y < picture->nHeight; ++y) {
        const std::uint8_t* p = PictureRow(picture, y);
        if (p == nullptr) {
            return Fail(report, KitFault::PictureRowFailed, y);
        }
        for (std::int32_t x = 0; x < picture->nWidth; ++x, p += step) {
            if (!(withAlpha && p[3] < opaqueFrom) && !IsBlack(p) && !IsWhite(p)) {
                return Fail(report, KitFault::NotBlackAndWhite, x, y,
                            static_cast<std::int32_t>(ColourOf(p)));
            }
        }
    }
    return 0;
}

// The plan of the job's export: the clip depth, chosen or taken from the
// job, checked against the picture. 0 or the host error number, with the
// fault in the report.
std::int32_t PlanExport(KITEXPORT* exporting) {
    const KITPICTURE* picture = exporting->pPicture;
    KITEXPORTPLAN* plan = &exporting->plan;
    KITREPORT* report = exporting->pReport;
    std::int32_t bits = exporting->pJob->nBits;
    if (picture->nWidth < 1 || picture->nHeight < 1 ||
        (picture->pfnRow == nullptr && picture->pPixels == nullptr)) {
        return Fail(report, KitFault::BadPicture, picture->nWidth, picture->nHeight);
    }
    if (bits != 0 && bits != 1 && bits != 8 && bits != 24) {
        return Fail(report, KitFault::BadBits, bits);
    }
    if (picture->form == KitForm::Raw) {
        // The rows are the clip's already: the plan only passes them on.
        if (bits == 0) {
            return Fail(report, KitFault::BadBits, bits);
        }
        plan->nBits = bits;
        plan->bMasked = picture->pMask != nullptr || picture->pfnMaskRow != nullptr;
        std::int32_t count = picture->pPalette == nullptr || bits != 8 ? 0 : picture->nColors;
        count = count < 0 ? 0 : (count > 256 ? 256 : count);
        for (std::int32_t i = 0; i < count; ++i) {
            const KITCOLOUR& colour = picture->pPalette[i];
            plan->aPalette[i] = tagRGBTRIPLE{colour.byBlue, colour.byGreen, colour.byRed};
        }
        plan->nColors = count;
        return 0;
    }
    bool used[256] = {};
    if (picture->form == KitForm::Indexed) {
        std::int32_t count = picture->pPalette == nullptr ? 0 : picture->nColors;
        count = count < 0 ? 0 : (count > 256 ? 256 : count);
        for (std::int32_t i = 0; i < 256; ++i) {
            exporting->aColours[i] = i < count ? picture->pPalette[i] : KITCOLOUR{0, 0, 0, 255};
        }
        const std::int32_t error = UsedIndices(picture, used, report);
        if (error != 0) {
            return error;
        }
    }
    std::int32_t error = FindTransparency(exporting, used);
    if (error != 0) {
        return error;
    }
    if (bits == 0) {
        bits = picture->form == KitForm::Indexed ? 8 : 0;
    }
    if (bits == 1) {
        plan->nBits = 1;
        return CheckBlackAndWhite(exporting, used);
    }
    if (bits == 24) {
        plan->nBits = 24;
        return 0;
    }
    if (picture->form == KitForm::Indexed) {
        plan->nBits = 8;
        const std::int32_t count =
            picture->nColors < 1 ? 1 : (picture->nColors > 256 ? 256 : picture->nColors);
        for (std::int32_t i = 0; i < count; ++i) {
            const KITCOLOUR& colour = exporting->aColours[i];
            plan->aPalette[i] = tagRGBTRIPLE{colour.byBlue, colour.byGreen, colour.byRed};
        }
        plan->nColors = count;
        return 0;
    }
    bool fits = true;
    error = NumberPictureColours(exporting, &fits);
    if (error != 0) {
        return error;
    }
    if (!fits) {
        if (bits == 8) {
            return Fail(report, KitFault::TooManyColours);
        }
        // Chosen: more than 256 colours take 24 bits.
        exporting->bNumbered = false;
        plan->nColors = 0;
        plan->nBits = 24;
        return 0;
    }
    plan->nBits = 8;
    if (plan->nColors == 0) {
        // Every pixel is transparent: one colour for the indices to name.
        plan->aPalette[0] = tagRGBTRIPLE{0, 0, 0};
        plan->nColors = 1;
    }
    return 0;
}

// One more row served, told to the host as the export's progress.
void RowServed(KITEXPORT* exporting) {
    const KITEXPORTJOB& job = *exporting->pJob;
    ++exporting->nServed;
    if (job.pfnProgress != nullptr) {
        const std::int64_t percent = exporting->nServed * 100 / exporting->nExpected;
        job.pfnProgress(job.pContext, static_cast<std::int32_t>(percent < 100 ? percent : 100));
    }
}

// The cast is right only because KitExport stores the address of its KITEXPORT as host data before
// the first message.
KITEXPORT* ExportOf(FLTCLIPDATA* clip) {
    return clip != nullptr ? static_cast<KITEXPORT*>(clip->GetHostData()) : nullptr;
}

std::int32_t FLTAPI WriteToSink(FLTCLIPDATA* clip, const void* bytes, std::int32_t length,
                                std::int32_t /*reserved*/) {
    KITEXPORT* exporting = ExportOf(clip);
    if (exporting == nullptr) {
        return 0;
    }
    // A block of length 0 may come with a null pointer; a negative length or a null pointer with
    // bytes to write is refused. Returning 0 tells the module that the write failed.
    if (length < 0 || (length > 0 && bytes == nullptr)) {
        NoteFault(exporting->pReport, KitFault::BadWriteBlock, length);
        return 0;
    }
    KITSINK* sink = exporting->pSink;
    if (!SinkWrite(sink, bytes, static_cast<std::size_t>(length))) {
        // A memory sink fails only when it cannot grow.
        NoteFault(exporting->pReport,
                  sink->kind == SinkKind::Memory ? KitFault::OutOfMemory : KitFault::SinkWrite,
                  sink->nSystemError);
        return 0;
    }
    return 1;
}

// Red, green, blue (kStep 3) or red, green, blue, alpha (4) to blue, green,
// red, from pixel `from` on.
template <std::size_t kStep>
void ToBgr(const std::uint8_t* __restrict pixels, std::uint8_t* __restrict out, std::size_t from,
           std::size_t width) {
    // Starting at `from` lets the SSE2 loop hand over the pixels it left.
    for (std::size_t x = from; x < width; ++x) {
        out[3 * x] = pixels[kStep * x + 2];
        out[3 * x + 1] = pixels[kStep * x + 1];
        out[3 * x + 2] = pixels[kStep * x];
    }
}

// Red, green, blue to blue, green, red: the rows of RGB pictures, the most
// common, five pixels (15 bytes) a step where the processor can. In each
// pixel the middle byte stays and the outer two trade places, so a step is
// the 16 bytes masked three ways, two of them shifted by two bytes. Its
// 16th byte belongs to the next pixel, read within the row and written
// again by the next step or the last pixels': a step needs 6 pixels left.
void RgbToBgr(const std::uint8_t* __restrict pixels, std::uint8_t* __restrict out,
              std::size_t width) {
    std::size_t x = 0;
#if defined(__SSE2__)
    const __m128i middle = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    const __m128i first = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
    const __m128i last = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    // For 12 pixels the steps start at 0 and 5. At 10 the test 16 <= 12 fails, and the last two
    // pixels go to the plain loop.
    for (; x + 6 <= width; x += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 3 * x));
        // Shifting right by two bytes brings each blue to the place of its red, and shifting left
        // brings each red to the place of its blue. Each mask keeps five bytes, one a pixel, and
        // together they cover bytes 0 to 14.
        const __m128i swapped = _mm_or_si128(
            _mm_and_si128(v, middle), _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), first),
                                                   _mm_and_si128(_mm_slli_si128(v, 2), last)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), swapped);
    }
#endif
    ToBgr<3>(pixels, out, x, width);
}

// Fills `buffer` with picture row `p` in the form of the clip being exported.
void FillRow(const KITEXPORT* exporting, const std::uint8_t* p, std::uint8_t* __restrict buffer,
             std::int32_t bits, bool mask) {
    const KITPICTURE& picture = *exporting->pPicture;
    const std::size_t width = static_cast<std::size_t>(picture.nWidth);
    const std::uint8_t opaqueFrom = picture.nOpaqueFrom;
    const std::size_t step = BytesPerPixel(picture.form);
    if (picture.form == KitForm::Raw) {
        // The mask row or the image row, as they are.
        std::memcpy(buffer, p, mask ? width : (width * static_cast<std::size_t>(bits) + 7) / 8);
        return;
    }
    if (mask) {
        if (picture.form == KitForm::Indexed) {
            for (std::size_t x = 0; x < width; ++x) {
                buffer[x] = exporting->aColours[p[x]].byAlpha < opaqueFrom ? 0 : 255;
            }
        } else if (picture.form == KitForm::Rgba) {
            for (std::size_t x = 0; x < width; ++x) {
                buffer[x] = p[4 * x + 3] < opaqueFrom ? 0 : 255;
            }
        } else {
            std::memset(buffer, 255, width);
        }
        return;
    }
    if (bits == 8 && !exporting->bNumbered) {
        std::memcpy(buffer, p, width);
        return;
    }
    if (bits == 8) {
        // Every opaque colour was numbered when the plan was made.
        const bool withAlpha = picture.form == KitForm::Rgba;
        std::uint32_t lastColour = 0xffffffffu;
        std::uint8_t lastIndex = 0;
        for (std::size_t x = 0; x < width; ++x, p += step) {
            if (withAlpha && p[3] < opaqueFrom) {
                buffer[x] = 0; // written as "None" whatever its index
                continue;
            }
            const std::uint32_t colour = ColourOf(p);
            if (colour != lastColour) {
                const int index = FindColour(&exporting->numbering, colour);
                lastIndex = static_cast<std::uint8_t>(index < 0 ? 0 : index);
                lastColour = colour;
            }
            buffer[x] = lastIndex;
        }
        return;
    }
    if (bits == 1) {
        // Pixel x is bit x mod 8 of byte x / 8, least significant first; a
        // set bit is white.
        std::memset(buffer, 0, (width + 7) / 8);
        for (std::size_t x = 0; x < width; ++x, p += step) {
            const bool white =
                picture.form == KitForm::Indexed ? IsWhite(exporting->aColours[p[0]]) : IsWhite(p);
            buffer[x / 8] = static_cast<std::uint8_t>(buffer[x / 8] | (white ? 1u << (x % 8) : 0u));
        }
        return;
    }
    switch (picture.form) {
    case KitForm::Indexed:
        for (std::size_t x = 0; x < width; ++x) {
            const KITCOLOUR& colour = exporting->aColours[p[x]];
            buffer[3 * x] = colour.byBlue;
            buffer[3 * x + 1] = colour.byGreen;
            buffer[3 * x + 2] = colour.byRed;
        }
        return;
    case KitForm::Rgb:
        RgbToBgr(p, buffer, width);
        return;
    case KitForm::Rgba:
    case KitForm::Raw: // served above
        ToBgr<4>(p, buffer, 0, width);
        return;
    }
}

std::int32_t FLTAPI ServeRows(void* rowBuffer, std::int32_t /*reserved*/, std::int32_t row,
                              std::int32_t width, std::int32_t rowCount, FLTCLIPDATA* clip) {
    KITEXPORT* exporting = ExportOf(clip);
    if (exporting == nullptr) {
        return 0;
    }
    const KITPICTURE& picture = *exporting->pPicture;
    if (rowBuffer == nullptr || width != picture.nWidth || rowCount != 1 || row < 0 ||
        row >= picture.nHeight) {
        NoteFault(exporting->pReport, KitFault::RowAskedOutside, row, width, rowCount);
        return 0;
    }
    const bool mask = clip->GetNoOfClips() == 2 && clip->GetClipNo() == 2;
    const std::int32_t bits = clip->GetBitsPerPixel();
    if (bits != (mask ? 8 : exporting->plan.nBits)) {
        NoteFault(exporting->pReport, KitFault::RowAskedAtDepth, bits);
        return 0;
    }
    const std::int32_t y = picture.nHeight - 1 - row;
    const KITEXPORTJOB& job = *exporting->pJob;
    if (!mask && bits == 8 && exporting->plan.bIndexPlane && PlaneFits(&job)) {
        // Numbered once, when the plan was made.
        const std::size_t rowBytes = static_cast<std::size_t>(picture.nWidth);
        std::memcpy(rowBuffer, job.pIndexPlane + static_cast<std::size_t>(y) * rowBytes, rowBytes);
        if (job.pfnRowServed != nullptr) {
            job.pfnRowServed(job.pContext, y);
        }
        RowServed(exporting);
        return 1;
    }
    const std::uint8_t* pixels =
        mask && picture.form == KitForm::Raw ? MaskRow(&picture, y) : PictureRow(&picture, y);
    if (pixels == nullptr) {
        NoteFault(exporting->pReport, KitFault::PictureRowFailed, y);
        return 0;
    }
    FillRow(exporting, pixels, static_cast<std::uint8_t*>(rowBuffer), bits, mask);
    RowServed(exporting);
    return 1;
}

std::int32_t FLTAPI RefuseSeek(FLTCLIPDATA* clip, std::int32_t /*offset*/,
                               std::int32_t /*origin*/) {
    if (KITEXPORT* exporting = ExportOf(clip)) {
        NoteFault(exporting->pReport, KitFault::SeekDuringExport);
    }
    return -1;
}

std::int32_t FLTAPI RefuseRead(FLTCLIPDATA* clip, void* /*buffer*/, std::int32_t /*size*/) {
    if (KITEXPORT* exporting = ExportOf(clip)) {
        NoteFault(exporting->pReport, KitFault::ReadDuringExport);
    }
    return 0;
}

// This hook receives no clip, so the record comes from the pointer given to SetFMInternal.
std::int32_t FLTAPI RefusePutLines(void* /*data*/, std::int32_t /*row*/, std::int32_t /*reserved*/,
                                   std::int32_t /*rowCount*/, std::int32_t /*width*/,
                                   std::int32_t /*byteCount*/, std::int32_t /*percent*/, void* fm) {
    if (KITEXPORT* exporting = static_cast<KITEXPORT*>(fm)) {
        NoteFault(exporting->pReport, KitFault::RowsDuringExport);
    }
    return 0;
}

// A message of the export: true when it succeeded and the kit refused
// nothing.
bool Save(FILTERENTRYPROC entry, KITEXPORT* exporting) {
    return entry(FLTMSG_SAVE, &exporting->clip) != 0 && exporting->pReport->fault == KitFault::None;
}

// The module's passes over the planned picture into the sink, flushed at the
// end.
std::int32_t Drive(KITEXPORT* exporting, FILTERENTRYPROC entry) {
    const KITPICTURE* picture = exporting->pPicture;
    const KITEXPORTPLAN* plan = &exporting->plan;
    KITSINK* sink = exporting->pSink;
    KITREPORT* report = exporting->pReport;
    const std::int64_t expected = KitExportRowsServed(plan, picture->nHeight);
    exporting->nExpected = expected > 0 ? expected : 1;
    FLTCLIPDATA& clip = exporting->clip;
    *clip.GetHookSet() =
        tag_HOOKSET{WriteToSink, ServeRows, RefuseSeek, RefuseRead, RefusePutLines};
    clip.SetHostData(exporting);
    clip.SetFMInternal(exporting);

    entry(FLTMSG_CAPS, &clip);
    clip.SetWidth(picture->nWidth);
    clip.SetHeight(picture->nHeight);
    clip.SetBitsPerPixel(plan->nBits);
    // The module only reads the palette.
    tagRGBTRIPLE* palette = const_cast<tagRGBTRIPLE*>(plan->aPalette);
    clip.SetClrUsed(plan->nBits == 8 ? plan->nColors : 0);
    clip.SetRGBPalette(plan->nBits == 8 && plan->nColors > 0 ? palette : nullptr);
    clip.SetNoOfClips(plan->bMasked ? 2 : 1);
    clip.SetClipNo(1);
    bool ok = Save(entry, exporting);
    tagRGBTRIPLE grey[256];
    if (ok && plan->bMasked) {
        // The mask clip: 8 bits, 0 transparent and 255 opaque, on a grey ramp.
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t level = static_cast<std::uint8_t>(i);
            grey[i] = tagRGBTRIPLE{level, level, level};
        }
        clip.SetClipNo(2);
        clip.SetBitsPerPixel(8);
        clip.SetClrUsed(256);
        clip.SetRGBPalette(grey);
        ok = Save(entry, exporting);
    }
    std::int32_t error = clip.GetErrorNo();
    // The export record lives in the clip between the messages; the end
    // message frees it whatever happened.
    entry(FLTMSG_ENDSAVE, &clip);
    clip.SetRGBPalette(nullptr);
    if (ok && !SinkFlush(sink)) {
        // The last lines could not be written: the same failure as a write
        // the module saw refused.
        NoteFault(report, KitFault::SinkWrite, sink->nSystemError);
        ok = false;
        error = FLTERR_IO;
    }
    if (ok && sink->nWritten == 0) {
        NoteFault(report, KitFault::NothingWritten);
        ok = false;
    }
    if (ok) {
        report->nError = 0;
        return 0;
    }
    if (error == 0 || report->fault == KitFault::OutOfMemory) {
        // The module reports a refused write as an output failure; the
        // kit's own memory ran out.
        error = report->fault != KitFault::None ? ErrorOfFault(report->fault) : FLTERR_IO;
    }
    report->nError = error;
    return error;
}

} // namespace

std::int32_t KitExport(const KITEXPORTJOB* job, KITREPORT* report) {
    KITEXPORT exporting;
    exporting.pJob = job;
    exporting.pPicture = &job->picture;
    exporting.pReport = report;
    std::int32_t error = PlanExport(&exporting);
    if (error != 0) {
        return error;
    }
    FILTERENTRYPROC entry = job->pfnEntry;
    KITSINK* sink = job->pSink;
    if (job->pfnPlanned != nullptr) {
        error = job->pfnPlanned(job->pContext, &exporting.plan, &entry, &sink);
        if (error != 0) {
            // The host's own answer: it knows why.
            report->nError = error == KIT_EXPORT_STOP ? 0 : error;
            return error;
        }
    }
    if (entry == nullptr || sink == nullptr) {
        // Nothing to export through, or nothing to export into.
        report->nError = FLTERR_UNSUPPORTED;
        return report->nError;
    }
    exporting.pSink = sink;
    return Drive(&exporting, entry);
}

std::int64_t KitExportRowsServed(const KITEXPORTPLAN* plan, std::int32_t height) {
    const std::int64_t h = height > 0 ? height : 0;
    return h * (plan->nBits == 1 ? 1 : 2) + (plan->bMasked ? h : 0);
}

} // namespace hostkit
