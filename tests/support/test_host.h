// A host for tests: a clip whose callbacks serve an in-memory input, capture
// the output, record every row handed over and every call made, serve export
// rows from an in-memory picture, and refuse any chosen call.
#ifndef XPMFLT_TESTS_SUPPORT_TEST_HOST_H
#define XPMFLT_TESTS_SUPPORT_TEST_HOST_H

#include "entry/filter_entry.h"

#include <cstdint>
#include <string>
#include <vector>

enum class Hook { Write, GetLines, Seek, Read, PutLines, Resample };

struct SeekCall {
    std::int32_t offset;
    std::int32_t origin;
    std::int32_t result;
};

struct ReadCall {
    std::int32_t position; // input position before the read
    std::int32_t size;     // bytes asked for
    std::int32_t result;   // bytes delivered
};

// One pfnPutLines call. The start call has isStart set and data == the clip.
struct PutLinesCall {
    bool isStart;
    const void* data;
    std::int32_t row;
    std::int32_t reserved;
    std::int32_t rowCount;
    std::int32_t width;
    std::int32_t byteCount;
    std::int32_t percent;
    void* fm;
    std::vector<std::uint8_t> bytes; // a copy of the row (byteCount bytes)
    std::int32_t clipNo;             // the clip's number at the time of the call
};

struct ResampleCall {
    std::int32_t sourceCount;
    std::int32_t destinationCount;
    std::int16_t bits;
    std::vector<std::uint8_t> source; // a copy of the source elements
};

class TestHost {
  public:
    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    FLTCLIPDATA clip;

    // Sends a message to FilterEntry and returns its result.
    std::int32_t Send(std::int32_t message);
    // The FilterEntry that Send calls: the one linked into the test, or one
    // found in a loaded module.
    FILTERENTRYPROC entry = FilterEntry;

    // --- Input (pfnSeek, pfnRead)
    void SetInput(const std::string& bytes);
    std::string input;
    std::int32_t position = 0;
    std::vector<SeekCall> seeks;
    std::vector<ReadCall> reads;
    // When above 0, a read delivers at most this many bytes.
    std::int32_t maxRead = 0;
    // When above 0, that call of pfnSeek (from 1) moves as asked but answers
    // a position one byte further.
    int misplacedSeek = 0;

    // --- Output (pfnWrite): every call's bytes, and all of them together.
    std::vector<std::string> writes;
    std::string Output() const;

    // --- Export rows (pfnGetLines). Rows are given top row first, each
    // already in the clip's row form; the host serves row number r (counted
    // from the bottom) from topDownRows[height - 1 - r]. Sets width, height,
    // depth and, for a palette, the palette and colours used.
    void SetImage(std::int32_t width, std::int32_t bits,
                  const std::vector<std::vector<std::uint8_t>>& topDownRows,
                  const std::vector<tagRGBTRIPLE>& palette = {});
    std::vector<std::vector<std::uint8_t>> topDownRows;
    std::vector<tagRGBTRIPLE> palette;
    std::vector<std::int32_t> rowsFetched; // row numbers asked of pfnGetLines

    // --- Import rows (pfnPutLines), in call order, start calls included.
    std::vector<PutLinesCall> putLines;
    // Only the row calls.
    std::vector<const PutLinesCall*> RowCalls() const;

    // --- Resampling: nearest-neighbour, source element i * n / m for
    // destination element i, for 8, 24 and 32 bits per element.
    void UseResample();
    std::vector<ResampleCall> resamples;
    // When not empty, the row table (32-bit elements) is answered with these
    // source rows instead of the stretch.
    std::vector<std::int32_t> rowTable;

    // --- Refusals: the Nth call (from 1) of a hook is refused (pfnSeek and
    // pfnRead deliver nothing). `presetError` is stored in the clip first,
    // as a host does when the user cancels.
    void Refuse(Hook hook, int n, std::int32_t presetError = 0);
    int CallCount(Hook hook) const { return m_calls[static_cast<int>(hook)]; }

    // Counts a call and tells whether to refuse it; used by the callbacks.
    bool Refused(Hook hook);

  private:
    int m_calls[6] = {};
    int m_refuse[6] = {};
    std::int32_t m_refuseError[6] = {};
};

#endif
