// The console report of the benchmarks, with the comparisons the run is
// for: each measured rate is kept, every comparison whose two sides have run
// adds a ratio counter to the subject's line, and the end of the run prints
// the targets with their measured values.
#ifndef XPMFLT_BENCH_RATIO_REPORT_H
#define XPMFLT_BENCH_RATIO_REPORT_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The name of the rate counter that every benchmark sets.
extern const char* const kPixelRate;
// The name of the rate counter of the module's imports that counts the time
// of the rows alone (FLTMSG_LOAD), without the header and the colours; a
// target names it as the benchmark's name followed by kRowsSuffix.
extern const char* const kRowPixelRate;
extern const char* const kRowsSuffix;

// `subject`'s rate divided by `reference`'s, shown as counter `counter` on
// the subject's line.
struct Comparison {
    std::string subject;
    std::string reference;
    std::string counter;
};

// A target of the run: either a ratio of two rates at least `goal`, or, with
// an empty `reference`, the subject's rate at least `goal`. A goal of 0 makes
// it a figure printed for reference, with no verdict.
struct Target {
    std::string description;
    std::string subject;
    std::string reference;
    double goal;
};

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter(std::vector<Comparison> comparisons, std::vector<Target> targets,
                  std::vector<std::string> notRun);

    void ReportRuns(const std::vector<Run>& reports) override;
    void Finalize() override;

  private:
    std::vector<Comparison> m_comparisons;
    std::vector<Target> m_targets;
    std::vector<std::string> m_notRun; // lines that explain benchmarks left out
    std::map<std::string, double> m_rates;
};

#endif
