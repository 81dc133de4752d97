/*
 * Gives a test a folder of its own, moves whole files in and out of it as bytes, and flattens a
 * picture into a byte array that can be compared.
 */
#include "flthost_test_util.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

ScratchFolder::ScratchFolder() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        const std::filesystem::path candidate = base / ("flthost-test-" + std::to_string(random()));
        // create_directory returns false when the name is already taken, so the loop draws another
        // number and the object owns a folder that it made itself. Other failures throw.
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate.string();
            return;
        }
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing, which would end the
    // program from a destructor.
    std::filesystem::remove_all(m_path, ignored);
}

std::string ScratchFolder::Path(const std::string& name) const {
    return (std::filesystem::path(m_path) / name).string();
}

std::vector<std::string> ScratchFolder::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, and callers compare the result with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::FILE* OpenBytes(const ScratchFolder& folder, const std::string& name,
                     const std::string& bytes) {
    WriteFile(folder.Path(name), bytes);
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
