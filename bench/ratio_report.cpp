/*
 * Collects the rate of each benchmark as the library reports its runs, adds ratio counters to the
 * lines printed, and closes with a table of targets and verdicts. ReportRuns fills m_rates under
 * the benchmark's name, and Finalize reads the same map once the runs are over. A ratio appears on
 * a line just when the reference's rate is already in the map, so the reference has to be
 * registered ahead of its subject; the final table doesn't depend on that order.
 */
#include "ratio_report.h"

#include <cstdio>
#include <ostream>
#include <utility>

const char* const kPixelRate = "pixels/s";
const char* const kRowPixelRate = "row_pixels/s";
const char* const kRowsSuffix = " (rows)";

RatioReporter::RatioReporter(std::vector<Comparison> comparisons, std::vector<Target> targets,
                             std::vector<std::string> notRun)
    : benchmark::ConsoleReporter(OO_None), m_comparisons(std::move(comparisons)),
      m_targets(std::move(targets)), m_notRun(std::move(notRun)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& reports) {
    std::vector<Run> runs = reports;
    for (Run& run : runs) {
        // A failed run records no rate but is still shown, so its error message reaches the
        // console.
        if (run.error_occurred) {
            continue;
        }
        // With repetitions, the median stands for the benchmark.
        const bool stands = run.run_type == Run::RT_Iteration || run.aggregate_name == "median";
        auto rate = run.counters.find(kPixelRate);
        // The spread is no rate, so dividing it by a reference would mean nothing.
        if (rate == run.counters.end() ||
            (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median" &&
             run.aggregate_name != "mean")) {
            continue;
        }
        // The function name leaves out suffixes such as /real_time, so it equals the name that
        // comparisons and targets use.
        const std::string& name = run.run_name.function_name;
        if (stands) {
            // Each repetition overwrites the one before, and the median, which comes after them,
            // is the value that stays.
            m_rates[name] = rate->second.value;
            auto rows = run.counters.find(kRowPixelRate);
            if (rows != run.counters.end()) {
                m_rates[name + kRowsSuffix] = rows->second.value;
            }
        }
        for (const Comparison& comparison : m_comparisons) {
            auto reference = m_rates.find(comparison.reference);
            if (comparison.subject == name && reference != m_rates.end() && reference->second > 0) {
                run.counters[comparison.counter] =
                    benchmark::Counter(rate->second.value / reference->second);
            }
        }
    }
    // Of the aggregates, the median and the spread (cv) are shown.
    std::vector<Run> shown;
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median" ||
            run.aggregate_name == "cv") {
            shown.push_back(run);
        }
    }
    benchmark::ConsoleReporter::ReportRuns(shown);
}

namespace {

void PrintLine(std::ostream& out, const char* description, const char* measured, const char* goal,
               const char* verdict) {
    // Longer lines are cut at 255 characters, which would also drop the line break.
    char line[256];
    std::snprintf(line, sizeof line, "  %-66s %12s %10s  %s\n", description, measured, goal,
                  verdict);
    out << line;
}

} // namespace

void RatioReporter::Finalize() {
    std::ostream& out = GetOutputStream();
    out << "\nTargets\n";
    PrintLine(out, "", "measured", "goal", "");
    for (const Target& target : m_targets) {
        auto subject = m_rates.find(target.subject);
        auto reference = m_rates.find(target.reference);
        const bool isRatio = !target.reference.empty();
        if (subject == m_rates.end() || (isRatio && reference == m_rates.end())) {
            PrintLine(out, target.description.c_str(), "-", "-", "not run");
            continue;
        }
        char measured[32];
        char goal[32];
        double value = subject->second;
        if (isRatio) {
            value /= reference->second;
            std::snprintf(measured, sizeof measured, "%.2f x", value);
            std::snprintf(goal, sizeof goal, ">= %.2f", target.goal);
        } else {
            std::snprintf(measured, sizeof measured, "%.1f M/s", value / 1e6);
            std::snprintf(goal, sizeof goal, ">= %.0f M", target.goal / 1e6);
        }
        if (target.goal <= 0) {
            PrintLine(out, target.description.c_str(), measured, "", "(for reference)");
            continue;
        }
        // The unrounded value is compared: 2.996 against a goal of 3 prints as 3.00 x and is still
        // MISSED.
        PrintLine(out, target.description.c_str(), measured, goal,
                  value >= target.goal ? "met" : "MISSED");
    }
    for (const std::string& line : m_notRun) {
        out << "  " << line << "\n";
    }
    out.flush();
}
