// The import's only way to read its input: text lines pulled from the host's
// pfnSeek and pfnRead in large blocks.
#ifndef XPMFLT_IMPORT_LINE_READER_H
#define XPMFLT_IMPORT_LINE_READER_H

#include "host/filter_host.h"

// Block size when the caller asks for the default and the clip's row is small.
constexpr std::int32_t LINE_READER_MIN_BLOCK = 2048;
// Largest default block: larger rows are still read whole, across refills.
constexpr std::int32_t LINE_READER_MAX_BLOCK = 1 << 20;

// Reads lines from one stream offset onwards. A read that brings no data
// stores FLTERR_READ in the clip and marks the reader failed for good; every
// later ReadLine returns -1. A reader lives within one handler call.
class CLineReader {
  public:
    // Seeks to `startOffset` and reads the first block. `bufferSize` 0 takes
    // twice the clip's aligned row size, at least LINE_READER_MIN_BLOCK.
    CLineReader(FLTCLIPDATA* clip, std::int32_t startOffset, std::int32_t bufferSize);
    ~CLineReader();
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;

    // Copies the next line, line feed included, into `line` (at most
    // maxLen - 1 bytes and a NUL; a longer line comes in pieces). Returns 0,
    // or -1 once the reader has failed; the text of a line during which the
    // data ran out ends where the data did. `length`, when given, receives
    // the number of bytes stored before the terminating NUL.
    std::int32_t ReadLine(char* line, std::int32_t maxLen, std::int32_t* length = nullptr);

    // The next line exactly as ReadLine would deliver it into `line` of
    // maxLen bytes, but without the copy when the line lies whole in the
    // block: `*text` then points into the block, valid until the next read,
    // and is not NUL-terminated; otherwise it points at `line`, which holds
    // the copy. `*length` receives the line's bytes. Returns what ReadLine
    // returns.
    std::int32_t NextLine(char* line, std::int32_t maxLen, const char** text, std::int32_t* length);

    FLTCLIPDATA* pClip;
    std::uint8_t* pBuffer; // the block buffer, owned
    std::int32_t nPos;     // next unread byte of pBuffer
    std::int32_t nSize;    // capacity of pBuffer
    std::int32_t nFill;    // valid bytes in pBuffer: what the last read delivered
    std::int32_t nStart;   // the stream offset the reader started at
    std::int32_t bFailed;  // 1 once a read brought no data; never cleared

  private:
    // Reads the next block; false (and failed) when none came.
    bool Refill();
};

// The default block size for a clip of `width` pixels at `bitsPerPixel`.
std::int32_t DefaultLineBlockSize(std::int32_t width, std::int32_t bitsPerPixel);

// The stream offset of the next byte that `reader` will hand out.
std::int32_t NextLineOffset(const CLineReader& reader);

#endif
