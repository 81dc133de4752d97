#include "flthost/host_failure.h"

#include "fltframe/fltframe.h"
#include "hostkit/kit_errors.h"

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

const char* MeaningOfError(std::int32_t error, bool importing) {
    // The host kit words them for every host alike.
    return hostkit::KitErrorMeaning(error, importing);
}

std::string DamagedRowMessage(std::int32_t row, std::int32_t rows, bool inputEnded) {
    // The host kit words it for every host alike.
    char text[96];
    hostkit::KitDamagedRowText(row, rows, inputEnded, text, sizeof text);
    return text;
}

std::string LastSystemError() {
    const int number = errno;
    if (number == 0) {
        return "unknown error";
    }
    return std::strerror(number);
}
