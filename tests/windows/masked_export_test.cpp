// A two-clip export through the loaded module: its temporary file exists in
// the GetTempPathW directory while the host serves the image and the mask,
// and is gone when the export ends.
#include "loaded_module.h"
#include "temp_directory.h"
#include "test_host.h"

#include <vector>

using namespace xpmflt;

namespace {

// Watches the directory from inside the host's callbacks: what it holds while
// the filter fetches rows and writes text, pass by pass.
struct CallbackWatch {
    std::wstring directory;
    tag_HOOKSET original;
    int pass = 0;
    std::set<std::wstring> seen[3];
};
CallbackWatch* g_watch = nullptr;

std::int32_t FLTAPI WatchedGetLines(void* rowBuffer, std::int32_t reserved, std::int32_t row,
                                    std::int32_t width, std::int32_t rowCount, FLTCLIPDATA* clip) {
    for (const std::wstring& name : FilesIn(g_watch->directory)) {
        g_watch->seen[g_watch->pass].insert(name);
    }
    return g_watch->original.pfnGetLines(rowBuffer, reserved, row, width, rowCount, clip);
}

std::int32_t FLTAPI WatchedWrite(FLTCLIPDATA* clip, const void* bytes, std::int32_t length,
                                 std::int32_t reserved) {
    for (const std::wstring& name : FilesIn(g_watch->directory)) {
        g_watch->seen[g_watch->pass].insert(name);
    }
    return g_watch->original.pfnWrite(clip, bytes, length, reserved);
}

class MaskedExport : public TempDirectory {
  protected:
    void SetUp() override {
        TempDirectory::SetUp();
        ASSERT_NE(module.handle, nullptr) << "LoadLibrary failed: " << GetLastError();
        host.entry = AsFunction<FILTERENTRYPROC>(module.Find("FilterEntry"));
        ASSERT_NE(host.entry, nullptr);
        watch.directory = directory;
        watch.original = *host.clip.GetHookSet();
        host.clip.GetHookSet()->pfnGetLines = WatchedGetLines;
        host.clip.GetHookSet()->pfnWrite = WatchedWrite;
        g_watch = &watch;

        // Indexes 10, 13 and 26 are the bytes that a file in text mode would
        // turn into others or take for its end.
        palette.assign(27, tagRGBTRIPLE{0x80, 0x80, 0x80});
        palette[10] = tagRGBTRIPLE{0x00, 0x00, 0xff}; // red
        palette[26] = tagRGBTRIPLE{0xff, 0x00, 0x00}; // blue
        host.clip.SetNoOfClips(2);
    }
    void TearDown() override {
        g_watch = nullptr;
        TempDirectory::TearDown();
    }

    // Clip 1, the image, is buffered; clip 2, the mask, writes the file.
    void SendImageClip() {
        watch.pass = 1;
        host.SetImage(3, 8, {{10, 13, 26}, {26, 26, 10}}, palette);
        host.clip.SetClipNo(1);
        clip1Result = host.Send(FLTMSG_SAVE);
    }
    void SendMaskClip() {
        watch.pass = 2;
        host.SetImage(3, 8, {{255, 0, 255}, {255, 255, 255}});
        host.clip.SetClipNo(2);
        clip2Result = host.Send(FLTMSG_SAVE);
    }

    LoadedModule module;
    TestHost host;
    CallbackWatch watch;
    std::vector<tagRGBTRIPLE> palette;
    std::int32_t clip1Result = -1;
    std::int32_t clip2Result = -1;
};

TEST_F(MaskedExport, TempFileLivesInTheTempPathFromImageClipToEndOfExport) {
    SendImageClip();
    ASSERT_EQ(clip1Result, 1) << host.clip.GetErrorNo();
    EXPECT_EQ(host.Output(), "");
    ASSERT_EQ(watch.seen[1].size(), 1u) << Narrow(watch.seen[1]);
    EXPECT_TRUE(IsTempFileName(*watch.seen[1].begin())) << Narrow(watch.seen[1]);

    SendMaskClip();
    ASSERT_EQ(clip2Result, 1) << host.clip.GetErrorNo();
    EXPECT_EQ(watch.seen[2], watch.seen[1]) << Narrow(watch.seen[2]);
    // The rows came back from the file as they went in.
    EXPECT_EQ(host.Output(), "/* XPM */\n"
                             "static char *image_xpm[] = {\n"
                             "/* width height ncolors chars_per_pixel */\n"
                             "\"3 2 3 1\",\n"
                             "\"  c #ff0000\",\n"
                             "\". c #0000ff\",\n"
                             "\"` c None\",\n"
                             "\" `.\",\n"
                             "\".. \",\n"
                             "};");

    EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
    EXPECT_TRUE(FilesIn(directory).empty()) << Narrow(FilesIn(directory));
}

TEST_F(MaskedExport, FailedImageClipLeavesNoTempFile) {
    host.Refuse(Hook::GetLines, 2);
    SendImageClip();
    EXPECT_EQ(clip1Result, 0);
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_MEMORY);
    EXPECT_EQ(watch.seen[1].size(), 1u) << Narrow(watch.seen[1]);
    EXPECT_TRUE(FilesIn(directory).empty()) << Narrow(FilesIn(directory));
    EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
}

} // namespace
