// An output written as a shell's `>` writes it, judged before any work. A
// new name or a regular file appears only when it is complete: it is written
// under a temporary name beside its final one (beside the file a symbolic
// link leads to, so that the link stays a link) and renamed when finished;
// a new name, where the system allows it, as a file without a name that
// gets its name when finished.
// A device, a FIFO, a socket or an open descriptor is written where it is.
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

    // Judges `path` and opens it: creates the temporary file, or opens in
    // place what cannot be replaced. Refuses a directory and a file that
    // this user may not write.
    bool Open(const std::string& path, std::string& reason);
    std::FILE* File() const { return m_file; }
    // Empty when the output is written in place or has no name yet.
    const std::string& TemporaryPath() const { return m_tempPath; }
    // Whether the output is a file without a name until it is committed.
    bool Unnamed() const { return m_unnamed; }

    // Flushes and closes the file and gives it its final name.
    bool Commit(std::string& reason);
    // Closes and removes the temporary file.
    void Discard();

  private:
    static constexpr int kTemporaryNames = 100;
    std::string TemporaryStem() const;
    static std::string TemporaryName(const std::string& stem, int attempt);
    bool CommitUnnamed(std::string& reason);

    std::FILE* m_file = nullptr;
    bool m_unnamed = false;
    // The file's buffer, larger than the default.
    std::unique_ptr<char[]> m_buffer;
    std::string m_path; // the name that the temporary file replaces
    std::string m_tempPath;
};

#endif
