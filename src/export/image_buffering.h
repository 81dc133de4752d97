// The first pass of an export with a mask: the image clip, kept in a
// temporary file until its mask arrives.
#ifndef XPMFLT_EXPORT_IMAGE_BUFFERING_H
#define XPMFLT_EXPORT_IMAGE_BUFFERING_H

#include "export/export_record.h"
#include "host/filter_host.h"

namespace xpmflt {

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
