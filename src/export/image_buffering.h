// The first pass of an export with a mask: the image clip, kept in a
// temporary file until its mask arrives.
#ifndef XPMFLT_EXPORT_IMAGE_BUFFERING_H
#define XPMFLT_EXPORT_IMAGE_BUFFERING_H

#include "export/export_record.h"
#include "host/filter_host.h"

namespace xpmflt {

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
// and the bit depth in the export record attached to the clip (created if
// there is none). Writes nothing to the output. 0 or a host error number.
std::int32_t BufferImageClip(FLTCLIPDATA* clip);

// Closes and removes the temporary file and frees the palette copy of a
// record.
void ReleaseBufferedImage(XPMEXPORTDATA* record);

} // namespace xpmflt

#endif
