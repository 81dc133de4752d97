#include "failing_heap.h"
#include "test_host.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace xpmflt;

namespace {

// Codes without a handler succeed and touch nothing.
TEST(FilterEntry, CodesWithoutHandlerSucceedAndCallNothing) {
    for (std::int32_t message : {0, 4, 5, 9, -1, 100, INT32_MIN, INT32_MAX}) {
        TestHost host;
        host.clip.SetClipNo(3);
        host.clip.SetAppSettings2(0x10);
        EXPECT_EQ(host.Send(message), 1) << message;
        EXPECT_EQ(host.clip.GetErrorNo(), 0) << message;
        EXPECT_EQ(host.clip.GetAppSettings2(), 0x10) << message;
        EXPECT_EQ(host.clip.GetInternalFilterData(), nullptr) << message;
        EXPECT_TRUE(host.seeks.empty() && host.reads.empty() && host.writes.empty() &&
                    host.putLines.empty())
            << message;
    }
}

TEST(FilterEntry, CodesWithoutHandlerRestoreTheClipNumberUnderBit0x40) {
    TestHost host;
    host.clip.SetAppSettings(FLTAPP_KEEPCLIPNO);
    host.clip.SetClipNo(7);
    EXPECT_EQ(host.Send(4), 1);
    EXPECT_EQ(host.clip.GetClipNo(), 7);
}

TEST(FilterEntry, CapsAddsTheCapabilityBitsAndKeepsTheOthers) {
    TestHost host;
    host.clip.SetAppSettings2(static_cast<std::int32_t>(0x80000000u | 0x400u | 0x1u));
    EXPECT_EQ(host.Send(FLTMSG_CAPS), 1);
    EXPECT_EQ(static_cast<std::uint32_t>(host.clip.GetAppSettings2()),
              0x80000000u | 0x400u | 0x801923fu);
    EXPECT_EQ(host.clip.GetErrorNo(), 0);
}

// A handler's failure becomes the clip's error number and the result 0.
TEST(FilterEntry, FailingHandlerStoresItsError) {
    TestHost host;
    host.SetInput("not an image\n");
    EXPECT_EQ(host.Send(FLTMSG_INFO), 0);
    EXPECT_NE(host.clip.GetErrorNo(), 0);
    host.Send(FLTMSG_ENDLOAD);
}

// Without a clip there is nothing to work on and nowhere to store an error:
// every message fails at once.
TEST(FilterEntry, NullClipFailsAndAllocatesNothing) {
    const std::int64_t live = LiveBlocks();
    const int allocations = AllocationCount();
    const std::int32_t messages[] = {FLTMSG_LOAD,    FLTMSG_SAVE,    FLTMSG_INFO, 4, 5,
                                     FLTMSG_ENDLOAD, FLTMSG_ENDSAVE, FLTMSG_CAPS, 0, -1};
    for (std::int32_t message : messages) {
        EXPECT_EQ(FilterEntry(message, nullptr), 0) << message;
    }
    EXPECT_EQ(AllocationCount(), allocations);
    EXPECT_EQ(LiveBlocks(), live);
}

// A message whose callbacks are not all in the table is refused before any
// of them is called, and before anything is allocated; one whose own
// callbacks are there runs whatever else is missing.
TEST(FilterEntry, MissingCallbacksAreRefusedBeforeAnyCall) {
    const std::string image = "/* XPM */\nstatic char *a[] = {\n\"2 1 1 1\",\n\". c #FF0000\",\n"
                              "\"..\"\n};\n";
    struct Case {
        const char* name;
        std::int32_t message;
        std::int32_t clips;  // GetNoOfClips of an export
        std::int32_t clipNo; // of an export; 2 comes after a first pass with every callback
        std::vector<Hook> missing;
        std::int32_t result; // FilterEntry's
    } cases[] = {
        {"info without seek", FLTMSG_INFO, 0, 1, {Hook::Seek}, 0},
        {"info without read", FLTMSG_INFO, 0, 1, {Hook::Read}, 0},
        {"info with neither export callback",
         FLTMSG_INFO,
         0,
         1,
         {Hook::Write, Hook::GetLines, Hook::PutLines},
         1},
        {"load without seek", FLTMSG_LOAD, 0, 1, {Hook::Seek}, 0},
        {"load without read", FLTMSG_LOAD, 0, 1, {Hook::Read}, 0},
        {"load without put lines", FLTMSG_LOAD, 0, 1, {Hook::PutLines}, 0},
        {"load with neither export callback", FLTMSG_LOAD, 0, 1, {Hook::Write, Hook::GetLines}, 1},
        {"save without get lines", FLTMSG_SAVE, 1, 1, {Hook::GetLines}, 0},
        {"save without write", FLTMSG_SAVE, 1, 1, {Hook::Write}, 0},
        {"save of the mask without write", FLTMSG_SAVE, 2, 2, {Hook::Write}, 0},
        {"save of the kept image without get lines", FLTMSG_SAVE, 2, 1, {Hook::GetLines}, 0},
        // Clip 1 of two is only kept until the mask comes: nothing is written.
        {"save of the kept image without write", FLTMSG_SAVE, 2, 1, {Hook::Write}, 1},
        {"save with no import callback",
         FLTMSG_SAVE,
         1,
         1,
         {Hook::Seek, Hook::Read, Hook::PutLines},
         1},
        {"end of import with none",
         FLTMSG_ENDLOAD,
         0,
         1,
         {Hook::Write, Hook::GetLines, Hook::Seek, Hook::Read, Hook::PutLines},
         1},
        {"end of export with none",
         FLTMSG_ENDSAVE,
         0,
         1,
         {Hook::Write, Hook::GetLines, Hook::Seek, Hook::Read, Hook::PutLines},
         1},
        {"capabilities with none",
         FLTMSG_CAPS,
         0,
         1,
         {Hook::Write, Hook::GetLines, Hook::Seek, Hook::Read, Hook::PutLines},
         1},
    };
    const std::int64_t live = LiveBlocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        host.SetInput(image);
        if (c.message == FLTMSG_SAVE) {
            host.SetImage(2, 24, {{0, 0, 255, 0, 255, 0}});
            host.clip.SetNoOfClips(c.clips);
            host.clip.SetClipNo(1);
            if (c.clipNo == 2) {
                ASSERT_EQ(host.Send(FLTMSG_SAVE), 1);
                host.clip.SetClipNo(2);
                host.SetImage(2, 8, {{255, 0}});
            }
        }
        int callsBefore[5];
        for (int hook = 0; hook < 5; ++hook) {
            callsBefore[hook] = host.CallCount(static_cast<Hook>(hook));
        }
        tag_HOOKSET* hooks = host.clip.GetHookSet();
        for (Hook hook : c.missing) {
            switch (hook) {
            case Hook::Write:
                hooks->pfnWrite = nullptr;
                break;
            case Hook::GetLines:
                hooks->pfnGetLines = nullptr;
                break;
            case Hook::Seek:
                hooks->pfnSeek = nullptr;
                break;
            case Hook::Read:
                hooks->pfnRead = nullptr;
                break;
            default:
                hooks->pfnPutLines = nullptr;
                break;
            }
        }
        const int allocations = AllocationCount();
        EXPECT_EQ(host.Send(c.message), c.result);
        if (c.result == 0) {
            EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
            EXPECT_EQ(AllocationCount(), allocations);
            for (int hook = 0; hook < 5; ++hook) {
                EXPECT_EQ(host.CallCount(static_cast<Hook>(hook)), callsBefore[hook]) << hook;
            }
        } else {
            EXPECT_EQ(host.clip.GetErrorNo(), 0);
        }
        host.Send(c.message == FLTMSG_SAVE ? FLTMSG_ENDSAVE : FLTMSG_ENDLOAD);
    }
    EXPECT_EQ(LiveBlocks(), live);
}

