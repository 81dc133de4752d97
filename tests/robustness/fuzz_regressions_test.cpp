// The fuzz targets in the normal test run: every input that ever made one
// fail, and the project's XPM files under a few choices of the host, must
// pass through them with every rule kept.
#include "fuzz_targets.h"
#include "host_fuzz_targets.h"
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

// The bytes of a string literal, NUL bytes within it and all.
template <std::size_t N> std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

const char* RunTarget(FUZZTARGET target, const std::string& input) {
    return target(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

void ReplayFolder(const char* name, FUZZTARGET target) {
    const std::vector<std::filesystem::path> inputs =
        FilesIn(std::filesystem::path(XPMFLT_FUZZ_REGRESSIONS) / name);
    EXPECT_FALSE(inputs.empty()) << "no saved inputs for " << name;
    for (const std::filesystem::path& input : inputs) {
        const char* violation = RunTarget(target, ReadWholeFile(input.string()));
        EXPECT_EQ(violation, nullptr) << input.filename().string() << ": " << Said(violation);
    }
}

TEST(FuzzRegressions, ImportInputsPass) {
    ReplayFolder("import", FuzzImportInput);
}

TEST(FuzzRegressions, ExportInputsPass) {
    ReplayFolder("export", FuzzExportInput);
}

#ifdef XPMFLT_FUZZ_HOSTS
TEST(FuzzRegressions, NetpbmInputsPass) {
    ReplayFolder("netpbm", FuzzNetpbmInput);
}

TEST(FuzzRegressions, PngInputsPass) {
    ReplayFolder("png", FuzzPngInput);
}

// Files of every netpbm kind, each under the netpbm target's choices: from
// memory; from a file with the rows read in another order; through the
// module at 8 bits, at 1 bit and at 24 bits.
TEST(FuzzTargets, NetpbmFilesUnderEachChoice) {
    const std::string files[] = {
        Bytes("P6\n2 1\n255\n\x01\x02\x03\xff\xff\xff"),
        Bytes("P5\n# a comment\n3 2\n255\n\x00\x80\xff\x10\x20\x30"),
        Bytes("P5 2 2 1000\n\x00\x00\x03\xe8\x01\xf4\x00\x10"),
        Bytes("P4\n10 2\n\xa5\x40\x5a\x80"),
        Bytes("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"
              "\x10\xff\xf0\x00"),
        Bytes("P7\nWIDTH 3\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n"
              "\x00\x01\x01\x01\x01\x00"),
        Bytes("P7\nWIDTH 1\nHEIGHT 2\nDEPTH 3\nMAXVAL 65535\nENDHDR\n"
              "\x00\x01\x02\x03\x04\x05\xff\xff\x00\x00\x80\x00"),
        Bytes("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
              "\x01\x02\x03\xff\x04\x05\x06\x00\x01\x02\x03\xff\xff\xff\xff\xff"),
    };
    const char choices[] = {'\x00', '\x51', '\x0c', '\x0a', '\x0f'};
    for (const std::string& file : files) {
        for (const char choice : choices) {
            const char* violation = RunTarget(FuzzNetpbmInput, choice + file);
            EXPECT_EQ(violation, nullptr) << file.substr(0, 2) << ": " << Said(violation);
        }
    }
}
#endif

#ifdef XPMFLT_FUZZ_LOADER
const char* FuzzLoader(const std::uint8_t* data, std::size_t size) {
    return FuzzPixbufLoaderInput(XPMFLT_FUZZ_LOADER, XPMFLT_FUZZ_MODULE, data, size);
}

TEST(FuzzRegressions, PixbufLoaderInputsPass) {
    ReplayFolder("pixbuf_loader", FuzzLoader);
}

// The project's XPM files through the loader in pieces of up to 4 KB, 16
// bytes and one byte, the size halved, asked for nothing or not asked, and
// saved at each depth, to a file and to a callback that refuses.
TEST(FuzzTargets, PixbufLoaderFixturesUnderEachChoice) {
    const std::string heads[] = {
        Bytes("\x00\x0c\x01\x00"
              "bits=8\0"),
        Bytes("\x01\x04\x02\x00\0"),
        Bytes("\x02\x00\x03\x00"
              "bits=24\0"),
        Bytes("\x03\x08\x04\x05"
              "bits=1\0"),
        Bytes("\x08\x06\x05\x00"
              "bits=8\nbits=1\0"),
        Bytes("\x14\x0a\x06\x01"
              "bits=24\ncolour=none\0"),
    };
    const std::vector<std::filesystem::path> files =
        FilesIn(std::filesystem::path(XPMFLT_FIXTURES) / "import");
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file : files) {
        const std::string text = ReadWholeFile(file.string());
        for (const std::string& head : heads) {
            const char* violation = RunTarget(FuzzLoader, head + text);
            EXPECT_EQ(violation, nullptr) << file.filename().string() << ": " << Said(violation);
        }
    }
}
#endif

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

// The XPM fixtures, well-formed and hostile.
std::vector<std::filesystem::path> XpmFixtures() {
    std::vector<std::filesystem::path> files =
        FilesIn(std::filesystem::path(XPMFLT_FIXTURES) / "import");
    for (const std::filesystem::path& file :
         FilesIn(std::filesystem::path(XPMFLT_FIXTURES) / "hostile")) {
        files.push_back(file);
    }
    return files;
}

TEST(FuzzTargets, ImportFixturesUnderEachChoice) {
    const std::vector<std::filesystem::path> files = XpmFixtures();
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file : files) {
        const std::string text = ReadWholeFile(file.string());
        for (const char* choices : kImportChoices) {
            const std::string input = std::string(choices, FUZZ_IMPORT_HEADER) + text;
            const char* violation = RunTarget(FuzzImportInput, input);
            EXPECT_EQ(violation, nullptr) << file.filename().string() << ": " << Said(violation);
        }
    }
}

TEST(FuzzTargets, ImageApiReadsEveryFixture) {
    const std::vector<std::filesystem::path> files = XpmFixtures();
    ASSERT_FALSE(files.empty());
    for (const std::filesystem::path& file : files) {
        const char* violation = RunTarget(FuzzImageApiInput, ReadWholeFile(file.string()));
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
    const std::string data = ReadWholeFile(std::string(XPMFLT_FIXTURES) + "/import/basic_16x8.xpm");
    ASSERT_FALSE(data.empty());
    for (const char* choices : kExportChoices) {
        const std::string input = std::string(choices, FUZZ_EXPORT_HEADER) + data;
        const char* violation = RunTarget(FuzzExportInput, input);
        EXPECT_EQ(violation, nullptr) << Said(violation);
    }
}

} // namespace
