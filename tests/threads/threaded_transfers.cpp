// One loaded module, four threads, each with clips of its own, importing and
// exporting different files at the same time: every result must equal, byte
// for byte, what the same transfer gives when it runs alone.
#include "xpmflt/xpmflt.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kRoundsPerThread = 100;

// ---- The module, loaded once for every thread.

class Module {
  public:
    Module() {
#ifdef _WIN32
        wchar_t program[MAX_PATH];
        DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
        std::wstring path(program, length);
        path.erase(path.find_last_of(L"\\/") + 1);
        path += L"xpmflt.dll";
        m_handle = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (m_handle != nullptr) {
            entry = reinterpret_cast<FILTERENTRYPROC>(
                reinterpret_cast<void (*)()>(GetProcAddress(m_handle, "FilterEntry")));
        }
#else
        m_handle = dlopen(XPMFLT_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (m_handle != nullptr) {
            void* symbol = dlsym(m_handle, "FilterEntry");
            std::memcpy(&entry, &symbol, sizeof symbol);
        }
#endif
    }
    ~Module() {
        if (m_handle != nullptr) {
#ifdef _WIN32
            FreeLibrary(m_handle);
#else
            dlclose(m_handle);
#endif
        }
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    FILTERENTRYPROC entry = nullptr;

  private:
#ifdef _WIN32
    HMODULE m_handle = nullptr;
#else
    void* m_handle = nullptr;
#endif
};

// ---- A host of one transfer: its state lives in the clip's host data.

struct Transfer {
    FLTCLIPDATA clip;
    std::string input;
    std::int32_t position = 0;
    std::string result; // what the transfer produced, in a form to compare
    // Export: the picture, top row first, each row in its clip's form.
    std::vector<std::vector<std::uint8_t>> imageRows;
    std::vector<std::vector<std::uint8_t>> maskRows;
};

Transfer* TransferOf(FLTCLIPDATA* clip) {
    return static_cast<Transfer*>(clip->GetHostData());
}

std::int32_t FLTAPI Seek(FLTCLIPDATA* clip, std::int32_t offset, std::int32_t origin) {
    Transfer* t = TransferOf(clip);
    const std::int64_t target = (origin == 1 ? t->position : 0) + std::int64_t{offset};
    if (target < 0 || target > static_cast<std::int64_t>(t->input.size())) {
        return -1;
    }
    t->position = static_cast<std::int32_t>(target);
    return t->position;
}

std::int32_t FLTAPI Read(FLTCLIPDATA* clip, void* buffer, std::int32_t size) {
    Transfer* t = TransferOf(clip);
    const std::int64_t left = static_cast<std::int64_t>(t->input.size()) - t->position;
    const std::int32_t count = static_cast<std::int32_t>(size < left ? size : left);
    if (count <= 0) {
        return 0;
    }
    std::memcpy(buffer, t->input.data() + t->position, static_cast<std::size_t>(count));
    t->position += count;
    return count;
}

// Every delivered row, with its number, and the clip's description at the
// start of each delivery, palette included.
std::int32_t FLTAPI PutLines(void* data, std::int32_t row, std::int32_t /*reserved*/,
                             std::int32_t rowCount, std::int32_t width, std::int32_t byteCount,
                             std::int32_t percent, void* fm) {
    Transfer* t = static_cast<Transfer*>(fm);
    char line[96];
    if (rowCount == 0) {
        FLTCLIPDATA* clip = static_cast<FLTCLIPDATA*>(data);
        std::snprintf(line, sizeof line, "clip %d: %dx%d, %d bits, %d colours, %d clips\n",
                      clip->GetClipNo(), clip->GetWidth(), clip->GetHeight(),
                      clip->GetBitsPerPixel(), clip->GetClrUsed(), clip->GetNoOfClips());
        t->result += line;
        if (clip->GetRGBPalette() != nullptr && clip->GetClrUsed() > 0) {
            t->result.append(reinterpret_cast<const char*>(clip->GetRGBPalette()),
                             static_cast<std::size_t>(clip->GetClrUsed()) * sizeof(tagRGBTRIPLE));
        }
        return 1;
    }
    std::snprintf(line, sizeof line, "\nrow %d, %d pixels, %d bytes, %d%%: ", row, width, byteCount,
                  percent);
    t->result += line;
    t->result.append(static_cast<const char*>(data), static_cast<std::size_t>(byteCount));
    return 1;
}

// Nearest neighbour; it needs no state, so every thread may call it at once.
void FLTAPI Resample(std::uint8_t* source, std::uint8_t* destination, std::int32_t sourceCount,
                     std::int32_t destinationCount, std::int16_t bits) {
    const std::size_t size = static_cast<std::size_t>(bits / 8);
    for (std::int32_t i = 0; i < destinationCount && sourceCount > 0; ++i) {
        const std::int64_t from = std::int64_t{i} * sourceCount / destinationCount;
        std::memcpy(destination + static_cast<std::size_t>(i) * size,
                    source + static_cast<std::size_t>(from) * size, size);
    }
}

std::int32_t FLTAPI Write(FLTCLIPDATA* clip, const void* bytes, std::int32_t length,
                          std::int32_t /*reserved*/) {
    TransferOf(clip)->result.append(static_cast<const char*>(bytes),
                                    static_cast<std::size_t>(length));
    return 1;
}

std::int32_t FLTAPI GetLines(void* rowBuffer, std::int32_t /*reserved*/, std::int32_t row,
                             std::int32_t /*width*/, std::int32_t /*rowCount*/, FLTCLIPDATA* clip) {
    Transfer* t = TransferOf(clip);
    const bool mask = clip->GetNoOfClips() == 2 && clip->GetClipNo() == 2;
    const std::vector<std::vector<std::uint8_t>>& rows = mask ? t->maskRows : t->imageRows;
    const std::int32_t height = static_cast<std::int32_t>(rows.size());
    if (row < 0 || row >= height) {
        return 0;
    }
    const std::vector<std::uint8_t>& source = rows[static_cast<std::size_t>(height - 1 - row)];
    std::memcpy(rowBuffer, source.data(), source.size());
    return 1;
}

void SetUpHooks(Transfer& t) {
    t.clip.SetHostData(&t);
    t.clip.SetFMInternal(&t);
    tag_HOOKSET* hooks = t.clip.GetHookSet();
    hooks->pfnWrite = Write;
    hooks->pfnGetLines = GetLines;
    hooks->pfnSeek = Seek;
    hooks->pfnRead = Read;
    hooks->pfnPutLines = PutLines;
    t.clip.SetResampleFn(Resample);
}

// ---- The jobs.

struct JOB {
    std::string name;
    bool import;
    std::string input; // import: the XPM text
    tagRECT rect;      // import: the clip rectangle
    std::int32_t settings;
    // export: the picture
    std::int32_t width;
    std::int32_t bits;
    std::vector<tagRGBTRIPLE> palette;
    std::vector<std::vector<std::uint8_t>> imageRows;
    std::vector<std::vector<std::uint8_t>> maskRows;
};

std::string RunJob(const Module& module, const JOB& job) {
    Transfer t;
    SetUpHooks(t);
    char line[64];
    if (job.import) {
        t.input = job.input;
        t.clip.SetClipRect(job.rect);
        t.clip.SetAppSettings(job.settings);
        t.clip.SetClipNo(1);
        std::int32_t ok = module.entry(FLTMSG_INFO, &t.clip);
        const std::int32_t clips = t.clip.GetNoOfClips();
        for (std::int32_t clipNo = 1; ok != 0 && clipNo <= clips; ++clipNo) {
            t.clip.SetClipNo(clipNo);
            ok = module.entry(FLTMSG_LOAD, &t.clip);
        }
        std::snprintf(line, sizeof line, "\nresult %d, error %d\n", ok, t.clip.GetErrorNo());
        t.result += line;
        module.entry(FLTMSG_ENDLOAD, &t.clip);
        return t.result;
    }
    t.imageRows = job.imageRows;
    t.maskRows = job.maskRows;
    const bool masked = !job.maskRows.empty();
    t.clip.SetWidth(job.width);
    t.clip.SetHeight(static_cast<std::int32_t>(job.imageRows.size()));
    t.clip.SetBitsPerPixel(job.bits);
    std::vector<tagRGBTRIPLE> palette = job.palette;
    t.clip.SetClrUsed(static_cast<std::int32_t>(palette.size()));
    t.clip.SetRGBPalette(palette.empty() ? nullptr : palette.data());
    t.clip.SetNoOfClips(masked ? 2 : 1);
    t.clip.SetClipNo(1);
    std::int32_t ok = module.entry(FLTMSG_SAVE, &t.clip);
    if (ok != 0 && masked) {
        t.clip.SetClipNo(2);
        t.clip.SetBitsPerPixel(8);
        ok = module.entry(FLTMSG_SAVE, &t.clip);
    }
    std::snprintf(line, sizeof line, "\nresult %d, error %d\n", ok, t.clip.GetErrorNo());
    t.result += line;
    module.entry(FLTMSG_ENDSAVE, &t.clip);
    t.clip.SetRGBPalette(nullptr);
    return t.result;
}

std::string Fixture(const std::string& name) {
    std::string text;
    if (std::FILE* file = std::fopen((std::string(XPMFLT_FIXTURES) + "/" + name).c_str(), "rb")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, got);
        }
        std::fclose(file);
    }
    return text;
}

