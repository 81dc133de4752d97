#include "flthost/export_transfer.h"

#include "flthost/callback_guard.h"
#include "flthost/host_platform.h"
#include "flthost/progress.h"

#include <cstring>
#include <new>

namespace {

using namespace hostkit;

// What the kit's row function needs: the source, the failure of a raster
// row and, during the export, the bar of its progress.
struct RowSource {
    ExportSource* source = nullptr;
    std::string reason; // why a row could not be read
    ProgressBar bar;
};

// The export's progress, as the kit counts the rows it serves.
void ShowExportProgress(void* context, std::int32_t percent) {
    ShowProgress(static_cast<RowSource*>(context)->bar, percent);
}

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

// The kit's picture of the source: transparent pixels only where the picture
// has alpha, below kOpaqueAlpha.
KITPICTURE KitPicture(RowSource& rows, PixelBuffer& indices) {
    const Picture& layout = *rows.source->picture;
    KITPICTURE picture;
    picture.nWidth = layout.width;
    picture.nHeight = layout.height;
    picture.form = layout.form;
    picture.pfnRow = SourceRow;
    picture.pContext = &rows;
    static_assert(sizeof(PaletteEntry) == 4, "a palette entry is red, green, blue, alpha");
    picture.abyPalette = reinterpret_cast<const std::uint8_t(*)[4]>(layout.palette.data());
    picture.nColors = static_cast<std::int32_t>(layout.palette.size());
    picture.nOpaqueFrom = layout.hasAlpha ? kOpaqueAlpha : 0;
    picture.pIndexPlane = indices.empty() ? nullptr : indices.data();
    picture.nIndexPlaneBytes = indices.size();
    return picture;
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

} // namespace

bool PlanExport(ExportSource& source, std::int32_t forcedBits, ExportPlan& plan,
                std::string& reason) {
    const Picture& layout = *source.picture;
    plan = ExportPlan();
    RowSource rows;
    rows.source = &source;
    std::int32_t bits = forcedBits;
    if (bits == 0) {
        bits = layout.bilevel ? 1 : (layout.form == PixelForm::Indexed ? 8 : 24);
    }
    // 8 bits of direct colour: a byte a pixel for the indices, up to
    // kMaxIndexPlaneBytes (the kit refuses a picture without pixels).
    const std::size_t width = layout.width > 0 ? static_cast<std::size_t>(layout.width) : 0;
    const std::size_t height = layout.height > 0 ? static_cast<std::size_t>(layout.height) : 0;
    if (bits == 8 && layout.form != PixelForm::Indexed && width != 0 && height != 0 &&
        width <= kMaxIndexPlaneBytes / height) {
        try {
            plan.indices.resize(width * height);
        } catch (const std::bad_alloc&) {
            plan.indices = PixelBuffer(); // numbered row by row instead
        }
    }
    const KITPICTURE picture = KitPicture(rows, plan.indices);
    KITREPORT report;
    if (KitPlanExport(&picture, bits, &plan.kit, &report) != 0) {
        plan.indices = PixelBuffer();
        reason = FaultReason(rows, report);
        return false;
    }
    if (!plan.kit.bIndexPlane) {
        plan.indices = PixelBuffer(); // more than 256 colours, or none asked for
    }
    plan.bits = plan.kit.nBits;
    plan.masked = plan.kit.bMasked;
    if (plan.bits == 8) {
        plan.palette.assign(plan.kit.aPalette, plan.kit.aPalette + plan.kit.nColors);
    }
    return true;
}

bool PlanExport(const Picture& picture, std::int32_t forcedBits, ExportPlan& plan,
                std::string& reason) {
    ExportSource source;
    source.picture = &picture;
    return PlanExport(source, forcedBits, plan, reason);
}

bool ExportXpm(FILTERENTRYPROC filterEntry, ExportSource& source, const ExportPlan& plan,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure) {
    const Picture& layout = *source.picture;
    KITSINK sink;
    if (!SinkToFile(&sink, output, kOutputBlockBytes)) {
        failure.file = inputName;
        failure.message = "out of memory";
        return false;
    }
    RowSource rows;
    rows.source = &source;
    // The kit only reads the plane during the export.
    PixelBuffer& indices = const_cast<PixelBuffer&>(plan.indices);
    KITPICTURE picture = KitPicture(rows, indices);
    picture.pfnProgress = ShowExportProgress;
    const std::int64_t pixels = static_cast<std::int64_t>(layout.width) * layout.height;
    StartProgress(rows.bar, stderr, showProgress && pixels >= kProgressPixels && IsTerminal(stderr),
                  "exporting");
    KITREPORT report;
    const std::int32_t error = KitExport(filterEntry, &picture, &plan.kit, &sink, &report);
    EndProgress(rows.bar);
    SinkRelease(&sink);
    if (error == 0) {
        return true;
    }
    failure.file = sink.bFailed ? outputName : inputName;
    // A failure of the input file under the module is not the module's, and
    // a module that wrote nothing left no error of its own.
    const bool modules =
        report.fault != KitFault::PictureRowFailed && report.fault != KitFault::NothingWritten;
    failure.error = modules ? error : 0;
    failure.message =
        report.fault != KitFault::None ? FaultReason(rows, report) : KitErrorMeaning(error, false);
    return false;
}

bool ExportXpm(FILTERENTRYPROC filterEntry, const Picture& picture, const ExportPlan& plan,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure) {
    ExportSource source;
    source.picture = &picture;
    return ExportXpm(filterEntry, source, plan, output, inputName, outputName, showProgress,
                     failure);
}
