/*
 * Numbers entries as they are added, queues them, and has one thread write them to the store in
 * batches, trimming old ones in between. m_mutex guards the queue, the counters and the refusals;
 * m_wake rouses the thread, m_room tells blocked callers of space, and m_done tells waiters that
 * the confirmed sequence has advanced. Queries use a second, read-only store under a mutex of its
 * own, so they do not hold up add().
 */
#include <bobbin/journal/writer.h>

namespace journal {

Journal::Journal(const std::filesystem::path& file, JournalOptions options)
    : m_file(file)
    , m_options(std::move(options))
{
    // The writing store comes first, since it creates or migrates the file and a read-only one
    // refuses a missing or older one. The thread starts last, when everything run() uses is in
    // place.
    m_store = std::make_unique<Store>(m_file, m_options.store);
    StoreOptions reading;
    reading.readOnly = true;
    m_reader = std::make_unique<Store>(m_file, reading);
    m_next = m_store->lastSequence(m_options.panel) + 1;
    // What the file already holds counts as confirmed, so flush() on a fresh journal returns at
    // once.
    m_stats.confirmed = m_next - 1;
    m_thread = std::thread([this] { run(); });
}

Journal::~Journal()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // The thread first writes what is queued, but gives up at a write that fails once m_stop is
    // set.
    m_thread.join();
}

int64_t Journal::add(Entry entry)
{
    std::unique_lock lock(m_mutex);
    if (m_queue.size() >= m_options.capacity) {
        // With the queue full, samples are dropped at once, while other entries wait for room.
        // They do not wait while writing fails, as room may not come. A dropped or lost entry uses
        // no sequence.
        if (entry.kind == EntryKind::Sample) {
            ++m_stats.samplesDropped;
            return 0;
        }
        if (!m_stats.problem.empty()) {
            ++m_stats.lost;
            return 0;
        }
        const auto start = std::chrono::steady_clock::now();
        m_room.wait(
            lock, [&] { return m_queue.size() < m_options.capacity || !m_stats.problem.empty() || m_stop; });
        const double waited
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++m_stats.waits;
        m_stats.waitedMs += waited;
        m_stats.longestWaitMs = std::max(m_stats.longestWaitMs, waited);
        if (m_queue.size() >= m_options.capacity) {
            ++m_stats.lost;
            return 0;
        }
    }
    entry.panel = m_options.panel;
    entry.prefix = m_options.prefix;
    if (entry.timeMs == 0)
        entry.timeMs = m_options.clock();
    // Numbered and queued under one lock, so the queue is in sequence order; run() can then
    // confirm a whole batch by its last number.
    entry.sequence = m_next++;
    const int64_t sequence = entry.sequence;
    m_queue.push_back(std::move(entry));
    lock.unlock();
    m_wake.notify_one();
    return sequence;
}

// The timeout covers the wait for the disk, not a wait for room inside add(). After a timeout the
// entry stays queued and may still be written. A refused acknowledgement throws Refused, though
// its audit entry is in the file.
int64_t Journal::addAndWait(Entry entry, std::chrono::milliseconds timeout)
{
    const int64_t sequence = add(std::move(entry));
    std::unique_lock lock(m_mutex);
    if (sequence == 0 || !m_done.wait_for(lock, timeout, [&] { return m_stats.confirmed >= sequence; }))
        throw StoreError("the journal could not write the entry"
            + (m_stats.problem.empty() ? std::string() : ": " + m_stats.problem));
    if (auto refused = m_refused.find(sequence); refused != m_refused.end()) {
        Refused error(refused->second);
        m_refused.erase(refused);
        throw error;
    }
    return sequence;
}

bool Journal::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Fixed at the call, so entries added later do not prolong the wait.
    const int64_t last = m_next - 1;
    return m_done.wait_for(lock, timeout, [&] { return m_stats.confirmed >= last; });
}

Page Journal::query(const Filter& filter)
{
    std::lock_guard lock(m_readMutex);
    return m_reader->query(filter);
}

