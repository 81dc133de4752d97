// The export of an image as one XPM file: of the clip itself, or of the image
// that the first pass of a masked export buffered, with the clip as its mask.
#ifndef XPMFLT_EXPORT_IMAGE_EXPORT_H
#define XPMFLT_EXPORT_IMAGE_EXPORT_H

#include "export/image_buffering.h"
#include "host/filter_host.h"

namespace xpmflt {

// Writes the whole XPM file. Without a buffered image (null) the clip's 1, 8
// or 24-bit rows are the image; with one, its rows are, and the clip's 8-bit
// rows, of the image's size, are its mask: a pixel whose mask byte is 0 is
// written with the colour "None". The rows are fetched twice, once to collect
// the colours and once to write them (a 1-bit image's once: its colours are
// black and white), and nothing is written before the colours are collected.
// Attaches nothing to the clip. 0 or a host error number.
std::int32_t ExportImage(FLTCLIPDATA* clip, const EXPORTBUFFEREDIMAGE* buffered);

} // namespace xpmflt

#endif
