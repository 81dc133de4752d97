// The kit's sources and sinks: the three kinds of each behave alike.
#include "failing_heap.h"
#include "hostkit/kit_heap.h"
#include "hostkit/kit_sink.h"
#include "hostkit/kit_source.h"

#include "fltframe/fltframe_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace hostkit;

namespace {

// Puts the kit's sources and sinks through the same work and checks that their kind makes no
// difference. One script of seeks and reads runs over memory, a file and host callbacks; one run
// of pieces goes through memory, file, callback and fixed-buffer sinks at several block sizes.
// HOSTINPUT and HOSTOUTPUT are the host's side, reached through the context pointer. The other
// tests bring on failures, an oversized input among them, and two compare LiveBlocks before and
// after to catch leaks.
const char kBytes[] = "0123456789";

// The host's functions over a string, as a host serves a stream of its own.
struct HOSTINPUT {
    std::string bytes;
    std::int64_t position = 0;
    bool fail = false;
};

// Gives what is left when less than size remains: at position 7 of 10, a read of 4 returns 3. At
// or past the end it returns 0, which leaves -1 to mean a failed read.
std::int32_t HostRead(void* context, void* buffer, std::int32_t size) {
    HOSTINPUT* input = static_cast<HOSTINPUT*>(context);
    if (input->fail) {
        return -1;
    }
    const std::int64_t left = static_cast<std::int64_t>(input->bytes.size()) - input->position;
    const std::int64_t count = left < size ? (left < 0 ? 0 : left) : size;
    std::memcpy(buffer, input->bytes.data() + input->position, static_cast<std::size_t>(count));
    input->position += count;
    return static_cast<std::int32_t>(count);
}

// Origin 1 counts from the current position, any other from the start. A target below 0 leaves the
// position alone, and the unchanged position is the answer.
std::int32_t HostSeek(void* context, std::int32_t offset, std::int32_t origin) {
    HOSTINPUT* input = static_cast<HOSTINPUT*>(context);
    const std::int64_t target = (origin == 1 ? input->position : 0) + std::int64_t{offset};
    if (target >= 0) {
        input->position = target;
    }
    return static_cast<std::int32_t>(input->position);
}

// One step of the script: a seek (size < 0) or a read of `size` bytes.
struct STEP {
    std::int32_t offset;
    std::int32_t origin;
    std::int32_t size;
    std::int32_t result;
    const char* bytes;
};

TEST(KitSource, MemoryFileAndCallbacksServeTheSameSeeksAndReads) {
    // The position runs 0, 4, 3, 7, 5, 10, stays at 10 through the empty read and the refused seek
    // to -1, then goes to 2 and 3. That covers a short read of 5 out of 10 asked.
    const STEP script[] = {
        {0, 0, 4, 4, "0123"},     {3, 0, -1, 3, nullptr}, {0, 0, 4, 4, "3456"},
        {-2, 1, -1, 5, nullptr},  {0, 0, 10, 5, "56789"}, {0, 0, 3, 0, ""},
        {-1, 0, -1, 10, nullptr}, {2, 0, -1, 2, nullptr}, {0, 0, 1, 1, "2"},
    };
    HOSTINPUT host;
    host.bytes = kBytes;
    // The file starts with other bytes: the source's offset 0 is where the
    // file stood when it was made.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("head:", file);
    std::fputs(kBytes, file);
    // Steps over the five bytes written ahead of the data. C also requires a repositioning between
    // writing a stream and reading it.
    std::fseek(file, 5, SEEK_SET);
    KITSOURCE sources[3];
    SourceFromMemory(&sources[0], kBytes, 10);
    SourceFromFile(&sources[1], file);
    SourceFromCallbacks(&sources[2], HostRead, HostSeek, &host);
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE("source " + std::to_string(s));
        ASSERT_EQ(SourceCheck(&sources[s]), 0);
        for (const STEP& step : script) {
            if (step.size < 0) {
                EXPECT_EQ(SourceSeek(&sources[s], step.offset, step.origin), step.result)
                    << "seek " << step.offset << " from " << step.origin;
                continue;
            }
            // Zeroed and longer than the largest read, 10, so the bytes end in a NUL for
            // EXPECT_STREQ.
            char buffer[16] = {};
            EXPECT_EQ(SourceRead(&sources[s], buffer, step.size), step.result);
            EXPECT_STREQ(buffer, step.bytes);
        }
        EXPECT_EQ(SourceSeek(&sources[s], 0, 2), -1) << "origin 2";
        EXPECT_FALSE(sources[s].bFailed);
    }
    std::fclose(file);
}

