#include "flthost/export_transfer.h"

#include "flthost/callback_guard.h"
#include "flthost/host_platform.h"
#include "flthost/progress.h"

#include <cstring>
#include <exception>
#include <new>

namespace {

using namespace hostkit;

// What the kit's row function needs: the source, and the failure of a
// raster row.
struct RowSource {
    ExportSource* source = nullptr;
    std::string reason; // why a row could not be read
};

// Row y (from the top) of the source in its layout's form, or null with the
// reason kept when the file cannot give it.
const std::uint8_t* SourceRow(void* context, std::int32_t y) {
    RowSource& rows = *static_cast<RowSource*>(context);
    const std::uint8_t* row = nullptr;
    const bool ok = Guarded(0, [&]() -> std::int32_t {
        if (rows.source->raster != nullptr) {
            row = ReadRasterRow(*rows.source->raster, y, rows.reason);
        } else {
            row = PictureRow(*rows.source->picture, y);
        }
        return 1;
    });
    return ok ? row : nullptr;
}

// The words of a failure the kit found: the file's own reason for a row it
// could not give, else the kit's.
std::string FaultReason(const RowSource& rows, const KITREPORT& report) {
    if (report.fault == KitFault::PictureRowFailed && !rows.reason.empty()) {
        return rows.reason;
    }
    char text[200];
    KitFaultText(&report, text, sizeof text);
    return text;
}

// The module hands over its output a line at a time: the lines gather in a
// block that goes to the file when full, so that the file sees few large
// writes instead of one per line.
constexpr std::size_t kOutputBlockBytes = std::size_t{1} << 20;

// One export: what the kit's callbacks need, and what they leave for the
// end.
struct ExportRun {
    RowSource rows;
    const ExportModule* module = nullptr;
    // 8 bits asked of RGB or RGBA: every pixel's palette index, a byte each,
    // numbered once while planning (empty when the picture is too large).
    PixelBuffer indices;
    std::FILE* output = nullptr;
    const std::string* inputName = nullptr;
    bool showProgress = false;
    ProgressBar bar;
    KITSINK sink;
    bool planned = false;    // the kit found the picture fit
    Failure failure;         // why flthost ended the export in the callback
    std::exception_ptr fell; // an exception of the callback, thrown again after the job
};

// The plan is made and the picture fits: the module, the output and the bar.
std::int32_t ExportPlanned(void* context, const KITEXPORTPLAN* plan, FILTERENTRYPROC* entry,
                           KITSINK** sink) {
    ExportRun& run = *static_cast<ExportRun*>(context);
    run.planned = true;
    try {
        if (!plan->bIndexPlane) {
            run.indices = PixelBuffer(); // more than 256 colours, or none asked for
        }
        if (!(*run.module)(*plan, run.indices, *entry, run.failure)) {
            return KIT_EXPORT_STOP;
        }
        if (!SinkToFile(&run.sink, run.output, kOutputBlockBytes)) {
            run.failure.file = *run.inputName;
            run.failure.message = "out of memory";
            return KIT_EXPORT_STOP;
        }
        const Picture& layout = *run.rows.source->picture;
        const std::int64_t pixels = static_cast<std::int64_t>(layout.width) * layout.height;
        StartProgress(run.bar, stderr,
                      run.showProgress && pixels >= kProgressPixels && IsTerminal(stderr),
                      "exporting");
    } catch (...) {
        // Not through the kit: the exception goes on once the job has ended.
        run.fell = std::current_exception();
        return KIT_EXPORT_STOP;
    }
    *sink = &run.sink;
    return 0;
}

// The export's progress, as the kit counts the rows it serves.
void ShowExportProgress(void* context, std::int32_t percent) {
    ShowProgress(static_cast<ExportRun*>(context)->bar, percent);
}

} // namespace

bool ExportXpm(ExportSource& source, std::int32_t forcedBits, const ExportModule& module,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure) {
    const Picture& layout = *source.picture;
    ExportRun run;
    run.rows.source = &source;
    run.module = &module;
    run.output = output;
    run.inputName = &inputName;
    run.showProgress = showProgress;
    KITEXPORTJOB job;
    job.picture = PictureView(layout);
    if (source.raster != nullptr) {
        job.picture.pPixels = nullptr;
        job.picture.pfnRow = SourceRow;
        job.picture.pContext = &run.rows;
    }
    job.nBits = forcedBits;
    if (job.nBits == 0) {
        job.nBits = layout.bilevel ? 1 : (layout.form == PixelForm::Indexed ? 8 : 24);
    }
    // 8 bits of direct colour: a byte a pixel for the indices, up to
    // kMaxIndexPlaneBytes (the kit refuses a picture without pixels).
    const std::size_t width = layout.width > 0 ? static_cast<std::size_t>(layout.width) : 0;
    const std::size_t height = layout.height > 0 ? static_cast<std::size_t>(layout.height) : 0;
    if (job.nBits == 8 && layout.form != PixelForm::Indexed && width != 0 && height != 0 &&
        width <= kMaxIndexPlaneBytes / height) {
        try {
            run.indices.resize(width * height);
        } catch (const std::bad_alloc&) {
            run.indices = PixelBuffer(); // numbered row by row instead
        }
    }
    job.pIndexPlane = run.indices.empty() ? nullptr : run.indices.data();
    job.nIndexPlaneBytes = run.indices.size();
    job.pfnPlanned = ExportPlanned;
    job.pfnProgress = ShowExportProgress;
    job.pContext = &run;
    KITREPORT report;
    const std::int32_t error = KitExport(&job, &report);
    EndProgress(run.bar);
    SinkRelease(&run.sink);
    if (run.fell) {
        std::rethrow_exception(run.fell);
    }
    if (error == 0) {
        return true;
    }
    if (error == KIT_EXPORT_STOP) {
        failure = run.failure;
        return false;
    }
    if (!run.planned) {
        // The picture does not fit the depth: the reason alone.
        failure.file = inputName;
        failure.message = FaultReason(run.rows, report);
        return false;
    }
    failure.file = run.sink.bFailed ? outputName : inputName;
    // A failure of the input file under the module is not the module's, and
    // a module that wrote nothing left no error of its own.
    const bool modules =
        report.fault != KitFault::PictureRowFailed && report.fault != KitFault::NothingWritten;
    failure.error = modules ? error : 0;
    failure.message = report.fault != KitFault::None ? FaultReason(run.rows, report)
                                                     : KitErrorMeaning(error, false);
    return false;
}
