// The journal's file on the real SQLite engine: files it must refuse, its queries, the
// writer thread's rules, retention, a full disk, and kill -9 at the moments that matter,
// checked with SQLite's own command-line shell.

#include <bobbin/journal/recorder.h>
#include <bobbin/journal/store.h>
#include <bobbin/journal/writer.h>

#include <bobbin/sim/temp_folder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using journal::Entry;
using journal::EntryKind;
using journal::Filter;
using journal::Journal;
using journal::Store;
using journal::StoreError;

constexpr int64_t kT0 = 1'790'000'000'000; // 2026-09-22

std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// SQLite's own shell on the file.
std::string sqlite3(const std::filesystem::path& file, const std::string& sql)
{
    const std::string command = "sqlite3 '" + file.string() + "' \"" + sql + "\" 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    if (pipe)
        ::pclose(pipe);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

Entry entry(EntryKind kind, int64_t timeMs, int64_t sequence, std::string text = "", std::string panel = "p1")
{
    Entry e;
    e.kind = kind;
    e.timeMs = timeMs;
    e.panel = std::move(panel);
    e.prefix = "line";
    e.sequence = sequence;
    e.text = std::move(text);
    return e;
}

// Lines from a pipe, each waited for at most a while.
class LineReader {
public:
    explicit LineReader(int fd)
        : m_fd(fd)
    {
    }
    std::optional<std::string> next(int timeoutMs)
    {
        while (true) {
            const auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, timeoutMs) <= 0)
                return std::nullopt;
            char bytes[4096];
            const ssize_t n = ::read(m_fd, bytes, sizeof bytes);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(bytes, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
};

class JournalFile : public ::testing::Test {
protected:
    sim::TempFolder folder { "bobbin-journal-" };
    std::filesystem::path file = folder.path() / "journal.db";
};

TEST_F(JournalFile, RefusesWhatIsNotItsOwnAndLeavesItAlone)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
    };
    const Case cases[] {
        { "a text file", [](auto& f) { std::ofstream(f) << "operator notes\n"; }, "not an SQLite database" },
        { "another program's tables",
            [](auto& f) { sqlite3(f, "CREATE TABLE t (x); INSERT INTO t VALUES (1);"); },
            "another program's database" },
        { "another program's id",
            [](auto& f) { sqlite3(f, "PRAGMA application_id = 7; CREATE TABLE t (x);"); },
            "application_id 0x00000007" },
        { "a newer schema",
            [](auto& f) {
                {
                    Store store(f);
                }
                sqlite3(f, "PRAGMA user_version = 99;");
            },
            "schema is version 99, newer" },
        { "a damaged file",
            [](auto& f) {
                {
                    Store store(f);
                }
                std::string bytes = readAll(f);
                for (std::size_t i = 100; i < bytes.size(); ++i)
                    bytes[i] = static_cast<char>(i * 7);
                std::ofstream(f, std::ios::binary) << bytes;
            },
            "damaged" },
        { "a folder", [](auto& f) { std::filesystem::create_directory(f); }, "not a file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        std::filesystem::remove(file.string() + "-wal");
        std::filesystem::remove(file.string() + "-shm");
        c.make(file);
        const std::string before = std::filesystem::is_regular_file(file) ? readAll(file) : "";
        try {
            Store store(file);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(readAll(file), before);
        }
    }
}

TEST_F(JournalFile, IsWalWithItsSchemaAsSqliteSeesIt)
{
    {
        Store store(file);
        std::vector<Entry> entries { entry(EntryKind::Alarm, kT0, 1, "faults 1") };
        store.write(entries);
    }
    EXPECT_EQ(sqlite3(file, "PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(sqlite3(file, "PRAGMA user_version;"), std::to_string(Store::kSchemaVersion));
    EXPECT_EQ(sqlite3(file, "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(sqlite3(file, "SELECT kind, panel, seq, text FROM entries;"), "alarm|p1|1|faults 1");
    // A file of the first version is migrated at open and keeps its entries.
    std::filesystem::remove(file);
    {
        journal::StoreOptions old;
        old.schemaVersion = 1;
        Store store(file, old);
        std::vector<Entry> entries { entry(EntryKind::Line, kT0, 1, "online") };
        store.write(entries);
    }
    Store store(file);
    EXPECT_EQ(store.schemaVersion(), Store::kSchemaVersion);
    EXPECT_EQ(store.count(), 1);
}

TEST_F(JournalFile, FiltersPagesByCursorAndTrends)
{
    Store store(file);
    std::vector<Entry> entries;
    for (int64_t i = 1; i <= 500; ++i) {
        Entry e = entry(i % 5 == 0 ? EntryKind::Alarm : EntryKind::Sample, kT0 + i * 1000, i);
        if (e.kind == EntryKind::Alarm) {
            e.screen = static_cast<int32_t>(i % 3);
            e.text = i == 250 ? "50% of 'the' \"unwinder\"" : "faults 1";
            e.needsAck = true;
        } else {
            e.name = "speed";
            e.value = static_cast<double>(i % 17);
        }
        entries.push_back(e);
    }
    store.write(entries);
    Entry ack = entry(EntryKind::Ack, kT0 + 600'000, 501);
    ack.acknowledgesPanel = "p1";
    ack.acknowledges = 100;
    std::vector<Entry> acks { ack };
    store.write(acks);

    auto all = [&](Filter filter) {
        std::vector<int64_t> sequences;
        while (true) {
            auto page = store.query(filter);
            for (const Entry& e : page.entries)
                sequences.push_back(e.sequence);
            if (!page.cursor)
                return sequences;
            filter = Filter::read({ { "cursor", *page.cursor }, { "limit", std::to_string(filter.limit) } });
            // The cursor alone carries on the first page's filter only when it is given again.
        }
    };
    // Paging by cursor visits every entry once, newest first, even as entries arrive.
    Filter everything;
    everything.limit = 7;
    auto first = store.query(everything);
    std::vector<Entry> late { entry(EntryKind::Line, kT0 + 700'000, 502, "late") };
    store.write(late);
    std::vector<int64_t> seen;
    for (const Entry& e : first.entries)
        seen.push_back(e.sequence);
    Filter rest = everything;
    rest.before = Filter::read({ { "cursor", *first.cursor } }).before;
    auto more = all(rest);
    seen.insert(seen.end(), more.begin(), more.end());
    ASSERT_EQ(seen.size(), 501u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], 501 - static_cast<int64_t>(i));

    struct Case {
        std::map<std::string, std::string> parameters;
        std::size_t count;
    };
    const Case cases[] {
        { { { "kind", "alarm" }, { "limit", "1000" } }, 100 },
        { { { "kind", "alarm,ack" }, { "limit", "1000" } }, 101 },
        { { { "kind", "alarm" }, { "screen", "0" }, { "limit", "1000" } }, 33 },
        { { { "unacknowledged", "true" }, { "limit", "1000" } }, 99 },
        { { { "text", "\"UNWINDER\"" } }, 1 },
        { { { "text", "50% of 'the'" } }, 1 },
        { { { "text", "%" } }, 1 },
        { { { "from", "1790000010000" }, { "to", "1790000019999" } }, 10 },
        { { { "from", journal::isoTime(kT0 + 10'000) }, { "to", journal::isoTime(kT0 + 19'999) } }, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.parameters));
        EXPECT_EQ(store.query(Filter::read(c.parameters)).entries.size(), c.count);
    }
    EXPECT_TRUE(store.entry("p1", 100)->acknowledged);
    EXPECT_FALSE(store.entry("p1", 95)->acknowledged);

    journal::TrendQuery trend { "speed", kT0, kT0 + 500'000, 10 };
    auto buckets = store.trend(trend);
    ASSERT_LE(buckets.size(), 10u);
    int64_t count = 0;
    for (const auto& b : buckets) {
        EXPECT_EQ(b.min, 0);
        EXPECT_EQ(b.max, 16);
        count += b.count;
    }
    EXPECT_EQ(count, 400);

    // Two days of a sample every 30 s, reduced to buckets of half an hour from the minutes.
    const int64_t start = (kT0 / 1'800'000 + 1) * 1'800'000;
    std::vector<Entry> samples;
    int64_t sequence = 1000;
    for (int64_t t = 0; t < 2 * 24 * 3600; t += 30) {
        Entry e = entry(EntryKind::Sample, start + t * 1000, ++sequence);
        e.name = "tension";
        e.value = static_cast<double>(t % 1800) / 30;
        samples.push_back(e);
    }
    store.write(samples);
    store.write(samples);
    auto week = store.trend({ "tension", start, start + 2LL * 24 * 3600 * 1000 - 1, 96 });
    ASSERT_EQ(week.size(), 96u);
    for (const auto& b : week) {
        EXPECT_EQ(b.min, 0);
        EXPECT_EQ(b.max, 59);
        EXPECT_EQ(b.count, 60);
    }
}

TEST(JournalQuery, BadParametersNameTheField)
{
    struct Case {
        std::map<std::string, std::string> parameters;
        const char* message;
    };
    const Case cases[] {
        { { { "from", "yesterday" } }, "from: not a time" },
        { { { "to", "2027-02-30T00:00:00Z" } }, "to: not a time" },
        { { { "from", "2027-01-02T00:00:00Z" }, { "to", "2027-01-01T00:00:00Z" } }, "from: later than to" },
        { { { "kind", "alarm,bogus" } }, "kind: no such kind: \"bogus\"" },
        { { { "screen", "1x" } }, "screen: not a whole number" },
        { { { "machine", "-" } }, "machine: not a whole number" },
        { { { "unacknowledged", "yes" } }, "unacknowledged: not true or false" },
        { { { "cursor", "12" } }, "cursor: not a cursor" },
        { { { "cursor", "e-3" } }, "cursor: not a cursor" },
        { { { "cursor", "e1790000000000" } }, "cursor: not a cursor" },
        { { { "cursor", "e1790000000000-0" } }, "cursor: not a cursor" },
        { { { "limit", "0" } }, "limit: not a number from 1 to 1000" },
        { { { "limit", "5000" } }, "limit: not a number from 1 to 1000" },
        { { { "sort", "asc" } }, "no such parameter: \"sort\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            Filter::read(c.parameters);
            ADD_FAILURE() << "read";
        } catch (const journal::BadQuery& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(journal::TrendQuery::read({}, kT0), journal::BadQuery);
    EXPECT_THROW(journal::TrendQuery::read({ { "name", "x" }, { "points", "0" } }, kT0), journal::BadQuery);
    EXPECT_EQ(journal::parseTime("2027-01-04T02:50:00.5Z"), journal::parseTime("1799031000500"));
    EXPECT_EQ(journal::isoTime(1799031000500), "2027-01-04T02:50:00.500Z");
}

TEST_F(JournalFile, DropsSamplesWhenFullButNeverAlarms)
{
    journal::JournalOptions options;
    options.capacity = 4;
    options.batch = 2;
    uint64_t alarms = 0;
    uint64_t samples = 0;
    {
        Journal journal(file, options);
        for (int i = 0; i < 3000; ++i) {
            Entry e = entry(i % 3 ? EntryKind::Sample : EntryKind::Alarm, kT0 + i, 0);
            if (e.kind == EntryKind::Sample) {
                ++samples;
                e.name = "speed";
                e.value = i;
            } else {
                ++alarms;
            }
            journal.add(e);
        }
        ASSERT_TRUE(journal.flush());
        const auto stats = journal.stats();
        EXPECT_EQ(stats.written + stats.samplesDropped, alarms + samples);
        EXPECT_EQ(stats.lost, 0u);
        Filter filter;
        filter.kinds = { EntryKind::Alarm };
        filter.limit = 1000;
        EXPECT_EQ(journal.query(filter).entries.size(), alarms);
    }
    // Sequences go on from the file's last one after a restart.
    Journal again(file, options);
    const int64_t sequence = again.addAndWait(entry(EntryKind::Line, kT0, 0, "online"));
    EXPECT_EQ(sequence, again.stats().confirmed);
    EXPECT_EQ(
        sqlite3(file, "SELECT count(*) FROM entries WHERE seq = " + std::to_string(sequence) + ";"), "1");
    EXPECT_EQ(sqlite3(file, "SELECT count(DISTINCT seq) = count(*) FROM entries;"), "1");
}

// Acknowledgements of one entry from many threads at once: the file takes exactly one,
// and each other is told why and kept as a refused attempt, so no sequence goes missing.
TEST_F(JournalFile, OfRacingAcknowledgementsExactlyOneHolds)
{
    journal::JournalOptions options;
    options.panel = "p1";
    Journal journal(file, options);
    Entry alarm = entry(EntryKind::Alarm, kT0, 0, "faults 1");
    alarm.needsAck = true;
    const int64_t target = journal.addAndWait(alarm);
    const int64_t quiet = journal.addAndWait(entry(EntryKind::Line, kT0, 0, "online"));

    constexpr int kRacers = 16;
    std::atomic<int> held { 0 };
    std::vector<std::string> refusals(kRacers);
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i)
        racers.emplace_back([&, i] {
            try {
                journal.addAndWait(
                    journal::acknowledgement("p1", target, "op" + std::to_string(i), "operator", ""));
                ++held;
            } catch (const journal::Refused& refused) {
                refusals[i] = refused.what();
            }
        });
    for (auto& racer : racers)
        racer.join();
    EXPECT_EQ(held.load(), 1);
    for (const auto& refusal : refusals) {
        if (!refusal.empty()) {
            EXPECT_NE(refusal.find("is acknowledged already, by op"), std::string::npos) << refusal;
        }
    }
    EXPECT_EQ(sqlite3(file, "SELECT count(*) FROM entries WHERE kind = 'ack';"), "1");
    EXPECT_EQ(sqlite3(file, "SELECT count(*) FROM entries WHERE kind = 'audit' AND name = 'journal/ack';"),
        std::to_string(kRacers - 1));
    EXPECT_EQ(sqlite3(file, "SELECT max(seq) = count(*) FROM entries;"), "1");

    struct Case {
        int64_t sequence;
        std::string names;
    };
    for (const auto& c :
        { Case { quiet, "waits for no acknowledgement" }, Case { 999, "no such entry: p1/999" } }) {
        try {
            journal.addAndWait(journal::acknowledgement("p1", c.sequence, "anna", "operator", ""));
            ADD_FAILURE() << c.sequence << " was acknowledged";
        } catch (const journal::Refused& refused) {
            EXPECT_NE(std::string(refused.what()).find(c.names), std::string::npos) << refused.what();
        }
    }
}

TEST_F(JournalFile, AFullDiskIsAProblemAndThePanelGoesOn)
{
    journal::JournalOptions options;
    options.capacity = 50;
    options.store.maxPages = 40;
    options.retryEvery = std::chrono::milliseconds(20);
    std::string told;
    std::mutex toldMutex;
    Journal journal(file, options);
    journal.onProblem([&](const std::string& problem) {
        std::lock_guard lock(toldMutex);
        told = problem;
    });
    const std::string big(2000, 'x');
    for (int i = 0; i < 2000; ++i)
        journal.add(entry(EntryKind::Alarm, kT0 + i, 0, big));
    journal.flush(std::chrono::milliseconds(500));
    const auto stats = journal.stats();
    EXPECT_NE(stats.problem.find("disk is full"), std::string::npos) << stats.problem;
    EXPECT_NE(stats.problem.find(file.string()), std::string::npos);
    EXPECT_GT(stats.lost, 0u);
    std::lock_guard lock(toldMutex);
    EXPECT_EQ(told, stats.problem);
}

TEST_F(JournalFile, TrimsByAgeAndBySizeInTheBackground)
{
    int64_t now = kT0 + 10LL * 24 * 3600 * 1000;
    journal::JournalOptions options;
    options.keepDays = 7;
    options.trimEvery = std::chrono::milliseconds(10);
    options.clock = [&] { return now; };
    {
        Store store(file);
        std::vector<Entry> entries;
        for (int64_t i = 1; i <= 10 * 24; ++i)
            entries.push_back(entry(EntryKind::Line, kT0 + i * 3600 * 1000 - 1, i));
        store.write(entries);
    }
    {
        Journal journal(file, options);
        for (int i = 0; i < 200 && journal.stats().trimmed < 3 * 24; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(journal.stats().trimmed, 3u * 24);
    }
    options.keepDays.reset();
    options.maxBytes = 64 * 1024;
    {
        Journal journal(file, options);
        const std::string text(500, 'y');
        for (int i = 0; i < 2000; ++i)
            journal.add(entry(EntryKind::Line, now, 0, text));
        journal.flush();
        Store reader(file);
        for (int i = 0; i < 300 && reader.bytesUsed() > *options.maxBytes; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_LE(reader.bytesUsed(), *options.maxBytes);
    }
    EXPECT_EQ(sqlite3(file, "PRAGMA integrity_check;"), "ok");
}

// kill -9 of a child at a moment: what it had confirmed is in the file after, and the file
// opens and is whole by SQLite's own check.
TEST_F(JournalFile, KillNineLosesNothingConfirmed)
{
    enum class Moment { WritingBatches, Trimming, Migrating };
    struct Case {
        const char* name;
        Moment moment;
    };
    const Case cases[] { { "while writing a batch", Moment::WritingBatches },
        { "during a trim", Moment::Trimming }, { "during a migration", Moment::Migrating } };
    std::mt19937 random(std::random_device {}());
    for (const Case& c : cases) {
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
            for (const char* suffix : { "", "-wal", "-shm" })
                std::filesystem::remove(file.string() + suffix);
            constexpr int64_t kOld = 60'000;
            if (c.moment != Moment::WritingBatches) {
                journal::StoreOptions options;
                if (c.moment == Moment::Migrating)
                    options.schemaVersion = 1;
                Store store(file, options);
                std::vector<Entry> entries;
                for (int64_t i = 1; i <= kOld; ++i)
                    entries.push_back(entry(EntryKind::Sample, kT0 + i, i, std::string(40, 'o'), "old"));
                store.write(entries);
            }
            int pipeEnds[2];
            ASSERT_EQ(::pipe(pipeEnds), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(pipeEnds[0]);
                auto say = [&](const std::string& line) {
                    const std::string text = line + "\n";
                    if (::write(pipeEnds[1], text.data(), text.size()) < 0)
                        ::_exit(3);
                };
                try {
                    journal::JournalOptions options;
                    options.store.migrating
                        = [&](int version) { say("migrating " + std::to_string(version)); };
                    if (c.moment == Moment::Trimming) {
                        options.keepDays = 1;
                        options.trimEvery = std::chrono::milliseconds(1);
                    }
                    say("opening");
                    Journal journal(file, options);
                    say("open");
                    for (int64_t batch = 0;; ++batch) {
                        int64_t last = 0;
                        for (int i = 0; i < 200; ++i)
                            last = journal.add(entry(EntryKind::Alarm, journal::nowMs(), 0, "batch"));
                        if (!journal.flush())
                            ::_exit(4);
                        say("confirmed " + std::to_string(last));
                    }
                } catch (const std::exception& e) {
                    say(std::string("failed ") + e.what());
                    ::_exit(5);
                }
            }
            ::close(pipeEnds[1]);
            LineReader in(pipeEnds[0]);
            int64_t confirmed = 0;
            auto take = [&](const std::string& text) {
                EXPECT_EQ(text.find("failed"), std::string::npos) << text;
                if (text.rfind("confirmed ", 0) == 0)
                    confirmed = std::stoll(text.substr(10));
            };
            const char* trigger = c.moment == Moment::Migrating ? "migrating 2"
                : c.moment == Moment::Trimming                  ? "open"
                                                                : "confirmed";
            while (auto text = in.next(10'000)) {
                take(*text);
                if (text->rfind(trigger, 0) == 0)
                    break;
            }
            // A moment at random within the phase, reading what it confirms meanwhile.
            const auto until = std::chrono::steady_clock::now()
                + std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30'000)(random));
            while (std::chrono::steady_clock::now() < until)
                if (auto text = in.next(1))
                    take(*text);
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            while (auto text = in.next(100))
                take(*text);
            ::close(pipeEnds[0]);
            ASSERT_TRUE(WIFSIGNALED(status));

            EXPECT_EQ(sqlite3(file, "PRAGMA integrity_check;"), "ok");
            Store store(file);
            EXPECT_EQ(store.schemaVersion(), Store::kSchemaVersion);
            EXPECT_GE(store.lastSequence("panel"), confirmed);
            EXPECT_EQ(sqlite3(file,
                          "SELECT count(*) FROM entries WHERE panel = 'panel' AND seq <= "
                              + std::to_string(confirmed) + ";"),
                std::to_string(confirmed));
            if (c.moment == Moment::Migrating) {
                EXPECT_EQ(
                    sqlite3(file, "SELECT count(*) FROM entries WHERE panel = 'old';"), std::to_string(kOld));
            }
        }
    }
}

}
