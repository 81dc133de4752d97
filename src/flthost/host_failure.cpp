#include "flthost/host_failure.h"

#include "fltframe/fltframe.h"

#include <cerrno>
#include <cstring>

std::string FormatFailure(const Failure& failure) {
    std::string text = "flthost: ";
    if (!failure.file.empty()) {
        text += failure.file;
        text += ": ";
    }
    text += failure.message;
    if (failure.error != 0) {
        text += " (error ";
        text += std::to_string(failure.error);
        text += ")";
    }
    return text;
}

const char* const kNotXpmOrDamagedHeader = "not an XPM file, or its header or colours are damaged";

const char* MeaningOfError(std::int32_t error, bool importing) {
    switch (error) {
    case FLTERR_MEMORY:
        return "out of memory";
    case FLTERR_READ:
        return importing ? "damaged or truncated XPM data" : "the input could not be read";
    case FLTERR_IO:
        return "input or output failed";
    case FLTERR_FORMAT:
        return importing ? kNotXpmOrDamagedHeader : "not in a form the module can write";
    case FLTERR_UNSUPPORTED:
        return "not supported by the module";
    case FLTERR_CANCEL:
        return "cancelled";
    default:
        return "the module failed";
    }
}

std::string LastSystemError() {
    const int number = errno;
    if (number == 0) {
        return "unknown error";
    }
    return std::strerror(number);
}
