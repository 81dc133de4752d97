// The three-call API as a program links it: libxpmflt_image alone. It reads
// every XPM file of the project as flthost imports it, writes pictures that
// read back as they were, refuses what it cannot do with an error number that
// has a text, and serves four threads at once.
#include "scratch_folder.h"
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

namespace {

// What a read gives: the error, and the pixels as one string.
struct READ {
    std::int32_t error = -1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string rgba;
};

// The pixels are copied into a string and the library's memory is freed here, so callers own
// nothing. The image starts unset and its fields are read after a refusal too, which relies on the
// call to clear them then.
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

// The height follows from the byte count: 252 bytes at width 9 are 63 pixels, so 7 rows. The width
// must not be 0. The pixels come by value because the image struct points to bytes that are not
// const.
std::string Write(std::vector<std::uint8_t> rgba, std::int32_t width, std::int32_t bits,
                  std::int32_t* error) {
    const XPMFLT_IMAGE image = {width, static_cast<std::int32_t>(rgba.size() / 4 / width),
                                rgba.data()};
    char* text = nullptr;
    std::size_t length = 0;
    *error = XpmfltWriteRGBA(&image, bits, &text, &length);
    std::string result = text != nullptr ? std::string(text, length) : std::string();
    // The length leaves out the end byte, yet the text has one, so it also serves as a C string.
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
        // With an error code given, a folder that cannot be opened yields no entries instead of an
        // exception. The tests that use the list check that enough was found.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
            if (entry.path().extension() == ".xpm") {
                files.push_back(entry.path().string());
            }
        }
    }
    // Directory order is unspecified; sorting keeps the order of the files the same from run to
    // run.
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

// Runs the program through the shell and reads back its PAM output and what it printed to stderr.
// The folder is reused from call to call, so the old output is removed first; otherwise a run that
// writes nothing would leave the previous file's pixels to be read.
FLTHOSTREAD FlthostRead(const std::string& file, const std::string& folder) {
    FLTHOSTREAD result;
    const std::string out = folder + "/out.pam";
    const std::string messages = folder + "/stderr";
    std::remove(out.c_str());
    const std::string command = std::string("'") + FLTHOST_PROGRAM + "' import --format pam '" +
                                file + "' '" + out + "' 2>'" + messages + "'";
    result.status = std::system(command.c_str());
    const std::string text = ReadWholeFile(messages);
    const std::size_t at = text.find("(error ");
    if (at != std::string::npos) {
        // Seven is the length of "(error "; atoi stops at the closing bracket, so "(error 4)"
        // gives 4.
        result.error = std::atoi(text.c_str() + at + 7);
    }
    const std::string pam = ReadWholeFile(out);
    const std::size_t end = pam.find("ENDHDR\n");
    if (result.status != 0 || end == std::string::npos) {
        return result;
    }
    const bool alpha = pam.find("TUPLTYPE RGB_ALPHA") != std::string::npos;
    // The pixels start right after the seven bytes of "ENDHDR\n". Without alpha they take 3 bytes
    // each, and 0xff is added to make them comparable with the API's RGBA.
    for (std::size_t i = end + 7; i < pam.size(); i += alpha ? 4 : 3) {
        result.rgba.append(pam, i, alpha ? 4 : 3);
        if (!alpha) {
            result.rgba += '\xff';
        }
    }
    return result;
}

TEST(ImageApi, ReadsEveryProjectFileAsFlthostImportsIt) {
    const ScratchFolder folder;
    const std::vector<std::string> files = ProjectXpmFiles();
    // A wrong source folder would give an empty list and a loop that checks nothing, so the count
    // is asserted first.
    ASSERT_GT(files.size(), 20u);
    int read = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const FLTHOSTREAD expected = FlthostRead(file, folder.Root());
        const READ actual = Read(ReadWholeFile(file));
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
    // At least 11 files have to be read by both sides, so a run in which everything is refused
    // does not pass.
    EXPECT_GT(read, 10);
}
#endif

