#include "import/line_reader.h"

#include "import_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace xpmflt;

namespace {

using namespace std::string_literals;

// The next byte's offset, or -1 when the reader gives none.
std::int32_t OffsetOf(CLineReader& reader) {
    std::int32_t offset = -1;
    return NextLineOffset(reader, &offset) ? offset : -1;
}

TEST(LineReader, EmptyInputFailsAtConstruction) {
    TestHost host;
    CLineReader reader(&host.clip, 0, 0);
    EXPECT_EQ(reader.bFailed, 1);
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_READ);
    char line[16] = "garbage";
    EXPECT_EQ(ReadLine(reader, line, sizeof line), -1);
    EXPECT_STREQ(line, "");
}

TEST(LineReader, LastLineWithoutLineFeedReportsTheEnd) {
    TestHost host;
    host.SetInput("ab\ncd");
    CLineReader reader(&host.clip, 0, 0);
    char line[1024];
    EXPECT_EQ(ReadLine(reader, line, 1024), 0);
    EXPECT_STREQ(line, "ab\n");
    EXPECT_EQ(host.clip.GetErrorNo(), 0);
    const std::size_t readsBefore = host.reads.size();
    EXPECT_EQ(ReadLine(reader, line, 1024), -1);
    EXPECT_STREQ(line, "cd");
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_READ);
    // Once a refill brings nothing, the call asks the host no further.
    EXPECT_EQ(host.reads.size(), readsBefore + 1);
}

TEST(LineReader, LongLinesComeInPiecesAndCarriageReturnsStay) {
    TestHost host;
    const std::string longLine(2000, 'x');
    host.SetInput(longLine + "\nx\r\n");
    CLineReader reader(&host.clip, 0, 0);
    char line[1024];
    std::int32_t length = 0;
    EXPECT_EQ(ReadLine(reader, line, 1024, &length), 0);
    EXPECT_EQ(std::string(line), std::string(1023, 'x'));
    EXPECT_EQ(length, 1023);
    EXPECT_EQ(ReadLine(reader, line, 1024), 0);
    EXPECT_EQ(std::string(line), std::string(977, 'x') + "\n");
    EXPECT_EQ(ReadLine(reader, line, 1024), 0);
    EXPECT_STREQ(line, "x\r\n");
}

// Lines that straddle blocks come whole, and the offset of the next line
// follows the bytes handed out, whatever the block size.
TEST(LineReader, LinesAcrossRefillsKeepTheirOffsets) {
    const std::string input = "first line\nsecond\n\nthird line, longer than a block\nend\n";
    for (std::int32_t block : {1, 3, 7, 64}) {
        TestHost host;
        host.SetInput(input);
        CLineReader reader(&host.clip, 0, block);
        EXPECT_EQ(reader.nSize, block);
        std::size_t expectedOffset = 0;
        char line[64];
        for (const char* want :
             {"first line\n", "second\n", "\n", "third line, longer than a block\n", "end\n"}) {
            ASSERT_EQ(ReadLine(reader, line, sizeof line), 0) << block;
            EXPECT_STREQ(line, want) << block;
            expectedOffset += std::string(want).size();
            EXPECT_EQ(OffsetOf(reader), static_cast<std::int32_t>(expectedOffset)) << block;
        }
        EXPECT_EQ(ReadLine(reader, line, sizeof line), -1);
        EXPECT_STREQ(line, "");
    }
}

TEST(LineReader, StartsAtItsOffset) {
    TestHost host;
    host.SetInput("skip\nread\n");
    CLineReader reader(&host.clip, 5, 0);
    ASSERT_FALSE(host.seeks.empty());
    EXPECT_EQ(host.seeks[0].offset, 5);
    EXPECT_EQ(host.seeks[0].origin, 0);
    char line[16];
    EXPECT_EQ(ReadLine(reader, line, sizeof line), 0);
    EXPECT_STREQ(line, "read\n");
    EXPECT_EQ(reader.nStart, 5);
}

