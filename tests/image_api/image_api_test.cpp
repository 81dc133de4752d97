// The three-call API as a program links it: libxpmflt_image alone. It reads
// every XPM file of the project as flthost imports it, writes pictures that
// read back as they were, refuses what it cannot do with an error number that
// has a text, and serves four threads at once.
#include "whole_file.h"
#include "xpmflt/xpmflt_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef FLTHOST_PROGRAM
#include <unistd.h>
#endif

namespace {

// What a read gives: the error, and the pixels as one string.
struct READ {
    // Starts as a failure, so that a result no call has filled in cannot pass for success.
    std::int32_t error = -1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string rgba;
};

// Copies the pixels into a string and frees the library's buffer at once, so callers own nothing.
// The size is taken over after an error too, because the tests check that a refused read leaves
// width 0.
READ Read(const std::string& text) {
    READ result;
    XPMFLT_IMAGE image;
    result.error = XpmfltReadRGBA(text.data(), text.size(), &image);
    result.width = image.width;
    result.height = image.height;
    if (image.rgba != nullptr) {
        result.rgba.assign(reinterpret_cast<const char*>(image.rgba),
                           static_cast<std::size_t>(image.width) * image.height * 4);
    }
    XpmfltFree(image.rgba);
    return result;
}

// The height follows from the buffer: 1600 bytes at width 20 are 1600 / 4 / 20 = 20 rows, so
// `width` must not be 0. A refused write leaves `text` null and comes back as an empty string,
// with the reason in `error`.
std::string Write(std::vector<std::uint8_t> rgba, std::int32_t width, std::int32_t bits,
                  std::int32_t* error) {
    const XPMFLT_IMAGE image = {width, static_cast<std::int32_t>(rgba.size() / 4 / width),
                                rgba.data()};
    char* text = nullptr;
    std::size_t length = 0;
    *error = XpmfltWriteRGBA(&image, bits, &text, &length);
    std::string result = text != nullptr ? std::string(text, length) : std::string();
    // The byte just past the counted length must be NUL, so that C callers can use the text as a
    // string.
    EXPECT_TRUE(text == nullptr || text[length] == '\0');
    XpmfltFree(text);
    return result;
}

// The project's XPM files: samples, the test fixtures, the hostile files.
std::vector<std::string> ProjectXpmFiles() {
    std::vector<std::string> files;
    for (const char* folder :
         {"samples", "tests/fixtures/import", "tests/fixtures/hostile", "tests/e2e/fixtures"}) {
        const std::filesystem::path path = std::filesystem::path(XPMFLT_SOURCE_DIR) / folder;
        std::error_code ignored;
        // With the error code, a folder that cannot be opened gives an empty range instead of an
        // exception. The tests therefore check how many files were found.
        for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
            if (entry.path().extension() == ".xpm") {
                files.push_back(entry.path().string());
            }
        }
    }
    // Directory order is unspecified; sorting gives each file the same place, and so the same job
    // number, on every run.
    std::sort(files.begin(), files.end());
    return files;
}

#ifdef FLTHOST_PROGRAM
// flthost's import of `file` as PAM: its status, the pixels as RGBA and the
// module's error number it names ("(error N)"), 0 when it names none.
struct FLTHOSTREAD {
    int status = -1;
    std::int32_t error = 0;
    std::string rgba;
};

// Runs the program through the shell, with each path in quotes so that spaces do not split it.
// Pixels are filled in only when the status is 0 and a PAM header is found.
FLTHOSTREAD FlthostRead(const std::string& file, const std::string& folder) {
    FLTHOSTREAD result;
    const std::string out = folder + "/out.pam";
    const std::string messages = folder + "/stderr";
    // Every file is imported to the same name, so the last picture must go first; otherwise a run
    // that wrote nothing could be judged by old pixels.
    std::remove(out.c_str());
    const std::string command = std::string("'") + FLTHOST_PROGRAM + "' import --format pam '" +
                                file + "' '" + out + "' 2>'" + messages + "'";
    result.status = std::system(command.c_str());
    const std::string text = ReadWholeFile(messages);
    const std::size_t at = text.find("(error ");
    if (at != std::string::npos) {
        // Skips the 7 characters of "(error "; atoi then stops at the closing bracket, so "(error
        // 5)" gives 5.
        result.error = std::atoi(text.c_str() + at + 7);
    }
    const std::string pam = ReadWholeFile(out);
    const std::size_t end = pam.find("ENDHDR\n");
    if (result.status != 0 || end == std::string::npos) {
        return result;
    }
    const bool alpha = pam.find("TUPLTYPE RGB_ALPHA") != std::string::npos;
    // The pixels start right after the 7 characters of "ENDHDR\n". A picture without alpha has 3
    // bytes a pixel and gets 255 added, so 10 20 30 becomes 10 20 30 255 and compares directly
    // with the API's RGBA.
    for (std::size_t i = end + 7; i < pam.size(); i += alpha ? 4 : 3) {
        result.rgba.append(pam, i, alpha ? 4 : 3);
        if (!alpha) {
            result.rgba += '\xff';
        }
    }
    return result;
}

