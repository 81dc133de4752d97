#include "flthost/batch.h"

#include "flthost/host_failure.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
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

BatchCounts RunBatch(const std::function<void(const BatchSink&)>& produce, int jobs,
                     const BatchWork& work, const char* separate) {
    Printer printer{separate};
    BatchCounts counts;
    if (jobs <= 1) {
        produce([&](BatchItem&& item) {
            FileReport report;
            Perform(item, work, report);
            printer.Print(report);
            ++counts.files;
        });
        counts.failed = printer.failures;
        return counts;
    }
    // The calling thread lists the items while the workers take them, then
    // works too. Each worker takes the next item not yet taken. The thread
    // that finishes the first report not yet printed prints it and every
    // finished one after it, under the lock, so that the reports come out
    // in order and no thread waits for another's file. The items and
    // reports lie in deques, whose elements stay where they are as more are
    // added; a report is written by its worker only, and printed only once
    // the lock has published it as done.
    std::mutex lock;
    std::condition_variable more;
    std::deque<BatchItem> items;
    std::deque<FileReport> reports;
    std::deque<char> done;
    bool listed = false;
    std::size_t next = 0;    // the next item to take
    std::size_t printed = 0; // the reports before this one are printed
    const auto worker = [&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            more.wait(guard, [&] { return next < items.size() || listed; });
            if (next >= items.size()) {
                return;
            }
            const std::size_t i = next++;
            const BatchItem& item = items[i];
            FileReport& report = reports[i];
            guard.unlock();
            Perform(item, work, report);
            guard.lock();
            done[i] = 1;
            while (printed < done.size() && done[printed] != 0) {
                printer.Print(reports[printed]);
                ++printed;
            }
        }
    };
    // A worker starts with the second item, and one more with each item
    // after it up to `jobs` threads with the calling one: a batch of one file
    // starts none, and the calling thread converts it once it is listed.
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(jobs) - 1);
    bool moreThreads = true;
    produce([&](BatchItem&& item) {
        std::size_t listedItems = 0;
        {
            const std::lock_guard<std::mutex> guard(lock);
            items.push_back(std::move(item));
            reports.emplace_back();
            done.push_back(0);
            listedItems = items.size();
        }
        if (moreThreads && pool.size() + 1 < listedItems &&
            pool.size() + 1 < static_cast<std::size_t>(jobs)) {
            try {
                pool.emplace_back(worker);
            } catch (const std::system_error&) {
                moreThreads = false; // the system gives no more: those there do the work
            }
        }
        more.notify_one();
    });
    {
        const std::lock_guard<std::mutex> guard(lock);
        listed = true;
    }
    more.notify_all();
    worker();
    for (std::thread& thread : pool) {
        thread.join();
    }
    counts.files = items.size();
    counts.failed = printer.failures;
    return counts;
}
