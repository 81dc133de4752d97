#include "memory_host.h"

#include "bench_inputs.h"
#include "entry/filter_entry.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace xpmflt;

namespace {

MemoryHost* HostOf(FLTCLIPDATA* clip) {
    return static_cast<MemoryHost*>(clip->GetHostData());
}

std::int32_t FLTAPI MemoryWrite(FLTCLIPDATA* clip, const void* bytes, std::int32_t length,
                                std::int32_t /*reserved*/) {
    MemoryHost* host = HostOf(clip);
    if (length < 0 || static_cast<std::size_t>(length) > host->output.size() - host->nOutputSize) {
        return 0;
    }
    std::memcpy(host->output.data() + host->nOutputSize, bytes, static_cast<std::size_t>(length));
    host->nOutputSize += static_cast<std::size_t>(length);
    return 1;
}

std::int32_t FLTAPI MemoryGetLines(void* rowBuffer, std::int32_t /*reserved*/, std::int32_t row,
                                   std::int32_t width, std::int32_t /*rowCount*/,
                                   FLTCLIPDATA* clip) {
    const Picture* picture = HostOf(clip)->pPicture;
    if (picture == nullptr || row < 0 || row >= picture->height || width != picture->width) {
        return 0;
    }
    const std::size_t top = static_cast<std::size_t>(picture->height - 1 - row);
    const std::size_t w = static_cast<std::size_t>(width);
    if (clip->GetClipNo() == 2) {
        std::memcpy(rowBuffer, picture->mask.data() + top * w, w);
    } else if (!picture->paletteIndices.empty()) {
        std::memcpy(rowBuffer, picture->paletteIndices.data() + top * w, w);
    } else {
        std::memcpy(rowBuffer, picture->bgr.data() + top * w * 3, w * 3);
    }
    return 1;
}

std::int32_t FLTAPI MemorySeek(FLTCLIPDATA* clip, std::int32_t offset, std::int32_t origin) {
    MemoryHost* host = HostOf(clip);
    const std::int64_t target = (origin == 1 ? host->nPosition : 0) + std::int64_t{offset};
    if (target < 0 || target > host->nInputSize) {
        return -1;
    }
    host->nPosition = static_cast<std::int32_t>(target);
    return host->nPosition;
}

std::int32_t FLTAPI MemoryRead(FLTCLIPDATA* clip, void* buffer, std::int32_t size) {
    MemoryHost* host = HostOf(clip);
    const std::int32_t count = std::max(0, std::min(size, host->nInputSize - host->nPosition));
    if (count > 0) {
        std::memcpy(buffer, host->pInput + host->nPosition, static_cast<std::size_t>(count));
        host->nPosition += count;
    }
    return count;
}

std::int32_t FLTAPI MemoryPutLines(void* data, std::int32_t row, std::int32_t /*reserved*/,
                                   std::int32_t /*rowCount*/, std::int32_t /*width*/,
                                   std::int32_t byteCount, std::int32_t /*percent*/, void* fm) {
    MemoryHost* host = static_cast<MemoryHost*>(fm);
    if (data == &host->clip) {
        return 1; // the start of a delivery
    }
    const std::size_t offset = static_cast<std::size_t>(row) * static_cast<std::size_t>(byteCount);
    if (row < 0 || byteCount < 0 ||
        offset + static_cast<std::size_t>(byteCount) > host->nRowTargetSize) {
        host->bRowOutside = true;
        return 0;
    }
    std::memcpy(host->pRowTarget + offset, data, static_cast<std::size_t>(byteCount));
    ++host->nRowsDelivered;
    return 1;
}

// A fresh clip with the host's callbacks, as a host makes one per transfer.
void ResetClip(MemoryHost& host) {
    host.clip = FLTCLIPDATA();
    host.clip.SetHostData(&host);
    host.clip.SetFMInternal(&host);
    host.clip.SetResampleFn(NearestResample);
    tag_HOOKSET* hooks = host.clip.GetHookSet();
    hooks->pfnWrite = MemoryWrite;
    hooks->pfnGetLines = MemoryGetLines;
    hooks->pfnSeek = MemorySeek;
    hooks->pfnRead = MemoryRead;
    hooks->pfnPutLines = MemoryPutLines;
}

// Sends a message; 0 when it succeeded, else the error number it left.
std::int32_t Send(MemoryHost& host, std::int32_t message) {
    host.clip.SetErrorNo(0);
    const std::int32_t ok = FilterEntry(message, &host.clip);
    const std::int32_t error = host.clip.GetErrorNo();
    if (ok == 0) {
        return error != 0 ? error : -1;
    }
    return error; // a refused delivery succeeds but leaves its error
}

// The grey ramp of a mask clip's palette.
struct GreyRamp {
    tagRGBTRIPLE entries[256];
    GreyRamp() {
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t value = static_cast<std::uint8_t>(i);
            entries[i] = tagRGBTRIPLE{value, value, value};
        }
    }
};

template <std::size_t Size>
void StretchElements(const std::uint8_t* source, std::uint8_t* destination,
                     std::int32_t sourceCount, std::int32_t destinationCount) {
    for (std::int32_t i = 0; i < destinationCount; ++i) {
        const std::int64_t from = std::int64_t{i} * sourceCount / destinationCount;
        std::memcpy(destination + static_cast<std::size_t>(i) * Size,
                    source + static_cast<std::size_t>(from) * Size, Size);
    }
}