TEST(ImageApi, ReadsEveryProjectFileAsFlthostImportsIt) {
    // The process number keeps test programs running at the same time out of each other's output
    // files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("xpmflt-image-api-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::vector<std::string> files = ProjectXpmFiles();
    ASSERT_GT(files.size(), 20u);
    int read = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const FLTHOSTREAD expected = FlthostRead(file, folder.string());
        const READ actual = Read(ReadWholeFile(file));
        // Both sides must refuse the same files, but the numbers are compared only where flthost
        // named one in its messages.
        if (expected.status != 0) {
            EXPECT_NE(actual.error, 0);
            if (expected.error != 0) {
                EXPECT_EQ(actual.error, expected.error);
            }
            EXPECT_EQ(actual.width, 0);
            EXPECT_TRUE(actual.rgba.empty());
            continue;
        }
        ++read;
        ASSERT_EQ(actual.error, 0);
        EXPECT_TRUE(actual.rgba == expected.rgba) << "the pixels differ";
    }
    // Without this, a run in which both sides refused every file would pass.
    EXPECT_GT(read, 10);
    std::filesystem::remove_all(folder);
}
#endif

// A picture of w × h whose colours come from a formula: `colours` distinct
// ones, alpha from the pattern (0, 255, and between).
std::vector<std::uint8_t> Picture(std::int32_t width, std::int32_t height, int colours,
                                  bool blackAndWhite, bool transparent) {
    std::vector<std::uint8_t> rgba;
    for (std::int32_t i = 0; i < width * height; ++i) {
        // Steps of 7 reach every value below `colours` if that is no multiple of 7 and there are
        // enough pixels, as 1200 are for 600. Different values below 768 give different colours:
        // at most three share c / 3, and their blue values differ.
        const int c = (i * 7) % colours;
        if (blackAndWhite) {
            const std::uint8_t level = c % 2 == 0 ? 0 : 255;
            rgba.insert(rgba.end(), {level, level, level});
        } else {
            rgba.insert(rgba.end(),
                        {static_cast<std::uint8_t>(c * 13), static_cast<std::uint8_t>(c / 3),
                         static_cast<std::uint8_t>(255 - c)});
        }
        // The alphas repeat every six pixels, so any transparent picture of two pixels or more
        // holds an alpha of 0, at pixel 1.
        const std::uint8_t alphas[] = {255, 0, 1, 254, 128, 255};
        rgba.push_back(transparent ? alphas[i % 6] : 255);
    }
    return rgba;
}

TEST(ImageApi, WrittenPicturesReadBackAsTheyWere) {
    // The 8-bit case needs 256 opaque colours besides None. Pixels i and i + 256 share a colour
    // but not an alpha: pixel 1 has alpha 0, while pixel 257 has alphas[5], which is 255.
    struct {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        int colours;
        bool blackAndWhite;
        bool transparent;
        std::int32_t bits;
    } const cases[] = {
        {"few colours, chosen", 9, 7, 20, false, false, 0},
        {"few colours with alpha, chosen", 9, 7, 20, false, true, 0},
        {"256 colours at 8 bits", 32, 16, 256, false, true, 8},
        {"600 colours, chosen", 40, 30, 600, false, true, 0},
        {"600 colours at 24 bits", 40, 30, 600, false, false, 24},
        {"black and white at 1 bit", 13, 5, 2, true, true, 1},
        {"one pixel", 1, 1, 1, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> rgba =
            Picture(c.width, c.height, c.colours, c.blackAndWhite, c.transparent);
        std::int32_t error = -1;
        const std::string text = Write(rgba, c.width, c.bits, &error);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(text.find("None") != std::string::npos, c.transparent);
        const READ back = Read(text);
        ASSERT_EQ(back.error, 0);
        ASSERT_EQ(back.width, c.width);
        ASSERT_EQ(back.height, c.height);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            // Only alpha 0 is transparent; its colour is not kept.
            const std::uint8_t alpha = rgba[i + 3] == 0 ? 0 : 255;
            // Alphas of 1, 128 and 254 come back as 255.
            ASSERT_EQ(static_cast<std::uint8_t>(back.rgba[i + 3]), alpha) << "pixel " << i / 4;
            if (alpha != 0) {
                ASSERT_EQ(std::memcmp(back.rgba.data() + i, rgba.data() + i, 3), 0)
                    << "pixel " << i / 4;
            }
        }
    }
}

