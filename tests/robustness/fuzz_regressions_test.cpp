// The fuzz targets in the normal test run: every input that ever made one
// fail, and the project's XPM files under a few choices of the host, must
// pass through them with every rule kept.
#include "fuzz_targets.h"
#include "robustness_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace xpmflt;

namespace {

typedef const char* (*FUZZTARGET)(const std::uint8_t* data, std::size_t size);

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
            files.push_back(entry.path());
        }
    }
    return files;
}

const char* RunTarget(FUZZTARGET target, const std::string& input) {
    return target(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

void ReplayFolder(const char* name, FUZZTARGET target) {
    const std::vector<std::filesystem::path> inputs =
        FilesIn(std::filesystem::path(XPMFLT_FUZZ_REGRESSIONS) / name);
    EXPECT_FALSE(inputs.empty()) << "no saved inputs for " << name;
    for (const std::filesystem::path& input : inputs) {
        const char* violation = RunTarget(target, ReadFile(input.string()));
        EXPECT_EQ(violation, nullptr) << input.filename().string() << ": " << Said(violation);
    }
}

TEST(FuzzRegressions, ImportInputsPass) {
    ReplayFolder("import", FuzzImportInput);
}

TEST(FuzzRegressions, ExportInputsPass) {
    ReplayFolder("export", FuzzExportInput);
}

// Choices of the import target's host (see fuzz_targets.h): the whole image;
// a crop one pixel in from each side; resampled to 6 × 4; resampled under
// AppSettings 0x40; the mask first without FLTMSG_INFO; reads of 7 bytes.
const char* const kImportChoices[] = {
    "\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00",
    "\x00\x0c\x01\x01\x01\x01\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00",
    "\x04\x00\x00\x00\x05\x03\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00",
    "\x02\x10\x00\x00\x07\x07\x01\x00\x00\x00\x00\x00\x00\x10\x00\x04",
    "\x49\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00",
    "\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x07\x00\x00\x00",
};

TEST(FuzzTargets, ImportFixturesUnderEachChoice) {
    std::vector<std::filesystem::path> files =
        FilesIn(std::filesystem::path(XPMFLT_FIXTURES) / "import");
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file :
         FilesIn(std::filesystem::path(XPMFLT_FIXTURES) / "hostile")) {
        files.push_back(file);
    }
    for (const std::filesystem::path& file : files) {
        const std::string text = ReadFile(file.string());
        for (const char* choices : kImportChoices) {
            const std::string input = std::string(choices, FUZZ_IMPORT_HEADER) + text;
            const char* violation = RunTarget(FuzzImportInput, input);
            EXPECT_EQ(violation, nullptr) << file.filename().string() << ": " << Said(violation);
        }
    }
}

TEST(FuzzTargets, ImageApiReadsEveryFixture) {
    std::vector<std::filesystem::path> files =
        FilesIn(std::filesystem::path(XPMFLT_FIXTURES) / "import");
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file :
         FilesIn(std::filesystem::path(XPMFLT_FIXTURES) / "hostile")) {
        files.push_back(file);
    }
    for (const std::filesystem::path& file : files) {
        const char* violation = RunTarget(FuzzImageApiInput, ReadFile(file.string()));
        EXPECT_EQ(violation, nullptr) << file.filename().string() << ": " << Said(violation);
    }
}

// Images of the export target: 24 bits with and without a mask, 8 bits with
// 16 colours, 1 bit masked, 9,000 colours, the mask twice.
const char* const kExportChoices[] = {
    "\x02\x08\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
    "\x02\x10\x10\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00",
    "\x01\x10\x04\x10\x04\x10\x00\x00\x00\x00\x00\x00\x00\x00",
    "\x00\x09\x03\x00\x30\x00\x00\x00\x01\x00\x00\x00\x00\x00",
    "\x02\x64\x64\x00\x04\x28\x23\x00\x00\x00\x00\x00\x00\x00",
    "\x02\x05\x03\x00\x30\x00\x00\x00\x04\x00\x00\x00\x00\x00",
};

TEST(FuzzTargets, ExportImagesRoundTrip) {
    const std::string data = ReadFile(std::string(XPMFLT_FIXTURES) + "/import/basic_16x8.xpm");
    ASSERT_FALSE(data.empty());
    for (const char* choices : kExportChoices) {
        const std::string input = std::string(choices, FUZZ_EXPORT_HEADER) + data;
        const char* violation = RunTarget(FuzzExportInput, input);
        EXPECT_EQ(violation, nullptr) << Said(violation);
    }
}

} // namespace
