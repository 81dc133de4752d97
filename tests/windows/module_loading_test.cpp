// The module as the Windows loader sees it: xpmflt.dll loaded with
// LoadLibrary, its two exports found by name and by ordinal, and messages
// sent through the pointers the loader gives.
#include "loaded_module.h"
#include "test_host.h"

#include <gtest/gtest.h>

using namespace xpmflt;

namespace {

typedef std::int32_t(FLTAPI* DLLMAINPROC)(void* instance, std::uint32_t reason, void* reserved);

TEST(ModuleLoading, FilterEntryIsExportedByNameAndAsOrdinal2) {
    LoadedModule module;
    ASSERT_NE(module.handle, nullptr) << "LoadLibrary failed: " << GetLastError();
    FARPROC byName = module.Find("FilterEntry");
    FARPROC byOrdinal = module.Find(MAKEINTRESOURCEA(2));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byOrdinal, byName);
    EXPECT_TRUE(module.Holds(byName));
    // stdcall names stay undecorated, and there is nothing beyond ordinal 2.
    EXPECT_EQ(module.Find("FilterEntry@8"), nullptr);
    EXPECT_EQ(module.Find("_FilterEntry@8"), nullptr);
    EXPECT_EQ(module.Find(MAKEINTRESOURCEA(3)), nullptr);

    for (FARPROC found : {byName, byOrdinal}) {
        TestHost host;
        host.entry = AsFunction<FILTERENTRYPROC>(found);
        host.clip.SetAppSettings2(0x40000001);
        EXPECT_EQ(host.Send(FLTMSG_CAPS), 1);
        EXPECT_EQ(host.clip.GetAppSettings2(), 0x40000000 | XPMFLT_CAPABILITIES);

        // A message that fails leaves its error in the host's clip object.
        host.SetInput("");
        EXPECT_EQ(host.Send(FLTMSG_INFO), 0);
        EXPECT_NE(host.clip.GetErrorNo(), 0);
        host.Send(FLTMSG_ENDLOAD);
    }
}

TEST(ModuleLoading, DllMainIsExportedByNameAndAsOrdinal1) {
    LoadedModule module;
    ASSERT_NE(module.handle, nullptr) << "LoadLibrary failed: " << GetLastError();
    FARPROC byName = module.Find("DllMain");
    FARPROC byOrdinal = module.Find(MAKEINTRESOURCEA(1));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byOrdinal, byName);
    EXPECT_TRUE(module.Holds(byName));
    EXPECT_EQ(module.Find("DllMain@12"), nullptr);

    DLLMAINPROC dllMain = AsFunction<DLLMAINPROC>(byOrdinal);
    for (std::uint32_t reason : {0u, 1u, 2u, 3u}) {
        EXPECT_EQ(dllMain(module.handle, reason, nullptr), 1) << reason;
    }
    EXPECT_EQ(dllMain(module.handle, 4, nullptr), 0);
    EXPECT_EQ(dllMain(module.handle, 0xffffffffu, nullptr), 0);
}

} // namespace