// A picture of w × h whose colours come from a formula: `colours` distinct
// ones, alpha from the pattern (0, 255, and between).
std::vector<std::uint8_t> Picture(std::int32_t width, std::int32_t height, int colours,
                                  bool blackAndWhite, bool transparent) {
    std::vector<std::uint8_t> rgba;
    for (std::int32_t i = 0; i < width * height; ++i) {
        // Stepping by 7 mixes the order of the colours: with 20 of them, pixels 0 to 3 take 0, 7,
        // 14 and 1.
        const int c = (i * 7) % colours;
        if (blackAndWhite) {
            const std::uint8_t level = c % 2 == 0 ? 0 : 255;
            rgba.insert(rgba.end(), {level, level, level});
        } else {
            // Red and blue repeat after 256 steps and green tells those apart: 0 gives (0, 0,
            // 255), and 256 gives (0, 85, 255).
            rgba.insert(rgba.end(),
                        {static_cast<std::uint8_t>(c * 13), static_cast<std::uint8_t>(c / 3),
                         static_cast<std::uint8_t>(255 - c)});
        }
        const std::uint8_t alphas[] = {255, 0, 1, 254, 128, 255};
        rgba.push_back(transparent ? alphas[i % 6] : 255);
    }
    return rgba;
}

TEST(ImageApi, WrittenPicturesReadBackAsTheyWere) {
    // In the case of 256 colours at 8 bits, no colour is lost to transparency: pixels i and i +
    // 256 share a colour, and their alphas lie 256 % 6 = 4 places apart in the pattern, so at most
    // one of the two has alpha 0. The text thus holds None beside all 256 colours.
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
        // The pictures with alpha have 0 among their values, so None must be in their text; it
        // must be missing from the others.
        EXPECT_EQ(text.find("None") != std::string::npos, c.transparent);
        const READ back = Read(text);
        ASSERT_EQ(back.error, 0);
        ASSERT_EQ(back.width, c.width);
        ASSERT_EQ(back.height, c.height);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            // Only alpha 0 is transparent; its colour is not kept.
            const std::uint8_t alpha = rgba[i + 3] == 0 ? 0 : 255;
            ASSERT_EQ(static_cast<std::uint8_t>(back.rgba[i + 3]), alpha) << "pixel " << i / 4;
            if (alpha != 0) {
                ASSERT_EQ(std::memcmp(back.rgba.data() + i, rgba.data() + i, 3), 0)
                    << "pixel " << i / 4;
            }
        }
    }
}

TEST(ImageApi, RefusalsLeaveNothingAndHaveTexts) {
    // The fields start with wrong values, the pixel pointer with the struct's own address, so that
    // the zero and the null afterwards can only come from the call.
    XPMFLT_IMAGE image = {5, 5, reinterpret_cast<std::uint8_t*>(&image)};
    EXPECT_EQ(XpmfltReadRGBA(nullptr, 10, &image), XPMFLT_ERR_UNSUPPORTED);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.rgba, nullptr);
    EXPECT_EQ(XpmfltReadRGBA("x", 1, nullptr), XPMFLT_ERR_UNSUPPORTED);
    EXPECT_EQ(Read("").error, XPMFLT_ERR_FORMAT);
    // The values line promises two rows and the text ends after one. With the colours complete,
    // this is a read error and not a format error.
    EXPECT_EQ(Read("/* XPM */ static char* a[] = { \"2 2 1 1\", \"a c #000000\", \"aa\"").error,
              XPMFLT_ERR_READ);

    char* text = reinterpret_cast<char*>(&image);
    std::size_t length = 9;
    const XPMFLT_IMAGE empty = {0, 3, nullptr};
    EXPECT_EQ(XpmfltWriteRGBA(&empty, 0, &text, &length), XPMFLT_ERR_UNSUPPORTED);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
    XpmfltFree(nullptr);

    std::vector<std::string> texts;
    // 0 and an unknown number need a text as well. Each text is compared with those before it,
    // which covers all pairs.
    for (std::int32_t number : {0, XPMFLT_ERR_MEMORY, XPMFLT_ERR_READ, XPMFLT_ERR_IO,
                                XPMFLT_ERR_FORMAT, XPMFLT_ERR_UNSUPPORTED, XPMFLT_ERR_CANCEL,
                                XPMFLT_ERR_TOO_LARGE, XPMFLT_ERR_TOO_MANY_COLOURS,
                                XPMFLT_ERR_NOT_BLACK_AND_WHITE, XPMFLT_ERR_BAD_BITS, 12345}) {
        const char* meaning = XpmfltErrorText(number);
        ASSERT_NE(meaning, nullptr);
        EXPECT_NE(meaning[0], '\0');
        for (const std::string& other : texts) {
            EXPECT_NE(other, meaning) << number;
        }
        texts.push_back(meaning);
    }
}

