#include "hostkit/kit_errors.h"

#include "fltframe/fltframe_types.h"

namespace hostkit {

void NoteFault(KITREPORT* report, KitFault fault, std::int32_t a, std::int32_t b, std::int32_t c) {
    if (report->fault != KitFault::None) {
        return;
    }
    report->fault = fault;
    report->anValue[0] = a;
    report->anValue[1] = b;
    report->anValue[2] = c;
}

std::int32_t ErrorOfFault(KitFault fault) {
    switch (fault) {
    case KitFault::None:
        return 0;
    case KitFault::OutOfMemory:
        return FLTERR_MEMORY;
    case KitFault::SourceRead:
    case KitFault::RowsMissing:
        return FLTERR_READ;
    case KitFault::NoPixels:
    case KitFault::BadDepth:
    case KitFault::BadClips:
        return FLTERR_FORMAT;
    case KitFault::SourceTooLarge:
    case KitFault::AreaOutside:
    case KitFault::AreaEmpty:
    case KitFault::FormUnfit:
    case KitFault::BadPicture:
    case KitFault::BadBits:
    case KitFault::NotBlackAndWhite:
    case KitFault::TooManyColours:
        return FLTERR_UNSUPPORTED;
    default:
        // A callback that the kit refused: the module saw a refusal.
        return FLTERR_IO;
    }
}

bool KitIsErrorNumber(std::int32_t error) {
    switch (error) {
    case FLTERR_MEMORY:
    case FLTERR_READ:
    case FLTERR_IO:
    case FLTERR_FORMAT:
    case FLTERR_UNSUPPORTED:
    case FLTERR_CANCEL:
        return true;
    default:
        return false;
    }
}

const char* KitErrorText(std::int32_t error) {
    switch (error) {
    case 0:
        return "no error";
    case FLTERR_MEMORY:
        return "out of memory";
    case FLTERR_READ:
        return "damaged or truncated XPM data";
    case FLTERR_IO:
        return "input or output failed";
    case FLTERR_FORMAT:
        return "not an XPM image, or one the module cannot read";
    case FLTERR_UNSUPPORTED:
        return "not supported";
    case FLTERR_CANCEL:
        return "cancelled";
    default:
        return "unknown error";
    }
}

const char* const kKitNotXpmOrDamagedHeader =
    "not an XPM file, or its header or colours are damaged";

const char* KitErrorMeaning(std::int32_t error, bool importing) {
    switch (error) {
    case FLTERR_MEMORY:
        return "out of memory";
    case FLTERR_READ:
        return importing ? "damaged or truncated XPM data" : "the input could not be read";
    case FLTERR_IO:
        return "input or output failed";
    case FLTERR_FORMAT:
        return importing ? kKitNotXpmOrDamagedHeader : "not in a form the module can write";
    case FLTERR_UNSUPPORTED:
        return "not supported by the module";
    case FLTERR_CANCEL:
        return "cancelled";
    default:
        return "the module failed";
    }
}

} // namespace hostkit
