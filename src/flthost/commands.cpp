#include "flthost/commands.h"

#include "flthost/batch.h"
#include "flthost/command_line.h"
#include "flthost/export_transfer.h"
#include "flthost/folder_tree.h"
#include "flthost/host_platform.h"
#include "flthost/import_transfer.h"
#include "flthost/input_source.h"
#include "flthost/interrupt_cleanup.h"
#include "flthost/output_file.h"

#include <cstdio>
#include <new>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// A failure's line goes into the file's report, printed when the files
// before it are.
int Report(FileReport& report, const Failure& failure) {
    report.err += FormatFailure(failure) + "\n";
    report.status = failure.usage ? kExitUsage : kExitFailure;
    return report.status;
}

int Report(FileReport& report, const std::string& file, const std::string& message) {
    Failure failure;
    failure.file = file;
    failure.message = message;
    return Report(report, failure);
}

// The module, loaded once for every file of the command, unloaded on every
// path.
struct LoadedModule {
    FilterModule module;
    ~LoadedModule() { UnloadFilterModule(module); }
};

bool LoadModule(const Options& options, LoadedModule& loaded, std::string& reason) {
    return loaded.module.kit.pfnEntry != nullptr ||
           LoadFilterModule(options.modulePath, loaded.module, reason);
}

// The output of one conversion: a file that appears only when complete, one
// written in place (a device, a FIFO), or standard output.
struct Output {
    std::string name;
    OutputFile file;
    bool standard = false;

    bool Open(const std::string& path, std::string& reason) {
        name = path;
        standard = path == kStandardStream;
        if (standard) {
#ifdef _WIN32
            _setmode(_fileno(stdout), _O_BINARY);
#endif
            return true;
        }
        return file.Open(path, reason);
    }
    std::FILE* File() const {
        return standard ? stdout : file.File();
    }
    bool Commit(std::string& reason) {
        if (!standard) {
            return file.Commit(reason);
        }
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            reason = "cannot write: " + LastSystemError();
            return false;
        }
        return true;
    }
};

// Whether the output would replace the input: refused before any work, as
// the conversion would destroy the very bytes it reads. Standard input held
// in memory is still the file it came from.
bool OutputIsInput(const std::string& inputPath, const InputSource& input,
                   const std::string& outputPath) {
    std::FILE* file = input.file != nullptr          ? input.file
                      : inputPath == kStandardStream ? stdin
                                                     : nullptr;
    return file != nullptr && IsSameFile(file, outputPath);
}

constexpr const char* kOutputIsInput = "is the input file";

// The name of an input in messages.
std::string NameOf(const std::string& input) {
    return input == kStandardStream ? "standard input" : input;
}

// The progress bar is shown only when one file is converted at a time.
int Import(const Options& options, LoadedModule& loaded, const std::string& inputPath,
           const std::string& outputPath, bool progress, FileReport& report) {
    const std::string name = NameOf(inputPath);
    if (options.outputFormat == ImageFormat::Png && !PngSupported()) {
        return Report(report, outputPath, kNoPngSupport);
    }
    InputHolder input;
    std::string reason;
    if (!OpenInputSource(inputPath, input.source, reason)) {
        return Report(report, name, reason);
    }
    if (OutputIsInput(inputPath, input.source, outputPath)) {
        return Report(report, outputPath, kOutputIsInput);
    }
    // The output is judged before any work, as a shell judges `>`.
    Output output;
    if (!output.Open(outputPath, reason)) {
        return Report(report, outputPath, reason);
    }
    if (!LoadModule(options, loaded, reason)) {
        return Report(report, loaded.module.path, reason);
    }
    // An image without a mask goes to the file row by row as the module
    // delivers it; one with a mask is held until the mask has come.
    RowStream stream;
    ImportDestination destination;
    destination.stream = &stream;
    destination.file = output.File();
    destination.format = options.outputFormat;
    destination.outputName = outputPath;
    Picture picture;
    Failure failure;
    if (!ImportXpm(loaded.module.kit.pfnEntry, input.source, name, options.request, progress,
                   &destination, picture, failure)) {
        return Report(report, failure);
    }
    const bool written = destination.streamed
                             ? EndRows(stream, reason)
                             : WriteImage(output.File(), options.outputFormat, picture, reason);
    if (!written || !output.Commit(reason)) {
        return Report(report, outputPath, reason);
    }
    return kExitSuccess;
}

