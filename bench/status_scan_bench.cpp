// The status scan against its baseline, steady and with every key changing colour, and the
// start-up plus show of a screen on the demo project. Scan, baseline and start-up each
// report their heap allocations per run; the trace is off while the clock runs, so that
// nothing piles up in it.

#include "bench/allocations.h"
#include "bench/line_world.h"
#include "bench/scan_baseline.h"

#include <bobbin/host/hmi_variables.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <time.h>

namespace bench {

namespace {

const std::string kLineBitsVariable { host::hmi_variables::kLineBits };

// A colour that no rule of the scan gives.
constexpr int32_t kForeignColour = 0x123456;

enum class Situation { Steady, EveryKeyChanges };

struct ScanOnLine {
    ScanOnLine()
        : host { shown(line) }
    {
    }

    // The show runs one scan, so the footer then shows the steady colours.
    static ScanHost shown(LineScreen& line)
    {
        line.createAndShow();
        return { line.component().screenHost(), line.component().variables(), line.site().footer() };
    }

    // Makes every key the scan colours show another colour, so that the next run writes
    // each. Goes to the footer's state directly: no host call, nothing on the trace.
    void repaintKeys()
    {
        auto& footer = line.site().footer();
        for (auto key : kScannedKeys)
            footer.key(key).colour = kForeignColour;
    }

    template<Situation situation, bool baseline> void runOnce()
    {
        if constexpr (situation == Situation::EveryKeyChanges)
            repaintKeys();
        if constexpr (!baseline)
            line.screen().Timer_Timer();
        else if constexpr (situation == Situation::Steady)
            steadyScanBaseline(host, kLineBitsVariable);
        else
            changingScanBaseline(host, kLineBitsVariable);
    }

    template<Situation situation, bool baseline> std::vector<std::string> tracedRun()
    {
        auto& trace = line.world().trace();
        trace.setRecording(true);
        trace.clear();
        runOnce<situation, baseline>();
        auto lines = trace.lines();
        trace.clear();
        return lines;
    }

    LineScreen line;
    ScanHost host;
};

void printDifference(const std::vector<std::string>& scan, const std::vector<std::string>& baseline)
{
    std::fprintf(stderr, "The baseline no longer makes the calls of the scan.\n");
    for (std::size_t i = 0; i < scan.size() || i < baseline.size(); ++i) {
        auto const* a = i < scan.size() ? scan[i].c_str() : "(none)";
        auto const* b = i < baseline.size() ? baseline[i].c_str() : "(none)";
        std::fprintf(stderr, "  %c scan: %-50s baseline: %s\n", std::string(a) == b ? ' ' : '*', a, b);
    }
}

void countAllocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["allocs"]
        = benchmark::Counter(double(allocationCount() - before), benchmark::Counter::kAvgIterations);
}

// The baseline is only a baseline while it makes exactly the scan's calls. Leaves the trace
// off; gives the number of calls of one run, or nothing when the benchmark cannot run.
template<Situation situation>
std::optional<std::size_t> checkedBaseline(benchmark::State& state, ScanOnLine& bench)
{
    auto scanCalls = bench.tracedRun<situation, false>();
    auto baselineCalls = bench.tracedRun<situation, true>();
    bench.line.world().trace().setRecording(false);
    if (scanCalls != baselineCalls) {
        printDifference(scanCalls, baselineCalls);
        state.SkipWithError("the baseline makes other host calls than the scan");
        return std::nullopt;
    }
    if (!bench.line.world().platform().reports().empty()) {
        state.SkipWithError("the scan reported a failure");
        return std::nullopt;
    }
    return scanCalls.size();
}

template<Situation situation, bool baseline> void scanBenchmark(benchmark::State& state)
{
    ScanOnLine bench;
    auto calls = checkedBaseline<situation>(state, bench);
    if (!calls)
        return;
    auto before = allocationCount();
    for (auto _ : state)
        bench.runOnce<situation, baseline>();
    countAllocations(state, before);
    state.counters["host_calls"] = double(*calls);
}

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

constexpr int kBatch = 64;

template<Situation situation, bool baseline> double timedBatch(ScanOnLine& bench)
{
    auto start = threadSeconds();
    for (int i = 0; i < kBatch; ++i)
        bench.runOnce<situation, baseline>();
    return threadSeconds() - start;
}

// Scan and baseline in short turns within one benchmark, so that what else the machine does
// meanwhile weighs on both alike: this ratio is the one to go by on a busy machine.
template<Situation situation> void scanAgainstBaseline(benchmark::State& state)
{
    ScanOnLine bench;
    if (!checkedBaseline<situation>(state, bench))
        return;
    double scanSeconds = 0;
    double baselineSeconds = 0;
    bool scanFirst = true;
    for (auto _ : state) {
        if (scanFirst) {
            scanSeconds += timedBatch<situation, false>(bench);
            baselineSeconds += timedBatch<situation, true>(bench);
        } else {
            baselineSeconds += timedBatch<situation, true>(bench);
            scanSeconds += timedBatch<situation, false>(bench);
        }
        scanFirst = !scanFirst;
    }
    auto runs = double(state.iterations()) * kBatch;
    state.counters["scan_ns"] = scanSeconds / runs * 1e9;
    state.counters["baseline_ns"] = baselineSeconds / runs * 1e9;
    state.counters["ratio"] = scanSeconds / baselineSeconds;
}

void startupAndShow(benchmark::State& state)
{
    LineScreen line;
    line.world().trace().setRecording(false);
    line.createAndShow();
    if (!line.world().platform().reports().empty() || !line.world().platform().messages().empty()) {
        state.SkipWithError("start-up or show reported a failure or showed a message");
        return;
    }

    auto before = allocationCount();
    // Each run also destroys the instance of the run before.
    for (auto _ : state)
        line.createAndShow();
    countAllocations(state, before);
}

}

BENCHMARK(scanBenchmark<Situation::Steady, false>)->Name("StatusScan/steady");
BENCHMARK(scanBenchmark<Situation::Steady, true>)->Name("Baseline/steady");
BENCHMARK(scanBenchmark<Situation::EveryKeyChanges, false>)->Name("StatusScan/every_key_changes");
BENCHMARK(scanBenchmark<Situation::EveryKeyChanges, true>)->Name("Baseline/every_key_changes");
BENCHMARK(scanAgainstBaseline<Situation::Steady>)->Name("ScanAgainstBaseline/steady");
BENCHMARK(scanAgainstBaseline<Situation::EveryKeyChanges>)->Name("ScanAgainstBaseline/every_key_changes");
BENCHMARK(startupAndShow)->Name("StartupAndShow/demo")->Unit(benchmark::kMicrosecond);

}
