#include "flthost/output_file.h"

#include "flthost/host_failure.h"
#include "flthost/host_platform.h"
#include "flthost/interrupt_cleanup.h"

#include <cerrno>
#include <new>

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Open(const std::string& path, std::string& reason) {
    Discard();
    OutputTarget target;
    if (!JudgeOutputPath(path, target, reason)) {
        return false;
    }
    if (target.kind == OutputKind::InPlace) {
        m_file = target.file;
    } else {
        m_path = target.path;
        // A new name is written as a file without a name, named once
        // complete, where the system makes one: there is then no temporary
        // name to clean up, and the folder changes once.
        if (!target.exists) {
            m_file = CreateUnnamedFile(m_path);
            m_unnamed = m_file != nullptr;
        }
        // The temporary name is made anew, never reused: a file or a link
        // already there (left by a crash, or planted) is passed over.
        const std::string stem = TemporaryStem();
        for (int attempt = 0; m_file == nullptr && attempt < kTemporaryNames; ++attempt) {
            m_tempPath = TemporaryName(stem, attempt);
            m_file = CreateOutputFile(m_tempPath);
            if (m_file != nullptr || errno != EEXIST) {
                break;
            }
        }
        if (m_file == nullptr) {
            const int error = errno;
            m_tempPath.clear();
            // A file that this user may write, in a folder where no other
            // file may be made, is written where it is, as `>` writes it.
            errno = error;
            if (target.exists && (error == EACCES || error == EPERM)) {
                m_file = OpenInPlace(m_path);
            }
        }
        if (m_file == nullptr) {
            reason = "cannot create: " + LastSystemError();
            return false;
        }
        if (!m_tempPath.empty()) {
            SetInterruptCleanupPath(m_tempPath.c_str());
        }
    }
    // Larger than the system's default of a few kilobytes, for writers that
    // hand over small pieces (libpng); the rasters and the module's output
    // come in blocks larger than it, which go straight to the file.
    constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
    m_buffer.reset(new (std::nothrow) char[kBufferBytes]);
    if (m_buffer != nullptr) {
        std::setvbuf(m_file, m_buffer.get(), _IOFBF, kBufferBytes);
    }
    return true;
}

std::string OutputFile::TemporaryStem() const {
    return m_path + ".flthost-" + std::to_string(CurrentProcessId());
}

std::string OutputFile::TemporaryName(const std::string& stem, int attempt) {
    return stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".tmp";
}

bool OutputFile::CommitUnnamed(std::string& reason) {
    bool named = std::fflush(m_file) == 0 && std::ferror(m_file) == 0;
    if (!named) {
        reason = "cannot write: " + LastSystemError();
    } else if (!NameUnnamedFile(m_file, m_path)) {
        named = false;
        // A file took the name since it was judged: it is replaced as an
        // existing file is, by a finished file renamed over it.
        const int error = errno;
        const std::string stem = TemporaryStem();
        for (int attempt = 0; error == EEXIST && attempt < kTemporaryNames; ++attempt) {
            m_tempPath = TemporaryName(stem, attempt);
            if (NameUnnamedFile(m_file, m_tempPath)) {
                named = MoveFileOver(m_tempPath, m_path, reason);
                if (!named) {
                    RemoveFile(m_tempPath);
                }
                break;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        m_tempPath.clear();
        if (error != EEXIST) {
            errno = error;
            reason = "cannot give the finished file its name: " + LastSystemError();
        }
    }
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    m_unnamed = false;
    if (named && !closed) {
        reason = "cannot write: " + LastSystemError();
        RemoveFile(m_path);
        return false;
    }
    return named;
}

bool OutputFile::Commit(std::string& reason) {
    if (m_file == nullptr) {
        reason = "the file is not open";
        return false;
    }
    if (m_unnamed) {
        return CommitUnnamed(reason);
    }
    const bool written = std::fflush(m_file) == 0 && std::ferror(m_file) == 0;
    if (!written) {
        reason = "cannot write: " + LastSystemError();
    }
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (written && !closed) {
        reason = "cannot write: " + LastSystemError();
    }
    if (m_tempPath.empty()) {
        return written && closed; // written in place
    }
    if (!written || !closed || !MoveFileOver(m_tempPath, m_path, reason)) {
        SetInterruptCleanupPath(nullptr);
        RemoveFile(m_tempPath);
        m_tempPath.clear();
        return false;
    }
    SetInterruptCleanupPath(nullptr);
    m_tempPath.clear();
    return true;
}

void OutputFile::Discard() {
    if (m_file != nullptr) {
        std::fclose(m_file); // a file without a name goes with it
        m_file = nullptr;
    }
    m_unnamed = false;
    if (!m_tempPath.empty()) {
        SetInterruptCleanupPath(nullptr);
        RemoveFile(m_tempPath);
        m_tempPath.clear();
    }
}
