/*
 * Results are collected by name as Google Benchmark reports them, and ratios are printed from them
 * afterwards, so PrintRatio must follow the runs. Names that ran are kept apart from measured
 * values, which is how a failed measurement is told from a filtered one.
 */
#include "bench/support/figurereporter.h"

#include <cstdio>

void CFigureReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        // Aggregates such as means are skipped; a repeated run overwrites the earlier value.
        if (run.run_type != Run::RT_Iteration)
            continue;
        // The name and arguments, without Google Benchmark's marks of iterations and time.
        const std::string name =
            run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
        m_ran.insert(name);
        if (run.error_occurred) {
            m_bFailed = true;
            continue;
        }
        // The multiplier is units per second: for microseconds 1000 / 1000000 = 0.001, so 2500
        // becomes 2.5 ms.
        const double toMs = 1000.0 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        m_values[name] = run.GetAdjustedRealTime() * toMs;
        for (const auto& [counter, value] : run.counters)
            m_values[name + "." + counter] = value.value;
    }
    ConsoleReporter::ReportRuns(runs);
}

bool CFigureReporter::Value(const std::string& name, double& value) const
{
    const auto found = m_values.find(name);
    if (found == m_values.end())
        return false;
    value = found->second;
    return true;
}

void CFigureReporter::PrintRatio(const char* what, const std::string& ours, const std::string& anchor,
                                 const char* target, bool throughput)
{
    double oursMs = 0, anchorMs = 0;
    if (Value(ours, oursMs) && Value(anchor, anchorMs) && oursMs > 0 && anchorMs > 0) {
        // With ours 20 and the anchor 10 this gives 2.00, or 0.50 for a throughput.
        const double ratio = throughput ? anchorMs / oursMs : oursMs / anchorMs;
        std::printf("%-58s  %9.3f ms beside %9.3f ms: %5.2f   (%s)\n", what, oursMs, anchorMs, ratio, target);
        return;
    }
    const auto benchmarkOf = [](const std::string& name) { return name.substr(0, name.find('.')); };
    // One side having run is enough to make the figure missing.
    if (!m_ran.count(benchmarkOf(ours)) && !m_ran.count(benchmarkOf(anchor))) {
        std::printf("%-58s  not run\n", what);
        return;
    }
    m_bFailed = true;
    std::printf("%-58s  MISSING: not measured   (%s)\n", what, target);
}