JOB ImportJob(const std::string& fixture, tagRECT rect, std::int32_t settings) {
    JOB job{};
    job.name = "import " + fixture;
    job.import = true;
    job.input = Fixture("import/" + fixture);
    job.rect = rect;
    job.settings = settings;
    return job;
}

// A picture of w × h whose pixel (x, y) has colour index or bytes from a
// formula, so that every job's picture is different.
JOB ExportJob(const std::string& name, std::int32_t width, std::int32_t height, std::int32_t bits,
              bool masked) {
    JOB job{};
    job.name = "export " + name;
    job.width = width;
    job.bits = bits;
    const std::size_t w = static_cast<std::size_t>(width);
    for (std::int32_t y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row((w * static_cast<std::size_t>(bits) + 7) / 8);
        for (std::size_t x = 0; x < w; ++x) {
            const unsigned v = static_cast<unsigned>(x * 7 + static_cast<std::size_t>(y) * 13);
            if (bits == 24) {
                row[3 * x] = static_cast<std::uint8_t>(v * 3);
                row[3 * x + 1] = static_cast<std::uint8_t>(v * 5);
                row[3 * x + 2] = static_cast<std::uint8_t>(v >> 2);
            } else if (bits == 8) {
                row[x] = static_cast<std::uint8_t>(v % 40);
            } else if (v % 3 == 0) {
                row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (1u << (x % 8)));
            }
        }
        job.imageRows.push_back(row);
        if (masked) {
            std::vector<std::uint8_t> mask(w);
            for (std::size_t x = 0; x < w; ++x) {
                mask[x] = (x + static_cast<std::size_t>(y)) % 5 == 0 ? 0 : 255;
            }
            job.maskRows.push_back(mask);
        }
    }
    if (bits == 8) {
        for (int i = 0; i < 40; ++i) {
            job.palette.push_back(tagRGBTRIPLE{static_cast<std::uint8_t>(i * 6),
                                               static_cast<std::uint8_t>(255 - i),
                                               static_cast<std::uint8_t>(i * 3)});
        }
    }
    return job;
}

