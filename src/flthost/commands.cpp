#include "flthost/commands.h"

#include "flthost/command_line.h"
#include "flthost/export_transfer.h"
#include "flthost/host_platform.h"
#include "flthost/import_transfer.h"
#include "flthost/input_source.h"
#include "flthost/interrupt_cleanup.h"
#include "flthost/output_file.h"

#include <cstdio>
#include <new>
#include <set>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

int Report(const Failure& failure) {
    std::fprintf(stderr, "%s\n", FormatFailure(failure).c_str());
    return failure.usage ? kExitUsage : kExitFailure;
}

int Report(const std::string& file, const std::string& message) {
    Failure failure;
    failure.file = file;
    failure.message = message;
    return Report(failure);
}

// The module, loaded once for every file of the command, unloaded on every
// path.
struct LoadedModule {
    FilterModule module;
    bool loaded = false;
    ~LoadedModule() { UnloadFilterModule(module); }
};

bool LoadModule(const Options& options, LoadedModule& loaded, std::string& reason) {
    if (!loaded.loaded) {
        if (!LoadFilterModule(options.modulePath, loaded.module, reason)) {
            return false;
        }
        loaded.loaded = true;
    }
    return true;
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

int Import(const Options& options, LoadedModule& loaded, const std::string& inputPath,
           const std::string& outputPath) {
    const std::string name = NameOf(inputPath);
    if (options.outputFormat == ImageFormat::Png && !PngSupported()) {
        return Report(outputPath, kNoPngSupport);
    }
    InputHolder input;
    std::string reason;
    if (!OpenInputSource(inputPath, input.source, reason)) {
        return Report(name, reason);
    }
    if (OutputIsInput(inputPath, input.source, outputPath)) {
        return Report(outputPath, kOutputIsInput);
    }
    // The output is judged before any work, as a shell judges `>`.
    Output output;
    if (!output.Open(outputPath, reason)) {
        return Report(outputPath, reason);
    }
    if (!LoadModule(options, loaded, reason)) {
        return Report(loaded.module.path, reason);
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
    if (!ImportXpm(loaded.module.filterEntry, input.source, name, options.request, !options.quiet,
                   &destination, picture, failure)) {
        return Report(failure);
    }
    const bool written = destination.streamed
                             ? EndRows(stream, reason)
                             : WriteImage(output.File(), options.outputFormat, picture, reason);
    if (!written || !output.Commit(reason)) {
        return Report(outputPath, reason);
    }
    return kExitSuccess;
}

int Export(const Options& options, LoadedModule& loaded, const std::string& inputPath,
           const std::string& outputPath) {
    const std::string name = NameOf(inputPath);
    InputHolder input;
    std::string reason;
    if (!OpenInputSource(inputPath, input.source, reason)) {
        return Report(name, reason);
    }
    if (OutputIsInput(inputPath, input.source, outputPath)) {
        return Report(outputPath, kOutputIsInput);
    }
    // The output is judged before any work, as a shell judges `>`.
    Output output;
    if (!output.Open(outputPath, reason)) {
        return Report(outputPath, reason);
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
            return Report(name, reason);
        }
        break;
    case ImageFormat::Pam:
        if (!OpenNetpbmRaster(input.source, raster, reason)) {
            return Report(name, reason);
        }
        source.picture = &raster.layout;
        source.raster = &raster;
        break;
    default:
        return Report(name, reason);
    }
    ExportPlan plan;
    if (!PlanExport(source, options.bits, plan, reason)) {
        return Report(name, reason);
    }
    if (!LoadModule(options, loaded, reason)) {
        return Report(loaded.module.path, reason);
    }
    Failure failure;
    if (!ExportXpm(loaded.module.filterEntry, source, plan, output.File(), name, outputPath,
                   !options.quiet, failure)) {
        return Report(failure);
    }
    if (!output.Commit(reason)) {
        return Report(outputPath, reason);
    }
    return kExitSuccess;
}

// Describes one file; with several, a blank line goes between the
// descriptions (`described` tells whether one came before).
int Info(const Options& options, LoadedModule& loaded, const std::string& inputPath,
         bool& described) {
    const std::string name = NameOf(inputPath);
    InputHolder input;
    std::string reason;
    if (!OpenInputSource(inputPath, input.source, reason)) {
        return Report(name, reason);
    }
    if (!LoadModule(options, loaded, reason)) {
        return Report(loaded.module.path, reason);
    }
    XpmDescription description;
    Failure failure;
    if (!DescribeXpm(loaded.module.filterEntry, input.source, name, description, failure)) {
        return Report(failure);
    }
    std::printf("%sfile: %s\n", described ? "\n" : "", inputPath.c_str());
    described = true;
    std::printf("width: %d\n", static_cast<int>(description.width));
    std::printf("height: %d\n", static_cast<int>(description.height));
    std::printf("bits per pixel: %d\n", static_cast<int>(description.bitsPerPixel));
    // The module counts the colours of palette images only; a 24-bit image
    // has 256 or more, or a colour section it did not count.
    if (description.bitsPerPixel == 8) {
        std::printf("colours used: %d\n", static_cast<int>(description.colorsUsed));
    }
    std::printf("clips: %d%s\n", static_cast<int>(description.clips),
                description.clips == 2 ? " (image and transparency mask)" : "");
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

// Every input of the command in turn; a failure is reported and the rest go
// on. The status is that of the one file of a single-file form, and with
// several files 1 when any failed.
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
    const bool batch = options.inputs.size() > 1 || !options.outDir.empty();
    std::set<std::string> outputs;
    int failures = 0;
    bool described = false;
    int status = kExitSuccess;
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        const std::string& input = options.inputs[i];
        if (options.command == Command::Info) {
            status = Info(options, loaded, input, described);
        } else {
            const std::string output =
                options.outDir.empty()
                    ? options.output
                    : BatchOutputPath(options.outDir, input, options.outputFormat);
            if (!outputs.insert(output).second) {
                status =
                    Report(input, "another input of this command has the same output, " + output);
            } else if (options.command == Command::Import) {
                status = Import(options, loaded, input, output);
            } else {
                status = Export(options, loaded, input, output);
            }
        }
        if (status != kExitSuccess) {
            ++failures;
            if (!loaded.loaded && !loaded.module.path.empty()) {
                break; // the module cannot be loaded: no file can go
            }
        }
    }
    if (!batch) {
        return status;
    }
    return failures == 0 ? kExitSuccess : kExitFailure;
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