std::vector<Bucket> Journal::trend(const TrendQuery& query)
{
    std::lock_guard lock(m_readMutex);
    return m_reader->trend(query);
}

std::optional<Entry> Journal::entry(const std::string& panel, int64_t sequence)
{
    std::lock_guard lock(m_readMutex);
    return m_reader->entry(panel, sequence);
}

JournalStats Journal::stats() const
{
    std::lock_guard lock(m_mutex);
    JournalStats stats = m_stats;
    stats.queued = m_queue.size();
    return stats;
}

void Journal::trim(Store& store, bool& trimming)
{
    std::optional<int64_t> before;
    // The int64_t comes first so that the whole product is 64 bits wide: 30 days are 2592000000
    // ms, too many for a 32-bit int.
    if (m_options.keepDays)
        before = m_options.clock() - int64_t { *m_options.keepDays } * 24 * 3600 * 1000;
    const int64_t removed = store.trimOnce(before, m_options.maxBytes);
    // Removes one chunk a call and leaves `trimming` set until nothing is over, so run() can write
    // new entries between chunks.
    if (removed > 0) {
        std::lock_guard lock(m_mutex);
        m_stats.trimmed += static_cast<uint64_t>(removed);
    } else {
        trimming = false;
        store.shrink();
    }
}

void Journal::run()
{
    std::vector<Entry> batch;
    bool failing = false;
    bool trimming = m_options.keepDays || m_options.maxBytes;
    auto nextTrim = std::chrono::steady_clock::now() + m_options.trimEvery;
    std::unique_lock lock(m_mutex);
    while (true) {
        // A batch that failed is kept and tried again before anything newer is taken, which
        // preserves the order.
        if (batch.empty()) {
            // While there is trimming to do the deadline is now, so this only looks at the queue
            // and does not sleep.
            m_wake.wait_until(lock, failing || trimming ? std::chrono::steady_clock::now() : nextTrim,
                [&] { return !m_queue.empty() || m_stop; });
            while (!m_queue.empty() && batch.size() < m_options.batch) {
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
            m_room.notify_all();
        }
        if (batch.empty() && m_stop)
            break;
        // Copied under the lock and called without it, so a slow listener does not block add().
        const auto written = m_written;
        lock.unlock();
        std::string problem;
        std::vector<Refusal> refusals;
        if (!batch.empty()) {
            try {
                refusals = m_store->write(batch);
            } catch (const StoreError& e) {
                problem = e.full() ? "the journal's disk is full (" + m_file.string() + "): " + e.what()
                                   : "the journal cannot write " + m_file.string() + ": " + e.what();
            }
        }
        if (problem.empty() && !batch.empty() && written)
            written(batch);
        if (problem.empty() && (trimming || std::chrono::steady_clock::now() >= nextTrim)) {
            if (!trimming && (m_options.keepDays || m_options.maxBytes))
                trimming = true;
            nextTrim = std::chrono::steady_clock::now() + m_options.trimEvery;
            if (trimming) {
                try {
                    trim(*m_store, trimming);
                } catch (const StoreError&) {
                    trimming = false;
                }
            }
        }
        lock.lock();
        // Told only on a change, including the change back to an empty text when writing works
        // again. The lock is released so that the callback may use the journal.
        if (problem != m_stats.problem) {
            m_stats.problem = problem;
            if (auto told = m_problem) {
                lock.unlock();
                told(problem);
                lock.lock();
            }
            m_room.notify_all();
        }
        failing = !problem.empty();
        if (failing) {
            if (m_stop)
                break;
            m_wake.wait_for(lock, m_options.retryEvery, [&] { return m_stop; });
            continue;
        }
        if (!batch.empty()) {
            for (auto& refusal : refusals)
                m_refused.emplace(refusal.sequence, std::move(refusal.reason));
            // Told to whoever waits for them; of entries nobody waits for, the latest few.
            while (m_refused.size() > kRefusalsKept)
                m_refused.erase(m_refused.begin());
            m_stats.written += batch.size();
            m_stats.confirmed = batch.back().sequence;
            batch.clear();
            m_done.notify_all();
        }
    }
}

}