TEST(ImageApi, RefusedWritesTellWhyByNumberAndInFlthostsWords) {
    // A picture whose first pixel is #4e1c0d, then the formula's colours.
    std::vector<std::uint8_t> colours = Picture(20, 20, 300, false, false);
    // The changed pixel gives the 1-bit refusal a colour to name at 0,0. Its old colour comes back
    // at pixel 300, so the picture now has 301 colours, over the 256 that 8 bits can take.
    colours[0] = 0x4e;
    colours[1] = 0x1c;
    colours[2] = 0x0d;
    const std::vector<std::uint8_t> blackAndWhite = Picture(8, 2, 2, true, false);
    struct {
        const char* name;
        const std::vector<std::uint8_t>& rgba;
        std::int32_t width;
        std::int32_t bits;
        std::int32_t error;
        const char* words; // as flthost prints them for the same picture
    } const cases[] = {
        {"300 colours at 8 bits", colours, 20, 8, XPMFLT_ERR_TOO_MANY_COLOURS,
         "the image has more than 256 colours, too many for 8 bits"},
        {"colours at 1 bit", colours, 20, 1, XPMFLT_ERR_NOT_BLACK_AND_WHITE,
         "the image is not black and white (pixel 0,0 is #4e1c0d), so it does not fit 1 bit"},
        {"7 bits", blackAndWhite, 8, 7, XPMFLT_ERR_BAD_BITS, "the depth must be 1, 8 or 24 bits"},
        {"-1 bits", blackAndWhite, 8, -1, XPMFLT_ERR_BAD_BITS, "the depth must be 1, 8 or 24 bits"},
        {"black and white at 1 bit", blackAndWhite, 8, 1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const XPMFLT_IMAGE image = {c.width, static_cast<std::int32_t>(c.rgba.size() / 4 / c.width),
                                    const_cast<std::uint8_t*>(c.rgba.data())};
        char* text = nullptr;
        std::size_t length = 0;
        // Filled beforehand, so that the last case shows that a success empties the reason.
        char reason[160] = "left over";
        EXPECT_EQ(XpmfltWriteRGBAReason(&image, c.bits, &text, &length, reason, sizeof reason),
                  c.error);
        EXPECT_STREQ(reason, c.words);
        EXPECT_EQ(text == nullptr, c.error != 0);
        XpmfltFree(text);
        // Without room for the reason, and through the plain call: the same number.
        EXPECT_EQ(XpmfltWriteRGBAReason(&image, c.bits, &text, &length, nullptr, 0), c.error);
        // A success hands out a new text in the same pointer, so it is freed before the next call.
        XpmfltFree(text);
        EXPECT_EQ(XpmfltWriteRGBA(&image, c.bits, &text, &length), c.error);
        XpmfltFree(text);
        // A short room holds the start of the words.
        char shortReason[12];
        // 11 characters and the end byte fit: "the depth must be" is cut to "the depth m". An
        // empty reason stays empty, as does its substr(0, 11).
        XpmfltWriteRGBAReason(&image, c.bits, &text, &length, shortReason, sizeof shortReason);
        XpmfltFree(text);
        EXPECT_EQ(std::string(shortReason), std::string(c.words).substr(0, 11));
    }
}

// An XPM text of the given lines after the values line.
std::string Xpm(const std::string& values, std::initializer_list<const char*> lines) {
    // The values line ends without a comma; each further line brings its own in front, so the last
    // one has none after it.
    std::string text = "/* XPM */\nstatic char *a[] = {\n\"" + values + "\"";
    for (const char* line : lines) {
        text += std::string(",\n\"") + line + "\"";
    }
    return text + "\n};\n";
}

TEST(ImageApi, InfoTellsTheHeadersFactsWithoutTheRows) {
    std::string manyColours = "/* XPM */\nstatic char *a[] = {\n\"300 1 300 2\",\n";
    std::string row;
    for (int i = 0; i < 300; ++i) {
        const std::string code = {static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)};
        char line[40];
        // The largest value, 299 * 4099 = 1225601, is 0x12b381 and fits the six digits, so the
        // colours are all different.
        std::snprintf(line, sizeof line, "\"%s c #%06x\",\n", code.c_str(), i * 4099);
        manyColours += line;
        row += code;
    }
    manyColours += "\"" + row + "\"\n};\n";
    // The expected info reads width, height, colours, has_none and indexed. None counts among the
    // colours and sets has_none even if no pixel uses it. Missing rows fail only the read, whereas
    // missing colour lines fail both calls, so each case carries two error numbers.
    struct {
        const char* name;
        std::string text;
        std::int32_t error;
        XPMFLT_INFO info;
        std::int32_t readError; // of the whole text through XpmfltReadRGBA
    } const cases[] = {
        {"two colours",
         Xpm("3 2 2 1", {"a c red", "b c #0000ff", "aba", "bab"}),
         0,
         {3, 2, 2, 0, 1},
         0},
        {"None, used", Xpm("2 1 2 1", {"  c None", "x c blue", " x"}), 0, {2, 1, 2, 1, 1}, 0},
        {"None, not used", Xpm("2 1 2 1", {"  c None", "x c blue", "xx"}), 0, {2, 1, 2, 1, 1}, 0},
        {"300 colours", manyColours, 0, {300, 1, 300, 0, 0}, 0},
        {"rows cut short",
         Xpm("4 3 1 1", {"a c black", "aaaa"}),
         0,
         {4, 3, 1, 0, 1},
         XPMFLT_ERR_READ},
        {"colours cut short",
         Xpm("4 3 3 1", {"a c black", "b c white"}),
         XPMFLT_ERR_FORMAT,
         {0, 0, 0, 0, 0},
         XPMFLT_ERR_FORMAT},
        {"not XPM", "P6\n1 1\n255\nabc", XPMFLT_ERR_FORMAT, {0, 0, 0, 0, 0}, XPMFLT_ERR_FORMAT},
        {"no pixels",
         Xpm("0 3 1 1", {"a c black"}),
         XPMFLT_ERR_FORMAT,
         {0, 0, 0, 0, 0},
         XPMFLT_ERR_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nines, so that a refused call has to write the zeros itself.
        XPMFLT_INFO info = {9, 9, 9, 9, 9};
        EXPECT_EQ(XpmfltGetInfo(c.text.data(), c.text.size(), &info), c.error);
        EXPECT_EQ(info.width, c.info.width);
        EXPECT_EQ(info.height, c.info.height);
        EXPECT_EQ(info.colors, c.info.colors);
        EXPECT_EQ(info.has_none, c.info.has_none);
        EXPECT_EQ(info.indexed, c.info.indexed);
        const READ read = Read(c.text);
        EXPECT_EQ(read.error, c.readError);
        if (read.error == 0) {
            EXPECT_EQ(read.width, info.width);
            EXPECT_EQ(read.height, info.height);
        }
    }
    XPMFLT_INFO info;
    EXPECT_EQ(XpmfltGetInfo(nullptr, 4, &info), XPMFLT_ERR_UNSUPPORTED);
    EXPECT_EQ(XpmfltGetInfo("x", 1, nullptr), XPMFLT_ERR_UNSUPPORTED);
}

TEST(ImageApi, ReadsAreRefusedPastTheirPixelLimit) {
    const std::string text = Xpm("4 3 2 1", {"a c red", "  c None", "a a ", " a a", "aaaa"});
    struct {
        // The picture has 4 × 3 = 12 pixels: a limit of 11 refuses it and 12 lets it through. A
        // limit of 0 refuses as well; it does not mean unlimited.
        std::uint64_t limit;
        std::int32_t error;
    } const cases[] = {
        {0, XPMFLT_ERR_TOO_LARGE}, {11, XPMFLT_ERR_TOO_LARGE}, {12, 0}, {UINT64_MAX, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        XPMFLT_IMAGE image = {7, 7, nullptr};
        EXPECT_EQ(XpmfltReadRGBALimited(text.data(), text.size(), c.limit, &image), c.error);
        EXPECT_EQ(image.width, c.error == 0 ? 4 : 0);
        EXPECT_EQ(image.rgba == nullptr, c.error != 0);
        XpmfltFree(image.rgba);
    }
    // One pixel over the default, in a file that holds its rows (without
    // codes a row needs only its quotes): refused before its gigabyte of
    // pixels is allocated, and described all the same.
    const std::int32_t side = 16384;
    std::string big = "/* XPM */\nstatic char *a[] = {\n\"" + std::to_string(side) + " " +
                      std::to_string(side + 1) + " 1 0\",\n\" c black\",\n";
    for (std::int32_t y = 0; y <= side; ++y) {
        big += "\"\",\n";
    }
    big += std::string(300000, ' ') + "};\n";
    // Guards the test itself: should the default limit grow past this size, the read below would
    // no longer be over it.
    ASSERT_GT(static_cast<std::uint64_t>(side) * (side + 1), XPMFLT_IMAGE_DEFAULT_MAX_PIXELS);
    EXPECT_EQ(Read(big).error, XPMFLT_ERR_TOO_LARGE);
    XPMFLT_INFO info;
    EXPECT_EQ(XpmfltGetInfo(big.data(), big.size(), &info), 0);
    EXPECT_EQ(info.height, side + 1);
}

TEST(ImageApi, PixelsIntoTheCallersMemoryAreTheRgbaReadsPixels) {
    int indexedFiles = 0;
    for (const std::string& file : ProjectXpmFiles()) {
        SCOPED_TRACE(file);
        const std::string text = ReadWholeFile(file);
        const READ rgba = Read(text);
        XPMFLT_INFO info;
        // Refused files have no pixels to compare. The info is asked for only once the read has
        // succeeded, and used only when both have.
        if (rgba.error != 0 || XpmfltGetInfo(text.data(), text.size(), &info) != 0) {
            continue;
        }
        for (const std::int32_t form : {XPMFLT_FORM_RGBA, XPMFLT_FORM_INDEXED}) {
            const std::size_t pixel = form == XPMFLT_FORM_RGBA ? 4 : 1;
            // A stride with room to spare: the bytes between rows stay as they were.
            const std::size_t stride = static_cast<std::size_t>(info.width) * pixel + 3;
            std::vector<std::uint8_t> memory(stride * static_cast<std::size_t>(info.height), 0xa5);
            XPMFLT_PIXELS out = {};
            out.form = form;
            out.pixels = memory.data();
            out.stride = stride;
            out.size = memory.size();
            const std::int32_t error = XpmfltReadPixels(text.data(), text.size(), &out);
            // Indices exist only where the info promised them, so the indexed form must be refused
            // for the rest.
            if (form == XPMFLT_FORM_INDEXED && info.indexed == 0) {
                EXPECT_EQ(error, XPMFLT_ERR_UNSUPPORTED);
                continue;
            }
            ASSERT_EQ(error, 0);
            ASSERT_EQ(out.width, info.width);
            ASSERT_EQ(out.height, info.height);
            indexedFiles += form == XPMFLT_FORM_INDEXED ? 1 : 0;
            for (std::size_t y = 0; y < static_cast<std::size_t>(info.height); ++y) {
                const std::uint8_t* row = memory.data() + y * stride;
                for (std::size_t x = 0; x < static_cast<std::size_t>(info.width); ++x) {
                    const std::size_t at = (y * static_cast<std::size_t>(info.width) + x) * 4;
                    // An index leads to a palette entry of four bytes, which makes both forms
                    // comparable as RGBA, transparent pixels included.
                    const std::uint8_t* got =
                        form == XPMFLT_FORM_RGBA ? row + 4 * x : out.palette[row[x]];
                    ASSERT_EQ(std::memcmp(got, rgba.rgba.data() + at, 4), 0)
                        << "pixel " << x << "," << y;
                }
                ASSERT_EQ(row[stride - 1], 0xa5);
            }
        }
        // Memory a byte short of the image, or a stride short of a row: refused.
        std::vector<std::uint8_t> memory(static_cast<std::size_t>(info.width) * info.height * 4);
        XPMFLT_PIXELS out = {};
        out.form = XPMFLT_FORM_RGBA;
        out.pixels = memory.data();
        out.stride = static_cast<std::size_t>(info.width) * 4;
        // Each of the three refusals has one wrong value: size and stride are put back before the
        // next one is changed, or the error would not show which of them caused it.
        out.size = memory.size() - 1;
        EXPECT_EQ(XpmfltReadPixels(text.data(), text.size(), &out), XPMFLT_ERR_UNSUPPORTED);
        out.size = memory.size();
        out.stride -= 1;
        EXPECT_EQ(XpmfltReadPixels(text.data(), text.size(), &out), XPMFLT_ERR_UNSUPPORTED);
        out.stride += 1;
        out.form = 0;
        EXPECT_EQ(XpmfltReadPixels(text.data(), text.size(), &out), XPMFLT_ERR_UNSUPPORTED);
    }
    EXPECT_GT(indexedFiles, 5);
}

TEST(ImageApi, VersionMacrosAreTheProjects) {
    const std::string version = std::to_string(XPMFLT_IMAGE_VERSION_MAJOR) + "." +
                                std::to_string(XPMFLT_IMAGE_VERSION_MINOR) + "." +
                                std::to_string(XPMFLT_IMAGE_VERSION_PATCH);
    EXPECT_EQ(version, XPMFLT_PROJECT_VERSION);
}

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
    // A job number picks a file to read or, past those, a picture to write. The result is one
    // string of the error and the content, so that a single comparison covers both. It only reads
    // the shared data, which lets the threads call it at once without a lock.
    auto run = [&](std::size_t job) {
        if (job < inputs.size()) {
            const READ result = Read(inputs[job]);
            return std::to_string(result.error) + " " + std::to_string(result.width) + "x" +
                   std::to_string(result.height) + " " + result.rgba;
        }
        const std::size_t p = (job - inputs.size()) % pictures.size();
        std::int32_t error = 0;
        // The widths repeat those of the pictures above and have to change with them, as Write
        // derives the height from the width.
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
    // One list for each thread, made before they start: a thread appends only to its own, so no
    // lock is needed.
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the thread runs. The rest is
        // shared by reference and outlives the threads through the join below.
        threads.emplace_back([&, t] {
            for (std::size_t round = 0; round < kRounds; ++round) {
                // Threads start five jobs apart and wrap round at the end, so reads and writes of
                // different inputs can overlap. With 20 jobs, thread 3 starts at 15 and is back at
                // 0 in round 5.
                results[static_cast<std::size_t>(t)].push_back(
                    run((static_cast<std::size_t>(t) * 5 + round) % jobs));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Checked after the join, when no thread appends any more; the job number comes from the same
    // formula as in the threads.
    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t round = 0; round < kRounds; ++round) {
            const std::size_t job = (static_cast<std::size_t>(t) * 5 + round) % jobs;
            EXPECT_TRUE(results[static_cast<std::size_t>(t)][round] == expected[job])
                << "thread " << t << ", round " << round << ", job " << job;
        }
    }
}

} // namespace
