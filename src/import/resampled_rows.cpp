#include "import/row_reading.h"

// Not yet written.
std::int32_t ReadResampledRows(FLTCLIPDATA* /*clip*/) {
    return FLTERR_UNSUPPORTED;
}
