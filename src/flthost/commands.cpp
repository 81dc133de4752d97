#include "flthost/commands.h"

#include "flthost/command_line.h"
#include "flthost/export_transfer.h"
#include "flthost/host_platform.h"
#include "flthost/import_transfer.h"
#include "flthost/output_file.h"

#include <cstdio>
#include <new>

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

// An open input file, closed on every path.
struct InputFile {
    std::FILE* file = nullptr;
    ~InputFile() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

// A loaded module, unloaded on every path.
struct LoadedModule {
    FilterModule module;
    ~LoadedModule() { UnloadFilterModule(module); }
};

bool OpenInput(const std::string& path, InputFile& input, std::string& reason) {
    input.file = OpenStdioFile(path, "rb");
    if (input.file == nullptr) {
        reason = "cannot open: " + LastSystemError();
        return false;
    }
    return true;
}

int Import(const Options& options, LoadedModule& loaded) {
    if (options.outputFormat == ImageFormat::Png && !PngSupported()) {
        return Report(options.output, kNoPngSupport);
    }
    InputFile input;
    std::string reason;
    if (!OpenInput(options.input, input, reason)) {
        return Report(options.input, reason);
    }
    if (!LoadFilterModule(options.modulePath, loaded.module, reason)) {
        return Report(loaded.module.path, reason);
    }
    Picture picture;
    Failure failure;
    if (!ImportXpm(loaded.module.filterEntry, input.file, options.input, options.request,
                   !options.quiet, picture, failure)) {
        return Report(failure);
    }
    OutputFile output;
    if (!output.Open(options.output, reason) ||
        !WriteImage(output.File(), options.outputFormat, picture, reason) ||
        !output.Commit(reason)) {
        return Report(options.output, reason);
    }
    return kExitSuccess;
}

int Export(const Options& options, LoadedModule& loaded) {
    InputFile input;
    std::string reason;
    if (!OpenInput(options.input, input, reason)) {
        return Report(options.input, reason);
    }
    Picture picture;
    if (!ReadImage(input.file, picture, reason)) {
        return Report(options.input, reason);
    }
    ExportPlan plan;
    if (!PlanExport(picture, options.bits, plan, reason)) {
        return Report(options.input, reason);
    }
    if (!LoadFilterModule(options.modulePath, loaded.module, reason)) {
        return Report(loaded.module.path, reason);
    }
    OutputFile output;
    if (!output.Open(options.output, reason)) {
        return Report(options.output, reason);
    }
    Failure failure;
    if (!ExportXpm(loaded.module.filterEntry, picture, plan, output.File(), options.input,
                   options.output, !options.quiet, failure)) {
        return Report(failure);
    }
    if (!output.Commit(reason)) {
        return Report(options.output, reason);
    }
    return kExitSuccess;
}

int Info(const Options& options, LoadedModule& loaded) {
    InputFile input;
    std::string reason;
    if (!OpenInput(options.input, input, reason)) {
        return Report(options.input, reason);
    }
    if (!LoadFilterModule(options.modulePath, loaded.module, reason)) {
        return Report(loaded.module.path, reason);
    }
    XpmDescription description;
    Failure failure;
    if (!DescribeXpm(loaded.module.filterEntry, input.file, options.input, description, failure)) {
        return Report(failure);
    }
    std::printf("file: %s\n", options.input.c_str());
    std::printf("width: %d\n", static_cast<int>(description.width));
    std::printf("height: %d\n", static_cast<int>(description.height));
    std::printf("bits per pixel: %d\n", static_cast<int>(description.bitsPerPixel));
    std::printf("colours used: %d\n", static_cast<int>(description.colorsUsed));
    std::printf("clips: %d%s\n", static_cast<int>(description.clips),
                description.clips == 2 ? " (image and transparency mask)" : "");
    std::printf("module capabilities: 0x%08x\n",
                static_cast<unsigned int>(description.capabilities));
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

int Run(const Options& options) {
    LoadedModule loaded;
    switch (options.command) {
    case Command::Help:
        std::fputs(HelpText(), stdout);
        return kExitSuccess;
    case Command::Import:
        return Import(options, loaded);
    case Command::Export:
        return Export(options, loaded);
    case Command::Info:
        return Info(options, loaded);
    }
    return kExitUsage;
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
    try {
        return Run(options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "flthost: out of memory\n");
        return kExitFailure;
    }
}