TEST(KitSource, FailuresAndSizesPastTheModulesOffsetsAreTold) {
    KITSOURCE large;
    // 2^31 is one more than a signed 32-bit offset can hold. kBytes is far shorter than the size
    // given, so SourceCheck must judge the size without reading that far.
    SourceFromMemory(&large, kBytes, std::size_t{1} << 31);
    EXPECT_EQ(SourceCheck(&large), FLTERR_UNSUPPORTED);
    KITSOURCE limit;
    SourceFromMemory(&limit, kBytes, (std::size_t{1} << 31) - 1);
    EXPECT_EQ(SourceCheck(&limit), 0);

    HOSTINPUT host;
    host.bytes = kBytes;
    host.fail = true;
    KITSOURCE failing;
    SourceFromCallbacks(&failing, HostRead, HostSeek, &host);
    ASSERT_EQ(SourceCheck(&failing), 0);
    char buffer[4];
    // HostRead's -1 reaches the caller as 0, the same as the end of the data; only bFailed tells
    // the two apart.
    EXPECT_EQ(SourceRead(&failing, buffer, 4), 0);
    EXPECT_TRUE(failing.bFailed);
}

// The host's output function: keeps every call, refuses call `refuseAt`.
struct HOSTOUTPUT {
    std::string text;
    std::vector<std::size_t> calls;
    // Counts calls from 1, so the default 0 refuses none.
    std::size_t refuseAt = 0;
};

// The call is logged before it may be refused, so calls counts refused ones too, while text holds
// only accepted bytes.
std::int32_t HostWrite(void* context, const void* bytes, std::size_t size) {
    HOSTOUTPUT* output = static_cast<HOSTOUTPUT*>(context);
    output->calls.push_back(size);
    if (output->calls.size() == output->refuseAt) {
        return 0;
    }
    output->text.append(static_cast<const char*>(bytes), size);
    return 1;
}

std::string Pieces(std::vector<std::size_t>* sizes) {
    std::string all;
    for (std::size_t size : {0, 1, 5, 7, 8, 100, 3, 6000, 2}) {
        sizes->push_back(size);
        for (std::size_t i = 0; i < size; ++i) {
            // Each letter lies 7 places on from the last, and the pattern repeats only after 26,
            // so a lost, doubled or swapped piece breaks the sequence.
            all += static_cast<char>('a' + (all.size() * 7) % 26);
        }
    }
    return all;
}

TEST(KitSink, EveryKindAndBlockSizeGivesTheWholeTextInOrder) {
    std::vector<std::size_t> sizes;
    const std::string all = Pieces(&sizes);
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        // Kind 0 is memory, 1 a file, 2 a callback, 3 the host's buffer; only 1 and 2 use the
        // block size.
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", block " + std::to_string(block));
            KITSINK sink;
            HOSTOUTPUT output;
            std::FILE* file = nullptr;
            // The host's block for kind 3: exactly the text, with a guard
            // byte after it that must stay.
            std::vector<char> hostBlock(all.size() + 1, '#');
            if (kind == 0) {
                SinkToMemory(&sink);
            } else if (kind == 3) {
                SinkToBuffer(&sink, hostBlock.data(), all.size());
            } else if (kind == 1) {
                file = std::tmpfile();
                ASSERT_NE(file, nullptr);
                ASSERT_TRUE(SinkToFile(&sink, file, block));
            } else {
                ASSERT_TRUE(SinkToCallback(&sink, HostWrite, &output, block));
            }
            std::size_t at = 0;
            for (std::size_t size : sizes) {
                ASSERT_TRUE(SinkWrite(&sink, all.data() + at, size));
                at += size;
            }
            ASSERT_TRUE(SinkFlush(&sink));
            EXPECT_EQ(sink.nWritten, static_cast<std::int64_t>(all.size()));
            std::string text;
            if (kind == 0) {
                std::size_t size = 0;
                // The bytes pass to the caller, who must free them with KitFree.
                std::uint8_t* bytes = SinkTakeBytes(&sink, &size);
                text.assign(reinterpret_cast<const char*>(bytes), size);
                hostkit::KitFree(bytes);
            } else if (kind == 3) {
                EXPECT_EQ(sink.nUsed, all.size());
                text.assign(hostBlock.data(), sink.nUsed);
                EXPECT_EQ(hostBlock.back(), '#');
            } else if (kind == 1) {
                std::rewind(file);
                char buffer[8192];
                text.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
                std::fclose(file);
            } else {
                text = output.text;
                // Small pieces gather; only one as large as the block passes alone.
                for (std::size_t size : output.calls) {
                    EXPECT_TRUE(size <= block ||
                                std::find(sizes.begin(), sizes.end(), size) != sizes.end())
                        << size;
                }
            }
            SinkRelease(&sink);
            EXPECT_EQ(text, all);
        }
    }
}