TEST(ImageApi, RefusalsLeaveNothingAndHaveTexts) {
    // The fields start non-zero and the pointer non-null, so the checks below show that the
    // refused call itself clears them.
    XPMFLT_IMAGE image = {5, 5, reinterpret_cast<std::uint8_t*>(&image)};
    EXPECT_EQ(XpmfltReadRGBA(nullptr, 10, &image), FLTERR_UNSUPPORTED);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.rgba, nullptr);
    EXPECT_EQ(XpmfltReadRGBA("x", 1, nullptr), FLTERR_UNSUPPORTED);
    EXPECT_EQ(Read("").error, FLTERR_FORMAT);
    // The values line promises two rows of two pixels, but the text ends after the first row,
    // which is a read error and not a format error.
    EXPECT_EQ(Read("/* XPM */ static char* a[] = { \"2 2 1 1\", \"a c #000000\", \"aa\"").error,
              FLTERR_READ);

    std::int32_t error = 0;
    // The 400 pixels hold all 300 colours, more than 8 bits can number.
    const std::vector<std::uint8_t> colours = Picture(20, 20, 300, false, false);
    EXPECT_EQ(Write(colours, 20, 8, &error), "");
    EXPECT_EQ(error, FLTERR_UNSUPPORTED) << "300 colours at 8 bits";
    EXPECT_EQ(Write(colours, 20, 1, &error), "");
    EXPECT_EQ(error, FLTERR_UNSUPPORTED) << "colours at 1 bit";
    EXPECT_EQ(Write(colours, 20, 4, &error), "");
    EXPECT_EQ(error, FLTERR_UNSUPPORTED) << "4 bits";
    // Stale values again, to show that a refused write resets both outputs.
    char* text = reinterpret_cast<char*>(&error);
    std::size_t length = 9;
    const XPMFLT_IMAGE empty = {0, 3, nullptr};
    EXPECT_EQ(XpmfltWriteRGBA(&empty, 0, &text, &length), FLTERR_UNSUPPORTED);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
    XpmfltFree(nullptr);

    std::vector<std::string> texts;
    for (std::int32_t number :
         {0, static_cast<int>(FLTERR_MEMORY), static_cast<int>(FLTERR_READ),
          static_cast<int>(FLTERR_IO), static_cast<int>(FLTERR_FORMAT),
          static_cast<int>(FLTERR_UNSUPPORTED), static_cast<int>(FLTERR_CANCEL), 12345}) {
        const char* meaning = XpmfltErrorText(number);
        ASSERT_NE(meaning, nullptr);
        EXPECT_NE(meaning[0], '\0');
        // Comparing with the texts gathered so far covers each pair once, so 12345, which is none
        // of the listed errors, needs a text of its own as well.
        for (const std::string& other : texts) {
            EXPECT_NE(other, meaning) << number;
        }
        texts.push_back(meaning);
    }
}

// Runs every job once on a single thread for the expected results, then has four threads repeat
// the jobs side by side and compares. A difference would point to state shared between calls.
TEST(ImageApi, FourThreadsGetTheResultsOfSingleCalls) {
    // Reads of the project's files and writes of pictures, in turn.
    std::vector<std::string> inputs;
    for (const std::string& file : ProjectXpmFiles()) {
        inputs.push_back(ReadWholeFile(file));
    }
    ASSERT_GT(inputs.size(), 8u);
    const std::vector<std::vector<std::uint8_t>> pictures = {Picture(31, 17, 40, false, true),
                                                             Picture(64, 9, 700, false, true),
                                                             Picture(7, 7, 2, true, false)};
    // Job numbers below inputs.size() are reads and the rest are writes. Each result is one string
    // that starts with the error number, so a single comparison covers error, size and content.
    auto run = [&](std::size_t job) {
        if (job < inputs.size()) {
            const READ result = Read(inputs[job]);
            return std::to_string(result.error) + " " + std::to_string(result.width) + "x" +
                   std::to_string(result.height) + " " + result.rgba;
        }
        const std::size_t p = (job - inputs.size()) % pictures.size();
        std::int32_t error = 0;
        // These widths must match those in `pictures`, since Write derives the height from them.
        const std::int32_t width = p == 0 ? 31 : (p == 1 ? 64 : 7);
        const std::string text = Write(pictures[p], width, 0, &error);
        return std::to_string(error) + " " + text;
    };
    const std::size_t jobs = inputs.size() + pictures.size();
    std::vector<std::string> expected;
    for (std::size_t job = 0; job < jobs; ++job) {
        expected.push_back(run(job));
    }
    constexpr int kThreads = 4;
    constexpr std::size_t kRounds = 60;
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it. Each thread appends only
        // to its own entry of `results`, whose outer vector is already at full size, so no lock is
        // needed.
        threads.emplace_back([&, t] {
            for (std::size_t round = 0; round < kRounds; ++round) {
                results[static_cast<std::size_t>(t)].push_back(
                    run((static_cast<std::size_t>(t) * 5 + round) % jobs));
            }
        });
    }
    // All threads must have ended before `results` is read below.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t round = 0; round < kRounds; ++round) {
            const std::size_t job = (static_cast<std::size_t>(t) * 5 + round) % jobs;
            // Compares inside EXPECT_TRUE so that a failure prints the job and not whole pictures.
            EXPECT_TRUE(results[static_cast<std::size_t>(t)][round] == expected[job])
                << "thread " << t << ", round " << round << ", job " << job;
        }
    }
}

} // namespace
