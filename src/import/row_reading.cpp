#include "import/row_reading.h"

// Not yet written: the import refuses every message until it is.
std::int32_t LoadRows(FLTCLIPDATA* /*clip*/) {
    return FLTERR_UNSUPPORTED;
}
