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

const char* const kEmptyFile = "empty file";

namespace {

// What each host error number means to the user of a command line (the
// GdkPixbuf loader words them alike). The module stores one of these when a
// message fails.
struct ErrorMeaning {
    std::int32_t error;
    const char* importing; // reading an XPM file
    const char* exporting; // writing one
};

const ErrorMeaning kErrorMeanings[] = {
    {FLTERR_MEMORY, "out of memory", "out of memory"},
    {FLTERR_READ, "damaged or truncated XPM data", "the input could not be read"},
    {FLTERR_IO, "input or output failed", "input or output failed"},
    {FLTERR_FORMAT, kNotXpmOrDamagedHeader, "not in a form the module can write"},
    {FLTERR_UNSUPPORTED, "not supported by the module", "not supported by the module"},
    {FLTERR_CANCEL, "cancelled", "cancelled"},
};

} // namespace

const char* MeaningOfError(std::int32_t error, bool importing) {
    for (const ErrorMeaning& meaning : kErrorMeanings) {
        if (meaning.error == error) {
            return importing ? meaning.importing : meaning.exporting;
        }
    }
    return "the module failed";
}

std::string DamagedRowMessage(std::int32_t row, std::int32_t rows, bool inputEnded) {
    const std::string where = "row " + std::to_string(row) + " of " + std::to_string(rows);
    return inputEnded ? "the file ends at " + where : where + " is damaged";
}

std::string LastSystemError() {
    const int number = errno;
    if (number == 0) {
        return "unknown error";
    }
    return std::strerror(number);
}
