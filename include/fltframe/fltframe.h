// fltframe: the host's filter framework library, its C++ clip class.
//
// A host application creates one FLTCLIPDATA per transfer, fills in the values
// and the callback table (fltframe_types.h), and passes it with a message code
// to a filter module's FilterEntry (filter_messages.h tells the messages, their
// order and what a host sets before each). The filter reads the input and
// writes the output only through the callbacks, and reports the image it
// decoded through the setters.
//
// The class is what filters and hosts built with the same compiler as the
// framework (GCC or MinGW-w64) use. Hosts built with any other compiler, or
// written in C or another language, use the C interface of fltframe_c.h,
// which reaches the same clip object.
//
// Memory ownership:
//   - The clip object, its callback table and its clip reference belong to the
//     host that created the clip.
//   - The clip never allocates or frees anything it points to.
//   - Palettes that cross between host and filter come from the framework's
//     palette allocator (FltAllocPalette, fltframe_c.h) and go back to it
//     (FltFreePalette), so that both sides use one heap whatever C runtime
//     each was built with.
//   - The palette (SetRGBPalette) and the clip reference block (pRefs) that a
//     filter installs during an import are the filter's: it frees them, at the
//     latest at FLTMSG_ENDLOAD. Before the first import message the host
//     leaves the palette null, or installs one from FltAllocPalette that it
//     gives up to the filter, which frees it with FltFreePalette when it
//     installs its own.
//   - On export the host installs its own palette (any memory) and frees it
//     after the transfer; the filter only reads it.
//   - The internal filter data pointer belongs to the filter: the host never
//     touches it, and the filter frees it at the end message of its transfer.
//
// Threads: a clip serves one transfer at a time, and the host calls
// FilterEntry for a clip from one thread at a time. The clip object does no
// locking of its own.
#ifndef FLTFRAME_FLTFRAME_H
#define FLTFRAME_FLTFRAME_H

#include <cstdint>

#include "fltframe/fltframe_c.h"
#include "fltframe/fltframe_types.h"

// The clip: one image (or its mask) in transfer between a host and a filter.
// A new clip is all zero: no callbacks, no palette, clip number 0, an empty
// clip rectangle.
class FLTFRAME_API FLTCLIPDATA {
  public:
    FLTCLIPDATA();

    // Image size in pixels.
    std::int32_t GetWidth() const;
    void SetWidth(std::int32_t width);
    std::int32_t GetHeight() const;
    void SetHeight(std::int32_t height);
    // Bits per pixel: 1, 8 or 24 for images, 8 for masks.
    std::int32_t GetBitsPerPixel() const;
    void SetBitsPerPixel(std::int32_t bits);
    // Number of palette entries in use (0 when there is no palette).
    std::int32_t GetClrUsed() const;
    void SetClrUsed(std::int32_t count);
    // Number of clips of the image (2 when it has a transparency mask) and the
    // number of this clip, from 1.
    std::int32_t GetNoOfClips() const;
    void SetNoOfClips(std::int32_t count);
    std::int32_t GetClipNo() const;
    void SetClipNo(std::int32_t number);
    // Resolution in thousandths of a pixel per metre (72 dots per inch is
    // 2834645).
    std::int32_t GetXResolution() const;
    void SetXResolution(std::int32_t milliPixelsPerMetre);
    std::int32_t GetYResolution() const;
    void SetYResolution(std::int32_t milliPixelsPerMetre);

    // The palette: GetClrUsed entries. See the ownership rules above.
    tagRGBTRIPLE* GetRGBPalette() const;
    void SetRGBPalette(tagRGBTRIPLE* palette);

    // The filter's own record of the transfer; null until the filter sets it.
    void* GetInternalFilterData() const;
    void SetInternalFilterData(void* data);

    // The error number of the last failure (0 for none).
    std::int32_t GetErrorNo() const;
    void SetErrorNo(std::int32_t error);

    // Flag words: AppSettings is the host's (FLTAPP_ bits), AppSettings2 is
    // where a filter reports its capabilities.
    std::int32_t GetAppSettings() const;
    void SetAppSettings(std::int32_t settings);
    std::int32_t GetAppSettings2() const;
    void SetAppSettings2(std::int32_t settings);

    // The part of the image the host wants; right and bottom are inclusive.
    tagRECT GetClipRect() const;
    void SetClipRect(const tagRECT& rect);

    // An opaque value of the host's, passed as the last pfnPutLines argument.
    void* GetFMInternal() const;
    void SetFMInternal(void* fm);

    FLTRESAMPLEFN GetResampleFn() const;
    void SetResampleFn(FLTRESAMPLEFN resample);

    // The clip reference and the callback table live inside the clip; the
    // host fills the table through this pointer.
    tagCLIPREFERENCE* GetClipReference();
    tag_HOOKSET* GetHookSet();

    // A pointer of the host's own, for its callbacks to find their state.
    void* GetHostData() const;
    void SetHostData(void* data);

  private:
    std::int32_t m_nWidth;
    std::int32_t m_nHeight;
    std::int32_t m_nBitsPerPixel;
    std::int32_t m_nClrUsed;
    std::int32_t m_nNoOfClips;
    std::int32_t m_nClipNo;
    std::int32_t m_nXResolution;
    std::int32_t m_nYResolution;
    tagRGBTRIPLE* m_pPalette;
    void* m_pInternalFilterData;
    std::int32_t m_nErrorNo;
    std::int32_t m_nAppSettings;
    std::int32_t m_nAppSettings2;
    tagRECT m_rcClip;
    void* m_pFMInternal;
    FLTRESAMPLEFN m_pfnResample;
    tagCLIPREFERENCE m_ClipReference;
    tag_HOOKSET m_HookSet;
    void* m_pHostData;
};

#endif