int Export(const Options& options, LoadedModule& loaded, const std::string& inputPath,
           const std::string& outputPath, bool progress, FileReport& report) {
    const std::string name = NameOf(inputPath);
    InputHolder input;
    std::string reason;
    if (!OpenInputSource(inputPath, input.source, reason)) {
        return Report(report, name, reason);
    }
    if (OutputIsInput(inputPath, input.source, outputPath)) {
        return Report(report, outputPath, kOutputIsInput);
    }
    // The output is judged before any work, as a shell judges `>`.
    Output output;
    if (!output.Open(outputPath, reason)) {
        return Report(report, outputPath, reason);
    }
    // A PAM, PPM, PGM or PBM file is read a row at a time where the module
    // asks for it; a PNG is decoded whole.
    Picture picture;
    NetpbmRaster raster;
    ExportSource source;
    source.picture = &picture;
    switch (SniffImage(input.source, reason)) {
    case ImageFormat::Png:
        if (!ReadPng(input.source, picture, reason)) {
            return Report(report, name, reason);
        }
        break;
    case ImageFormat::Pam:
        if (!OpenNetpbmRaster(input.source, raster, reason)) {
            return Report(report, name, reason);
        }
        source.picture = &raster.layout;
        source.raster = &raster;
        break;
    default:
        return Report(report, name, reason);
    }
    // The module is loaded once the picture is found to fit the depth: a
    // picture refused is refused whether the module is there or not.
    const ExportModule module = [&](const hostkit::KITEXPORTPLAN&, const PixelBuffer&,
                                    FILTERENTRYPROC& entry, Failure& moduleFailure) {
        if (!LoadModule(options, loaded, reason)) {
            moduleFailure.file = loaded.module.path;
            moduleFailure.message = reason;
            return false;
        }
        entry = loaded.module.kit.pfnEntry;
        return true;
    };
    Failure failure;
    if (!ExportXpm(source, options.bits, module, output.File(), name, outputPath, progress,
                   failure)) {
        return Report(report, failure);
    }
    if (!output.Commit(reason)) {
        return Report(report, outputPath, reason);
    }
    return kExitSuccess;
}

// Describes one file.
int Info(const Options& options, LoadedModule& loaded, const std::string& inputPath,
         FileReport& report) {
    const std::string name = NameOf(inputPath);
    InputHolder input;
    std::string reason;
    if (!OpenInputSource(inputPath, input.source, reason)) {
        return Report(report, name, reason);
    }
    if (!LoadModule(options, loaded, reason)) {
        return Report(report, loaded.module.path, reason);
    }
    hostkit::KITIMAGEINFO description;
    Failure failure;
    if (!DescribeXpm(loaded.module.kit.pfnEntry, input.source, name, description, failure)) {
        return Report(report, failure);
    }
    const auto line = [&report](const char* label, std::int32_t value) {
        report.out += std::string(label) + ": " + std::to_string(value) + "\n";
    };
    report.out += "file: " + inputPath + "\n";
    line("width", description.nWidth);
    line("height", description.nHeight);
    line("bits per pixel", description.nBitsPerPixel);
    // The module counts the colours of palette images only; a 24-bit image
    // has 256 or more, or a colour section it did not count.
    if (description.nBitsPerPixel == 8) {
        line("colours used", description.nColorsUsed);
    }
    line("clips", description.nClips);
    if (description.nClips == 2) {
        report.out.insert(report.out.size() - 1, " (image and transparency mask)");
    }
    return kExitSuccess;
}

// Reads every row of one XPM file through the module as Import does, and
// drops them: "FILE: ok" on standard output unless -q, or import's message.
int Check(const Options& options, LoadedModule& loaded, const std::string& inputPath, bool progress,
          FileReport& report) {
    const std::string name = NameOf(inputPath);
    InputHolder input;
    std::string reason;
    if (!OpenInputSource(inputPath, input.source, reason)) {
        return Report(report, name, reason);
    }
    if (!LoadModule(options, loaded, reason)) {
        return Report(report, loaded.module.path, reason);
    }
    RowStream stream;
    ImportDestination destination;
    destination.stream = &stream;
    destination.format = ImageFormat::Unknown; // no file: the rows are dropped
    Picture picture;
    Failure failure;
    if (!ImportXpm(loaded.module.kit.pfnEntry, input.source, name, options.request, progress,
                   &destination, picture, failure)) {
        return Report(report, failure);
    }
    if (destination.streamed && !EndRows(stream, reason)) {
        return Report(report, name, reason);
    }
    if (!options.quiet) {
        report.out += name + ": ok\n";
    }
    return kExitSuccess;
}

