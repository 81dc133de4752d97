// The C interface of the framework: each function forwards to the clip
// object's member of the same name.
#include "fltframe/fltframe_c.h"

#include "fltframe/fltframe.h"

#include <cstdlib>
#include <new>

namespace {

// The largest palette a clip can use: one entry for every 8-bit index.
constexpr std::int32_t MAX_PALETTE_ENTRIES = 256;

} // namespace

extern "C" {

// The block is allocated first and the object is then built inside it, so running out of memory
// gives null instead of an exception. Release the clip with FltFreeClip, not with delete.
FLTCLIPDATA* FLTAPI FltCreateClip(void) {
    // From the C heap rather than operator new, which would throw on failure.
    void* memory = std::calloc(1, sizeof(FLTCLIPDATA));
    return memory == nullptr ? nullptr : new (memory) FLTCLIPDATA();
}

// Null is accepted. The destructor is called by hand because the object was built with placement
// new, and the block goes back to the C heap it came from.
void FLTAPI FltFreeClip(FLTCLIPDATA* clip) {
    if (clip != nullptr) {
        clip->~FLTCLIPDATA();
        std::free(clip);
    }
}

// From here on the accessors use the clip without testing it for null, unlike FltFreeClip.
std::int32_t FLTAPI FltGetWidth(const FLTCLIPDATA* clip) {
    return clip->GetWidth();
}
void FLTAPI FltSetWidth(FLTCLIPDATA* clip, std::int32_t width) {
    clip->SetWidth(width);
}
std::int32_t FLTAPI FltGetHeight(const FLTCLIPDATA* clip) {
    return clip->GetHeight();
}
void FLTAPI FltSetHeight(FLTCLIPDATA* clip, std::int32_t height) {
    clip->SetHeight(height);
}
std::int32_t FLTAPI FltGetBitsPerPixel(const FLTCLIPDATA* clip) {
    return clip->GetBitsPerPixel();
}
void FLTAPI FltSetBitsPerPixel(FLTCLIPDATA* clip, std::int32_t bits) {
    clip->SetBitsPerPixel(bits);
}
std::int32_t FLTAPI FltGetClrUsed(const FLTCLIPDATA* clip) {
    return clip->GetClrUsed();
}
// The count is not compared with MAX_PALETTE_ENTRIES or with the size of the palette. A caller
// that allocates 16 entries with FltAllocPalette sets 16 here itself.
void FLTAPI FltSetClrUsed(FLTCLIPDATA* clip, std::int32_t count) {
    clip->SetClrUsed(count);
}
std::int32_t FLTAPI FltGetNoOfClips(const FLTCLIPDATA* clip) {
    return clip->GetNoOfClips();
}
void FLTAPI FltSetNoOfClips(FLTCLIPDATA* clip, std::int32_t count) {
    clip->SetNoOfClips(count);
}
std::int32_t FLTAPI FltGetClipNo(const FLTCLIPDATA* clip) {
    return clip->GetClipNo();
}
void FLTAPI FltSetClipNo(FLTCLIPDATA* clip, std::int32_t number) {
    clip->SetClipNo(number);
}
std::int32_t FLTAPI FltGetXResolution(const FLTCLIPDATA* clip) {
    return clip->GetXResolution();
}
void FLTAPI FltSetXResolution(FLTCLIPDATA* clip, std::int32_t milliPixelsPerMetre) {
    clip->SetXResolution(milliPixelsPerMetre);
}
std::int32_t FLTAPI FltGetYResolution(const FLTCLIPDATA* clip) {
    return clip->GetYResolution();
}
void FLTAPI FltSetYResolution(FLTCLIPDATA* clip, std::int32_t milliPixelsPerMetre) {
    clip->SetYResolution(milliPixelsPerMetre);
}

tagRGBTRIPLE* FLTAPI FltGetRGBPalette(const FLTCLIPDATA* clip) {
    return clip->GetRGBPalette();
}
// Only the pointer changes hands: passing null detaches the palette without freeing it, so keep
// the old pointer if it still has to go to FltFreePalette.
void FLTAPI FltSetRGBPalette(FLTCLIPDATA* clip, tagRGBTRIPLE* palette) {
    clip->SetRGBPalette(palette);
}

void* FLTAPI FltGetInternalFilterData(const FLTCLIPDATA* clip) {
    return clip->GetInternalFilterData();
}
void FLTAPI FltSetInternalFilterData(FLTCLIPDATA* clip, void* data) {
    clip->SetInternalFilterData(data);
}

std::int32_t FLTAPI FltGetErrorNo(const FLTCLIPDATA* clip) {
    return clip->GetErrorNo();
}
void FLTAPI FltSetErrorNo(FLTCLIPDATA* clip, std::int32_t error) {
    clip->SetErrorNo(error);
}

std::int32_t FLTAPI FltGetAppSettings(const FLTCLIPDATA* clip) {
    return clip->GetAppSettings();
}
void FLTAPI FltSetAppSettings(FLTCLIPDATA* clip, std::int32_t settings) {
    clip->SetAppSettings(settings);
}
std::int32_t FLTAPI FltGetAppSettings2(const FLTCLIPDATA* clip) {
    return clip->GetAppSettings2();
}
void FLTAPI FltSetAppSettings2(FLTCLIPDATA* clip, std::int32_t settings) {
    clip->SetAppSettings2(settings);
}

// The rectangle is copied into the caller's storage, which must not be null; later changes to the
// clip do not reach it.
void FLTAPI FltGetClipRect(const FLTCLIPDATA* clip, tagRECT* rect) {
    *rect = clip->GetClipRect();
}
// The clip takes a copy, so the caller's rectangle need not outlive the call.
void FLTAPI FltSetClipRect(FLTCLIPDATA* clip, const tagRECT* rect) {
    clip->SetClipRect(*rect);
}

void* FLTAPI FltGetFMInternal(const FLTCLIPDATA* clip) {
    return clip->GetFMInternal();
}
void FLTAPI FltSetFMInternal(FLTCLIPDATA* clip, void* fm) {
    clip->SetFMInternal(fm);
}

FLTRESAMPLEFN FLTAPI FltGetResampleFn(const FLTCLIPDATA* clip) {
    return clip->GetResampleFn();
}
void FLTAPI FltSetResampleFn(FLTCLIPDATA* clip, FLTRESAMPLEFN resample) {
    clip->SetResampleFn(resample);
}

// Points into the clip, so it must not be used after FltFreeClip.
tagCLIPREFERENCE* FLTAPI FltGetClipReference(FLTCLIPDATA* clip) {
    return clip->GetClipReference();
}
tag_HOOKSET* FLTAPI FltGetHookSet(FLTCLIPDATA* clip) {
    return clip->GetHookSet();
}
// Replaces the whole set by a copy of *hooks, null entries included. To change a single hook,
// write through the pointer from FltGetHookSet instead. To clear them, pass a set of nulls, not a
// null pointer.
void FLTAPI FltSetHookSet(FLTCLIPDATA* clip, const tag_HOOKSET* hooks) {
    *clip->GetHookSet() = *hooks;
}

void* FLTAPI FltGetHostData(const FLTCLIPDATA* clip) {
    return clip->GetHostData();
}
void FLTAPI FltSetHostData(FLTCLIPDATA* clip, void* data) {
    clip->SetHostData(data);
}

// Null means either a count outside 1 to 256 or no memory; a count of 0 is refused, not given an
// empty palette. The entries start zeroed, which is black until the caller fills them in.
tagRGBTRIPLE* FLTAPI FltAllocPalette(std::int32_t count) {
    if (count < 1 || count > MAX_PALETTE_ENTRIES) {
        return nullptr;
    }
    return static_cast<tagRGBTRIPLE*>(
        std::calloc(static_cast<std::size_t>(count), sizeof(tagRGBTRIPLE)));
}
// Null is harmless here. A clip that was given this palette still holds the old pointer, so set
// another one or null on it before it is used again.
void FLTAPI FltFreePalette(tagRGBTRIPLE* palette) {
    std::free(palette);
}

} // extern "C"
