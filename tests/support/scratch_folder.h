// The tests' scratch folder: a fresh folder under the system's temporary
// folder, removed with its files when the object goes.
#ifndef XPMFLT_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define XPMFLT_TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

class ScratchFolder {
  public:
    ScratchFolder() {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (;;) {
            const std::filesystem::path candidate =
                base / ("xpmflt-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                m_path = candidate.string();
                return;
            }
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder itself.
    const std::string& Root() const { return m_path; }
    // The path of `name` inside the folder.
    std::string Path(const std::string& name) const {
        return (std::filesystem::path(m_path) / name).string();
    }
    // The names of the files in the folder, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::string m_path;
};

#endif
