#include "failing_heap.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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
    std::ifstream file(std::string(XPMFLT_FIXTURES) + "/import/transparent.xpm", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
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