TEST(KitSink, ARefusedWriteFailsTheSinkForGood) {
    HOSTOUTPUT output;
    output.refuseAt = 2;
    KITSINK sink;
    ASSERT_TRUE(SinkToCallback(&sink, HostWrite, &output, 4));
    // A piece as large as the block goes out as call 1; "ef" then waits until "ghij" pushes it out
    // as call 2.
    EXPECT_TRUE(SinkWrite(&sink, "abcd", 4));
    EXPECT_TRUE(SinkWrite(&sink, "ef", 2));
    EXPECT_FALSE(SinkWrite(&sink, "ghij", 4)); // the block of "ef" goes and is refused
    EXPECT_TRUE(sink.bFailed);
    EXPECT_FALSE(SinkWrite(&sink, "k", 1));
    EXPECT_FALSE(SinkFlush(&sink));
    // Still 2: once failed, the sink refuses writes and flush without asking the host again.
    EXPECT_EQ(output.calls.size(), 2u);
    SinkRelease(&sink);
}

// The host's block takes what fits and fails the sink at the first write
// that does not, whether it would fill what is left or pass it; the block
// stays the host's.
TEST(KitSink, ABufferSinkFailsAtTheFirstWriteThatDoesNotFit) {
    const std::int64_t live = xpmflt::LiveBlocks();
    const struct {
        std::size_t capacity;
        std::vector<std::size_t> writes;
        std::size_t taken; // the writes that go in
    } cases[] = {
        {8, {3, 4, 1, 1}, 3}, // the third fills the block exactly
        {8, {3, 6, 1}, 1},    // the second is one too many
        {8, {9}, 0},          // larger than the whole block
        {8, {0, 8, 0}, 3},    // empty writes take nothing and fail nothing
        {0, {0, 1}, 1},
    };
    for (const auto& c : cases) {
        std::vector<char> block(c.capacity + 1, '#');
        KITSINK sink;
        SinkToBuffer(&sink, block.data(), c.capacity);
        std::size_t used = 0;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", write " + std::to_string(i));
            const std::string piece(c.writes[i], static_cast<char>('a' + i));
            // When a write is refused, taken is its index, and every later one fails too: after 3
            // and a refused 6 in a block of 8, the last 1 would fit but is not let in.
            EXPECT_EQ(SinkWrite(&sink, piece.data(), piece.size()), i < c.taken);
            used += i < c.taken ? piece.size() : 0;
        }
        EXPECT_EQ(sink.bFailed, c.taken < c.writes.size());
        EXPECT_EQ(sink.nUsed, used);
        EXPECT_EQ(sink.nWritten, static_cast<std::int64_t>(used));
        EXPECT_EQ(block[c.capacity], '#');
        EXPECT_EQ(SinkFlush(&sink), !sink.bFailed);
        // Starts at 1 to show that SinkTakeBytes sets it to 0 when it has no bytes of its own to
        // give.
        std::size_t size = 1;
        EXPECT_EQ(SinkTakeBytes(&sink, &size), nullptr);
        EXPECT_EQ(size, 0u);
        SinkRelease(&sink);
    }
    EXPECT_EQ(xpmflt::LiveBlocks(), live);
}

TEST(KitSink, AMemorySinkThatCannotGrowFailsAndFreesWhatItHeld) {
    const std::int64_t live = xpmflt::LiveBlocks();
    KITSINK sink;
    SinkToMemory(&sink);
    std::string big(5000, 'x');
    xpmflt::FailAllocation(2); // the first block serves, the second does not come
    EXPECT_TRUE(SinkWrite(&sink, big.data(), 3000));
    EXPECT_FALSE(SinkWrite(&sink, big.data(), 5000));
    xpmflt::FailAllocation(0);
    EXPECT_TRUE(sink.bFailed);
    EXPECT_EQ(sink.nUsed, 3000u);
    SinkRelease(&sink);
    EXPECT_EQ(xpmflt::LiveBlocks(), live);
    KITSINK block;
    xpmflt::FailAllocation(1);
    // The block is allocated here, so the failure shows at once. No SinkRelease follows, and
    // LiveBlocks must still match; the null context is never used because no write is made.
    EXPECT_FALSE(SinkToCallback(&block, HostWrite, nullptr, 64));
    xpmflt::FailAllocation(0);
    EXPECT_EQ(xpmflt::LiveBlocks(), live);
}

} // namespace
