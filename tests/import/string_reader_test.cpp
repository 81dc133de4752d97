#include "import/string_reader.h"

#include "import_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace xpmflt;

namespace {

// The next byte's offset, or -1 when the reader gives none.
std::int32_t OffsetOf(CLineReader& reader) {
    std::int32_t offset = -1;
    return NextLineOffset(reader, &offset) ? offset : -1;
}

// Random text of the bytes that matter to the string reader: quotes, line
// ends, NULs, comments and separators, with strings short and long.
std::string RandomText(std::mt19937& random) {
    const std::vector<std::string> pieces = {"\"",
                                             "\",\n\"",
                                             "\",\r\n\"",
                                             "ab c #00ff00",
                                             "a c red",
                                             " ",
                                             "\n",
                                             "\r",
                                             ",",
                                             "/*",
                                             "*/",
                                             "/",
                                             "*",
                                             std::string(1, '\0'),
                                             std::string(40, 'x'),
                                             std::string(300, 'y')};
    std::string text;
    for (int n = static_cast<int>(random() % 30); n > 0; --n) {
        text += pieces[random() % pieces.size()];
    }
    return text;
}

// Passing over a string leaves the reader where reading it would, with the
// same answer and the same error number, whatever the text and however the
// host hands it over.
TEST(StringReader, SkippingAStringStopsWhereReadingItDoes) {
    std::mt19937 random(11);
    int strings = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string text = RandomText(random);
        const std::int32_t maxRead = static_cast<std::int32_t>(random() % 40);
        const std::int32_t block =
            random() % 2 == 0 ? 0 : 1 + static_cast<std::int32_t>(random() % 64);
        TestHost reading;
        TestHost skipping;
        for (TestHost* host : {&reading, &skipping}) {
            host->SetInput(text);
            host->maxRead = maxRead;
        }
        CLineReader read(&reading.clip, 0, block);
        CLineReader skip(&skipping.clip, 0, block);
        for (int k = 0; k < 40; ++k) {
            char buffer[64];
            const char* string = nullptr;
            std::int32_t length = 0;
            const std::int32_t readResult =
                NextXpmString(&read, buffer, sizeof buffer, &string, &length);
            const std::int32_t skipResult = SkipXpmString(&skip);
            ASSERT_EQ(skipResult, readResult) << "string " << k << " of case " << i;
            ASSERT_EQ(skipping.clip.GetErrorNo(), reading.clip.GetErrorNo())
                << "string " << k << " of case " << i;
            ASSERT_EQ(skip.bFailed, read.bFailed) << "string " << k << " of case " << i;
            if (readResult != 0) {
                break;
            }
            ++strings;
            if (read.bFailed == 0) {
                ASSERT_EQ(OffsetOf(skip), OffsetOf(read)) << "string " << k << " of case " << i;
            }
        }
    }
    EXPECT_GT(strings, 10000);
}

} // namespace
