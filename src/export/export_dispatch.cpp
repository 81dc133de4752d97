#include "export/export_dispatch.h"

// Not yet written: the export refuses every message until it is.
std::int32_t SaveClip(FLTCLIPDATA* /*clip*/) {
    return FLTERR_UNSUPPORTED;
}
std::int32_t EndExport(FLTCLIPDATA* /*clip*/) {
    return FLTERR_UNSUPPORTED;
}
