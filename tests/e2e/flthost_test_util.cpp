/*
 * Gets an export's plan without running a module, and runs an export through a given entry point
 * at that plan's depth. Both work through the ExportXpm that takes a module callback. PlanExport's
 * callback copies what it is handed and returns false, which ends the job there; the other
 * callback supplies the entry point and returns true, so the export goes on. The overloads taking
 * a Picture wrap it in an ExportSource that points at it.
 */
#include "flthost_test_util.h"

#include <filesystem>

bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::FILE* OpenBytes(const ScratchFolder& folder, const std::string& name,
                     const std::string& bytes) {
    WriteWholeFile(folder.Path(name), bytes);
    return std::fopen(folder.Path(name).c_str(), "rb");
}

std::vector<std::uint8_t> RgbaPixels(const Picture& picture) {
    std::vector<std::uint8_t> pixels;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const PaletteEntry p = PixelAt(picture, x, y);
            pixels.insert(pixels.end(), {p.byRed, p.byGreen, p.byBlue, p.byAlpha});
        }
    }
    return pixels;
}

bool PlanExport(ExportSource& source, std::int32_t forcedBits, ExportPlan& plan,
                std::string& reason) {
    plan = ExportPlan();
    bool planned = false;
    const ExportModule readPlan = [&](const hostkit::KITEXPORTPLAN& kit, const PixelBuffer& indices,
                                      FILTERENTRYPROC&, Failure&) {
        // Tells the two ways of ending apart: ExportXpm stops early in both, but a plan exists
        // only if this callback was reached.
        planned = true;
        plan.kit = kit;
        plan.bits = kit.nBits;
        plan.masked = kit.bMasked;
        if (kit.nBits == 8) {
            plan.palette.assign(kit.aPalette, kit.aPalette + kit.nColors);
        }
        plan.indices = indices;
        return false;
    };
    Failure failure;
    ExportXpm(source, forcedBits, readPlan, nullptr, "in", "out", false, failure);
    reason = failure.message;
    return planned;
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
    const ExportModule module = [&](const hostkit::KITEXPORTPLAN&, const PixelBuffer&,
                                    FILTERENTRYPROC& entry, Failure&) {
        entry = filterEntry;
        return true;
    };
    // Of the plan only `bits` is passed on, as the forced depth; mask, palette and indices are
    // worked out again from `source`. A plan that chose 24 bits by itself is thus exported as if
    // 24 had been forced.
    return ExportXpm(source, plan.bits, module, output, inputName, outputName, showProgress,
                     failure);
}

bool ExportXpm(FILTERENTRYPROC filterEntry, const Picture& picture, const ExportPlan& plan,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure) {
    ExportSource source;
    source.picture = &picture;
    return ExportXpm(filterEntry, source, plan, output, inputName, outputName, showProgress,
                     failure);
}
