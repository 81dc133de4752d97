// An import through the module: flthost hands it the XPM file through
// pfnSeek and pfnRead and builds a picture from the rows it delivers.
#ifndef FLTHOST_IMPORT_TRANSFER_H
#define FLTHOST_IMPORT_TRANSFER_H

#include "fltframe/filter_messages.h"
#include "flthost/host_failure.h"
#include "flthost/image_files.h"
#include "flthost/picture.h"
#include "hostkit/kit_import.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct ImportRequest {
    enum class Area { Whole, Crop, Size };
    Area area = Area::Whole;
    tagRECT crop{0, 0, 0, 0}; // Crop: inclusive on all sides
    std::int32_t width = 0;   // Size: the picture's size
    std::int32_t height = 0;
};

// Asks the module to describe `input` (named `name` in failures): what it
// tells for FLTMSG_CAPS and FLTMSG_INFO, as the host kit keeps it.
bool DescribeXpm(FILTERENTRYPROC filterEntry, InputSource& input, const std::string& name,
                 hostkit::KITIMAGEINFO& description, Failure& failure);
bool DescribeXpm(FILTERENTRYPROC filterEntry, std::FILE* input, const std::string& name,
                 hostkit::KITIMAGEINFO& description, Failure& failure);

// Where an import may write its rows as they arrive.
struct ImportDestination {
    RowStream* stream = nullptr; // begun with the layout when the rows start
    std::FILE* file = nullptr;
    ImageFormat format = ImageFormat::Unknown;
    std::string outputName; // named in failures of the output
    bool streamed = false;  // set when every row went to the stream
};

// Imports `input`: clip 1 and, when the module reports a mask, clip 2, which
// becomes the picture's alpha. An image without a mask goes row by row to the
// destination's stream when there is one (the picture then holds only its
// layout, and `streamed` is set); otherwise `picture` holds the image.
// `showProgress` allows a bar on stderr for a large image when stderr is a
// terminal.
bool ImportXpm(FILTERENTRYPROC filterEntry, InputSource& input, const std::string& name,
               const ImportRequest& request, bool showProgress, ImportDestination* destination,
               Picture& picture, Failure& failure);
bool ImportXpm(FILTERENTRYPROC filterEntry, std::FILE* input, const std::string& name,
               const ImportRequest& request, bool showProgress, Picture& picture, Failure& failure);

#endif
