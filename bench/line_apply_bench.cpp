// What the UI thread spends on what a busy line brings: batches of Sparkplug B data, 100
// variables a message, applied through the panel's live wiring to a simulation that keeps
// its journal and its recording, with the state built after each batch as the UI thread
// builds it. No broker: the figure is the UI thread's alone, per metric, for the two
// stretches of a burst: while the recording still takes lines, and once it is full.
// Run by hand (docs/benchmarks.md); CTest runs it once, briefly, to show that it works.

#include <bobbin/panel/alarm_queries.h>
#include <bobbin/panel/language_table.h>
#include <bobbin/panel/live_wiring.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>

#include <bobbin/journal/writer.h>

#include <bobbin/sim/temp_folder.h>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kMetricsPerMessage = 100;
// Messages a batch holds: 2 ms of a line at 40,000 messages a second.
constexpr int kMessagesPerBatch = 80;

class Panel {
public:
    Panel()
    {
        fs::copy(fs::path(BOBBIN_SOURCE_DIR) / "demo", m_folder.path(), fs::copy_options::recursive);
        simulation.emplace(
            m_folder.path(), panel::LanguageTable::load(m_folder.path() / "Q84_Bobbin" / "texts.json"));
        ui.emplace(*simulation);
        m_journal.emplace(m_folder.path() / "journal.db", journal::JournalOptions {});
        journal::RecorderOptions recording;
        for (auto const& query : panel::AlarmAnswers::queries())
            recording.alarms.push_back(query);
        simulation->keepJournal(*m_journal, recording, [] { return nlohmann::json::object(); });
        simulation->setStartValues();
        simulation->open();
        live::LineOptions options;
        options.broker = { "127.0.0.1", 1, false };
        options.panelId = "bench";
        options.sparkplug = live::sparkplug::Target { "Bench", "Node", std::nullopt };
        wiring.emplace(*simulation, *ui, options, panel::BenchRole::FollowsLine);
        // Connected, following, the node born: what it says counts.
        wiring->connectionChanged(true, "");
        wiring->following({});
        wiring->apply(live::LineState { .state = live::LineState::State::Online, .birth = 1, .since = {} });
        for (int i = 0; i < kMetricsPerMessage; ++i)
            m_names.push_back("bench.metric" + std::to_string(i));
    }

    ~Panel()
    {
        wiring.reset();
        ui.reset();
    }

    // One batch as the line hands it over, and the state after it.
    void batch()
    {
        for (int message = 0; message < kMessagesPerBatch; ++message) {
            ++m_counter;
            for (int i = 0; i < kMetricsPerMessage; ++i)
                wiring->apply(live::SetVariable { m_names[static_cast<std::size_t>(i)],
                    host::Variant(static_cast<int32_t>(m_counter + i)), wire::Typing::AsSent });
        }
        wiring->batchApplied();
        benchmark::DoNotOptimize(simulation->collectTrace());
        simulation->forgetOldRecords();
        benchmark::DoNotOptimize(simulation->snapshot().dump());
        benchmark::DoNotOptimize(simulation->facts());
    }

    std::optional<panel::Simulation> simulation;
    std::optional<panel::UiThread> ui;
    std::optional<panel::LiveWiring> wiring;

private:
    sim::TempFolder m_folder;
    std::optional<journal::Journal> m_journal;
    std::vector<std::string> m_names;
    int32_t m_counter { 0 };
};

void run(benchmark::State& state, Panel& panel)
{
    for (auto _ : state)
        panel.batch();
    state.SetItemsProcessed(
        static_cast<int64_t>(state.iterations()) * kMessagesPerBatch * kMetricsPerMessage);
}

// The first batches of a burst: the recording takes a line for every metric.
void LineBatchRecording(benchmark::State& state)
{
    Panel panel;
    run(state, panel);
}
BENCHMARK(LineBatchRecording)->Unit(benchmark::kMicrosecond)->Iterations(20);

// The rest: the recording is full.
void LineBatchRecordingFull(benchmark::State& state)
{
    Panel panel;
    for (std::size_t i = 0; i <= panel::Recording::kMaxLines / (kMessagesPerBatch * kMetricsPerMessage); ++i)
        panel.batch();
    run(state, panel);
}
BENCHMARK(LineBatchRecordingFull)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
