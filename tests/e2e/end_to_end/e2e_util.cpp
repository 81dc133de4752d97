/*
 * Runs flthost and the peer reader through the shell and turns the pictures they write into plain
 * RGBA that tests can compare. Every run goes through Execute, with its output redirected to files
 * in a scratch folder that are read back once the command has ended. ReadRgba decodes a picture
 * file, also for PeerRead, while Cut and Stretch compute from such a picture what a crop or a
 * resize should give. PrintTo and FirstDifference put pictures into words for failure messages.
 */
#include "e2e_util.h"

#include "flthost/image_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

void PrintTo(const Rgba& picture, std::ostream* out) {
    *out << picture.width << "x" << picture.height << " RGBA";
    for (std::size_t i = 0; i < picture.pixels.size() && i < 16; ++i) {
        *out << (i % 4 == 0 ? " " : ".") << static_cast<int>(picture.pixels[i]);
    }
    if (picture.pixels.size() > 16) {
        *out << " ...";
    }
}

std::string FirstDifference(const Rgba& a, const Rgba& b) {
    if (a.width != b.width || a.height != b.height) {
        return "sizes differ";
    }
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        if (a.pixels[i] != b.pixels[i]) {
            // Four bytes make a pixel, and pixels run row by row: in a picture 9 wide, byte 41
            // belongs to pixel 10, reported as "1,1".
            const std::size_t pixel = i / 4;
            const auto p = [&](const Rgba& r) {
                std::string text;
                for (std::size_t k = 0; k < 4; ++k) {
                    text += (k == 0 ? "" : ".") + std::to_string(r.pixels[pixel * 4 + k]);
                }
                return text;
            };
            return "pixel " + std::to_string(pixel % static_cast<std::size_t>(a.width)) + "," +
                   std::to_string(pixel / static_cast<std::size_t>(a.width)) + ": " + p(a) +
                   " against " + p(b);
        }
    }
    return a.pixels.size() == b.pixels.size() ? "no difference" : "lengths differ";
}

std::string Quote(const std::string& argument) {
    std::string quoted = "'";
    for (char c : argument) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and a new quote opened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

namespace {

int Execute(const std::string& command) {
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

RunResult Flthost(const std::vector<std::string>& arguments) {
    return FlthostPiped("", arguments);
}

RunResult FlthostPiped(const std::string& input, const std::vector<std::string>& arguments) {
    ScratchFolder capture;
    // The status of a pipeline is that of its last command, so the result is flthost's and not
    // cat's. The redirections added below likewise apply to flthost alone. Without an input,
    // standard input is /dev/null, so the program cannot wait for a terminal.
    std::string command =
        (input.empty() ? "" : "cat " + Quote(input) + " | ") + Quote(FLTHOST_PROGRAM);
    for (const std::string& argument : arguments) {
        command += " " + Quote(argument);
    }
    command += std::string(input.empty() ? " </dev/null" : "") + " >" + Quote(capture.Path("out")) +
               " 2>" + Quote(capture.Path("err"));
    RunResult result;
    result.status = Execute(command);
    result.out = ReadWholeFile(capture.Path("out"));
    result.err = ReadWholeFile(capture.Path("err"));
    return result;
}

bool PeerBuilt(const std::string& reader) {
    return (reader == "libxpm" && XPM_PEER_LIBXPM) || (reader == "gdkpixbuf" && XPM_PEER_GDKPIXBUF);
}

bool PeerRead(const std::string& reader, const std::string& xpm, Rgba& picture,
              std::string& message) {
    ScratchFolder folder;
    // The peer libraries are not ours to keep free of leaks.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + Quote(XPM_PEER_PROGRAM) + " " +
                                reader + " " + Quote(xpm) + " " + Quote(folder.Path("peer.pam")) +
                                " 2>" + Quote(folder.Path("err"));
    // On failure only the message is set, and on success only the picture.
    if (Execute(command) != 0) {
        message = ReadWholeFile(folder.Path("err"));
        return false;
    }
    picture = ReadRgba(folder.Path("peer.pam"));
    return true;
}

Rgba ReadRgba(const std::string& path) {
    Rgba rgba;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
    // and an empty 0x0 picture returned below.
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) {
        return rgba;
    }
    Picture picture;
    std::string reason;
    EXPECT_TRUE(ReadImage(file, picture, reason)) << path << ": " << reason;
    std::fclose(file);
    rgba.width = picture.width;
    rgba.height = picture.height;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const PaletteEntry p = PixelAt(picture, x, y);
            if (p.byAlpha == 0) {
                rgba.pixels.insert(rgba.pixels.end(), {0, 0, 0, 0});
            } else {
                rgba.pixels.insert(rgba.pixels.end(), {p.byRed, p.byGreen, p.byBlue, p.byAlpha});
            }
        }
    }
    return rgba;
}

Rgba Cut(const Rgba& picture, int left, int top, int right, int bottom) {
    Rgba cut;
    cut.width = right - left + 1;
    cut.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y) {
        // Both edges count, hence the + 1 above. For 1,1,5,3 of a picture 9 wide, the first row
        // starts at byte 4 × (1 × 9 + 1) = 40 and takes 20 bytes. The rectangle must lie inside
        // the picture.
        const auto row = picture.pixels.begin() + 4 * (y * picture.width + left);
        cut.pixels.insert(cut.pixels.end(), row, row + 4 * cut.width);
    }
    return cut;
}

Rgba Stretch(const Rgba& picture, int width, int height) {
    Rgba stretched;
    stretched.width = width;
    stretched.height = height;
    for (int y = 0; y < height; ++y) {
        // The division rounds down, so the source row stays below picture.height: from 5 rows to
        // 9, row 1 takes source row 0, row 2 takes 1 and row 8 takes 4. The product is formed in
        // 64 bits so that it cannot overflow an int.
        const int sy = static_cast<int>(static_cast<long long>(y) * picture.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<long long>(x) * picture.width / width);
            const auto p = picture.pixels.begin() + 4 * (sy * picture.width + sx);
            stretched.pixels.insert(stretched.pixels.end(), p, p + 4);
        }
    }
    return stretched;
}

std::string SamplePath(const std::string& name) {
    return std::string(SAMPLES_DIR) + "/" + name;
}

std::string FixturePath(const std::string& name) {
    return std::string(E2E_FIXTURES) + "/" + name;
}
