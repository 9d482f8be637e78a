// The journal's figures side by side in one run: entries written a second through the
// journal against bare SQLite inserts of the same rows, the status scan through a session
// with the journal on and off, a query of one hour out of a large journal (p50, p99), a
// week's trend reduced to 1,000 points, the bytes on disk per entry, and the CSV export
// of the whole large journal as the server streams it.
//
//   journal_bench [--entries N] [--postgres URL] and Google Benchmark's own options; N
//   (default 10,000,000) is the size of the large journal, built once in a temporary
//   folder; URL names a PostgreSQL server with the journal's table for the copy's figures.

#include <bobbin/journal/forwarder.h>
#include <bobbin/journal/recorder.h>
#include <bobbin/journal/store.h>
#include <bobbin/journal/writer.h>

#include <bobbin/panel/journal_api.h>

#include <bobbin/session/session.h>
#include <bobbin/sim/start_values.h>
#include <bobbin/sim/temp_folder.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using journal::Entry;
using journal::EntryKind;

int64_t gLargeCount = 10'000'000;
std::string gPostgres;
constexpr int64_t kBacklog = 600'000;
constexpr int64_t kWeekStart = 1'790'000'000'000;
constexpr int64_t kWeekMs = 7LL * 24 * 3600 * 1000;

sim::TempFolder& folder()
{
    static sim::TempFolder temp { "bobbin-journal-bench-" };
    return temp;
}

Entry row(int64_t i, int64_t timeMs)
{
    Entry e;
    e.panel = "bench";
    e.prefix = "line";
    e.sequence = i;
    e.timeMs = timeMs;
    if (i % 5 < 3) {
        e.kind = EntryKind::Sample;
        e.name = "speed";
        e.value = static_cast<double>(i % 1000) / 10;
        e.text = "speed = " + std::to_string(e.value.value());
    } else if (i % 5 == 3) {
        e.kind = EntryKind::Alarm;
        e.screen = 1104;
        e.name = "1104/0";
        e.text = "screen 1104 mode 0: faults " + std::to_string(i % 3) + ", warnings 0";
        e.needsAck = i % 3 != 0;
    } else {
        e.kind = EntryKind::Key;
        e.name = "key 4";
        e.text = "key 4 red, enabled";
    }
    return e;
}

