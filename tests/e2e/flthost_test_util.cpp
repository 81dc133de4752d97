#include "flthost_test_util.h"

#include <filesystem>

bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::FILE* OpenBytes(const ScratchFolder& folder, const std::string& name,
                     const std::string& bytes) {
    WriteWholeFile(folder.Path(name), bytes);
    return std::fopen(folder.Path(name).c_str(), "rb");
}

std::vector<std::uint8_t> RgbaPixels(const Picture& picture) {
    std::vector<std::uint8_t> pixels;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const PaletteEntry p = PixelAt(picture, x, y);
            pixels.insert(pixels.end(), {p.red, p.green, p.blue, p.alpha});
        }
    }
    return pixels;
}
