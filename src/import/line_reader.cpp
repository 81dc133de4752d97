#include "import/line_reader.h"

namespace xpmflt {

std::int32_t DefaultLineBlockSize(std::int32_t width, std::int32_t bitsPerPixel) {
    // Twice the row size rounded up to 4 bytes. The width and depth are
    // whatever the host set, so the product is taken in 64 bits and the
    // result kept between the two bounds: the size only decides how much each
    // pfnRead asks for.
    std::int64_t rowBytes = (static_cast<std::int64_t>(width) * bitsPerPixel + 7) >> 3;
    if (rowBytes < LINE_READER_MIN_BLOCK / 2) {
        return LINE_READER_MIN_BLOCK;
    }
    if (rowBytes > LINE_READER_MAX_BLOCK / 2) {
        return LINE_READER_MAX_BLOCK;
    }
    return static_cast<std::int32_t>(((rowBytes + 3) & ~static_cast<std::int64_t>(3)) * 2);
}

CLineReader::CLineReader(FLTCLIPDATA* clip, std::int32_t startOffset, std::int32_t bufferSize,
                         OWNLINEBLOCK)
    : pClip(clip), pBuffer(abSmallBlock), nPos(0), nSize(0), nFill(0), nStart(startOffset),
      bFailed(0), bSeekFailed(0), nBlockEnd(startOffset), pfnFreeBlock(nullptr) {
    nSize = bufferSize < LINE_READER_MIN_BLOCK ? bufferSize : LINE_READER_MIN_BLOCK;
    if (nSize <= 0) {
        pBuffer = nullptr;
    }
    Start();
}

void CLineReader::Start() {
    if (pBuffer == nullptr) {
        pClip->SetErrorNo(FLTERR_MEMORY);
        nSize = 0;
        bFailed = 1;
        return;
    }
    // A host that cannot set the position would have the reads start
    // elsewhere: nothing is read then.
    if (pClip->GetHookSet()->pfnSeek(pClip, nStart, 0) != nStart) {
        pClip->SetErrorNo(FLTERR_READ);
        bSeekFailed = 1;
        bFailed = 1;
        return;
    }
    Refill();
}

CLineReader::~CLineReader() {
    if (pfnFreeBlock != nullptr) {
        pfnFreeBlock(pBuffer);
    }
}

bool CLineReader::Refill() {
    std::int32_t delivered = pClip->GetHookSet()->pfnRead(pClip, pBuffer, nSize);
    if (delivered <= 0) {
        pClip->SetErrorNo(FLTERR_READ);
        bFailed = 1;
        // Nothing is left to hand out: the next byte's offset is the end of
        // the data.
        nFill = 0;
        nPos = 0;
        return false;
    }
    // A host that claims more than it was asked for is not believed beyond
    // the buffer.
    nFill = delivered < nSize ? delivered : nSize;
    nPos = 0;
    nBlockEnd += nFill;
    return true;
}

bool NextLineOffset(CLineReader& reader, std::int32_t* offset) {
    FLTCLIPDATA* clip = reader.pClip;
    if (reader.bSeekFailed == 0 && reader.pBuffer != nullptr) {
        // The host's position is where its reads have left it: just past the
        // block. Any other answer (-1 for a position it cannot tell) gives no
        // offset.
        const std::int32_t position = clip->GetHookSet()->pfnSeek(clip, 0, 1);
        const std::int64_t next = reader.nBlockEnd - reader.nFill + reader.nPos;
        if (position == reader.nBlockEnd && next <= INT32_MAX) {
            *offset = static_cast<std::int32_t>(next);
            return true;
        }
    }
    clip->SetErrorNo(FLTERR_READ);
    reader.bSeekFailed = 1;
    reader.bFailed = 1;
    return false;
}

} // namespace xpmflt
