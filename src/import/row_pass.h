// What the three row readers share: the opening of a delivery, its buffers,
// the reading of row lines, and the row call with its failure mapping.
#ifndef XPMFLT_IMPORT_ROW_PASS_H
#define XPMFLT_IMPORT_ROW_PASS_H

#include "import/image_description.h"
#include "import/import_record.h"
#include "import/line_reader.h"
#include "import/row_decoding.h"

namespace xpmflt {

// One FLTMSG_LOAD delivery, from the start call to the last row.
struct ROWPASS {
    FLTCLIPDATA* pClip;
    XPMIMPORTDATA* pRecord;
    CLineReader* pReader;
    void* pFM;                  // the host's value for every pfnPutLines call
    std::int32_t nBitsPerPixel; // the clip's depth once described
    RowForm nForm;              // the form of every decoded row
    char* pLine;                // the line buffer, once allocated
    std::int32_t nLineSize;
    const char* pText;        // the row string last read, from its opening quote:
                              // in the reader's block or pLine
    std::int32_t nTextLength; // its bytes, the quote included
    void* apBlocks[4];        // further buffers and tables, freed when the pass ends
    // Room of ROWPASS_SMALL_BYTES on the pass's stack from which the line
    // buffer and the blocks of a small image are taken before the heap, so
    // that its rows are delivered without an allocation; nSmallUsed bytes
    // of it are taken.
    std::uint8_t* pSmall;
    std::int32_t nSmallUsed;
};

// The room of a pass for small buffers.
constexpr std::int32_t ROWPASS_SMALL_BYTES = 2048;

// The line buffer: nCharsPerPixel × nWidth + 100 bytes, from the pass's
// room when it fits. False when it cannot be allocated.
bool AllocateLineBuffer(ROWPASS* pass);

// A zeroed block of `count` × `size` bytes owned by the pass, from its room
// when it fits, or null (also when the byte count does not fit in 32 bits).
void* AllocatePassBlock(ROWPASS* pass, std::int64_t count, std::int64_t size);

// Frees a block of the pass before the pass ends (one taken from the pass's
// room stays taken until then).
void FreePassBlock(ROWPASS* pass, void* block);

// The host's byte count of a row of `pixels` at the pass's depth, (b × n +
// 7) / 8; false when it does not fit in 32 bits.
bool PassRowBytes(const ROWPASS& pass, std::int64_t pixels, std::int32_t* bytes);

// A row buffer of `pixels` in the pass's form, with its host byte count,
// which is also what the buffer holds at least; null when it cannot be
// allocated.
std::uint8_t* AllocateRowBuffer(ROWPASS* pass, std::int32_t pixels, std::int32_t* bytes);

// Reads the next pixel row string: in place when it lies whole in the
// reader's block, else into the line buffer. 0, or FLTERR_READ when the data
// ended.
std::int32_t ReadRowLine(ROWPASS* pass);

// Decodes the first nWidth codes of the row string last read into `row`,
// which holds `rowCapacity` bytes. 0, or FLTERR_READ for a string too short
// to hold them, a code the colour table lacks or a row too small.
std::int32_t DecodePassRow(ROWPASS* pass, std::uint8_t* row, std::int32_t rowCapacity);

// The row call: `done` of `total` rows delivered before this one. 0, or the
// error of a refusal.
std::int32_t PutRow(const ROWPASS& pass, const void* data, std::int32_t rowNumber,
                    std::int32_t pixels, std::int32_t bytes, std::int32_t done, std::int32_t total);

// The start call; false, with the refusal's error stored in the clip, when
// the host refuses.
bool AnnounceRows(FLTCLIPDATA* clip);

// Frees the pass's line buffer and blocks.
void EndRowPass(ROWPASS* pass);

// The block size of a row pass: the reader's default, or room for two row
// strings where the default has less (a row of several characters per
// pixel is longer than the clip's row of bytes), so that most rows lie whole
// in the block and are decoded where they lie. At most
// LINE_READER_MAX_BLOCK.
std::int32_t RowBlockSize(FLTCLIPDATA* clip, const XPMIMPORTDATA& record);

// The opening every reader shares, then the reader's own work. The clip is
// described afresh, and a clip number it does not announce is refused with
// FLTERR_UNSUPPORTED; `check(record)` may refuse the delivery before anything is
// read; the reader is made at the pixel rows and the start call announces
// the rows. A seek the host does not answer with the pixel rows' offset
// ends it with FLTERR_READ; a refused start call with 0 and the error in the
// clip. `body(pass)` allocates what it needs from the pass, which frees
// it all at the end.
template <typename Check, typename Body>
std::int32_t RunRowPass(FLTCLIPDATA* clip, Check check, Body body) {
    std::int32_t result = DescribeImage(clip);
    if (result != 0) {
        return result;
    }
    XPMIMPORTDATA* record = ImportRecordOf(clip);
    if (record == nullptr) {
        return FLTERR_FORMAT;
    }
    // Only the clips that the description announces exist: the image, and
    // the mask of an image with "None". The description has made a number
    // below 1 into 1.
    const std::int32_t clipNo = clip->GetClipNo();
    if (clipNo != 1 && (clipNo != 2 || record->bHasNone == 0)) {
        return FLTERR_UNSUPPORTED;
    }
    result = check(*record);
    if (result != 0) {
        return result;
    }
    CLineReader reader(clip, record->nPixelOffset, RowBlockSize(clip, *record));
    // Rows read from another position than the pixel rows' would be wrong.
    if (reader.bSeekFailed != 0) {
        return FLTERR_READ;
    }
    if (!AnnounceRows(clip)) {
        return 0;
    }
    const std::int32_t bits = clip->GetBitsPerPixel();
    alignas(8) std::uint8_t small[ROWPASS_SMALL_BYTES];
    ROWPASS pass = {clip,    record,
                    &reader, clip->GetFMInternal(),
                    bits,    RowFormOf(bits, clip->GetClipNo()),
                    nullptr, 0,
                    nullptr, 0,
                    {},      small,
                    0};
    result = body(&pass);
    EndRowPass(&pass);
    return result;
}

} // namespace xpmflt

#endif
