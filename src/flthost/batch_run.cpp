#include "flthost/batch.h"

#include "flthost/host_failure.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

int AvailableProcessors() {
#ifdef __linux__
    // The processors this process may run on, which a container or taskset
    // may make fewer than the machine's.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return count;
        }
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

namespace {

// The work of one item, or its refusal.
void Perform(const BatchItem& item, const BatchWork& work, FileReport& report) {
    if (!item.refusal.empty()) {
        Failure failure;
        failure.file = item.refusedName;
        failure.message = item.refusal;
        report.err = FormatFailure(failure) + "\n";
        report.status = 1;
        return;
    }
    try {
        work(item, report);
    } catch (const std::bad_alloc&) {
        report.err = "flthost: out of memory\n";
        report.status = 1;
    }
}

// Prints the reports in order; `described` tells whether one printed text
// on standard output before.
struct Printer {
    const char* separate;
    bool described = false;
    int failures = 0;

    void Print(FileReport& report) {
        bool written = true;
        if (!report.out.empty()) {
            if (described && separate != nullptr) {
                std::fputs(separate, stdout);
            }
            described = true;
            std::fputs(report.out.c_str(), stdout);
            written = std::fflush(stdout) == 0;
        }
        if (!written) {
            report.status = 1; // the text did not reach standard output
        }
        // Standard output was flushed before standard error is written, so
        // that the two keep their order where they go to one place.
        std::fputs(report.err.c_str(), stderr);
        if (report.status != 0) {
            ++failures;
        }
        report = FileReport(); // its text is no longer needed
    }
};

} // namespace

int RunBatch(const std::vector<BatchItem>& items, int jobs, const BatchWork& work,
             const char* separate) {
    Printer printer{separate};
    const std::size_t count = items.size();
    std::vector<FileReport> reports(count);
    if (jobs <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            Perform(items[i], work, reports[i]);
            printer.Print(reports[i]);
        }
        return printer.failures;
    }
    // Each worker takes the next item not yet taken; the main thread prints
    // the reports in order as they are done. A report is written by its
    // worker only, and read by the main thread only after the lock has
    // published it as done.
    std::vector<char> done(count, 0);
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable finished;
    const auto worker = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) {
                return;
            }
            Perform(items[i], work, reports[i]);
            {
                const std::lock_guard<std::mutex> guard(lock);
                done[i] = 1;
            }
            finished.notify_one();
        }
    };
    const std::size_t threads = static_cast<std::size_t>(jobs) < count ? jobs : count;
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // the system gives no more threads: those there do the work
        }
    }
    if (pool.empty()) {
        worker();
    }
    for (std::size_t i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> guard(lock);
            finished.wait(guard, [&] { return done[i] != 0; });
        }
        printer.Print(reports[i]);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    return printer.failures;
}
