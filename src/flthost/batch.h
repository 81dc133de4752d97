// flthost's batches: the files a command line names (folders walked with
// -r), each with its output, and running them on several threads with the
// messages printed in the order of the inputs.
#ifndef FLTHOST_BATCH_H
#define FLTHOST_BATCH_H

#include "flthost/command_line.h"

#include <functional>
#include <string>
#include <vector>

// One file of a batch.
struct BatchItem {
    std::string input;
    std::string output; // --out-dir: the output's path; empty for check and info
    // Set when the file is refused before any work, with the name the
    // message gives (an input, or the output it would overwrite).
    std::string refusal;
    std::string refusedName;
};

// What one file's work says, kept until every file before it is printed.
struct FileReport {
    std::string out; // for standard output
    std::string err; // for standard error, whole lines
    int status = 0;
};

// The files of the command: each input in turn, a folder walked when -r is
// given (its files in name order, folders in place) and refused otherwise.
// The outputs of --out-dir lie at each file's path inside the folder given;
// a second input with an output already taken is refused.
std::vector<BatchItem> BatchItems(const Options& options);

// The output of the file at `relative` (its path below a walked folder, /
// between the parts) inside `outDir`, in `format`; `keepExtension` keeps
// the input's whole name before the new extension.
std::string TreeOutputPath(const std::string& outDir, const std::string& relative,
                           ImageFormat format, bool keepExtension);

// Whether a walk takes a file: by its extension, or with --by-content by
// its first bytes, for the command's input kind.
bool TakesFile(const Options& options, const std::string& path);

// The processors this process may run on (at least 1).
int AvailableProcessors();

// The work of one file, called from any of the batch's threads.
using BatchWork = std::function<void(const BatchItem& item, FileReport& report)>;

// Runs `work` on every item, `jobs` at once, and prints each report in the
// items' order as soon as those before it are printed: standard output
// first, then standard error. `separate` goes before a report's standard
// output when an earlier report had some (info's blank line). Returns the
// number of items whose status was not 0.
int RunBatch(const std::vector<BatchItem>& items, int jobs, const BatchWork& work,
             const char* separate);

#endif
