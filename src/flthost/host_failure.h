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

// The short meaning of a host error number that the module stored, as seen
// by an import (reading XPM) or an export (writing XPM), in the host kit's
// words.
const char* MeaningOfError(std::int32_t error, bool importing);

// What an import's description failure means: the module found no values
// line, or the file ends or breaks before its colours are complete.
extern const char* const kNotXpmOrDamagedHeader;

// An input of no bytes, which flthost does not hand to the module.
extern const char* const kEmptyFile;

// A delivery of whole rows that failed at `row` (from 1, the top row first)
// of `rows`: "the file ends at row R of N" when the module had read to the
// end of the input, else "row R of N is damaged".
std::string DamagedRowMessage(std::int32_t row, std::int32_t rows, bool inputEnded);

// The text of the C library's last error (errno), for file operations.
std::string LastSystemError();

#endif
