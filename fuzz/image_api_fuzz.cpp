/*
 * Runs one input through the image API as XPM text and returns the first broken rule, or null. The
 * read happens under an allocation limit, and its result decides the rest: a failure must leave
 * the image empty, while a success is checked for alpha, compared with the API's other two readers
 * and, if small enough, written and read back. The heap's block count is taken before the first
 * call and compared after the last release, so every step in between has to free what it obtained.
 */
#include "failing_heap.h"
#include "fuzz_targets.h"

#include "fltframe/fltframe_types.h"
#include "hostkit/kit_errors.h"
#include "xpmflt/xpmflt_image.h"

#include <cstdlib>
#include <cstring>

using namespace xpmflt;

namespace {

// Writes the image at `bits` and reads the text again: the same size, the
// same alpha, and the same colour wherever the pixel is opaque.
const char* RoundTrip(const XPMFLT_IMAGE& image, std::int32_t bits) {
    char* text = nullptr;
    std::size_t length = 0;
    const std::int32_t error = XpmfltWriteRGBA(&image, bits, &text, &length);
    if (error != 0) {
        // 8 bits may not hold the colours; anything else must write.
        return bits == 8 && error == XPMFLT_ERR_TOO_MANY_COLOURS
                   ? nullptr
                   : "XpmfltWriteRGBA failed on a read image";
    }
    // The terminator sits at text[length], so length does not count it; the null test has to come
    // first because the last test dereferences text.
    if (text == nullptr || length == 0 || text[length] != '\0') {
        XpmfltFree(text);
        return "XpmfltWriteRGBA: no NUL-terminated text";
    }
    XPMFLT_IMAGE back;
    const std::int32_t readError = XpmfltReadRGBA(text, length, &back);
    XpmfltFree(text);
    if (readError != 0) {
        return "XpmfltReadRGBA failed on a written text";
    }
    const char* problem = nullptr;
    // A size mismatch also keeps the loop below from running, since its index is bounded by the
    // first image's pixel count and could pass the end of a smaller second one.
    if (back.width != image.width || back.height != image.height) {
        problem = "the written text reads back at another size";
    }
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; problem == nullptr && i < pixels; ++i) {
        const std::uint8_t* a = image.rgba + 4 * i;
        const std::uint8_t* b = back.rgba + 4 * i;
        // Colour under alpha 0 is ignored: (10,20,30,0) matches (0,0,0,0), but (10,20,30,255)
        // against (10,20,31,255) is a difference.
        if (a[3] != b[3] || (a[3] != 0 && std::memcmp(a, b, 3) != 0)) {
            problem = "the written text reads back with other pixels";
        }
    }
    XpmfltFree(back.rgba);
    return problem;
}

// The description and the caller's-memory read against the RGBA read: the
// same size, and for an indexed image palette entries that are the pixels.
const char* CompareInfoAndPixels(const std::uint8_t* data, std::size_t size, std::int32_t error,
                                 const XPMFLT_IMAGE& image) {
    XPMFLT_INFO info;
    // Called for refused texts too, though its answer is judged only when the RGBA read succeeded.
    const std::int32_t infoError = XpmfltGetInfo(data, size, &info);
    if (error == 0 &&
        (infoError != 0 || info.width != image.width || info.height != image.height)) {
        return "XpmfltGetInfo does not describe the image XpmfltReadRGBA read";
    }
    if (error != 0 || info.indexed == 0) {
        return nullptr;
    }
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    std::uint8_t* indices = static_cast<std::uint8_t*>(std::malloc(pixels));
    if (indices == nullptr) {
        return nullptr;
    }
    XPMFLT_PIXELS out = {};
    out.form = XPMFLT_FORM_INDEXED;
    out.pixels = indices;
    // One index byte per pixel with no row padding, so the flat loop below can use the same i for
    // both images.
    out.stride = static_cast<std::size_t>(image.width);
    out.size = pixels;
    const char* problem = nullptr;
    const std::int32_t indexedError = XpmfltReadPixels(data, size, &out);
    if (indexedError != 0) {
        problem = "XpmfltReadPixels refused an indexed image that XpmfltReadRGBA read";
    } else {
        for (std::size_t i = 0; problem == nullptr && i < pixels; ++i) {
            // All four bytes must agree, alpha included: if pixel 5 has index 2, palette[2] is
            // compared with the bytes from rgba + 20.
            if (std::memcmp(out.palette[indices[i]], image.rgba + 4 * i, 4) != 0) {
                problem = "XpmfltReadPixels' palette entry is not XpmfltReadRGBA's pixel";
            }
        }
    }
    std::free(indices);
    return problem;
}

} // namespace

const char* FuzzImageApiInput(const std::uint8_t* data, std::size_t size) {
    // The pixels of a read are bounded by the heap: the RGBA block of a
    // larger image is refused before the rows are decoded.
    LimitAllocationSize(4 * static_cast<std::size_t>(FUZZ_MAX_PIXELS));
    FailAllocation(0);
    const std::int64_t liveBefore = LiveBlocks();
    // The sizes start at -1 so that a failing read has to set them to 0 itself to pass the check
    // below.
    XPMFLT_IMAGE image = {-1, -1, nullptr};
    const std::int32_t error = XpmfltReadRGBA(data, size, &image);
    const char* problem = nullptr;
    if (error != 0) {
        if (!hostkit::KitIsErrorNumber(error) && error != XPMFLT_ERR_TOO_LARGE) {
            problem = "XpmfltReadRGBA: neither 0 nor an error number of the API";
        } else if (image.width != 0 || image.height != 0 || image.rgba != nullptr) {
            problem = "XpmfltReadRGBA failed but left an image";
        }
    } else if (image.width < 1 || image.height < 1 || image.rgba == nullptr) {
        problem = "XpmfltReadRGBA succeeded without pixels";
    } else {
        const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
        for (std::size_t i = 0; problem == nullptr && i < pixels; ++i) {
            const std::uint8_t alpha = image.rgba[4 * i + 3];
            if (alpha != 0 && alpha != 255) {
                problem = "XpmfltReadRGBA: an alpha other than 0 and 255";
            }
        }
        problem = CompareInfoAndPixels(data, size, error, image);
        // Writing costs more than reading: only smaller images go round.
        if (problem == nullptr && static_cast<std::int64_t>(pixels) * 4 <= FUZZ_MAX_IMAGE_BYTES) {
            // The bound of 262144 bytes admits 65536 pixels, such as 256 × 256. Taking the depth
            // from the input's length keeps a replay identical: 100 bytes give 100 % 3 = 1, so 24
            // bits.
            static const std::int32_t kBits[3] = {0, 24, 8};
            problem = RoundTrip(image, kBits[size % 3]);
        }
    }
    XpmfltFree(image.rgba);
    LimitAllocationSize(0);
    // Compared only after the image is released, and only when nothing else failed, so an earlier
    // violation is not overwritten.
    if (problem == nullptr && LiveBlocks() != liveBefore) {
        problem = "the API left blocks allocated";
    }
    return problem;
}
