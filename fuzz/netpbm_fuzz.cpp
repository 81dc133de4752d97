// flthost's PAM, PPM, PGM and PBM reader under fuzzing: the file read whole,
// its raster read a row at a time in a chosen order, and the export plan and
// the export through the module that flthost's export command makes of it.
#include "failing_heap.h"
#include "host_fuzz_input.h"
#include "host_fuzz_targets.h"

#include "flthost/export_transfer.h"
#include "flthost/image_files.h"
#include "xpmflt/xpmflt.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace xpmflt;

namespace {

enum : std::uint8_t {
    AS_FILE = 1,
    THROUGH_MODULE = 8,
};

// The depth of the export plan (0: flthost's choice).
std::int32_t PlanBits(std::uint8_t choice) {
    static const std::int32_t kBits[4] = {0, 1, 8, 24};
    return kBits[choice & 3];
}

// Reads rows of the raster in the order the choices give, each compared with
// the whole picture's row when that read succeeded.
const char* ReadRows(NetpbmRaster& raster, const Picture* whole, std::uint8_t order) {
    const std::int32_t height = raster.header.height;
    const std::size_t rowBytes =
        static_cast<std::size_t>(raster.layout.width) * BytesPerPixel(raster.layout.form);
    // A start and a step through the rows, then the first and the last row
    // again, so that the reader seeks back and forth.
    const std::int64_t start = order % height;
    const std::int64_t step = 1 + (order >> 2);
    const std::int32_t count = height < 16 ? height : 16;
    for (std::int32_t k = 0; k < count + 2; ++k) {
        const std::int32_t y = k == count ? 0
                               : k == count + 1
                                   ? height - 1
                                   : static_cast<std::int32_t>((start + k * step) % height);
        std::string reason;
        const std::uint8_t* row = ReadRasterRow(raster, y, reason);
        if (row == nullptr) {
            if (whole != nullptr) {
                return "a row of a file that reads whole is refused a row at a time";
            }
            if (reason.empty()) {
                return "a row is refused without a reason";
            }
            return nullptr;
        }
        if (whole != nullptr && std::memcmp(row, PictureRow(*whole, y), rowBytes) != 0) {
            return "a row read on its own differs from the row of the whole picture";
        }
    }
    return nullptr;
}

} // namespace

const char* FuzzNetpbmInput(const std::uint8_t* data, std::size_t size) {
    if (size < FUZZ_NETPBM_HEADER) {
        return nullptr;
    }
    const std::uint8_t choices = data[0];
    const std::uint8_t* file = data + FUZZ_NETPBM_HEADER;
    const std::size_t fileSize = size - FUZZ_NETPBM_HEADER;

    Picture picture;
    bool whole = false;
    {
        InputHolder input;
        OpenFuzzInput(file, fileSize, (choices & AS_FILE) != 0, input.source);
        std::string reason;
        whole = ReadImage(input.source, picture, reason);
        if (!whole && reason.empty()) {
            return "a file is refused without a reason";
        }
        if (whole) {
            if (const char* broken = CheckPicture(picture)) {
                return broken;
            }
            // A pixel takes at least a bit of the file and at most 4 bytes of
            // the picture; a PBM's bit becomes a palette index of a byte.
            if (picture.pixels.capacity() > 8 * fileSize) {
                return "the picture holds more than 8 bytes for each byte of the file";
            }
        }
    }

    InputHolder input;
    OpenFuzzInput(file, fileSize, (choices & AS_FILE) != 0, input.source);
    std::string reason;
    if (SniffImage(input.source, reason) != ImageFormat::Pam) {
        return nullptr;
    }
    NetpbmRaster raster;
    if (!OpenNetpbmRaster(input.source, raster, reason)) {
        if (whole) {
            return "a file that reads whole does not open as a raster";
        }
        return reason.empty() ? "a raster is refused without a reason" : nullptr;
    }
    // The header's claims are checked against the file before any row is
    // sized: the rows are all there, and the buffers of one row are no
    // larger than a few times the file.
    const std::int64_t held = InputSize(input.source) - raster.rasterStart;
    if (held < 0 || static_cast<std::uint64_t>(held) / raster.rowBytes <
                        static_cast<std::uint64_t>(raster.header.height)) {
        return "a raster opens whose rows are not all in the file";
    }
    if (raster.raw.capacity() > fileSize || raster.row.capacity() > 8 * fileSize) {
        return "the raster's row buffers are larger than the file allows";
    }
    if (const char* broken = ReadRows(raster, whole ? &picture : nullptr, choices >> 4)) {
        return broken;
    }

    // The export command, one job of the kit: the plan reads the raster's
    // rows again and, through the module, the module asks for them once
    // more.
    ExportSource source;
    source.picture = &raster.layout;
    source.raster = &raster;
    const bool throughModule = (choices & THROUGH_MODULE) != 0;
    std::FILE* output = throughModule ? OpenDiscardingOutput() : nullptr;
    if (throughModule && output == nullptr) {
        return nullptr;
    }
    bool planned = false;
    std::int64_t liveBefore = 0;
    const ExportModule module = [&](const hostkit::KITEXPORTPLAN&, const PixelBuffer&,
                                    FILTERENTRYPROC& entry, Failure&) {
        planned = true;
        LimitAllocationSize(0);
        FailAllocation(0);
        liveBefore = LiveBlocks();
        entry = FilterEntry;
        return throughModule;
    };
    Failure failure;
    const bool exported =
        ExportXpm(source, PlanBits(choices >> 1), module, output, "in", "out", false, failure);
    if (output != nullptr) {
        std::fclose(output);
    }
    if (!planned) {
        return failure.message.empty() ? "an export plan is refused without a reason" : nullptr;
    }
    if (!throughModule) {
        return nullptr;
    }
    if (!exported && failure.message.empty()) {
        return "an export fails without a message";
    }
    if (LiveBlocks() != liveBefore) {
        return "the export left blocks of the module allocated";
    }
    return nullptr;
}
