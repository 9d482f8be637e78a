/*
 * Runs a simulation on a thread of its own, which takes numbered tasks from a queue and ticks the
 * timer in between. After each task or tick, publish() copies the state, facts and trace to
 * members guarded by m_mutex, where other threads read them without touching the simulation.
 * m_wake rouses the worker, for a task, an answered message box or the stop; m_changed rouses
 * those in waitDone(). A caller posts a task, waits for its number, then asks failure() and
 * snapshot().
 */
#include <bobbin/panel/ui_thread.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>

namespace panel {

using Clock = std::chrono::steady_clock;

namespace {

std::string newRunName()
{
    std::random_device random;
    std::uniform_int_distribution<uint32_t> any;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", any(random));
    return text;
}

}

// State and facts start as empty objects, not null, so snapshot() has something to hand out and
// publish() something to compare with before the first state is built.
UiThread::UiThread(Simulation& simulation)
    : m_simulation(simulation)
    , m_run(newRunName())
    , m_state(std::make_shared<const std::string>("{}"))
    , m_facts(std::make_shared<const Facts>())
{
}

UiThread::~UiThread()
{
    stop();
}

void UiThread::start(Task first)
{
    // Set before the thread exists, because the first task may already raise a message box.
    m_simulation.setMessageBoxHandler([this](const std::string& text) { holdMessageBox(text); });
    m_simulation.detachFromThread();
    m_thread = std::thread([this, first = std::move(first)] { run(first); });
}

// Tasks still queued are not run. Both conditions are notified: the worker may be idle or held by
// a message box, and others may sit in waitDone(). m_joinMutex lets one caller join while a second
// waits and then finds nothing to join. A task must not call this, as a thread cannot join itself.
void UiThread::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_changed.notify_all();
    std::lock_guard joining(m_joinMutex);
    if (m_thread.joinable()) {
        m_thread.join();
        // Whoever stopped the thread may use the simulation again.
        m_simulation.detachFromThread();
    }
}

uint64_t UiThread::post(Task task)
{
    uint64_t number;
    {
        std::lock_guard lock(m_mutex);
        // Numbered and queued under one lock, so tasks run in the order of their numbers, which
        // lets waitDone() compare with >=.
        number = ++m_posted;
        m_queue.push_back({ number, std::move(task) });
    }
    m_wake.notify_all();
    return number;
}

uint64_t UiThread::postedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_posted;
}

bool UiThread::waitDone(uint64_t number, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // False on a timeout or a stop, unless the task was already done by then.
    return m_changed.wait_for(lock, timeout, [&] { return m_done >= number || m_stopping; })
        && m_done >= number;
}

uint64_t UiThread::doneCount() const
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

// There is one listener, and a new one replaces the old. The generation keeps an old subscription
// from removing its successor: if A got 1 and B got 2, ending A compares 1 with 2 and leaves B.
// The weak pointer lets a subscription outlive this object.
host::Subscription UiThread::onPublished(std::function<void()> listener)
{
    std::lock_guard lock(m_published->mutex);
    m_published->listener = std::move(listener);
    auto generation = ++m_published->generation;
    return host::Subscription([weak = std::weak_ptr<Published>(m_published), generation] {
        if (auto published = weak.lock()) {
            std::lock_guard ending(published->mutex);
            if (published->generation == generation)
                published->listener = nullptr;
        }
    });
}

bool UiThread::answerMessageBox(std::optional<uint64_t> id)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_box || m_boxAnswered || (id && *id != m_box->id))
            return false;
        m_boxAnswered = true;
    }
    m_wake.notify_all();
    return true;
}

UiThread::Snapshot UiThread::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return { m_version, m_state, m_facts };
}

UiThread::TraceSlice UiThread::trace(uint64_t from, std::size_t maxBytes) const
{
    std::lock_guard lock(m_mutex);
    // Lines are numbered over the whole run, though only the newest are kept. With m_traceEnd 120
    // and 100 lines kept, first is 20: asking from 5 starts at 20, from 50 at index 30, and from
    // 130 gives an empty slice at 120.
    auto first = m_traceEnd - m_trace.size();
    TraceSlice slice;
    slice.from = std::max(from, first);
    if (slice.from >= m_traceEnd) {
        slice.from = m_traceEnd;
        return slice;
    }
    std::size_t bytes = 0;
    for (auto line = m_trace.begin() + static_cast<std::ptrdiff_t>(slice.from - first); line != m_trace.end();
         ++line) {
        bytes += line->size();
        // The first line goes out even when it alone exceeds maxBytes, or the reader would never
        // get past it.
        if (bytes > maxBytes && !slice.lines.empty())
            break;
        slice.lines.push_back(*line);
    }
    return slice;
}

// Does not wake the worker: the text joins the trace at the next publish().
void UiThread::note(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_failures.push_back("-- panel: " + text);
}

std::optional<std::string> UiThread::failure(uint64_t number) const
{
    std::lock_guard lock(m_mutex);
    for (auto const& [failed, why] : m_failedTasks)
        if (failed == number)
            return why;
    return std::nullopt;
}

