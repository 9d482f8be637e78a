#pragma once

// The one thread that owns the simulation. Requests post tasks to it and read what it
// publishes; it runs the tasks and the screen's timer ticks one at a time, at the interval
// the screen gave its timer and only while that timer is enabled, and builds the state
// afresh after each. A message box holds this thread, as it holds the panel, until OK is
// answered from outside: no task and no tick runs meanwhile, and the state published as
// the box opened shows it.

#include <bobbin/http/limits.h>
#include <bobbin/panel/simulation.h>

#include <bobbin/host/subscription.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace panel {

class UiThread {
public:
    using Task = std::function<void(Simulation&)>;

    // The state as JSON text, and the facts that requests are checked against.
    struct Snapshot {
        uint64_t version { 0 };
        std::shared_ptr<const std::string> state;
        std::shared_ptr<const Facts> facts;
    };

    // Trace lines numbered from 0 since the start; only the latest kKeptLines are kept.
    struct TraceSlice {
        uint64_t from { 0 };
        std::vector<std::string> lines;
    };

    static constexpr std::size_t kKeptLines = limits::kTraceLines;
    // Failed tasks remembered for the requests that wait on them.
    static constexpr std::size_t kKeptFailures = 64;

    explicit UiThread(Simulation& simulation);
    ~UiThread();

    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    // `first` runs before any task posted.
    void start(Task first);
    void stop();

    // Queues a task and returns its number, counted from 1.
    uint64_t post(Task task);
    uint64_t postedCount() const;
    // Whether task `number` has run within `timeout`.
    bool waitDone(uint64_t number, std::chrono::milliseconds timeout) const;
    // The number of the last task run and published.
    uint64_t doneCount() const;

    // Called on the UI thread after each state is published, so that a server waiting
    // without a thread of its own can look again; it must return at once. Until the
    // subscription goes (from any thread; once it has, the listener is not running); one
    // listener at a time, a new one in place of the last.
    [[nodiscard]] host::Subscription onPublished(std::function<void()> listener);

    // Closes the open message box: false when none is open, or `id` names an earlier one.
    bool answerMessageBox(std::optional<uint64_t> id);

    Snapshot snapshot() const;
    // The lines from `from` on, at most `maxBytes` of them in all (the first always).
    TraceSlice trace(uint64_t from, std::size_t maxBytes = SIZE_MAX) const;
    uint64_t traceEnd() const;
    // The project folder the simulation runs on; any thread may ask.
    const std::filesystem::path& projectDir() const { return m_simulation.projectDir(); }

    // A line for the trace from another thread, as `-- panel: TEXT`; it goes out with the
    // next state.
    void note(const std::string& text);
    // Why task `number` failed, when it ended in an exception; only the latest failures
    // are kept.
    std::optional<std::string> failure(uint64_t number) const;

private:
    struct Queued {
        uint64_t number { 0 };
        Task task;
    };
    struct MessageBox {
        uint64_t id { 0 };
        std::string text;
    };

    void run(Task first);
    // False when the task ended in an exception, which it notes in the trace.
    bool runTask(const Task& task, uint64_t number = 0);
    void holdMessageBox(const std::string& text);
    void publish();

    Simulation& m_simulation;
    // Names this run of the panel in every state, so that a page can tell a panel that
    // started again, and numbers its tasks and trace lines from the start, from the one
    // it was following.
    const std::string m_run;
    std::thread m_thread;
    std::mutex m_joinMutex;

    mutable std::mutex m_mutex;
    // Wakes the UI thread: a task, an answer to the message box, the stop.
    std::condition_variable m_wake;
    // Wakes the readers: a new state, trace lines, a finished task, the stop.
    mutable std::condition_variable m_changed;

    // The last task run; only the UI thread touches it.
    uint64_t m_ran { 0 };

    std::deque<Queued> m_queue;
    uint64_t m_posted { 0 };
    uint64_t m_done { 0 };
    bool m_stopping { false };

    std::optional<MessageBox> m_box;
    uint64_t m_boxes { 0 };
    bool m_boxAnswered { false };

    uint64_t m_version { 0 };
    std::shared_ptr<const std::string> m_state;
    std::shared_ptr<const Facts> m_facts;
    std::deque<std::string> m_trace;
    uint64_t m_traceEnd { 0 };
    std::vector<std::string> m_failures;
    std::deque<std::pair<uint64_t, std::string>> m_failedTasks;

    struct Published {
        std::mutex mutex;
        std::function<void()> listener;
        uint64_t generation { 0 };
    };
    std::shared_ptr<Published> m_published { std::make_shared<Published>() };
};

}
