// Helpers of flthost's tests, beside the scratch folder and whole-file I/O
// that every test shares.
#ifndef FLTHOST_TESTS_FLTHOST_TEST_UTIL_H
#define FLTHOST_TESTS_FLTHOST_TEST_UTIL_H

#include "flthost/export_transfer.h"
#include "flthost/picture.h"
#include "scratch_folder.h"
#include "whole_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

bool FileExists(const std::string& path);

// Opens a file of `bytes` for reading (closed by the caller).
std::FILE* OpenBytes(const ScratchFolder& folder, const std::string& name,
                     const std::string& bytes);

// Every pixel of a picture as RGBA, top row first, 4 bytes a pixel.
std::vector<std::uint8_t> RgbaPixels(const Picture& picture);

// What an export's plan chose, read in its module callback: the depth, the
// mask, the palette at 8 bits, the kit's plan, and the index plane it filled.
struct ExportPlan {
    std::int32_t bits = 24;
    bool masked = false;
    std::vector<tagRGBTRIPLE> palette;
    hostkit::KITEXPORTPLAN kit;
    PixelBuffer indices;
};

// The plan of an export at `forcedBits`, the job ended once the plan is
// known; false with `reason` when the picture does not fit.
bool PlanExport(ExportSource& source, std::int32_t forcedBits, ExportPlan& plan,
                std::string& reason);
bool PlanExport(const Picture& picture, std::int32_t forcedBits, ExportPlan& plan,
                std::string& reason);

// The export at the plan's depth through `filterEntry`.
bool ExportXpm(FILTERENTRYPROC filterEntry, ExportSource& source, const ExportPlan& plan,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure);
bool ExportXpm(FILTERENTRYPROC filterEntry, const Picture& picture, const ExportPlan& plan,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure);

#endif
