#include "import/row_reading.h"

// Not yet written.
std::int32_t ReadCroppedRows(FLTCLIPDATA* /*clip*/) {
    return FLTERR_UNSUPPORTED;
}
