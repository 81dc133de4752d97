// flthost's command line.
#ifndef FLTHOST_COMMAND_LINE_H
#define FLTHOST_COMMAND_LINE_H

#include "flthost/image_files.h"
#include "flthost/import_transfer.h"

#include <cstdint>
#include <string>

enum class Command { Help, Import, Export, Info };

struct Options {
    Command command = Command::Help;
    std::string input;
    std::string output;
    ImageFormat outputFormat = ImageFormat::Unknown;
    std::string modulePath; // empty: the module installed beside flthost
    ImportRequest request;  // --crop or --size
    std::int32_t bits = 0;  // --bits; 0 lets flthost choose
    bool quiet = false;
};

// Parses the arguments after the program name. False with `error` set for a
// usage error.
bool ParseCommandLine(int argc, const char* const* argv, Options& options, std::string& error);

// The text of --help.
const char* HelpText();

#endif