// The work of one file of the command.
void Work(const Options& options, LoadedModule& loaded, const BatchItem& item, bool progress,
          FileReport& report) {
    if (!item.output.empty() && options.recursive) {
        // A walked file's output lies in a folder of the output tree.
        std::string reason;
        if (!MakeFolders(ParentFolder(item.output), reason)) {
            Report(report, item.output, reason);
            return;
        }
    }
    switch (options.command) {
    case Command::Import:
        Import(options, loaded, item.input, item.output, progress, report);
        break;
    case Command::Export:
        Export(options, loaded, item.input, item.output, progress, report);
        break;
    case Command::Check:
        Check(options, loaded, item.input, progress, report);
        break;
    default:
        Info(options, loaded, item.input, report);
        break;
    }
}

// Before any file of a batch: the output folder is there (made with -r),
// and the module is loaded once for every thread.
bool PrepareBatch(const Options& options, LoadedModule& loaded) {
    FileReport report;
    std::string reason;
    if (!options.outDir.empty()) {
        const PathKind kind = KindOfPath(options.outDir);
        if (kind == PathKind::Missing && options.recursive) {
            if (!MakeFolders(options.outDir, reason)) {
                Report(report, options.outDir, reason);
            }
        } else if (kind == PathKind::Missing) {
            Report(report, options.outDir, "output folder does not exist");
        } else if (kind != PathKind::Folder) {
            Report(report, options.outDir, "output folder is not a folder");
        }
    }
    if (report.err.empty() && !LoadModule(options, loaded, reason)) {
        Report(report, loaded.module.path, reason);
    }
    std::fputs(report.err.c_str(), stderr);
    return report.err.empty();
}

// Runs the command. A single file's status is its own; a batch (several
// files, --out-dir, -r, or any check) fails with 1 when any file failed, and
// the others go on.
int Run(const Options& options) {
    switch (options.command) {
    case Command::Help:
        std::fputs(HelpText(), stdout);
        return kExitSuccess;
    case Command::Version:
        std::fputs(VersionText().c_str(), stdout);
        return kExitSuccess;
    default:
        break;
    }
    LoadedModule loaded;
    const bool batch = options.inputs.size() > 1 || !options.outDir.empty() || options.recursive ||
                       options.command == Command::Check;
    if (!batch) {
        BatchItem item;
        item.input = options.inputs[0];
        item.output = options.output;
        FileReport report;
        Work(options, loaded, item, !options.quiet, report);
        std::fputs(report.out.c_str(), stdout);
        if (!report.out.empty() && std::fflush(stdout) != 0 && report.status == 0) {
            report.status = kExitFailure;
        }
        std::fputs(report.err.c_str(), stderr);
        return report.status;
    }
    if (!PrepareBatch(options, loaded)) {
        return kExitFailure;
    }
    int jobs = options.jobs > 0 ? options.jobs : AvailableProcessors();
    jobs = jobs < kMostJobs ? jobs : kMostJobs;
    // One bar for one file at a time: several would overwrite one another.
    const bool progress = !options.quiet && jobs == 1;
    const BatchCounts counts =
        RunBatch([&](const BatchSink& sink) { ListBatchItems(options, sink); }, jobs,
                 [&](const BatchItem& item, FileReport& report) {
                     Work(options, loaded, item, progress, report);
                 },
                 options.command == Command::Info ? "\n" : nullptr);
    // With -r the count is not known before: the summary comes whatever it is.
    if (!options.quiet && options.command != Command::Info &&
        (counts.files >= 2 || options.recursive)) {
        const std::string summary = std::to_string(counts.files - counts.failed) +
                                    (options.command == Command::Check ? " ok, " : " converted, ") +
                                    std::to_string(counts.failed) + " failed" +
                                    (counts.failed > 0 ? " (listed above)\n" : "\n");
        std::fputs(summary.c_str(), stderr);
    }
    return counts.failed == 0 ? kExitSuccess : kExitFailure;
}

} // namespace

int RunFlthost(int argc, const char* const* argv) {
    Options options;
    std::string error;
    if (!ParseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "flthost: %s\nTry 'flthost --help' for more information.\n",
                     error.c_str());
        return kExitUsage;
    }
    InstallInterruptCleanup();
    try {
        return Run(options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "flthost: out of memory\n");
        return kExitFailure;
    }
}
