// Runs the benchmarks and ends with a summary of the figures that matter side by side: the
// scan against its baseline, the allocations on the screen's side, and the INI readers'
// time per KB at each file size. A benchmark that could not run makes the exit status 1.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Takes its own copy because sorting reorders it; the vectors kept by the reporter stay as they
// came. There must be at least one value, which value() checks before calling. {4, 1, 3} gives 3;
// {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Keeps, for each benchmark, its CPU seconds per run and its counters, from every
// repetition or, when only aggregates are reported, from the median.
class SummaryReporter final : public benchmark::ConsoleReporter {
public:
    // Key of the CPU time, which shares one map with the counters kept under their own names.
    static constexpr const char* kSeconds = "";

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The base class still prints the usual table; the figures are only collected beside it.
        // The library may call this several times, so they add up over the calls.
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // A run that reported an error leaves no figures, only the mark that turns the exit
            // status to 1.
            if (run.error_occurred) {
                m_failed = true;
                continue;
            }
            bool repetition = run.run_type == Run::RT_Iteration;
            if (!repetition && run.aggregate_name != "median")
                continue;
            auto& figures = m_figures[nameOf(run)];
            auto& kept = repetition ? figures.repetitions : figures.median;
            // The adjusted time is in the run's own unit, so it is brought to seconds to make
            // benchmarks comparable: 250 ns / 1e9 = 2.5e-7 s.
            kept[kSeconds].push_back(
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
            for (const auto& [name, counter] : run.counters)
                kept[name].push_back(counter.value);
        }
    }

    bool failed() const { return m_failed; }

    std::optional<double> value(const std::string& benchmark, const std::string& figure = kSeconds) const
    {
        auto found = m_figures.find(benchmark);
        if (found == m_figures.end())
            return std::nullopt;
        // A median that the library reported wins; without one it is worked out from the
        // repetitions. A benchmark that was filtered out, or lacks the figure, yields nullopt.
        for (const auto* kept : { &found->second.median, &found->second.repetitions }) {
            if (auto values = kept->find(figure); values != kept->end() && !values->second.empty())
                return median(values->second);
        }
        return std::nullopt;
    }

private:
    using Values = std::map<std::string, std::vector<double>>;
    // Kept apart because a run with repetitions can report both, and the median must not count as
    // one more sample.
    struct Figures {
        Values repetitions;
        Values median;
    };

    // Joins only the function name and its arguments, as in "LoadIniInteger/1024", so that other
    // parts of the full name, such as the repetition count, do not spoil the lookup.
    static std::string nameOf(const Run& run)
    {
        auto name = run.run_name.function_name;
        if (!run.run_name.args.empty())
            name += "/" + run.run_name.args;
        return name;
    }

    std::map<std::string, Figures> m_figures;
    bool m_failed { false };
};

// Prints a row only when all its figures exist. `goals` adds the text of the goals; nothing is
// compared with them here.
void printScan(const SummaryReporter& r, const char* title, const std::string& situation, bool goals)
{
    auto paired = "ScanAgainstBaseline/" + situation;
    auto scan = r.value(paired, "scan_ns");
    auto base = r.value(paired, "baseline_ns");
    auto ratio = r.value(paired, "ratio");
    if (scan && base && ratio) {
        std::printf("  %-22s %9.0f ns  %9.0f ns  %6.2f  %+9.0f ns%s\n", title, *scan, *base, *ratio,
            *scan - *base, goals ? "   goal <= 1.5" : "");
    }
    auto scanAllocs = r.value("StatusScan/" + situation, "allocs");
    auto baseAllocs = r.value("Baseline/" + situation, "allocs");
    if (scanAllocs && baseAllocs) {
        std::printf("  %-22s %9.1f     %9.1f             %+9.1f%s\n", "  allocations per run", *scanAllocs,
            *baseAllocs, *scanAllocs - *baseAllocs, goals ? "      goal 0" : "");
    }
}

void printSummary(const SummaryReporter& r)
{
    std::printf("\nSummary (CPU time per run; the median over repetitions)\n\n");
    std::printf(
        "  %-22s %12s  %12s  %6s  %12s\n", "status scan", "scan", "baseline", "ratio", "screen's own");
    printScan(r, "steady", "steady", true);
    printScan(r, "every key changes", "every_key_changes", false);
    if (auto show = r.value("StartupAndShow/demo"))
        std::printf("  %-22s %9.0f us, %.0f allocations\n", "start-up + show", *show * 1e6,
            r.value("StartupAndShow/demo", "allocs").value_or(0));

    // The second number is the file size in KB, by which the time is divided: 10485760 / 1024 =
    // 10240.
    const std::vector<std::pair<std::string, double>> sizes { { "1024", 1 }, { "102400", 100 },
        { "10485760", 10240 } };
    std::printf("\n  %-22s %12s  %12s  %12s  %s\n", "INI reader, per KB", "1 KB", "100 KB", "10 MB",
        "10 MB : 100 KB");
    for (const char* reader : { "LoadIniInteger", "LoadIniString", "LoadIniBoolean" }) {
        std::vector<std::optional<double>> perKB;
        for (const auto& [arg, kb] : sizes) {
            auto seconds = r.value(std::string(reader) + "/" + arg);
            // A missing size keeps its place as nullopt, so that the positions still match the
            // columns.
            perKB.push_back(seconds ? std::optional<double>(*seconds / kb) : std::nullopt);
        }
        if (!perKB[0] && !perKB[1] && !perKB[2])
            continue;
        std::printf("  %-22s", reader);
        for (const auto& v : perKB) {
            if (v)
                std::printf(" %9.0f ns ", *v * 1e9);
            else
                std::printf(" %12s ", "-");
        }
        // Near 1 the time grows in step with the file size; 30 ns against 20 ns per KB gives 1.50.
        if (perKB[1] && perKB[2])
            std::printf(" %6.2f", *perKB[2] / *perKB[1]);
        std::printf("\n");
    }
}

}

int main(int argc, char** argv)
{
    // Removes the library's own flags from argv, so whatever is left afterwards is unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printSummary(reporter);
    // Checked after the summary, so that one failed benchmark does not hide the figures of the
    // others.
    if (reporter.failed()) {
        std::printf("\nSome benchmarks could not run; see above.\n");
        return 1;
    }
    return 0;
}
