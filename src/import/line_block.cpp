// Readers of a block larger than their own: the block from the module's heap.
#include "import/line_reader.h"

#include "platform/heap.h"

namespace xpmflt {

namespace {

void FreeLineBlock(void* block) {
    HeapFree(block);
}

} // namespace

CLineReader::CLineReader(FLTCLIPDATA* clip, std::int32_t startOffset, std::int32_t bufferSize)
    : pClip(clip), pBuffer(nullptr), nPos(0), nSize(0), nFill(0), nStart(startOffset), bFailed(0),
      bSeekFailed(0), nBlockEnd(startOffset), pfnFreeBlock(nullptr) {
    nSize = bufferSize != 0 ? bufferSize
                            : DefaultLineBlockSize(clip->GetWidth(), clip->GetBitsPerPixel());
    if (nSize > 0 && nSize <= LINE_READER_MIN_BLOCK) {
        // Not cleared: nothing reads a byte of the block past nFill, which
        // each read sets to what the host delivered.
        pBuffer = abSmallBlock;
    } else if (nSize > 0) {
        pBuffer = HeapNew<std::uint8_t>(static_cast<std::size_t>(nSize));
        pfnFreeBlock = pBuffer != nullptr ? FreeLineBlock : nullptr;
    }
    Start();
}

} // namespace xpmflt
