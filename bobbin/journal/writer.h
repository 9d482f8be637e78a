#pragma once

// The journal of a panel on its file: entries are taken on any thread into a bounded
// queue and written by a thread of its own, in batches, one transaction each. When the
// queue is full a trend sample is dropped (and counted); any other entry waits for room,
// and the wait is measured. While the file cannot be written (a full disk) the batch is
// tried again every second, the problem is told, and what the queue cannot hold is
// counted as lost, so that the panel goes on. Retention by age and size is trimmed on the
// same thread, a chunk at a time between batches. Reads go through a connection of their
// own and see only what is on disk.

#include <bobbin/journal/query.h>
#include <bobbin/journal/sink.h>
#include <bobbin/journal/store.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace journal {

// An entry the file took as a refused attempt; what() says why.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JournalOptions {
    std::string panel { "panel" };
    std::string prefix;
    std::size_t capacity { 10000 };
    std::size_t batch { 2000 };
    std::optional<int> keepDays;
    std::optional<uint64_t> maxBytes;
    std::chrono::milliseconds trimEvery { std::chrono::seconds(30) };
    std::chrono::milliseconds retryEvery { std::chrono::seconds(1) };
    std::function<int64_t()> clock { nowMs };
    StoreOptions store;
};

struct JournalStats {
    uint64_t written { 0 };
    uint64_t samplesDropped { 0 };
    // Entries the queue could not hold while the file could not be written.
    uint64_t lost { 0 };
    uint64_t trimmed { 0 };
    // Entries that waited for room in the queue, and for how long in all and at most.
    uint64_t waits { 0 };
    double waitedMs { 0 };
    double longestWaitMs { 0 };
    std::size_t queued { 0 };
    // The last sequence on disk.
    int64_t confirmed { 0 };
    // Why the file cannot be written now; empty while it can.
    std::string problem;
};

class Journal final : public Sink {
public:
    // StoreError when the file is refused.
    Journal(const std::filesystem::path& file, JournalOptions options);
    // Writes what is queued, then stops.
    ~Journal() override;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    int64_t add(Entry entry) override;
    // Returns once the entry is on disk, with its sequence; StoreError when it could not be
    // written within `timeout`, Refused when the file took it as a refused attempt (an
    // acknowledgement of an entry acknowledged meanwhile).
    int64_t addAndWait(Entry entry, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Returns once everything taken so far is on disk (false when `timeout` passed first).
    bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Safe from any thread; what is on disk only.
    Page query(const Filter& filter);
    std::vector<Bucket> trend(const TrendQuery& query);
    std::optional<Entry> entry(const std::string& panel, int64_t sequence);

    JournalStats stats() const;
    const std::string& panel() const { return m_options.panel; }
    const std::filesystem::path& file() const { return m_file; }
    // Told on the writer thread of each batch once it is on disk; set before entries come.
    void onWritten(std::function<void(const std::vector<Entry>&)> written)
    {
        std::lock_guard lock(m_mutex);
        m_written = std::move(written);
    }
    // Told on the writer thread when the problem changes ("" once it is gone).
    void onProblem(std::function<void(const std::string&)> problem)
    {
        std::lock_guard lock(m_mutex);
        m_problem = std::move(problem);
    }

private:
    void run();
    void trim(Store& store, bool& trimming);

    std::filesystem::path m_file;
    JournalOptions m_options;
    std::function<void(const std::vector<Entry>&)> m_written;
    std::function<void(const std::string&)> m_problem;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_room;
    std::condition_variable m_done;
    std::deque<Entry> m_queue;
    static constexpr std::size_t kRefusalsKept = 64;
    // The entries the file refused, by sequence, and why.
    std::map<int64_t, std::string> m_refused;
    int64_t m_next { 1 };
    bool m_stop { false };
    JournalStats m_stats;

    std::mutex m_readMutex;
    std::unique_ptr<Store> m_reader;
    std::unique_ptr<Store> m_store;
    std::thread m_thread;
};

}