// Entries through the journal's writer thread, flushed to disk.
void JournalWrite(benchmark::State& state)
{
    const auto file = folder().path() / "write.db";
    std::filesystem::remove(file);
    journal::JournalOptions options;
    options.panel = "bench";
    journal::Journal j(file, options);
    int64_t i = 0;
    for (auto _ : state) {
        for (int n = 0; n < 10000; ++n, ++i)
            j.add(row(i, kWeekStart + i));
        j.flush(std::chrono::minutes(1));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(JournalWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows by bare SQLite, the same pragmas, one transaction per 2,000 as the writer's batches.
void BareSqliteInsert(benchmark::State& state)
{
    const auto file = folder().path() / "bare.db";
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; CREATE TABLE entries (id INTEGER PRIMARY KEY, "
        "time_ms INTEGER NOT NULL, kind TEXT NOT NULL, panel TEXT NOT NULL, prefix TEXT NOT NULL, seq "
        "INTEGER NOT "
        "NULL, screen INTEGER, machine INTEGER, name TEXT NOT NULL DEFAULT '', text TEXT NOT NULL DEFAULT "
        "'', value "
        "REAL, needs_ack INTEGER NOT NULL DEFAULT 0, ack_panel TEXT, ack_seq INTEGER, who TEXT NOT NULL "
        "DEFAULT '', "
        "role TEXT NOT NULL DEFAULT '', UNIQUE (panel, seq)); CREATE INDEX entries_time ON entries "
        "(time_ms); "
        "CREATE INDEX entries_samples ON entries (name, time_ms, value) WHERE kind = 'sample'; CREATE INDEX "
        "entries_acks ON entries (ack_panel, ack_seq) WHERE kind = 'ack'; CREATE INDEX entries_waiting ON "
        "entries "
        "(id) WHERE needs_ack = 1;",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO entries (time_ms, kind, panel, prefix, seq, screen, name, text, value, needs_ack) "
        "VALUES (?1, "
        "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        -1, &insert, nullptr);
    int64_t i = 0;
    for (auto _ : state) {
        for (int batch = 0; batch < 5; ++batch) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (int n = 0; n < 2000; ++n, ++i) {
                const Entry e = row(i, kWeekStart + i);
                sqlite3_reset(insert);
                sqlite3_bind_int64(insert, 1, e.timeMs);
                sqlite3_bind_text(
                    insert, 2, std::string(journal::kindName(e.kind)).c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 3, e.panel.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 4, e.prefix.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 5, e.sequence);
                if (e.screen)
                    sqlite3_bind_int64(insert, 6, *e.screen);
                else
                    sqlite3_bind_null(insert, 6);
                sqlite3_bind_text(insert, 7, e.name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 8, e.text.c_str(), -1, SQLITE_TRANSIENT);
                if (e.value)
                    sqlite3_bind_double(insert, 9, *e.value);
                else
                    sqlite3_bind_null(insert, 9);
                sqlite3_bind_int64(insert, 10, e.needsAck);
                sqlite3_step(insert);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BareSqliteInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

// One scan of the demo project's screen through a session, with the journal recording
// into its file or without a journal.
template<bool withJournal> void ScanThroughSession(benchmark::State& state)
{
    session::Session s(BOBBIN_SOURCE_DIR "/demo");
    for (const auto& [name, value] : sim::startValues())
        s.apply(session::SetVariable { name, value }, session::Source::Panel);
    s.world().trace().setRecording(false);
    s.openPanel();
    std::unique_ptr<journal::Journal> file;
    std::unique_ptr<journal::Recorder> recorder;
    host::Subscription watching;
    if (withJournal) {
        const auto path = folder().path() / "scan.db";
        std::filesystem::remove(path);
        file = std::make_unique<journal::Journal>(path, journal::JournalOptions {});
        recorder = std::make_unique<journal::Recorder>(*file, s);
        watching = s.addObserver(*recorder);
    }
    const session::Action scan = session::Scan {};
    for (auto _ : state)
        s.apply(scan, session::Source::Timer);
}
BENCHMARK(ScanThroughSession<false>)->Name("ScanThroughSession/journal_off");
BENCHMARK(ScanThroughSession<true>)->Name("ScanThroughSession/journal_on");

// The large journal: gLargeCount entries over a week, 60 % of them samples of one variable.
journal::Store& large()
{
    static std::unique_ptr<journal::Store> store = [] {
        const auto path = folder().path() / "large.db";
        auto s = std::make_unique<journal::Store>(path);
        std::vector<Entry> batch;
        const int64_t step = kWeekMs / gLargeCount;
        for (int64_t i = 1; i <= gLargeCount; ++i) {
            batch.push_back(row(i, kWeekStart + i * step));
            if (batch.size() == 100000 || i == gLargeCount) {
                s->write(batch);
                batch.clear();
            }
        }
        return s;
    }();
    return *store;
}

void QueryOneHour(benchmark::State& state)
{
    auto& store = large();
    std::vector<double> ms;
    int64_t hour = 0;
    for (auto _ : state) {
        journal::Filter filter;
        filter.fromMs = kWeekStart + (hour % 160) * 3600 * 1000;
        filter.toMs = *filter.fromMs + 3600 * 1000;
        filter.limit = 100;
        const auto start = std::chrono::steady_clock::now();
        auto page = store.query(filter);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(page);
        ++hour;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["entries"] = static_cast<double>(gLargeCount);
}
BENCHMARK(QueryOneHour)->Unit(benchmark::kMillisecond)->Iterations(200);

void TrendWeek(benchmark::State& state)
{
    auto& store = large();
    std::size_t points = 0;
    for (auto _ : state) {
        auto buckets = store.trend({ "speed", kWeekStart, kWeekStart + kWeekMs, 1000 });
        points = buckets.size();
        benchmark::DoNotOptimize(buckets);
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["samples"] = static_cast<double>(gLargeCount * 3 / 5);
}
BENCHMARK(TrendWeek)->Unit(benchmark::kMillisecond)->Iterations(5);

void BytesPerEntry(benchmark::State& state)
{
    auto& store = large();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.count());
    const auto path = folder().path() / "large.db";
    // The file with its write-ahead log, which holds what is not yet checkpointed.
    std::uintmax_t bytes = std::filesystem::file_size(path);
    if (std::filesystem::exists(path.string() + "-wal"))
        bytes += std::filesystem::file_size(path.string() + "-wal");
    state.counters["bytes_per_entry"] = static_cast<double>(bytes) / static_cast<double>(gLargeCount);
}
BENCHMARK(BytesPerEntry)->Iterations(1);

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The CSV export of every entry of the large journal, its pieces taken as the server takes
// them (one page each): rows a second, the whole export's bytes (what an answer built in
// memory would hold), the largest piece, and how far the process's resident memory rose
// above where it began.
void ExportCsv(benchmark::State& state)
{
    large();
    journal::JournalOptions options;
    options.panel = "bench";
    journal::Journal file(folder().path() / "large.db", options);
    panel::JournalApi api(file);
    std::size_t bytes = 0;
    std::size_t largest = 0;
    long rise = 0;
    for (auto _ : state) {
        const long before = residentKiB();
        auto outcome = panel::answerJournalCsv(api, { "GET", "/api/journal.csv", "", "", {} });
        auto pieces = outcome.reply->pieces;
        bytes = 0;
        std::size_t count = 0;
        for (std::string piece = pieces->next(); !piece.empty(); piece = pieces->next()) {
            bytes += piece.size();
            largest = std::max(largest, piece.size());
            if (++count % 100 == 0)
                rise = std::max(rise, residentKiB() - before);
        }
    }
    state.counters["rows_per_s"]
        = benchmark::Counter(static_cast<double>(gLargeCount) * static_cast<double>(state.iterations()),
            benchmark::Counter::kIsRate);
    state.counters["export_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["largest_piece_KB"] = static_cast<double>(largest) / 1e3;
    state.counters["rss_rise_MB"] = static_cast<double>(rise) / 1024;
}
BENCHMARK(ExportCsv)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The copy to PostgreSQL (with --postgres URL, a server with the journal's table): the
// forwarder held back while 600,000 entries are written, as ten minutes of an outage at
// 1,000 entries a second would leave them, then let go; the time until the server holds
// them all, and the rate.
void ForwardBacklog(benchmark::State& state)
{
    if (gPostgres.empty()) {
        state.SkipWithError("no --postgres URL given");
        return;
    }
    for (auto _ : state) {
        const auto path = folder().path() / "forward.db";
        for (const char* suffix : { "", "-wal", "-shm" })
            std::filesystem::remove(path.string() + suffix);
        journal::JournalOptions options;
        options.panel = "bench-" + std::to_string(journal::nowMs());
        options.capacity = 100000;
        journal::Journal j(path, options);
        journal::ForwarderOptions copying;
        copying.connection = gPostgres;
        journal::Forwarder forwarder(path, copying);
        forwarder.hold(true);
        for (int64_t i = 0; i < kBacklog; ++i)
            j.add(row(i + 1, kWeekStart + i));
        j.flush(std::chrono::minutes(5));
        const auto start = std::chrono::steady_clock::now();
        forwarder.hold(false);
        if (!forwarder.caughtUp(std::chrono::minutes(10))) {
            state.SkipWithError(("did not catch up: " + forwarder.status().problem).c_str());
            return;
        }
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["catch_up_s"] = seconds;
        state.counters["entries_per_s"] = static_cast<double>(kBacklog) / seconds;
    }
}
BENCHMARK(ForwardBacklog)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc)
            gLargeCount = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--postgres") == 0 && i + 1 < argc)
            gPostgres = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
