// The picture flthost holds between the image files and the module: one
// buffer of pixels, top row first, in one of the host kit's forms, with a
// palette of the kit's colours. The kit's view of it, for an export, is
// derived from it.
#ifndef FLTHOST_PICTURE_H
#define FLTHOST_PICTURE_H

#include "hostkit/kit_export.h"
#include "hostkit/kit_form.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// The layout of a picture's pixels: the kit's, so that the rows go to and
// from the module as they are. A picture is Indexed (a byte a pixel, an
// index into the palette), Rgb or Rgba; never Raw, the module's own form.
using PixelForm = hostkit::KitForm;

// An allocator that leaves new elements uninitialised: the pixel buffer is
// always filled by the reader that sized it, so zeroing it first would only
// touch every page one more time.
template <typename T> struct UninitializedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitializedAllocator<U>; };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>& other) noexcept
        : std::allocator<T>(other) {}
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The pixel bytes of a picture.
using PixelBuffer = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// A colour of the palette, as the kit holds it: red, green, blue and alpha.
using PaletteEntry = hostkit::KITCOLOUR;

struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelForm form = PixelForm::Rgb;
    // width * height pixels, each BytesPerPixel(form) bytes, top row first.
    PixelBuffer pixels;
    // Indexed form only: at least as many entries as the largest index used.
    std::vector<PaletteEntry> palette;
    // The picture has a transparency channel: the Rgba form, or an indexed
    // picture whose palette carries alpha. Written as RGBA where it matters.
    bool hasAlpha = false;
    // The picture came from a 1-bit black-and-white source.
    bool bilevel = false;
};

// Sizes the pixel buffer for width x height in the given form, leaving its
// bytes for the caller to fill. False when the size does not fit in memory
// (the picture is left empty).
bool AllocatePicture(Picture& picture, std::int32_t width, std::int32_t height, PixelForm form);

// The colours of an indexed picture's 256 possible indices: the palette, then
// opaque black for the indices it does not reach (as PixelAt shows them).
void FullPalette(const Picture& picture, PaletteEntry colours[256]);

// The colour and alpha of pixel (x, y), y counted from the top. For single
// pixels; whole rows go through PictureRow.
PaletteEntry PixelAt(const Picture& picture, std::int32_t x, std::int32_t y);

// Row y (from the top) of the picture.
const std::uint8_t* PictureRow(const Picture& picture, std::int32_t y);
std::uint8_t* PictureRow(Picture& picture, std::int32_t y);

// The kit's view of the picture: its pixels and palette where the picture
// holds them, transparent pixels only where it has alpha (below the kit's
// KIT_OPAQUE_FROM).
hostkit::KITPICTURE PictureView(const Picture& picture);

#endif
