/*
 * Fills in a clip's description from the parsed header and colour table, and releases what the
 * import holds. The first description parses the input and attaches a record to the clip; later
 * ones reuse that record, so the host can ask about the image and its mask in turn without a
 * second parse. Each description first clears the palette and reference block left by the one
 * before, then fills them for the current clip number. The clip owns all of these between calls,
 * until the import is ended.
 */
#include "import/image_description.h"

#include "import/color_table.h"
#include "import/header_scan.h"
#include "import/import_record.h"
#include "platform/heap.h"

namespace xpmflt {

namespace {

// The resolution that every imported clip reports: 72 dots per inch counted
// in thousandths of a pixel per metre (72 / 0.0254 m is 2834.645 pixels per
// metre), not 2834645 pixels per metre.
constexpr std::int32_t XPM_RESOLUTION = 2834645;
// The clip reference block of an image with a mask.
constexpr std::size_t CLIP_REFS_BYTES = 92;

// Clearing the pointer makes a repeated call harmless: both a new description and the end of the
// import come through here.
void FreeClipPalette(FLTCLIPDATA* clip) {
    if (tagRGBTRIPLE* palette = clip->GetRGBPalette()) {
        PaletteFree(palette);
        clip->SetRGBPalette(nullptr);
    }
}

void FreeClipRefs(tagCLIPREFERENCE* refs) {
    if (refs->pRefs != nullptr) {
        HeapFree(refs->pRefs);
        refs->pRefs = nullptr;
    }
}

// The mask clip: 8 bits with a grey ramp, so that 0 shows transparent and 255
// opaque.
std::int32_t DescribeMaskClip(FLTCLIPDATA* clip, tagCLIPREFERENCE* refs) {
    clip->SetBitsPerPixel(8);
    refs->nClipType = 2;
    clip->SetClrUsed(256);
    tagRGBTRIPLE* palette = PaletteNew(256);
    if (palette == nullptr) {
        return FLTERR_MEMORY;
    }
    for (int i = 0; i < 256; ++i) {
        palette[i].rgbtBlue = static_cast<std::uint8_t>(i);
        palette[i].rgbtGreen = static_cast<std::uint8_t>(i);
        palette[i].rgbtRed = static_cast<std::uint8_t>(i);
    }
    clip->SetRGBPalette(palette);
    return 0;
}

// The image clip: palette indices for 1 to 255 colours, else blue-green-red.
std::int32_t DescribeImageClip(FLTCLIPDATA* clip, tagCLIPREFERENCE* refs,
                               const XPMIMPORTDATA* record) {
    // 255 colours give 8 bits with a palette of 255 slots; 256 colours, or 0, give 24 bits and no
    // palette.
    const bool indexed = record->nColors >= 1 && record->nColors <= 255;
    clip->SetBitsPerPixel(indexed ? 8 : 24);
    refs->nClipType = 1;
    if (indexed) {
        clip->SetClrUsed(record->nColors);
        tagRGBTRIPLE* palette = PaletteNew(record->nColors);
        if (palette == nullptr) {
            return FLTERR_MEMORY;
        }
        clip->SetRGBPalette(palette);
        // FillPalette fetches the palette from the clip, so it must be attached first. It refuses
        // an index of nColors or more, which keeps its writes inside the slots allocated above.
        // After an error the palette stays with the clip and is freed from there.
        if (std::int32_t error = FillPalette(clip)) {
            return error;
        }
    }
    if (clip->GetNoOfClips() == 2) {
        refs->nRefs = 1;
        std::int32_t* block = static_cast<std::int32_t*>(HeapAllocZeroed(1, CLIP_REFS_BYTES));
        refs->pRefs = block;
        if (block == nullptr) {
            return FLTERR_MEMORY;
        }
        // The mask is clip 2.
        block[0] = 2;
        block[1] = 2;
    }
    return 0;
}

} // namespace

std::int32_t DescribeImage(FLTCLIPDATA* clip) {
    if (ImportRecordOf(clip) == nullptr) {
        std::int32_t error = ScanHeader(clip);
        if (error == 0) {
            error = ParseColorTable(clip);
        }
        if (error != 0) {
            return error;
        }
    }
    const XPMIMPORTDATA* record = ImportRecordOf(clip);
    if (record == nullptr) {
        return FLTERR_FORMAT;
    }

    clip->SetWidth(record->nWidth);
    clip->SetHeight(record->nHeight);
    clip->SetXResolution(XPM_RESOLUTION);
    clip->SetYResolution(XPM_RESOLUTION);
    // A 24-bit image keeps this 0; the mask and indexed images overwrite it.
    clip->SetClrUsed(0);
    FreeClipPalette(clip);
    clip->SetNoOfClips(record->bHasNone != 0 ? 2 : 1);
    tagCLIPREFERENCE* refs = clip->GetClipReference();
    refs->nRefs = 0;
    FreeClipRefs(refs);
    if (clip->GetClipNo() < 1) {
        clip->SetClipNo(1);
    }
    return clip->GetClipNo() == 2 ? DescribeMaskClip(clip, refs)
                                  : DescribeImageClip(clip, refs, record);
}

std::int32_t DescribedColorCount(const FLTCLIPDATA* clip) {
    const XPMIMPORTDATA* record = ImportRecordOf(clip);
    return record != nullptr ? record->nColors : 0;
}

std::int32_t EndImport(FLTCLIPDATA* clip) {
    // Must come before the record is freed, since the entries and the code index are reached
    // through it.
    FreeColorHash(clip);
    FreeClipPalette(clip);
    FreeClipRefs(clip->GetClipReference());
    if (void* record = clip->GetInternalFilterData()) {
        HeapFree(record);
        clip->SetInternalFilterData(nullptr);
    }
    return 0;
}

} // namespace xpmflt
