#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// Google Benchmark's console table, and after it the figures that set the program's result beside its
// anchor's. A figure whose benchmark ran but could not measure is printed as MISSING and fails the run; a
// figure whose benchmark was left out (--benchmark_filter) is printed as not run.
class CFigureReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // ours and anchor name a benchmark (its real time per iteration) or "benchmark.counter", both in
    // milliseconds. The ratio is ours over the anchor; for a throughput (the times of the same amount of
    // work) the anchor's time over ours.
    void PrintRatio(const char* what, const std::string& ours, const std::string& anchor, const char* target,
                    bool throughput = false);
    // Whether a benchmark reported an error or a figure was missing: the program's exit status is then 1.
    bool Failed() const { return m_bFailed; }
    // A value as PrintRatio finds it; false when it was not measured.
    bool Value(const std::string& name, double& value) const;

private:
    std::map<std::string, double> m_values;
    std::set<std::string> m_ran; // benchmarks that ran, measured or not
    bool m_bFailed = false;
};
