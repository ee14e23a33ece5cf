#pragma once

// What every benchmark here prints after its table: each goal judged on the
// median of its repetitions, all taken in the one run. Unless the command
// line says otherwise, every benchmark is repeated 5 times and only the
// aggregates (mean, median, spread) are shown.
//
//   runBenchmarks(argc, argv, {
//       Goal::ratio("BM_Decode", "BM_BareParse", 2.0),   // at most 2x the reference
//       Goal::ratio("BM_EncodeViaTree", "BM_BareDump"),  // shown only
//       Goal::limit("LabelOverlay/0", 4e-3),             // at most 4 ms
//   });
//
// Names are the function name, then "/" and the arguments when there are any.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellomar::bench {

struct Goal {
    std::string name;
    // Empty for a limit in seconds.
    std::string reference;
    // At most this ratio, or this many seconds; 0 shows the figure only.
    double goal = 0.0;

    static Goal ratio(std::string name, std::string reference, double goal = 0.0)
    {
        return Goal{std::move(name), std::move(reference), goal};
    }
    static Goal limit(std::string name, double seconds) { return Goal{std::move(name), {}, seconds}; }
};

// Median wall time per iteration, in seconds, of every benchmark reported.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal.
    explicit MedianReporter(std::vector<Goal> goals)
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular), m_goals(std::move(goals))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name
                + (run.run_name.args.empty() ? std::string() : "/" + run.run_name.args);
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Iteration)
                m_samples[name].push_back(seconds);
            else if (run.aggregate_name == "median")
                m_medians[name] = seconds;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nMedians of this run:\n");
        for (const Goal& g : m_goals) {
            const auto value = median(g.name);
            const auto reference = g.reference.empty() ? std::optional<double>(1.0) : median(g.reference);
            if (!value || !reference)
                continue;
            if (g.reference.empty()) {
                std::printf("  %-44s = %10.3f ms", g.name.c_str(), *value * 1e3);
                if (g.goal > 0)
                    std::printf("  (goal %.1f ms: %s)", g.goal * 1e3, *value <= g.goal ? "met" : "missed");
            } else {
                const double ratio = *value / *reference;
                std::printf("  %-20s / %-21s = %10.2f", g.name.c_str(), g.reference.c_str(), ratio);
                if (g.goal > 0)
                    std::printf("  (goal %.1f: %s)", g.goal, ratio <= g.goal ? "met" : "missed");
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }

    // The median of the repetitions, or of the single runs reported.
    std::optional<double> median(const std::string& name) const
    {
        if (const auto m = m_medians.find(name); m != m_medians.end())
            return m->second;
        const auto s = m_samples.find(name);
        if (s == m_samples.end() || s->second.empty())
            return std::nullopt;
        std::vector<double> v = s->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
    }

private:
    std::vector<Goal> m_goals;
    std::map<std::string, std::vector<double>> m_samples;
    std::map<std::string, double> m_medians;
};

// Initialises the library with 5 repetitions and aggregates only unless the
// command line sets them, runs `prepare` (say, building a fixture) and then
// every benchmark, and prints the goals.
inline int runBenchmarks(int argc, char** argv, std::vector<Goal> goals, const std::function<void()>& prepare = {})
{
    std::vector<char*> args(argv, argv + argc);
    const auto given = [&](const char* flag) {
        return std::any_of(args.begin(), args.end(), [flag](const char* a) { return std::strstr(a, flag) != nullptr; });
    };
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    if (!given("--benchmark_repetitions"))
        args.push_back(repetitions);
    if (!given("--benchmark_display_aggregates_only") && !given("--benchmark_report_aggregates_only"))
        args.push_back(aggregates);
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    if (prepare)
        prepare();
    MedianReporter reporter(std::move(goals));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace vellomar::bench
