// Helpers of the import tests: fixtures, XPM text built on the fly, and a
// reference decoder that follows the colour-table rules literally.
#ifndef XPMFLT_TESTS_IMPORT_IMPORT_TEST_SUPPORT_H
#define XPMFLT_TESTS_IMPORT_IMPORT_TEST_SUPPORT_H

#include "failing_heap.h"
#include "import/image_description.h"
#include "import/import_record.h"
#include "test_host.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace xpmflt {

inline std::string Fixture(const std::string& name) {
    std::ifstream file(std::string(XPMFLT_FIXTURES) + "/import/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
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

// Ends the import and checks that the module freed everything it allocated.
#define EXPECT_IMPORT_ENDS_CLEAN(host, liveBefore)                                                 \
    do {                                                                                           \
        EXPECT_EQ((host).Send(FLTMSG_ENDLOAD), 1);                                                 \
        EXPECT_EQ((host).clip.GetInternalFilterData(), nullptr);                                   \
        EXPECT_EQ(LiveBlocks(), (liveBefore));                                                     \
    } while (0)

} // namespace xpmflt

#endif