uint64_t UiThread::traceEnd() const
{
    std::lock_guard lock(m_mutex);
    return m_traceEnd;
}

bool UiThread::runTask(const Task& task, uint64_t number)
{
    // Whatever a task throws ends that task alone: its request is answered 500.
    std::string why;
    try {
        task(m_simulation);
        return true;
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    } catch (const std::exception& error) {
        why = error.what();
    } catch (...) {
        why = "an unknown exception";
    }
    // Locked only after the task has ended, so a task may itself call post() or note().
    std::lock_guard lock(m_mutex);
    m_failures.push_back("!! panel: " + why);
    if (number != 0) {
        m_failedTasks.emplace_back(number, why);
        if (m_failedTasks.size() > kKeptFailures)
            m_failedTasks.pop_front();
    }
    return false;
}

void UiThread::run(Task first)
{
    runTask(first);
    publish();

    // The timer counts from the moment it is found running, or running at a new interval.
    bool ticking = false;
    Clock::time_point nextTick {};
    int32_t interval = 0;
    for (;;) {
        auto running = m_simulation.timerInterval();
        // A changed interval starts a full new wait; an unchanged one keeps the tick already due.
        if (running && (!ticking || *running != interval))
            nextTick = Clock::now() + std::chrono::milliseconds(*running);
        ticking = running.has_value();
        interval = running.value_or(0);

        Queued next;
        {
            std::unique_lock lock(m_mutex);
            auto ready = [&] { return m_stopping || !m_queue.empty(); };
            if (ticking)
                m_wake.wait_until(lock, nextTick, ready);
            else
                m_wake.wait(lock, ready);
            if (m_stopping)
                break;
            if (!m_queue.empty()) {
                next = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (next.task) {
            runTask(next.task, next.number);
            // Set even when the task threw, so that its waiters are released.
            m_ran = next.number;
        } else if (ticking && Clock::now() >= nextTick) {
            runTask([](Simulation& simulation) { simulation.tick(); });
            // A tick that came late, held by a message box, is not made up for.
            nextTick += std::chrono::milliseconds(interval);
            // With an interval of 100, a tick due at 1000 that ends at 1030 is followed by one at
            // 1100; if it ends at 1350, the next is at 1450.
            if (nextTick < Clock::now())
                nextTick = Clock::now() + std::chrono::milliseconds(interval);
        } else {
            continue;
        }
        publish();
    }
    m_simulation.setMessageBoxHandler({});
}

void UiThread::holdMessageBox(const std::string& text)
{
    {
        std::lock_guard lock(m_mutex);
        m_box = MessageBox { ++m_boxes, text };
        m_boxAnswered = false;
    }
    // Shows the box while its task is still running. m_ran does not count that task yet, so
    // waitDone() keeps waiting for it.
    publish();
    {
        std::unique_lock lock(m_mutex);
        // Blocks the worker, so no other task or tick runs until the answer or the stop; a post()
        // wakes it only to wait again.
        m_wake.wait(lock, [&] { return m_boxAnswered || m_stopping; });
        m_box.reset();
        m_boxAnswered = false;
    }
}

void UiThread::publish()
{
    std::vector<std::string> lines;
    std::optional<std::string> text;
    std::shared_ptr<const Facts> facts;
    // A state that cannot be built leaves the last one standing; the tasks still count as
    // done, so that their requests are answered.
    try {
        lines = m_simulation.collectTrace();
        m_simulation.forgetOldRecords();
        auto state = m_simulation.snapshot();
        facts = std::make_shared<const Facts>(m_simulation.facts());
        state["done"] = m_ran;
        state["run"] = m_run;
        {
            std::lock_guard lock(m_mutex);
            if (m_box)
                state["messageBox"] = { { "id", m_box->id }, { "text", m_box->text } };
            else
                state["messageBox"] = nullptr;
        }
        // Invalid UTF-8 is replaced, where dump() would throw by default.
        text = state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception& error) {
        std::lock_guard lock(m_mutex);
        m_failures.push_back(std::string("!! panel: the state could not be built: ") + error.what());
    }

    {
        std::lock_guard lock(m_mutex);
        for (auto& failure : m_failures)
            lines.push_back(std::move(failure));
        m_failures.clear();
        for (auto& line : lines) {
            m_trace.push_back(std::move(line));
            ++m_traceEnd;
        }
        while (m_trace.size() > kKeptLines)
            m_trace.pop_front();
        // A task counts as done once the state it left is published.
        m_done = m_ran;
        // "done" is part of the text, so a finished task raises the version, while a tick that
        // changes nothing does not.
        if (text && *text != *m_state) {
            m_state = std::make_shared<const std::string>(std::move(*text));
            ++m_version;
        }
        if (facts)
            m_facts = std::move(facts);
    }
    m_changed.notify_all();
    // m_mutex is free by now, so the listener may call snapshot() or trace().
    std::lock_guard lock(m_published->mutex);
    if (m_published->listener)
        m_published->listener();
}
}
