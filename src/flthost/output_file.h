// An output file that appears only when it is complete: it is written under
// a temporary name beside its final one and renamed when finished.
#ifndef FLTHOST_OUTPUT_FILE_H
#define FLTHOST_OUTPUT_FILE_H

#include <cstdio>
#include <memory>
#include <string>

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file for `path`.
    bool Open(const std::string& path, std::string& reason);
    std::FILE* File() const { return m_file; }
    const std::string& TemporaryPath() const { return m_tempPath; }

    // Flushes and closes the file and gives it its final name.
    bool Commit(std::string& reason);
    // Closes and removes the temporary file.
    void Discard();

  private:
    std::FILE* m_file = nullptr;
    // The file's buffer, larger than the default.
    std::unique_ptr<char[]> m_buffer;
    std::string m_path;
    std::string m_tempPath;
};

#endif