// Twice the row size aligned to 4 bytes, at least 2048, and bounded however
// absurd the clip's width and depth are before the image is described.
TEST(LineReader, DefaultBlockSize) {
    struct Case {
        std::int32_t width, bits, expected;
    };
    for (const Case& c :
         {Case{100, 24, 2048}, Case{1000, 24, 6000}, Case{0, 0, 2048}, Case{1001, 8, 2048},
          Case{1025, 8, 2056}, Case{1023, 8, 2048}, Case{100000, 24, 600000}, Case{-5, 8, 2048},
          Case{INT32_MIN, 32, 2048}, Case{INT32_MAX, 24, LINE_READER_MAX_BLOCK},
          Case{INT32_MAX, INT32_MAX, LINE_READER_MAX_BLOCK}}) {
        EXPECT_EQ(DefaultLineBlockSize(c.width, c.bits), c.expected) << c.width << " " << c.bits;
        TestHost host;
        host.SetInput("line\n");
        host.clip.SetWidth(c.width);
        host.clip.SetBitsPerPixel(c.bits);
        CLineReader reader(&host.clip, 0, 0);
        EXPECT_EQ(reader.nSize, c.expected);
        ASSERT_EQ(host.reads.size(), 1u);
        EXPECT_EQ(host.reads[0].size, c.expected);
        EXPECT_EQ(reader.bFailed, 0);
    }
}

// Blocks of up to LINE_READER_MIN_BLOCK bytes lie in the reader itself; a
// larger one is allocated.
TEST(LineReader, BufferThatCannotBeAllocatedFailsWithoutCallingTheHost) {
    TestHost host;
    host.SetInput("line\n");
    FailAllocation(1);
    CLineReader reader(&host.clip, 0, 2 * LINE_READER_MIN_BLOCK);
    FailAllocation(0);
    EXPECT_EQ(reader.bFailed, 1);
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_MEMORY);
    EXPECT_TRUE(host.seeks.empty());
    EXPECT_TRUE(host.reads.empty());
    char line[16] = "garbage";
    EXPECT_EQ(ReadLine(reader, line, sizeof line), -1);
    EXPECT_STREQ(line, "");
}

TEST(LineReader, SmallBlocksNeedNoAllocation) {
    TestHost host;
    host.SetInput("line\n");
    FailAllocation(1);
    CLineReader reader(&host.clip, 0, LINE_READER_MIN_BLOCK);
    FailAllocation(0);
    EXPECT_EQ(reader.bFailed, 0);
    char line[16] = "";
    EXPECT_EQ(ReadLine(reader, line, sizeof line), 0);
    EXPECT_STREQ(line, "line\n");
}

TEST(LineReader, FailureIsSticky) {
    TestHost host;
    host.SetInput("one\ntwo\n");
    host.Refuse(Hook::Read, 2); // the refill after the first block
    CLineReader reader(&host.clip, 0, 4);
    char line[16];
    EXPECT_EQ(ReadLine(reader, line, sizeof line), 0);
    EXPECT_STREQ(line, "one\n");
    EXPECT_EQ(ReadLine(reader, line, sizeof line), -1);
    EXPECT_STREQ(line, "");
    // The host has data again, but the reader stays failed and asks it no
    // more.
    const int reads = host.CallCount(Hook::Read);
    EXPECT_FALSE(reader.FillBlock());
    EXPECT_EQ(ReadLine(reader, line, sizeof line), -1);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(host.CallCount(Hook::Read), reads);
    EXPECT_EQ(reader.bFailed, 1);
}

// A seek that the host refuses (-1) or answers with another position than
// the one asked for leaves the reader failed before any read, with
// FLTERR_READ; a tell that disagrees with what the reads delivered gives no
// offset.
TEST(LineReader, SeeksAnsweredWithAnotherPosition) {
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "misplaced");
        TestHost host;
        host.SetInput("line\nmore\n");
        if (refused) {
            host.Refuse(Hook::Seek, 1);
        } else {
            host.misplacedSeek = 1;
        }
        CLineReader reader(&host.clip, 0, 0);
        EXPECT_EQ(reader.bFailed, 1);
        EXPECT_EQ(reader.bSeekFailed, 1);
        EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_READ);
        EXPECT_TRUE(host.reads.empty());
        EXPECT_EQ(OffsetOf(reader), -1);

        TestHost telling;
        telling.SetInput("line\nmore\n");
        CLineReader told(&telling.clip, 0, 0);
        char line[16];
        ASSERT_EQ(ReadLine(told, line, sizeof line), 0);
        if (refused) {
            telling.Refuse(Hook::Seek, 2);
        } else {
            telling.misplacedSeek = 2;
        }
        EXPECT_EQ(OffsetOf(told), -1);
        EXPECT_EQ(told.bSeekFailed, 1);
        EXPECT_EQ(telling.clip.GetErrorNo(), FLTERR_READ);
        EXPECT_EQ(ReadLine(told, line, sizeof line), -1);
    }
}

} // namespace
