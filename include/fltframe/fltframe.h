// fltframe: the host's filter framework library.
//
// A host application creates one FLTCLIPDATA per transfer, fills in the values
// and the callback table described below, and passes it with a message code to
// a filter module's FilterEntry. The filter reads the input and writes the
// output only through the callbacks, and reports the image it decoded through
// the setters. This header is the whole contract between a host and a filter.
//
// Memory ownership, in short:
//   - The clip object, its callback table and its clip reference belong to the
//     host that created the clip.
//   - The clip never allocates or frees anything it points to.
//   - The palette (SetRGBPalette) and the clip reference block (pRefs) that a
//     filter installs during an import are allocated by the filter and freed by
//     the filter, at the latest when the import ends. Before the first import
//     message the host leaves the palette null, or installs one allocated with
//     the C runtime's malloc/calloc that it gives up to the filter, which frees
//     it when it installs its own.
//   - On export the host installs its own palette and frees it after the
//     transfer; the filter only reads it.
//   - The internal filter data pointer belongs to the filter: the host never
//     touches it, and the filter frees it at the end message of its transfer.
#ifndef FLTFRAME_FLTFRAME_H
#define FLTFRAME_FLTFRAME_H

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#define FLTAPI __stdcall
#ifdef FLTFRAME_BUILDING
#define FLTFRAME_API __declspec(dllexport)
#else
#define FLTFRAME_API __declspec(dllimport)
#endif
#else
#define FLTAPI
#define FLTFRAME_API __attribute__((visibility("default")))

// The Windows structures the interface uses, with their Windows layout.
struct tagRGBTRIPLE {
    std::uint8_t rgbtBlue;
    std::uint8_t rgbtGreen;
    std::uint8_t rgbtRed;
};

// A rectangle. A clip rectangle is inclusive on all four sides.
struct tagRECT {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};
#endif

class FLTCLIPDATA;

// Host error numbers, stored with SetErrorNo when a transfer fails.
enum : std::int32_t {
    FLTERR_MEMORY = 26481,      // an allocation failed
    FLTERR_READ = 26483,        // the input ended early or could not be read
    FLTERR_IO = 26484,          // a callback refused, or a file operation failed
    FLTERR_FORMAT = 26486,      // the input is not in the filter's format
    FLTERR_UNSUPPORTED = 26491, // a valid request the filter cannot carry out
    FLTERR_CANCEL = 26493,      // the user cancelled; a host sets it before refusing a callback
};

// The callbacks through which a filter does all its input and output. Every
// slot is a stdcall function; a result of 0 means refused unless noted.
struct tag_HOOKSET {
    // Write `length` output bytes. The last argument is always 0.
    std::int32_t(FLTAPI* pfnWrite)(FLTCLIPDATA* clip, const void* bytes, std::int32_t length,
                                   std::int32_t reserved);
    // Fill `rowBuffer` with image row `row` (rows count from the bottom, row 0
    // is the last row of the picture) of `width` pixels at the clip's depth,
    // unpadded: (width * bits + 7) / 8 bytes. The second argument is 0 and the
    // fifth 1 (one row).
    std::int32_t(FLTAPI* pfnGetLines)(void* rowBuffer, std::int32_t reserved, std::int32_t row,
                                      std::int32_t width, std::int32_t rowCount, FLTCLIPDATA* clip);
    // Move the input position: origin 0 from the start, 1 from the current
    // position. Returns the new position; pfnSeek(clip, 0, 1) tells it.
    std::int32_t(FLTAPI* pfnSeek)(FLTCLIPDATA* clip, std::int32_t offset, std::int32_t origin);
    // Read up to `size` input bytes at the current position. Returns the number
    // delivered, 0 at the end of the input.
    std::int32_t(FLTAPI* pfnRead)(FLTCLIPDATA* clip, void* buffer, std::int32_t size);
    // Accept decoded rows. The first call of a delivery announces it:
    //   (clip, 0, 0, 0, 0, 0, 0, fm).
    // Every further call hands over one row:
    //   (row bytes, row number counted from the bottom, 0, 1, pixels in the
    //    row, bytes in the row, progress percent 0..99, fm).
    // fm is the clip's GetFMInternal value. The row bytes stay the filter's.
    std::int32_t(FLTAPI* pfnPutLines)(void* data, std::int32_t row, std::int32_t reserved,
                                      std::int32_t rowCount, std::int32_t width,
                                      std::int32_t byteCount, std::int32_t percent, void* fm);
};

// The host's resample function: stretch `sourceCount` elements of
// `bitsPerElement` bits (8, 24 or 32) into `destinationCount` elements.
typedef void(FLTAPI* FLTRESAMPLEFN)(std::uint8_t* source, std::uint8_t* destination,
                                    std::int32_t sourceCount, std::int32_t destinationCount,
                                    std::int16_t bitsPerElement);

// How the clips of one image refer to each other. nClipType is 1 for an image
// clip and 2 for a transparency mask; an image clip with a mask has nRefs 1
// and pRefs pointing to a 92-byte block whose first two 32-bit integers are
// both 2 (the mask is clip 2). The filter allocates and frees the block.
struct tagCLIPREFERENCE {
    std::int32_t nClipType;
    std::int32_t nRefs;
    void* pRefs;
};

// Bits of the AppSettings word that filters test.
enum : std::int32_t {
    // The filter restores the clip number after every successful message; an
    // import with a clip rectangle is delivered resampled to its size.
    FLTAPP_KEEPCLIPNO = 0x40,
    // An import with a clip rectangle is delivered resampled to its size.
    FLTAPP_RESAMPLE = 0x800,
};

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
    // Resolution in pixels per metre.
    std::int32_t GetXResolution() const;
    void SetXResolution(std::int32_t pixelsPerMetre);
    std::int32_t GetYResolution() const;
    void SetYResolution(std::int32_t pixelsPerMetre);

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
