#include "test_host.h"

#include <gtest/gtest.h>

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
