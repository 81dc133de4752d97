// The small parts of flthost: the progress bar, the output file and the
// failure messages.
#include "fltframe/fltframe_types.h"
#include "flthost/host_failure.h"
#include "flthost/output_file.h"
#include "flthost/progress.h"

#include "flthost_test_util.h"

#include <gtest/gtest.h>

namespace {

TEST(Progress, DrawsOnlyWhenEnabledAndChanged) {
    ScratchFolder folder;
    std::FILE* stream = std::fopen(folder.Path("err").c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    ProgressBar silent;
    StartProgress(silent, stream, false, "importing");
    ShowProgress(silent, 50);
    EndProgress(silent);
    ProgressBar bar;
    StartProgress(bar, stream, true, "importing");
    ShowProgress(bar, 50);
    ShowProgress(bar, 50);
    ShowProgress(bar, 150);
    EndProgress(bar);
    std::fclose(stream);
    const std::string text = ReadFile(folder.Path("err"));
    const std::string half = "\rimporting [###############...............]  50%";
    const std::string full = "\rimporting [##############################] 100%";
    ASSERT_EQ(text.substr(0, half.size() + full.size()), half + full);
    const std::string clear = text.substr(half.size() + full.size());
    EXPECT_EQ(clear, "\r" + std::string(62, ' ') + "\r");
}

TEST(OutputFile, AppearsOnlyWhenCommitted) {
    ScratchFolder folder;
    const std::string path = folder.Path("out.png");
    WriteFile(path, "old");
    std::string reason;
    {
        OutputFile output;
        ASSERT_TRUE(output.Open(path, reason)) << reason;
        std::fputs("half", output.File());
        EXPECT_EQ(folder.Files().size(), 2u);
        // Destroyed without a commit: the old file stays as it was.
    }
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(ReadFile(path), "old");

    OutputFile output;
    ASSERT_TRUE(output.Open(path, reason)) << reason;
    std::fputs("new", output.File());
    ASSERT_TRUE(output.Commit(reason)) << reason;
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(ReadFile(path), "new");

    OutputFile nowhere;
    EXPECT_FALSE(nowhere.Open(folder.Path("missing/out.png"), reason));
    EXPECT_EQ(reason.rfind("cannot create: ", 0), 0u) << reason;
}

TEST(Failure, OneLineWithTheErrorNumber) {
    Failure failure;
    failure.file = "broken.xpm";
    failure.error = FLTERR_FORMAT;
    failure.message = MeaningOfError(failure.error, true);
    EXPECT_EQ(
        FormatFailure(failure),
        "flthost: broken.xpm: not an XPM file, or its header or colours are damaged (error 26486)");
    failure.error = 0;
    failure.message = "cannot open: No such file or directory";
    EXPECT_EQ(FormatFailure(failure),
              "flthost: broken.xpm: cannot open: No such file or directory");

    EXPECT_STREQ(MeaningOfError(FLTERR_READ, true), "damaged or truncated XPM data");
    EXPECT_STREQ(MeaningOfError(FLTERR_MEMORY, false), "out of memory");
    EXPECT_STREQ(MeaningOfError(FLTERR_UNSUPPORTED, false), "not supported by the module");
    EXPECT_STREQ(MeaningOfError(FLTERR_CANCEL, true), "cancelled");
    EXPECT_STREQ(MeaningOfError(12345, true), "the module failed");
}

} // namespace
