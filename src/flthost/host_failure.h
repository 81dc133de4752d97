// How flthost reports a failed step: the file it concerns, what went wrong,
// and the module's error number when the module reported one.
#ifndef FLTHOST_HOST_FAILURE_H
#define FLTHOST_HOST_FAILURE_H

#include <cstdint>
#include <cstdio>
#include <string>

struct Failure {
    std::string file;
    std::string message;
    std::int32_t error = 0; // host error number from the module; 0 for none
    bool usage = false;     // a request that does not fit the file (exit status 2)
};

// "flthost: FILE: MESSAGE (error N)", without the number when there is none.
std::string FormatFailure(const Failure& failure);

// An input of no bytes, which flthost does not hand to the module.
extern const char* const kEmptyFile;

// The text of the C library's last error (errno), for file operations.
std::string LastSystemError();

#endif