TEST(FilterEntry, DllMainAcceptsTheFourLoaderReasonsOnly) {
    for (std::uint32_t reason = 0; reason <= 3; ++reason) {
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1) << reason;
    }
    for (std::uint32_t reason : {4u, 5u, 100u, 0xFFFFFFFFu}) {
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), 0) << reason;
    }
}

} // namespace

namespace {

std::string TransparentFixture() {
    return ReadWholeFile(std::string(XPMFLT_FIXTURES) + "/import/transparent.xpm");
}

std::string PlainFixture() {
    return ReadWholeFile(std::string(XPMFLT_FIXTURES) + "/import/basic_16x8.xpm");
}

// Only the clips the description announces are delivered: clip 1, and clip 2
// of an image with "None" (a number below 1 is taken as 1). Any other is
// refused before the start call, whichever reader the rectangle picks.
TEST(FilterEntry, LoadDeliversOnlyTheAnnouncedClips) {
    enum class Reader { Full, Cropped, Resampled };
    struct Case {
        bool transparent;
        std::int32_t clipNo;
        bool delivered;
    } cases[] = {
        {false, 1, true},         {false, 0, true},          {false, -5, true},
        {false, 2, false},        {false, 3, false},         {true, 1, true},
        {true, 2, true},          {true, 3, false},          {true, 7, false},
        {true, INT32_MAX, false}, {false, INT32_MAX, false}, {true, -1, true},
        {true, INT32_MIN, true},  {false, INT32_MIN, true},
    };
    const std::int64_t live = LiveBlocks();
    for (const Case& c : cases) {
        for (Reader reader : {Reader::Full, Reader::Cropped, Reader::Resampled}) {
            SCOPED_TRACE(std::string(c.transparent ? "transparent" : "plain") + " clip " +
                         std::to_string(c.clipNo) + " reader " +
                         std::to_string(static_cast<int>(reader)));
            TestHost host;
            host.SetInput(c.transparent ? TransparentFixture() : PlainFixture());
            host.clip.SetClipNo(c.clipNo);
            if (reader != Reader::Full) {
                host.clip.SetClipRect({1, 1, 3, 2});
            }
            if (reader == Reader::Resampled) {
                host.UseResample();
                host.clip.SetAppSettings(FLTAPP_RESAMPLE);
            }
            if (c.delivered) {
                EXPECT_EQ(host.Send(FLTMSG_LOAD), 1);
                EXPECT_EQ(host.clip.GetErrorNo(), 0);
                EXPECT_FALSE(host.RowCalls().empty());
            } else {
                EXPECT_EQ(host.Send(FLTMSG_LOAD), 0);
                EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
                EXPECT_TRUE(host.putLines.empty());
                EXPECT_TRUE(host.resamples.empty());
            }
            EXPECT_EQ(host.Send(FLTMSG_ENDLOAD), 1);
        }
    }
    EXPECT_EQ(LiveBlocks(), live);
}

// The description turns clip 0 into clip 1 while it works; bit 0x40 gives
// the host its own number back.
TEST(FilterEntry, InfoRestoresClipNumberZeroUnderBit0x40) {
    TestHost host;
    host.SetInput(TransparentFixture());
    host.clip.SetClipNo(0);
    host.clip.SetAppSettings(FLTAPP_KEEPCLIPNO);
    EXPECT_EQ(host.Send(FLTMSG_INFO), 1);
    EXPECT_EQ(host.clip.GetClipNo(), 0);
    // It was described as clip 1, the image with its mask reference.
    EXPECT_EQ(host.clip.GetClipReference()->nClipType, 1);
    EXPECT_EQ(host.clip.GetClipReference()->nRefs, 1);
    // A delivery sees the number the description set.
    EXPECT_EQ(host.Send(FLTMSG_LOAD), 1);
    ASSERT_FALSE(host.putLines.empty());
    EXPECT_EQ(host.putLines[0].clipNo, 1);
    EXPECT_EQ(host.clip.GetClipNo(), 0);
    // Without the bit the description's number stays.
    host.clip.SetAppSettings(0);
    EXPECT_EQ(host.Send(FLTMSG_INFO), 1);
    EXPECT_EQ(host.clip.GetClipNo(), 1);
    host.Send(FLTMSG_ENDLOAD);
}

// A failure after the description changed the clip number leaves the number
// as the handler set it, bit 0x40 or not.
TEST(FilterEntry, FailureKeepsTheHandlersClipNumber) {
    // The clip reference block is the last allocation of a description of
    // an image with "None".
    const std::int64_t live = LiveBlocks();
    int allocations = 0;
    {
        TestHost host;
        host.SetInput(TransparentFixture());
        FailAllocation(0);
        ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
        allocations = AllocationCount();
        ASSERT_NE(host.clip.GetClipReference()->pRefs, nullptr);
        host.Send(FLTMSG_ENDLOAD);
    }
    TestHost host;
    host.SetInput(TransparentFixture());
    host.clip.SetClipNo(0);
    host.clip.SetAppSettings(FLTAPP_KEEPCLIPNO);
    FailAllocation(allocations);
    EXPECT_EQ(host.Send(FLTMSG_INFO), 0);
    FailAllocation(0);
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_MEMORY);
    EXPECT_EQ(host.clip.GetClipReference()->pRefs, nullptr);
    EXPECT_EQ(host.clip.GetClipNo(), 1);
    host.Send(FLTMSG_ENDLOAD);
    EXPECT_EQ(LiveBlocks(), live);
}

} // namespace
