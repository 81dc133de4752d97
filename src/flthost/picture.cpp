/*
 * Sizes a picture's pixel buffer, finds rows and single pixels in it, and describes it to the host
 * kit. All of the address arithmetic rests on one layout: rows are packed without padding, so a
 * row takes width times the bytes of a pixel. Nothing here checks coordinates, so callers keep x
 * and y inside the picture.
 */
#include "flthost/picture.h"

#include <limits>
#include <new>
#include <stdexcept>

bool AllocatePicture(Picture& picture, std::int32_t width, std::int32_t height, PixelForm form) {
    // The old pixels go before the new size is asked for, so that resize has none to copy and both
    // buffers need not be held at once.
    picture.pixels.clear();
    picture.pixels.shrink_to_fit();
    picture.width = 0;
    picture.height = 0;
    picture.form = form;
    if (width < 0 || height < 0) {
        return false;
    }
    const std::size_t pixelBytes = BytesPerPixel(form);
    const std::size_t limit = std::numeric_limits<std::size_t>::max() / pixelBytes;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    // Dividing avoids a product that could wrap. With a 32-bit size_t and 4 bytes a pixel, limit
    // is 1073741823; at height 30000 a width above 35791 is refused.
    if (h != 0 && w > limit / h) {
        return false;
    }
    try {
        picture.pixels.resize(w * h * pixelBytes);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // Set only once the buffer exists, so that every failure leaves 0 x 0.
    picture.width = width;
    picture.height = height;
    return true;
}

const std::uint8_t* PictureRow(const Picture& picture, std::int32_t y) {
    return picture.pixels.data() + static_cast<std::size_t>(y) *
                                       static_cast<std::size_t>(picture.width) *
                                       BytesPerPixel(picture.form);
}

// The pointer holds only until the pixel buffer is reallocated.
std::uint8_t* PictureRow(Picture& picture, std::int32_t y) {
    return picture.pixels.data() + static_cast<std::size_t>(y) *
                                       static_cast<std::size_t>(picture.width) *
                                       BytesPerPixel(picture.form);
}

void FullPalette(const Picture& picture, PaletteEntry colours[256]) {
    const std::size_t count = picture.palette.size() < 256 ? picture.palette.size() : 256;
    for (std::size_t i = 0; i < 256; ++i) {
        colours[i] = i < count ? picture.palette[i] : PaletteEntry{0, 0, 0, 255};
    }
}

PaletteEntry PixelAt(const Picture& picture, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p =
        PictureRow(picture, y) + static_cast<std::size_t>(x) * BytesPerPixel(picture.form);
    switch (picture.form) {
    case PixelForm::Indexed:
        if (p[0] < picture.palette.size()) {
            return picture.palette[p[0]];
        }
        return PaletteEntry{0, 0, 0, 255};
    case PixelForm::Rgb:
        return PaletteEntry{p[0], p[1], p[2], 255};
    case PixelForm::Rgba:
        return PaletteEntry{p[0], p[1], p[2], p[3]};
    case PixelForm::Raw: // never a picture's form
        break;
    }
    return PaletteEntry{0, 0, 0, 255};
}

// The view borrows the picture's memory: the picture must outlive it, with pixels and palette not
// resized meanwhile.
hostkit::KITPICTURE PictureView(const Picture& picture) {
    hostkit::KITPICTURE view;
    view.nWidth = picture.width;
    view.nHeight = picture.height;
    view.form = picture.form;
    view.pPixels = picture.pixels.data();
    view.nStride = static_cast<std::size_t>(picture.width) * BytesPerPixel(picture.form);
    view.pPalette = picture.palette.data();
    view.nColors = static_cast<std::int32_t>(picture.palette.size());
    // No alpha lies below 0, so a threshold of 0 makes every pixel opaque.
    view.nOpaqueFrom = picture.hasAlpha ? hostkit::KIT_OPAQUE_FROM : 0;
    return view;
}
