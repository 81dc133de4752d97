#include "import/image_description.h"

// Not yet written: the import refuses every message until it is.
std::int32_t DescribeImage(FLTCLIPDATA* /*clip*/) {
    return FLTERR_UNSUPPORTED;
}
std::int32_t EndImport(FLTCLIPDATA* /*clip*/) {
    return FLTERR_UNSUPPORTED;
}
