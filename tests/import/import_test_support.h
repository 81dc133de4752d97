// Helpers of the import tests: fixtures, XPM text built on the fly, a
// reference decoder that follows the colour-table rules literally, and the
// readers of lines and rows that only the tests need, on the module's own.
#ifndef XPMFLT_TESTS_IMPORT_IMPORT_TEST_SUPPORT_H
#define XPMFLT_TESTS_IMPORT_IMPORT_TEST_SUPPORT_H

#include "failing_heap.h"
#include "import/image_description.h"
#include "import/import_record.h"
#include "import/line_reader.h"
#include "import/row_decoding.h"
#include "test_host.h"
#include "whole_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xpmflt {

// The bytes of the fixture tests/fixtures/import/`name`.
inline std::string Fixture(const std::string& name) {
    return ReadWholeFile(std::string(XPMFLT_FIXTURES) + "/import/" + name);
}

// An XPM file: values line, colour lines and rows, each row quoted.
inline std::string MakeXpm(const std::string& values, const std::vector<std::string>& colors,
                           const std::vector<std::string>& rows) {
    std::string text = "/* XPM */\nstatic char *image[] = {\n\"" + values + "\",\n";
    for (const std::string& color : colors) {
        text += "\"" + color + "\",\n";
    }
    for (const std::string& row : rows) {
        text += "\"" + row + "\",\n";
    }
    return text + "};\n";
}

inline XPMIMPORTDATA* RecordOf(TestHost& host) {
    return ImportRecordOf(&host.clip);
}

// The offset just after the first occurrence of `line` in `text`.
inline std::int32_t OffsetAfter(const std::string& text, const std::string& line) {
    std::size_t at = text.find(line);
    return at == std::string::npos ? -1 : static_cast<std::int32_t>(at + line.size());
}

// The row bytes of every row call, in order.
inline std::vector<std::vector<std::uint8_t>> DeliveredRows(const TestHost& host) {
    std::vector<std::vector<std::uint8_t>> rows;
    for (const PutLinesCall* call : host.RowCalls()) {
        rows.push_back(call->bytes);
    }
    return rows;
}

// Copies the next line of `reader`, line feed included, into `line` (at most
// maxLen - 1 bytes and a NUL; a longer line comes in pieces), from the blocks
// that FillBlock reads. 0, or -1 once the reader has failed; the text of a
// line during which the data ran out ends where the data did. `length`, when
// given, receives the number of bytes stored before the terminating NUL.
inline std::int32_t ReadLine(CLineReader& reader, char* line, std::int32_t maxLen,
                             std::int32_t* length = nullptr) {
    std::int32_t used = 0;
    if (maxLen >= 1) {
        line[0] = '\0';
    }
    if (reader.pBuffer == nullptr || maxLen < 1) {
        if (length != nullptr) {
            *length = 0;
        }
        return -1;
    }
    const std::int32_t capacity = maxLen - 1;
    while (used < capacity && reader.FillBlock()) {
        const std::int32_t want = std::min(reader.nFill - reader.nPos, capacity - used);
        const std::uint8_t* from = reader.pBuffer + reader.nPos;
        const void* lineFeed = std::memchr(from, '\n', static_cast<std::size_t>(want));
        const std::int32_t take =
            lineFeed != nullptr
                ? static_cast<std::int32_t>(static_cast<const std::uint8_t*>(lineFeed) - from) + 1
                : want;
        std::memcpy(line + used, from, static_cast<std::size_t>(take));
        used += take;
        reader.nPos += take;
        if (lineFeed != nullptr) {
            break;
        }
    }
    line[used] = '\0';
    if (length != nullptr) {
        *length = used;
    }
    return reader.bFailed != 0 ? -1 : 0;
}

// Decodes the row line `line` of `length` bytes (its character 0, the
// opening quote, passed over; its text ends at its first NUL, if it holds
// one) into `row` in `form`, as DecodeRowCodes does.
inline std::int32_t DecodeRowText(XPMIMPORTDATA* record, RowForm form, const char* line,
                                  std::int32_t length, std::uint8_t* row,
                                  std::int32_t rowCapacity) {
    const void* nul =
        length > 0 ? std::memchr(line, '\0', static_cast<std::size_t>(length)) : nullptr;
    const std::size_t text = nul != nullptr
                                 ? static_cast<std::size_t>(static_cast<const char*>(nul) - line)
                                 : static_cast<std::size_t>(length > 0 ? length : 0);
    const std::int64_t available = text > 1 ? static_cast<std::int64_t>(text) - 1 : 0;
    return DecodeRowCodes(record, form, line + 1, available, row, rowCapacity);
}

// The same for a NUL-terminated line, in the form of the clip's depth and
// number.
inline std::int32_t DecodeRow(XPMIMPORTDATA* record, FLTCLIPDATA* clip, const char* line,
                              std::uint8_t* row, std::int32_t rowCapacity) {
    return DecodeRowText(record, RowFormOf(clip->GetBitsPerPixel(), clip->GetClipNo()), line,
                         static_cast<std::int32_t>(std::strlen(line)), row, rowCapacity);
}

// Ends the import and checks that the module freed everything it allocated.
#define EXPECT_IMPORT_ENDS_CLEAN(host, liveBefore)                                                 \
    do {                                                                                           \
        EXPECT_EQ((host).Send(FLTMSG_ENDLOAD), 1);                                                 \
        EXPECT_EQ((host).clip.GetInternalFilterData(), nullptr);                                   \
        EXPECT_EQ(LiveBlocks(), (liveBefore));                                                     \
    } while (0)

} // namespace xpmflt

#endif
