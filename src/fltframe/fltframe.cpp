// The clip object of the host framework: plain storage behind accessors.
#include "fltframe/fltframe.h"

// A new clip holds zeros and null pointers until the setters run. Null matters to the export:
// BufferImageClip creates a record when the internal filter data is null, and CopyPalette copies
// nothing when the palette is null.
FLTCLIPDATA::FLTCLIPDATA()
    : m_nWidth(0), m_nHeight(0), m_nBitsPerPixel(0), m_nClrUsed(0), m_nNoOfClips(0), m_nClipNo(0),
      m_nXResolution(0), m_nYResolution(0), m_pPalette(nullptr), m_pInternalFilterData(nullptr),
      m_nErrorNo(0), m_nAppSettings(0), m_nAppSettings2(0), m_rcClip{0, 0, 0, 0},
      m_pFMInternal(nullptr),
      m_pfnResample(nullptr), m_ClipReference{0, 0, nullptr}, m_HookSet{nullptr, nullptr, nullptr,
                                                                        nullptr, nullptr},
      m_pHostData(nullptr) {}

std::int32_t FLTCLIPDATA::GetWidth() const {
    return m_nWidth;
}
// Stored unchecked, negative values included; the exports test the size themselves before they
// compute buffer sizes from it.
void FLTCLIPDATA::SetWidth(std::int32_t width) {
    m_nWidth = width;
}
std::int32_t FLTCLIPDATA::GetHeight() const {
    return m_nHeight;
}
void FLTCLIPDATA::SetHeight(std::int32_t height) {
    m_nHeight = height;
}
std::int32_t FLTCLIPDATA::GetBitsPerPixel() const {
    return m_nBitsPerPixel;
}
// Any depth is accepted here; the exports refuse those other than 1, 8 and 24 when they register
// colours.
void FLTCLIPDATA::SetBitsPerPixel(std::int32_t bits) {
    m_nBitsPerPixel = bits;
}
std::int32_t FLTCLIPDATA::GetClrUsed() const {
    return m_nClrUsed;
}
// Changes the count alone and leaves the palette as it is. CopyPalette reads this many entries, so
// the palette set on the clip must hold at least that number.
void FLTCLIPDATA::SetClrUsed(std::int32_t count) {
    m_nClrUsed = count;
}
std::int32_t FLTCLIPDATA::GetNoOfClips() const {
    return m_nNoOfClips;
}
void FLTCLIPDATA::SetNoOfClips(std::int32_t count) {
    m_nNoOfClips = count;
}
std::int32_t FLTCLIPDATA::GetClipNo() const {
    return m_nClipNo;
}
void FLTCLIPDATA::SetClipNo(std::int32_t number) {
    m_nClipNo = number;
}
std::int32_t FLTCLIPDATA::GetXResolution() const {
    return m_nXResolution;
}
void FLTCLIPDATA::SetXResolution(std::int32_t milliPixelsPerMetre) {
    m_nXResolution = milliPixelsPerMetre;
}
std::int32_t FLTCLIPDATA::GetYResolution() const {
    return m_nYResolution;
}
void FLTCLIPDATA::SetYResolution(std::int32_t milliPixelsPerMetre) {
    m_nYResolution = milliPixelsPerMetre;
}

tagRGBTRIPLE* FLTCLIPDATA::GetRGBPalette() const {
    return m_pPalette;
}
// Keeps the pointer without copying the entries or freeing the palette it replaces, so the entries
// must outlive their use through the clip.
void FLTCLIPDATA::SetRGBPalette(tagRGBTRIPLE* palette) {
    m_pPalette = palette;
}

void* FLTCLIPDATA::GetInternalFilterData() const {
    return m_pInternalFilterData;
}
// The previous pointer is overwritten, not released. BufferImageClip therefore sets a record only
// when it finds none, and reuses the attached one on a repeated pass.
void FLTCLIPDATA::SetInternalFilterData(void* data) {
    m_pInternalFilterData = data;
}

std::int32_t FLTCLIPDATA::GetErrorNo() const {
    return m_nErrorNo;
}
void FLTCLIPDATA::SetErrorNo(std::int32_t error) {
    m_nErrorNo = error;
}

std::int32_t FLTCLIPDATA::GetAppSettings() const {
    return m_nAppSettings;
}
void FLTCLIPDATA::SetAppSettings(std::int32_t settings) {
    m_nAppSettings = settings;
}
std::int32_t FLTCLIPDATA::GetAppSettings2() const {
    return m_nAppSettings2;
}
void FLTCLIPDATA::SetAppSettings2(std::int32_t settings) {
    m_nAppSettings2 = settings;
}

// Returns a copy, so changing the result leaves the clip's rectangle alone.
tagRECT FLTCLIPDATA::GetClipRect() const {
    return m_rcClip;
}
void FLTCLIPDATA::SetClipRect(const tagRECT& rect) {
    m_rcClip = rect;
}

void* FLTCLIPDATA::GetFMInternal() const {
    return m_pFMInternal;
}
void FLTCLIPDATA::SetFMInternal(void* fm) {
    m_pFMInternal = fm;
}

FLTRESAMPLEFN FLTCLIPDATA::GetResampleFn() const {
    return m_pfnResample;
}
void FLTCLIPDATA::SetResampleFn(FLTRESAMPLEFN resample) {
    m_pfnResample = resample;
}

// Hands out the member itself; there is no setter, so callers change it through this pointer,
// which is good only while the clip exists.
tagCLIPREFERENCE* FLTCLIPDATA::GetClipReference() {
    return &m_ClipReference;
}
tag_HOOKSET* FLTCLIPDATA::GetHookSet() {
    return &m_HookSet;
}

void* FLTCLIPDATA::GetHostData() const {
    return m_pHostData;
}
void FLTCLIPDATA::SetHostData(void* data) {
    m_pHostData = data;
}
