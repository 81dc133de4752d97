// The first pass of an export with a mask: the image clip, kept in a
// temporary file until its mask arrives, and read back from it a block of
// rows at a time.
#ifndef XPMFLT_EXPORT_IMAGE_BUFFERING_H
#define XPMFLT_EXPORT_IMAGE_BUFFERING_H

#include "host/filter_host.h"
#include "platform/temp_file.h"

#include <cstdint>
#include <cstdio>

namespace xpmflt {

// The image of a masked export between its two passes, attached to the clip
// from the first pass to FLTMSG_ENDSAVE. Apart from the colours: those are
// the second pass's own.
struct EXPORTBUFFEREDIMAGE {
    std::FILE* pTempFile;        // the image rows, top row first; null until buffered
    TEMPFILENAME TempFileName;   // what closing pTempFile needs
    std::uint8_t* pPalette;      // the image clip's palette, 3 bytes an entry, or null
    std::int32_t nPaletteColors; // entries in pPalette
    std::int32_t nBitsPerPixel;  // depth of the rows
    std::int32_t nWidth;         // size of the image, which the mask must match
    std::int32_t nHeight;
};

// The temporary file is written and read in blocks of whole rows of about
// this size (a row larger than a block makes a block of its own), so that a
// row costs no call to the system of its own.
constexpr std::int32_t EXPORT_FILE_BLOCK_BYTES = 1 << 18;

// The rows of `rowBytes` bytes (at least 0) in one block of the temporary
// file: at least 1.
inline std::int32_t RowsPerFileBlock(std::int32_t rowBytes) {
    return rowBytes > 0 && rowBytes < EXPORT_FILE_BLOCK_BYTES ? EXPORT_FILE_BLOCK_BYTES / rowBytes
                                                              : 1;
}

// Copies the clip's rows, top row first and each exactly (w × b + 7) / 8
// bytes, into a new temporary file, and keeps the file, a copy of the palette
// and the bit depth in the buffered image attached to the clip (created if
// there is none). Writes nothing to the output. 0 or a host error number.
std::int32_t BufferImageClip(FLTCLIPDATA* clip);

// Closes and removes the temporary file and frees the palette copy.
void ReleaseBufferedImage(EXPORTBUFFEREDIMAGE* image);

// The rows of the temporary file, read a block of rows at a time into a
// buffer of RowsPerFileBlock(nRowBytes) rows.
struct EXPORTROWREADER {
    std::uint8_t* pBlock;
    std::int32_t nRowBytes;
    std::int32_t nBlockRows; // rows a block holds
    std::int32_t nRowsRead;  // rows of the current block that the file delivered
    std::int32_t nNext;      // the next row of the block to hand out
    bool bShort;             // the file ended within the current block
};

// A reader from the file's first row on.
EXPORTROWREADER StartBufferedRows(const EXPORTBUFFEREDIMAGE* image, std::uint8_t* block,
                                  std::int32_t rowBytes);

// The next image row from the temporary file, or null when the file ends
// before the row does (the first pass wrote every row whole).
const std::uint8_t* NextBufferedRow(const EXPORTBUFFEREDIMAGE* image, EXPORTROWREADER* reader);

} // namespace xpmflt

#endif