// FLTMSG_LOAD of clip `clipNo` into `target`: the rows delivered go to
// `*rows`, the seconds it took are added to `*seconds`.
std::int32_t LoadClip(MemoryHost& host, std::int32_t clipNo, std::vector<std::uint8_t>& target,
                      std::int32_t* rows, double* seconds) {
    host.clip.SetClipNo(clipNo);
    host.pRowTarget = target.data();
    host.nRowTargetSize = target.size();
    host.nRowsDelivered = 0;
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t error = Send(host, FLTMSG_LOAD);
    *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *rows = host.nRowsDelivered;
    return error;
}

} // namespace

void ReserveImport(MemoryHost& host, const char* input, std::size_t inputSize,
                   std::size_t imageBytes, std::size_t maskBytes) {
    host.pInput = input;
    host.nInputSize = static_cast<std::int32_t>(inputSize);
    host.image.assign(imageBytes, 0);
    host.mask.assign(maskBytes, 0);
}

ImportResult RunImport(MemoryHost& host, const tagRECT& rect, std::int32_t appSettings,
                       bool copyPalette) {
    ImportResult result;
    ResetClip(host);
    host.nPosition = 0;
    host.bRowOutside = false;
    host.clip.SetClipRect(rect);
    host.clip.SetAppSettings(appSettings);

    result.nError = Send(host, FLTMSG_CAPS);
    if (result.nError == 0) {
        result.nError = Send(host, FLTMSG_INFO);
    }
    if (result.nError == 0) {
        result.nWidth = host.clip.GetWidth();
        result.nHeight = host.clip.GetHeight();
        result.nBitsPerPixel = host.clip.GetBitsPerPixel();
        result.nClips = host.clip.GetNoOfClips();
        if (copyPalette && host.clip.GetRGBPalette() != nullptr) {
            result.palette.assign(host.clip.GetRGBPalette(),
                                  host.clip.GetRGBPalette() + host.clip.GetClrUsed());
        }
        result.nError = LoadClip(host, 1, host.image, &result.nImageRows, &result.rowSeconds);
    }
    if (result.nError == 0 && result.nClips == 2) {
        result.nError = LoadClip(host, 2, host.mask, &result.nMaskRows, &result.rowSeconds);
    }
    const std::int32_t endError = Send(host, FLTMSG_ENDLOAD);
    if (result.nError == 0) {
        result.nError = endError;
    }
    return result;
}

void ReserveExport(MemoryHost& host, const Picture& picture, std::size_t outputBytes) {
    host.pPicture = &picture;
    host.output.assign(outputBytes, 0);
    host.palette.clear();
    for (std::uint32_t rgb : picture.palette) {
        host.palette.push_back(tagRGBTRIPLE{static_cast<std::uint8_t>(rgb),
                                            static_cast<std::uint8_t>(rgb >> 8),
                                            static_cast<std::uint8_t>(rgb >> 16)});
    }
}

std::int32_t RunExport(MemoryHost& host) {
    static const GreyRamp greyRamp;
    const Picture& picture = *host.pPicture;
    const bool masked = !picture.mask.empty();
    ResetClip(host);
    host.nOutputSize = 0;
    host.clip.SetWidth(picture.width);
    host.clip.SetHeight(picture.height);
    if (picture.paletteIndices.empty()) {
        host.clip.SetBitsPerPixel(24);
    } else {
        host.clip.SetBitsPerPixel(8);
        host.clip.SetClrUsed(static_cast<std::int32_t>(host.palette.size()));
        host.clip.SetRGBPalette(host.palette.data());
    }
    host.clip.SetNoOfClips(masked ? 2 : 1);
    host.clip.SetClipNo(1);

    std::int32_t error = Send(host, FLTMSG_SAVE);
    if (error == 0 && masked) {
        // The same clip object carries the mask clip, as in a real transfer.
        host.clip.SetClipNo(2);
        host.clip.SetBitsPerPixel(8);
        host.clip.SetClrUsed(256);
        host.clip.SetRGBPalette(const_cast<tagRGBTRIPLE*>(greyRamp.entries));
        error = Send(host, FLTMSG_SAVE);
    }
    const std::int32_t endError = Send(host, FLTMSG_ENDSAVE);
    host.clip.SetRGBPalette(nullptr);
    return error != 0 ? error : endError;
}

void FLTAPI NearestResample(std::uint8_t* source, std::uint8_t* destination,
                            std::int32_t sourceCount, std::int32_t destinationCount,
                            std::int16_t bitsPerElement) {
    if (sourceCount <= 0 || destinationCount <= 0) {
        return;
    }
    // One loop per element size, so that each copy is a plain move.
    switch (bitsPerElement) {
    case 8:
        StretchElements<1>(source, destination, sourceCount, destinationCount);
        break;
    case 24:
        StretchElements<3>(source, destination, sourceCount, destinationCount);
        break;
    case 32:
        StretchElements<4>(source, destination, sourceCount, destinationCount);
        break;
    default:
        break;
    }
}
