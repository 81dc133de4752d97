// The host that the fuzz targets drive the module with: a clip whose
// callbacks serve an in-memory input and picture, keep the output, refuse a
// chosen call, and check every call the filter makes against the host
// contract. Every byte the filter hands over is read, and every buffer it
// passes is filled to the size it claims, so that the sanitizers see any
// buffer that is shorter than the call says.
//
// A check that fails is kept as the host's first violation; the targets
// report it and stop.
#ifndef XPMFLT_FUZZ_FUZZ_HOST_H
#define XPMFLT_FUZZ_FUZZ_HOST_H

#include "entry/filter_entry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bytes of a fuzz input, taken from the front: first the host's choices,
// then the data. Past the end every value is 0.
struct FuzzBytes {
    const std::uint8_t* pData;
    std::size_t nSize;

    std::uint8_t Byte();
    std::uint16_t Word(); // two bytes, least significant first
    std::int8_t SignedByte() { return static_cast<std::int8_t>(Byte()); }
};

enum class FuzzHook { None, Write, GetLines, Seek, Read, PutLines };

// How the host's resample function answers the row table (32-bit elements).
// Pixel rows are always stretched nearest-neighbour.
enum class RowTableMode {
    Nearest,   // source row d × n / m, as a host does
    Scrambled, // nearest plus a signed offset from the input: out of range, decreasing
    Untouched, // the table is left as the filter made it
    Reversed,  // decreasing from the last row to the first
};

// The rows of one picture as a host holds them, top row first, each in the
// clip's row form: (bits × width + 7) / 8 bytes.
struct FuzzPicture {
    std::int32_t nWidth = 0;
    std::int32_t nBitsPerPixel = 0;
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<tagRGBTRIPLE> palette;
};

// What a delivery of rows must look like, set before each FLTMSG_LOAD.
struct RowExpectation {
    std::int32_t nWidth = 0;     // pixels of every row call
    std::int32_t nRows = 0;      // rows of a complete delivery
    bool bResampled = false;     // the resample function is in play
    bool bStarted = false;       // the start call came
    std::int32_t nDelivered = 0; // row calls so far
};

class FuzzHost {
  public:
    FuzzHost();
    ~FuzzHost();
    FuzzHost(const FuzzHost&) = delete;
    FuzzHost& operator=(const FuzzHost&) = delete;

    FLTCLIPDATA clip;

    // Sends a message and checks the result: 1, or 0 with a host error
    // number in the clip.
    std::int32_t Send(std::int32_t message);

    // --- Input (pfnSeek, pfnRead). `nMaxRead` > 0 makes every read deliver
    // at most that many bytes, as a host reading from a pipe may.
    const std::uint8_t* pInput = nullptr;
    std::size_t nInputSize = 0;
    std::int32_t nPosition = 0;
    std::int32_t nMaxRead = 0;

    // --- Import rows (pfnPutLines) and the resample function.
    RowExpectation expect;
    RowTableMode rowTableMode = RowTableMode::Nearest;
    FuzzBytes rowTableOffsets = {nullptr, 0}; // offsets of RowTableMode::Scrambled
    // Sets the expectation of the FLTMSG_LOAD that follows, from the clip's
    // rectangle and settings as the filter will see them.
    void ExpectRows();
    void UseResample();

    // --- Export rows (pfnGetLines): the image clip is served from `image`,
    // any other clip number from `mask`. Output (pfnWrite).
    FuzzPicture image;
    FuzzPicture mask;
    std::string output;

    // --- Refusals: the Nth call (from 1) of a hook is refused; `presetError`
    // is stored in the clip first, as a host does when the user cancels.
    void Refuse(FuzzHook hook, int n, std::int32_t presetError);
    bool RefusalHappened() const { return m_refused; }

    // --- The first broken rule, or null.
    const char* Violation() const { return m_violation; }
    void Violate(const char* rule);

    // Used by the callbacks.
    bool Refused(FuzzHook hook);
    std::uint32_t nChecksum = 0; // of every byte the filter handed over

  private:
    int m_calls[6] = {};
    FuzzHook m_refuseHook = FuzzHook::None;
    int m_refuseAt = 0;
    std::int32_t m_presetError = 0;
    bool m_refused = false;
    const char* m_violation = nullptr;
};

// The row byte count of `pixels` at `bits`, in 64 bits.
std::int64_t RowBytesOf(std::int32_t bits, std::int32_t pixels);

// A picture as the import delivers it: size, colour of every pixel
// (0xRRGGBB, top row first) and, for a file with "None", whether each pixel is
// transparent.
struct ImportedPicture {
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    std::vector<std::uint32_t> colors;
    bool bHasMask = false;
    std::vector<std::uint8_t> transparent;
};

// Imports an XPM text through the module with a well-behaved host, the
// host kit's: INFO, LOAD of each clip and ENDLOAD. False, with `*why` set,
// when a message fails.
bool ImportXpm(const std::string& text, ImportedPicture* picture, const char** why);

#endif
