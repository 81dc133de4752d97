// The three-call API on the host kit: the module's FilterEntry, linked into
// the same library, drives every read and write.
#include "xpmflt/xpmflt_image.h"

#include "hostkit/kit_declared_size.h"
#include "hostkit/kit_export.h"
#include "hostkit/kit_import.h"
#include "platform/heap.h"
#include "xpmflt/xpmflt.h"

#include <cstdint>

using namespace hostkit;
using xpmflt::HeapAllocZeroed;
using xpmflt::HeapFree;

extern "C" {

int32_t XpmfltReadRGBA(const void* data, size_t size, XPMFLT_IMAGE* image) {
    if (image == nullptr) {
        return FLTERR_UNSUPPORTED;
    }
    image->width = 0;
    image->height = 0;
    image->rgba = nullptr;
    if (data == nullptr && size != 0) {
        return FLTERR_UNSUPPORTED;
    }
    KITSOURCE source;
    SourceFromMemory(&source, data, size);
    KITIMPORT import;
    std::int32_t error = KitImportBegin(&import, FilterEntry, &source);
    if (error == 0 && !KitInputHoldsRows(&source, size, import.info.nWidth, import.info.nHeight)) {
        // The rows of the declared size cannot be in the data: refused as
        // the module refuses rows cut short, before anything is sized.
        error = FLTERR_READ;
    }
    if (error == 0) {
        error = KitImportPlan(&import, nullptr);
    }
    std::uint8_t* pixels = nullptr;
    if (error == 0) {
        // The description's size, checked by the module: both sides are
        // from 1 to INT32_MAX, so the product fits 64 bits; the allocation
        // fails when it does not fit the machine.
        const std::uint64_t count =
            static_cast<std::uint64_t>(import.nWidth) * static_cast<std::uint64_t>(import.nHeight);
        if (count <= SIZE_MAX / 4) {
            pixels =
                static_cast<std::uint8_t*>(HeapAllocZeroed(static_cast<std::size_t>(count), 4));
        }
        if (pixels == nullptr) {
            error = FLTERR_MEMORY;
        }
    }
    if (error == 0) {
        KITROWS rows;
        rows.form = KitForm::Rgba;
        rows.pPixels = pixels;
        rows.nStride = static_cast<std::size_t>(import.nWidth) * 4;
        error = KitImportRows(&import, &rows);
    }
    KitImportEnd(&import);
    if (error != 0) {
        HeapFree(pixels);
        return error;
    }
    image->width = import.nWidth;
    image->height = import.nHeight;
    image->rgba = pixels;
    return 0;
}

int32_t XpmfltWriteRGBA(const XPMFLT_IMAGE* image, int32_t bits, char** text, size_t* length) {
    if (text != nullptr) {
        *text = nullptr;
    }
    if (length != nullptr) {
        *length = 0;
    }
    if (image == nullptr || text == nullptr || length == nullptr || image->rgba == nullptr ||
        image->width < 1 || image->height < 1 ||
        static_cast<std::uint64_t>(image->width) > SIZE_MAX / 4) {
        return FLTERR_UNSUPPORTED;
    }
    KITPICTURE picture;
    picture.nWidth = image->width;
    picture.nHeight = image->height;
    picture.form = KitForm::Rgba;
    picture.pPixels = image->rgba;
    picture.nStride = static_cast<std::size_t>(image->width) * 4;
    picture.nOpaqueFrom = 1; // alpha 1 to 254 counts as opaque
    KITREPORT report;
    KITEXPORTPLAN plan;
    std::int32_t error = KitPlanExport(&picture, bits, &plan, &report);
    KITSINK sink;
    SinkToMemory(&sink);
    if (error == 0) {
        error = KitExport(FilterEntry, &picture, &plan, &sink, &report);
    }
    if (error == 0) {
        // A NUL after the text, so that it also serves as a C string.
        const char end = '\0';
        if (!SinkWrite(&sink, &end, 1)) {
            error = FLTERR_MEMORY;
        }
    }
    if (error != 0) {
        SinkRelease(&sink);
        return error;
    }
    std::size_t size = 0;
    *text = reinterpret_cast<char*>(SinkTakeBytes(&sink, &size));
    *length = size - 1;
    return 0;
}

void XpmfltFree(void* memory) {
    HeapFree(memory);
}

const char* XpmfltErrorText(int32_t error) {
    return KitErrorText(error);
}

} // extern "C"
