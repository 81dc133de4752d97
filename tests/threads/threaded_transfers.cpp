// One loaded module, four threads, each with transfers of its own through
// the host kit, importing and exporting different files at the same time:
// every result must equal, byte for byte, what the same transfer gives when
// it runs alone.
#include "hostkit/kit_export.h"
#include "hostkit/kit_heap.h"
#include "hostkit/kit_import.h"
#include "whole_file.h"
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
// With eight jobs, 100 rounds take a thread through the whole list twelve times, plus four jobs
// more.
constexpr int kRoundsPerThread = 100;

// ---- The module, loaded once for every thread.

class Module {
  public:
    // A failed load or a missing FilterEntry leaves `entry` null without throwing, so the caller
    // must test `entry` before running a job.
    Module() {
#ifdef _WIN32
        wchar_t program[MAX_PATH];
        DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
        std::wstring path(program, length);
        // Keeps the folder with its last separator. With no separator, npos + 1 wraps to 0 and the
        // whole text goes, which leaves the bare DLL name.
        path.erase(path.find_last_of(L"\\/") + 1);
        path += L"xpmflt.dll";
        // The altered search path makes the loader look for the DLL's own dependencies in the
        // DLL's folder. It needs the full path built above.
        m_handle = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (m_handle != nullptr) {
            // The step through void (*)() keeps compilers from warning about a cast between unlike
            // function types.
            entry = reinterpret_cast<FILTERENTRYPROC>(
                reinterpret_cast<void (*)()>(GetProcAddress(m_handle, "FilterEntry")));
        }
#else
        // RTLD_NOW binds the functions at load, so an unresolved one shows up here as a null
        // handle and not in the middle of a transfer.
        m_handle = dlopen(XPMFLT_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (m_handle != nullptr) {
            void* symbol = dlsym(m_handle, "FilterEntry");
            // dlsym gives an object pointer. Copying its bytes avoids a direct cast to a function
            // pointer and relies on both having the same size.
            std::memcpy(&entry, &symbol, sizeof symbol);
        }
#endif
    }
    // After this `entry` points into unmapped code, so the threads that call it must be joined
    // before the object goes.
    ~Module() {
        if (m_handle != nullptr) {
#ifdef _WIN32
            FreeLibrary(m_handle);
#else
            dlclose(m_handle);
#endif
        }
    }
    // A copy would release the same handle a second time.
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

// ---- A host of one transfer, on the host kit: what the transfer produced,
// in a form to compare.

struct Transfer {
    std::string result;
    // One buffer serves all rows, since the callbacks below ignore y. RowDone therefore has to
    // copy a row out before the next one overwrites it. A delivered row may take at most 1024
    // bytes.
    std::uint8_t row[1024];
    std::uint8_t mask[1024];
    std::size_t rowBytes = 0;
    std::size_t width = 0;
};

std::uint8_t* RowBuffer(void* context, std::int32_t /*y*/) {
    return static_cast<Transfer*>(context)->row;
}

std::uint8_t* MaskBuffer(void* context, std::int32_t /*y*/) {
    return static_cast<Transfer*>(context)->mask;
}

// The description and palette at the start of the delivery, and every row
// with its number and progress.
std::int32_t Started(void* context, const hostkit::KITIMPORT* import) {
    Transfer* t = static_cast<Transfer*>(context);
    char line[96];
    std::snprintf(line, sizeof line, "image: %dx%d of %dx%d, %d bits, %d colours, %d clips\n",
                  import->nWidth, import->nHeight, import->info.nWidth, import->info.nHeight,
                  import->nBits, import->nPaletteColors, import->info.nClips);
    t->result += line;
    // Four bytes are taken for each palette colour, so a palette that differs between runs shows
    // up in the comparison.
    t->result.append(reinterpret_cast<const char*>(import->aPalette),
                     static_cast<std::size_t>(import->nPaletteColors) * 4);
    // RowDone takes its lengths from these two. Until they are set they are 0, and a row would add
    // only its heading to the result.
    t->width = static_cast<std::size_t>(import->nWidth);
    t->rowBytes = t->width * hostkit::BytesPerPixel(hostkit::KitForm::Raw, import->nBits);
    return 1;
}

std::int32_t RowDone(void* context, std::int32_t clipNo, std::int32_t y, std::int32_t percent) {
    Transfer* t = static_cast<Transfer*>(context);
    char line[64];
    std::snprintf(line, sizeof line, "\nclip %d, row %d, %d%%: ", clipNo, y, percent);
    t->result += line;
    // Clip 2 carries the mask at one byte per pixel, so its length is the width. Other clips use
    // the raw row length, which depends on the depth.
    if (clipNo == 2) {
        t->result.append(reinterpret_cast<const char*>(t->mask), t->width);
    } else {
        t->result.append(reinterpret_cast<const char*>(t->row), t->rowBytes);
    }
    return 1;
}

// ---- The jobs.

struct JOB {
    // The threads share the jobs through const references and only read them, so no lock is
    // needed.
    std::string name;
    bool import;
    std::string input;     // import: the XPM text
    hostkit::KITAREA area; // import: the part delivered
    // export: the picture, top row first, each row in its clip's form
    std::int32_t width;
    std::int32_t bits;
    std::vector<hostkit::KITCOLOUR> palette;
    std::vector<std::vector<std::uint8_t>> imageRows;
    // Empty when the picture has no mask; RunJob then passes no mask callback.
    std::vector<std::vector<std::uint8_t>> maskRows;
};

const std::uint8_t* ImageRow(void* context, std::int32_t y) {
    // The pointer goes straight into the job's storage, so the job must stay alive and unchanged
    // during the export.
    return static_cast<const JOB*>(context)->imageRows[static_cast<std::size_t>(y)].data();
}

const std::uint8_t* MaskRow(void* context, std::int32_t y) {
    return static_cast<const JOB*>(context)->maskRows[static_cast<std::size_t>(y)].data();
}

// Runs one transfer and returns what it produced, followed by its error number, so a failure under
// threads differs from a successful single run. The transfer's state lives in locals, and the
// module and job are only read, which lets several threads call this at once.
std::string RunJob(const Module& module, const JOB& job) {
    Transfer t;
    char line[64];
    if (job.import) {
        hostkit::KITSOURCE source;
        hostkit::SourceFromMemory(&source, job.input.data(), job.input.size());
        hostkit::KITIMPORT import;
        std::int32_t error = hostkit::KitImportBegin(&import, module.entry, &source);
        // Each step runs only if the one before it succeeded, so `error` keeps the first failure.
        if (error == 0) {
            error = hostkit::KitImportPlan(&import, &job.area);
        }
        if (error == 0) {
            hostkit::KITROWS rows;
            rows.form = hostkit::KitForm::Raw;
            rows.pfnRow = RowBuffer;
            rows.pfnAlphaRow = MaskBuffer;
            rows.pfnStart = Started;
            rows.pfnRowDone = RowDone;
            rows.pContext = &t;
            error = hostkit::KitImportRows(&import, &rows);
        }
        // Reached on failure too, even when the beginning itself failed.
        hostkit::KitImportEnd(&import);
        std::snprintf(line, sizeof line, "\nerror %d\n", error);
        return t.result + line;
    }
    hostkit::KITSINK sink;
    hostkit::SinkToMemory(&sink);
    hostkit::KITEXPORTJOB exportJob;
    hostkit::KITPICTURE& picture = exportJob.picture;
    picture.nWidth = job.width;
    picture.nHeight = static_cast<std::int32_t>(job.imageRows.size());
    picture.form = hostkit::KitForm::Raw;
    picture.pfnRow = ImageRow;
    picture.pfnMaskRow = job.maskRows.empty() ? nullptr : MaskRow;
    // The context pointer is not const, but ImageRow and MaskRow cast it back to const JOB, so the
    // shared job is not modified.
    picture.pContext = const_cast<JOB*>(&job);
    picture.pPalette = job.palette.data();
    picture.nColors = static_cast<std::int32_t>(job.palette.size());
    exportJob.nBits = job.bits;
    exportJob.pfnEntry = module.entry;
    exportJob.pSink = &sink;
    hostkit::KITREPORT report;
    const std::int32_t error = hostkit::KitExport(&exportJob, &report);
    std::size_t size = 0;
    std::uint8_t* text = hostkit::SinkTakeBytes(&sink, &size);
    t.result.assign(reinterpret_cast<const char*>(text), size);
    // The bytes taken from the sink belong to the caller. They are freed with the kit's own heap
    // function once the result holds a copy.
    hostkit::KitFree(text);
    std::snprintf(line, sizeof line, "\nerror %d\n", error);
    return t.result + line;
}

std::string Fixture(const std::string& name) {
    return ReadWholeFile(std::string(XPMFLT_FIXTURES) + "/" + name);
}

JOB ImportJob(const std::string& fixture, hostkit::KitArea kind, tagRECT rect) {
    JOB job{};
    job.name = "import " + fixture;
    job.import = true;
    job.input = Fixture("import/" + fixture);
    job.area.area = kind;
    job.area.rcCrop = rect;
    // The rectangle also supplies the size, whatever the kind of area: right 24 and bottom 4 give
    // 25 by 5.
    job.area.nWidth = rect.right + 1;
    job.area.nHeight = rect.bottom + 1;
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
        // Bits are rounded up to whole bytes without further padding: 29 pixels of 1 bit take (29
        // + 7) / 8 = 4 bytes. The zeroed bytes let the 1-bit case set only the bits it needs.
        std::vector<std::uint8_t> row((w * static_cast<std::size_t>(bits) + 7) / 8);
        for (std::size_t x = 0; x < w; ++x) {
            const unsigned v = static_cast<unsigned>(x * 7 + static_cast<std::size_t>(y) * 13);
            if (bits == 24) {
                // The casts keep the low eight bits. Pixel (10, 5) has v = 70 + 65 = 135, so its
                // bytes are 405 - 256 = 149, 675 - 512 = 163 and 33.
                row[3 * x] = static_cast<std::uint8_t>(v * 3);
                row[3 * x + 1] = static_cast<std::uint8_t>(v * 5);
                row[3 * x + 2] = static_cast<std::uint8_t>(v >> 2);
            } else if (bits == 8) {
                // The remainder keeps each index within the 40 palette entries made below; the two
                // numbers must change together.
                row[x] = static_cast<std::uint8_t>(v % 40);
            } else if (v % 3 == 0) {
                // The leftmost pixel is the lowest bit: pixel 10 is bit 2 of byte 1, value 4.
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
        // The largest i, 39, gives 117, 216 and 234, so the entries fit a byte without wrapping.
        for (int i = 0; i < 40; ++i) {
            job.palette.push_back({static_cast<std::uint8_t>(i * 3),
                                   static_cast<std::uint8_t>(255 - i),
                                   static_cast<std::uint8_t>(i * 6), 255});
        }
    }
    return job;
}

TEST(Threads, FourThreadsThroughOneModuleGiveTheResultsOfSingleRuns) {
    // Declared first, so it is unloaded last, after the jobs and the joined threads are gone.
    Module module;
    ASSERT_NE(module.entry, nullptr) << "the module did not load";

    const std::vector<JOB> jobs = {
        ImportJob("transparent.xpm", hostkit::KitArea::Whole, tagRECT{0, 0, 0, 0}),
        ImportJob("many_colors.xpm", hostkit::KitArea::Whole, tagRECT{0, 0, 0, 0}),
        ImportJob("three_chars.xpm", hostkit::KitArea::Crop, tagRECT{1, 1, 3, 2}),
        ImportJob("basic_16x8.xpm", hostkit::KitArea::Size, tagRECT{0, 0, 24, 4}),
        ExportJob("24 bits with a mask", 61, 23, 24, true),
        ExportJob("8 bits", 40, 17, 8, false),
        ExportJob("1 bit with a mask", 29, 11, 1, true),
        ExportJob("24 bits", 300, 20, 24, false),
    };

    // Each job alone first: the results to compare with.
    std::vector<std::string> expected;
    for (const JOB& job : jobs) {
        expected.push_back(RunJob(module, job));
        // Without this check, a job that fails the same way alone and under threads would count as
        // a match. It stops the test before a thread exists.
        ASSERT_NE(expected.back().find("\nerror 0\n"), std::string::npos)
            << job.name << " fails on its own:\n"
            << expected.back();
    }

    // Thread t runs job t, t + 1, ... in turn, so that at any moment the
    // threads run different jobs. The threads only record; the checks come
    // after they are joined.
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while threads run. Each thread
        // appends only to its own element of `results`, whose outer size is already fixed, so the
        // threads need no lock.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRoundsPerThread; ++round) {
                // Thread 3 in round 6 runs job 9 % 8 = 1. In the same round the four threads have
                // four different jobs, as there are fewer threads than jobs.
                const JOB& job = jobs[static_cast<std::size_t>(t + round) % jobs.size()];
                results[static_cast<std::size_t>(t)].push_back(RunJob(module, job));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (int t = 0; t < kThreads; ++t) {
        // Checked first because the loop below indexes by round.
        ASSERT_EQ(results[static_cast<std::size_t>(t)].size(),
                  static_cast<std::size_t>(kRoundsPerThread));
        for (int round = 0; round < kRoundsPerThread; ++round) {
            // Must stay the same formula as in the thread, or results would be compared with
            // another job's.
            const std::size_t j = static_cast<std::size_t>(t + round) % jobs.size();
            // Comparing inside EXPECT_TRUE keeps the long binary results out of the failure
            // message, which names the job instead.
            EXPECT_TRUE(results[static_cast<std::size_t>(t)][static_cast<std::size_t>(round)] ==
                        expected[j])
                << "thread " << t << ", round " << round << ": " << jobs[j].name
                << " differs from its single run";
        }
    }
}

} // namespace
