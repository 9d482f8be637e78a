// The INI readers on generated files of growing size, the entries they look up standing at
// the end, so that every read goes through the whole file. Each read reads the file afresh.

#include "bench/allocations.h"
#include "bench/line_world.h"

#include <bobbin/support/component.h>
#include <bobbin/support/ini_settings.h>

#include <bobbin/sim/temp_folder.h>
#include <bobbin/sim/world.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace bench {

namespace {

// A world of its own over a scratch folder that holds the generated files.
class IniProject {
public:
    // Recording is switched off before the first read, so the measured loops don't carry its cost
    // or its memory.
    IniProject() { m_world.trace().setRecording(false); }

    support::Component& component() { return m_component; }
    sim::World& world() { return m_world; }

    // The name, as the screen gives it, of a file of `bytes` bytes (give or take a line).
    const std::string& file(std::size_t bytes)
    {
        // A file is generated on the first request for its size and kept under that size. Google
        // Benchmark may call a benchmark function several times while it settles on an iteration
        // count, and those calls reuse the file. The returned reference stays good, since a map
        // doesn't move its entries when others are added.
        auto found = m_files.find(bytes);
        if (found == m_files.end()) {
            auto name = "Q84_Bobbin\\generated_" + std::to_string(bytes) + ".ini";
            m_world.screenHost().folder().writeFile(name, contents(bytes));
            found = m_files.emplace(bytes, name).first;
        }
        return found->second;
    }

private:
    // Sections of filler entries, then the three sections the readers look in.
    static std::string contents(std::size_t bytes)
    {
        // The tail counts towards the size from the start, so it fits behind the filler. F4 stands
        // in two of its sections with different values: a reader that ignored the section would
        // return the wrong one and fail the check in iniRead.
        const std::string tail = "[Machine1]\r\nF4=TRUE\r\n"
                                 "[Footer]\r\nF4=Standard\\F_Unwinder.gif\r\n"
                                 "[Project]\r\nCam1=12\r\n";
        std::string text = "; Generated for the benchmarks\r\n";
        text.reserve(bytes + 64);
        // The longest line, F20 with a five-digit section number, takes under 40 characters.
        char line[64];
        // An append follows a size check in both loops, so the text overshoots by less than one
        // line. A size smaller than the tail gives no filler, just the heading comment and the
        // tail.
        for (int section = 1; text.size() + tail.size() < bytes; ++section) {
            std::snprintf(line, sizeof line, "[Filler%d]\r\n", section);
            text += line;
            for (int key = 1; key <= 20 && text.size() + tail.size() < bytes; ++key) {
                std::snprintf(line, sizeof line, "F%d=Standard\\F_Filler_%d_%d.gif\r\n", key, section, key);
                text += line;
            }
        }
        return text + tail;
    }

    // The order of these members matters: the world is built on the folder's path and the
    // component on parts of the world. Destruction runs the other way, so the folder goes after
    // both.
    sim::TempFolder m_folder { "bobbin-bench-" };
    sim::World m_world { m_folder.path() };
    support::Component m_component { m_world.variables(), m_world.screenHost(), m_world.platform() };
    std::map<std::size_t, std::string> m_files;
};

IniProject& project()
{
    // Shared by the three readers, so a size is generated once for the whole run.
    static IniProject instance;
    return instance;
}

template<typename Read, typename Result> void iniRead(benchmark::State& state, Read read, Result expected)
{
    auto& ini = project();
    auto bytes = static_cast<std::size_t>(state.range(0));
    const auto& file = ini.file(bytes);
    // One unmeasured read comes first and has to give the expected value without a report or a
    // message, so that a reader that gives up early can't pass as a fast one.
    if (read(ini.component(), file) != expected || !ini.world().platform().reports().empty()
        || !ini.world().platform().messages().empty()) {
        state.SkipWithError("the reader did not find the entry at the end of the file");
        return;
    }

    // Taken after the check, which allocates too. The difference is divided by the iterations,
    // giving allocations per read.
    auto before = allocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(read(ini.component(), file));
    state.counters["allocs"]
        = benchmark::Counter(double(allocationCount() - before), benchmark::Counter::kAvgIterations);
    // An inverted rate is time per unit: 100 KB read in 50 microseconds is 2,000,000 KB/s, shown
    // as 0.5 microseconds per KB. A reader whose cost is linear in the file keeps this figure
    // level across the sizes.
    state.counters["time_per_KB"] = benchmark::Counter(
        double(bytes) / 1024, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void loadIniInteger(benchmark::State& state)
{
    iniRead(
        state,
        [](support::Component& c, const std::string& file) {
            return support::LoadIniInteger(
                c, "Project", "Cam1", file, support::ResolvePath::Yes, support::ShowMessage::Yes);
        },
        int16_t(12));
}

void loadIniString(benchmark::State& state)
{
    iniRead(
        state,
        [](support::Component& c, const std::string& file) {
            return support::LoadIniString(
                c, "Footer", "F4", file, support::ResolvePath::Yes, support::ShowMessage::No);
        },
        std::string("Standard\\F_Unwinder.gif"));
}

void loadIniBoolean(benchmark::State& state)
{
    iniRead(
        state,
        [](support::Component& c, const std::string& file) {
            return support::LoadIniBoolean(
                c, "Machine1", "F4", file, support::ResolvePath::Yes, support::ShowMessage::No);
        },
        true);
}

void sizes(benchmark::internal::Benchmark* benchmark)
{
    // 1 KB, 100 KB and 10 MB.
    benchmark->Arg(1 << 10)->Arg(100 << 10)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);
}

}

BENCHMARK(loadIniInteger)->Name("LoadIniInteger")->Apply(sizes);
BENCHMARK(loadIniString)->Name("LoadIniString")->Apply(sizes);
BENCHMARK(loadIniBoolean)->Name("LoadIniBoolean")->Apply(sizes);

}
