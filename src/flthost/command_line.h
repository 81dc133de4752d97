// flthost's command line.
#ifndef FLTHOST_COMMAND_LINE_H
#define FLTHOST_COMMAND_LINE_H

#include "flthost/image_files.h"
#include "flthost/import_transfer.h"

#include <cstdint>
#include <string>

#include <vector>

enum class Command { Help, Version, Import, Export, Info, Check };

// The most files converted at once (-j).
constexpr int kMostJobs = 64;

struct Options {
    Command command = Command::Help;
    std::vector<std::string> inputs; // "-" is standard input
    // The single-file forms: the output ("-" is standard output). Empty with
    // --out-dir, where each input has its own.
    std::string output;
    std::string outDir;                              // --out-dir
    ImageFormat outputFormat = ImageFormat::Unknown; // --format, else the output's extension
    std::string modulePath;                          // empty: the module installed beside flthost
    ImportRequest request;                           // --crop or --size
    std::int32_t bits = 0;                           // --bits; 0 lets flthost choose
    bool quiet = false;
    bool recursive = false; // -r: the folders among the inputs are walked
    bool byContent = false; // --by-content: a walk takes files by their first bytes
    int jobs = 0;           // -j, 1 to kMostJobs; 0: the processors available
};

// Parses the arguments after the program name. False with `error` set for a
// usage error.
bool ParseCommandLine(int argc, const char* const* argv, Options& options, std::string& error);

// The last part of a path: what follows its last / (or \\).
std::string FileNameOf(const std::string& path);

// The output of `input` in the batch form: DIR/NAME.EXT, NAME being the
// input's file name without its extension.
std::string BatchOutputPath(const std::string& outDir, const std::string& input,
                            ImageFormat format);

// The text of --help.
const char* HelpText();

// The text of --version.
std::string VersionText();

#endif
