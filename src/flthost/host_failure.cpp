/*
 * Builds the text of failure messages, leaving out the file or the number when there is none, and
 * puts errno into words.
 */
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

const char* const kEmptyFile = "empty file";

std::string LastSystemError() {
    // Call this before anything else can change errno.
    const int number = errno;
    if (number == 0) {
        return "unknown error";
    }
    return std::strerror(number);
}
