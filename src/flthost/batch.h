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

// Takes the batch's items, one at a time, in order.
using BatchSink = std::function<void(BatchItem&& item)>;

// The files of the command, given to `sink` in order: each input in turn, a
// folder walked when -r is given (its files in name order, folders in
// place) and refused otherwise. The outputs of --out-dir lie at each file's
// path inside the folder given; a second input with an output already taken
// is refused.
void ListBatchItems(const Options& options, const BatchSink& sink);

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

// What a batch did.
struct BatchCounts {
    std::size_t files = 0;
    std::size_t failed = 0; // the files whose status was not 0
};

// Runs `work` on every item that `produce` gives its sink, `jobs` at once,
// and prints each report in the items' order as soon as those before it are
// printed: standard output first, then standard error. The work begins
// while the items are still being listed. `separate` goes before a report's
// standard output when an earlier report had some (info's blank line).
BatchCounts RunBatch(const std::function<void(const BatchSink&)>& produce, int jobs,
                     const BatchWork& work, const char* separate);

#endif
