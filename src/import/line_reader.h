// The import's only way to read its input: its text pulled from the host's
// pfnSeek and pfnRead in large blocks.
//
// A reader whose block is its own allocates nothing and needs nothing but
// this file; a larger block comes from the module's heap (line_block.cpp), so
// that a host that reads an XPM header through the module's code (the
// library xpmflt_header) links no allocator of the module's.
#ifndef XPMFLT_IMPORT_LINE_READER_H
#define XPMFLT_IMPORT_LINE_READER_H

#include "host/filter_host.h"

namespace xpmflt {

// Block size when the caller asks for the default and the clip's row is small.
constexpr std::int32_t LINE_READER_MIN_BLOCK = 2048;
// Largest default block: larger rows are still read whole, across refills.
constexpr std::int32_t LINE_READER_MAX_BLOCK = 1 << 20;

// Reads blocks from one stream offset onwards, for the string readers to
// take apart. A read that brings no data stores FLTERR_READ in the clip and
// marks the reader failed for good; every later FillBlock is false. So is it
// after a seek that the host does not answer with the position asked for,
// which also sets bSeekFailed: the reader then reads nothing, and no offset
// is taken from it. A reader lives within one handler call.
// The tag of the constructor whose reader reads into its own block only.
struct OWNLINEBLOCK {};
constexpr OWNLINEBLOCK OWN_LINE_BLOCK{};

class CLineReader {
  public:
    // Seeks to `startOffset` and reads the first block. `bufferSize` 0 takes
    // twice the clip's aligned row size, at least LINE_READER_MIN_BLOCK. A
    // seek answered with another position leaves the reader failed without
    // a read.
    CLineReader(FLTCLIPDATA* clip, std::int32_t startOffset, std::int32_t bufferSize);
    // The same on the reader's own block: `bufferSize` 1 to
    // LINE_READER_MIN_BLOCK (a larger one is taken as that). Allocates
    // nothing.
    CLineReader(FLTCLIPDATA* clip, std::int32_t startOffset, std::int32_t bufferSize, OWNLINEBLOCK);
    ~CLineReader();
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;

    // Makes sure that the block holds an unread byte, reading the next block
    // when every byte has been handed out. False once the data has ended
    // (the reader is failed then).
    bool FillBlock() { return nPos < nFill || (bFailed == 0 && Refill()); }

    FLTCLIPDATA* pClip;
    // The block buffer: abSmallBlock for blocks of up to
    // LINE_READER_MIN_BLOCK bytes, so that the reader of a small image
    // allocates nothing; else allocated and owned.
    std::uint8_t* pBuffer;
    std::int32_t nPos;    // next unread byte of pBuffer
    std::int32_t nSize;   // capacity of pBuffer
    std::int32_t nFill;   // valid bytes in pBuffer: what the last read delivered
    std::int32_t nStart;  // the stream offset the reader started at
    std::int32_t bFailed; // 1 once a read brought no data; never cleared
    // 1 when a seek was answered with another position than the one asked
    // for; bFailed is set with it.
    std::int32_t bSeekFailed;
    // The stream offset just past the block's last valid byte, as this
    // reader's own count of what the host delivered from nStart on.
    std::int64_t nBlockEnd;

  private:
    // Seeks to nStart and reads the first block into pBuffer, which holds
    // nSize bytes (none: the reader fails with FLTERR_MEMORY).
    void Start();
    // Reads the next block; false (and failed) when none came.
    bool Refill();

    // Releases an allocated block; null for the reader's own. A pointer, so
    // that the reader's code refers to no allocator.
    void (*pfnFreeBlock)(void* block);

    std::uint8_t abSmallBlock[LINE_READER_MIN_BLOCK];
};

// The default block size for a clip of `width` pixels at `bitsPerPixel`.
std::int32_t DefaultLineBlockSize(std::int32_t width, std::int32_t bitsPerPixel);

// The stream offset of the next byte that `reader` will hand out, from the
// host's current position (pfnSeek(clip, 0, 1)). False when the host answers
// another position than the one its reads have left, or the offset does not
// fit in 32 bits: the reader is then failed, with bSeekFailed set and
// FLTERR_READ stored in the clip, and `*offset` is left alone.
bool NextLineOffset(CLineReader& reader, std::int32_t* offset);

} // namespace xpmflt

#endif