TEST(Threads, FourThreadsThroughOneModuleGiveTheResultsOfSingleRuns) {
    Module module;
    ASSERT_NE(module.entry, nullptr) << "the module did not load";

    const std::vector<JOB> jobs = {
        ImportJob("transparent.xpm", tagRECT{0, 0, 0, 0}, 0),
        ImportJob("many_colors.xpm", tagRECT{0, 0, 0, 0}, 0),
        ImportJob("three_chars.xpm", tagRECT{1, 1, 3, 2}, 0),
        ImportJob("basic_16x8.xpm", tagRECT{0, 0, 24, 4}, FLTAPP_RESAMPLE),
        ExportJob("24 bits with a mask", 61, 23, 24, true),
        ExportJob("8 bits", 40, 17, 8, false),
        ExportJob("1 bit with a mask", 29, 11, 1, true),
        ExportJob("24 bits", 300, 20, 24, false),
    };

    // Each job alone first: the results to compare with.
    std::vector<std::string> expected;
    for (const JOB& job : jobs) {
        expected.push_back(RunJob(module, job));
        ASSERT_NE(expected.back().find("\nresult 1, error 0\n"), std::string::npos)
            << job.name << " fails on its own:\n"
            << expected.back();
    }

    // Thread t runs job t, t + 1, ... in turn, so that at any moment the
    // threads run different jobs. The threads only record; the checks come
    // after they are joined.
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRoundsPerThread; ++round) {
                const JOB& job = jobs[static_cast<std::size_t>(t + round) % jobs.size()];
                results[static_cast<std::size_t>(t)].push_back(RunJob(module, job));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[static_cast<std::size_t>(t)].size(),
                  static_cast<std::size_t>(kRoundsPerThread));
        for (int round = 0; round < kRoundsPerThread; ++round) {
            const std::size_t j = static_cast<std::size_t>(t + round) % jobs.size();
            EXPECT_TRUE(results[static_cast<std::size_t>(t)][static_cast<std::size_t>(round)] ==
                        expected[j])
                << "thread " << t << ", round " << round << ": " << jobs[j].name
                << " differs from its single run";
        }
    }
}

} // namespace
