#pragma once

// The one path of every member call that the screen makes on the simulated runtime: it
// counts the call, fails it when the fault table says so, runs it, and hands its record to
// whoever reads records (the trace while it records, and any listener that asked for the
// member). The record, with its arguments and result as text, is built only when someone
// will read it, so a quiet run costs little more than the calls themselves. The shell's
// events go into the same log.

#include <bobbin/sim/faults.h>
#include <bobbin/sim/member.h>
#include <bobbin/sim/trace.h>

#include <bobbin/host/runtime_error.h>
#include <bobbin/host/sequence_checker.h>
#include <bobbin/host/subscription.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace sim {

// What a member made to fail raises: the number of an unspecified COM failure.
inline constexpr int32_t kSimulatedFailure = -2147467259;

using Args = std::vector<std::string>;

// Drops all but the latest `keep` entries of a record that a long run keeps.
template<typename Records> void keepLatest(Records& records, std::size_t keep)
{
    if (records.size() > keep)
        records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(keep));
}

// Describes a call without arguments.
inline Args noArgs()
{
    return {};
}

// The text of a call's result, worked out only when the call is recorded.
class ResultText {
public:
    explicit ResultText(bool wanted)
        : m_wanted(wanted)
    {
    }

    template<typename Show> void operator()(Show&& show)
    {
        if (m_wanted)
            m_text = show();
    }
    std::string take() { return std::move(m_text); }

private:
    bool m_wanted;
    std::string m_text;
};

// Reads the records of some members as the calls happen.
class CallListener {
public:
    virtual ~CallListener() = default;
    virtual bool wants(std::string_view member) const = 0;
    virtual void called(const Call& call) = 0;
};

class CallLog {
public:
    Trace& trace() { return m_trace; }
    const Trace& trace() const { return m_trace; }
    Faults& faults() { return m_faults; }
    const Faults& faults() const { return m_faults; }

    // Until the subscription goes; the listener must outlive it.
    [[nodiscard]] host::Subscription addListener(CallListener& listener);

    // Every call and event of the world goes through its log, which therefore holds the
    // world's one-thread rule (checked in a debug build): see host/sequence_checker.h.
    void checkThread() const { m_thread.check(); }
    void detachFromThread() { m_thread.detach(); }

    // How many calls have run (events not counted): the position the next call gets.
    std::size_t position() const { return m_position; }

    // Runs one call of `member`. `describe` gives its arguments as the trace shows them;
    // `body` runs it, given a ResultText to show its result with. A failure raised by
    // `body` itself is recorded and passed on; faults are matched on the first argument.
    template<typename Describe, typename Body>
    auto run(const Member& member, Call::Form form, std::string_view errorSource, Describe&& describe,
        Body&& body) -> std::invoke_result_t<Body&, ResultText&>;

    // An event of the shell: recorded before its handler runs, its result given after.
    // Gives the trace index that finishEvent() takes, or nothing when nobody records.
    template<typename Describe>
    std::optional<std::size_t> beginEvent(std::string_view member, Describe&& describe);
    void finishEvent(std::optional<std::size_t> index, std::string result);

private:
    bool wants(std::string_view member) const;
    std::size_t publish(Call call);
    // Records the injected failure (when someone reads records) and raises it.
    [[noreturn]] void raiseInjected(
        const Member& member, Call::Form form, std::optional<Args> args, const host::RuntimeError& error);
    void recordFailure(
        const Member& member, Call::Form form, std::optional<Args> args, const host::RuntimeError& error);

    Trace m_trace;
    Faults m_faults;
    host::Registry<CallListener*> m_listeners;
    std::size_t m_position { 0 };
    host::SequenceChecker m_thread { "sim::World" };
};

template<typename Describe, typename Body>
auto CallLog::run(const Member& member, Call::Form form, std::string_view errorSource, Describe&& describe,
    Body&& body) -> std::invoke_result_t<Body&, ResultText&>
{
    using Result = std::invoke_result_t<Body&, ResultText&>;
    checkThread();
    auto position = m_position++;
    bool wanted = wants(member.name());
    std::optional<Args> args;
    // The arguments are shown as they were when the call began.
    if (wanted || !m_faults.empty())
        args = describe();
    if (!m_faults.empty()) {
        auto firstArg = args->empty() ? std::string() : unquoted(args->front());
        if (m_faults.take(member.name(), firstArg, position)) {
            host::RuntimeError error(kSimulatedFailure, "Simulated failure of " + std::string(member.name()),
                std::string(errorSource));
            raiseInjected(member, form, wanted ? std::move(args) : std::nullopt, error);
        }
    }
    ResultText result { wanted };
    try {
        if constexpr (std::is_void_v<Result>) {
            body(result);
            if (wanted)
                publish({ .member = std::string(member.name()),
                    .args = std::move(*args),
                    .result = result.take(),
                    .form = form });
        } else {
            Result value = body(result);
            if (wanted)
                publish({ .member = std::string(member.name()),
                    .args = std::move(*args),
                    .result = result.take(),
                    .form = form });
            return value;
        }
    } catch (const host::RuntimeError& error) {
        recordFailure(member, form, wanted ? std::move(args) : std::nullopt, error);
        throw;
    }
}

template<typename Describe>
std::optional<std::size_t> CallLog::beginEvent(std::string_view member, Describe&& describe)
{
    checkThread();
    if (!wants(member))
        return std::nullopt;
    return publish({ .kind = Call::Kind::Event, .member = std::string(member), .args = describe() });
}

}
