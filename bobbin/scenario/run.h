#pragma once

// One scenario file at run time: a fresh simulated runtime on its own project folder, a
// fresh shell with its loaded component, the instances the file created, and what the
// expectations count from (the last `mark`, the message boxes and reports matched so far,
// the answers of the last alarm-information events).

#include <bobbin/scenario/command.h>

#include <bobbin/journal/memory_log.h>
#include <bobbin/journal/recorder.h>

#include <bobbin/session/session.h>

#include <bobbin/host/subscription.h>
#include <bobbin/shell/shell.h>
#include <bobbin/sim/world.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scenario {

struct Script;

// The calls of the members that expectations ask for, counted since the last `mark`: all a
// session needs to keep of the calls while its trace does not record.
class CallCounter final : public sim::CallListener {
public:
    void watch(std::string member, std::optional<std::string> firstArg);
    bool watches(std::string_view member, std::optional<std::string_view> firstArg) const;
    std::size_t count(std::string_view member, std::optional<std::string_view> firstArg) const;
    void restart();

    bool wants(std::string_view member) const override;
    void called(const sim::Call& call) override;

private:
    struct Watched {
        std::string member;
        std::optional<std::string> firstArg;
        std::size_t count { 0 };
    };
    std::vector<Watched> m_watched;
};

// A scenario's view of a session: the actions its commands apply, and what its expectations
// count from. It holds a session of its own, or plays into one held elsewhere (the panel's).
class Run {
public:
    // The folder must exist; the session does not remove it. Without `trace`, the world
    // keeps no record of the calls, only the counts that the expectations ask for.
    explicit Run(const std::filesystem::path& projectDir, bool trace = true);
    explicit Run(::session::Session& core);
    ~Run();

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    ::session::Session& core() { return *m_core; }
    sim::World& world() { return m_core->world(); }
    shell::Shell& shell() { return m_core->shell(); }

    // Runs a world or event command; ScenarioFailure when it cannot.
    void perform(const Command& command);

    // The instance that event commands go to; ScenarioFailure before the first `create`.
    shell::Shell::Instance& current() { return m_core->current(); }
    // Its simulated children.
    sim::Site& site() { return m_core->site(); }

    // Before a script plays: the calls its `expect calls` will ask for.
    void expectCallsOf(const Script& script);
    // Calls of `member` (with this first argument) since the last `mark`.
    std::size_t callsSinceMark(std::string_view member, std::optional<std::string_view> firstArg) const;
    // Where `selected` counts from.
    std::size_t markedSelection() const { return m_markedSelection; }

    // How many message boxes and reports expectations have matched, oldest first.
    std::size_t& matchedMessages() { return m_matchedMessages; }
    std::size_t& matchedReports() { return m_matchedReports; }

    // The journal kept since `journal on`; nothing before.
    const journal::MemoryLog* journal() const { return m_journal.get(); }

    // What the last `alarminfo symbol` and `alarminfo parent` got back.
    const std::optional<host::PictureRef>& lastSymbol() const { return m_core->lastSymbol(); }
    const std::optional<std::pair<int32_t, std::string>>& lastParent() const { return m_core->lastParent(); }

private:
    void mark();

    std::unique_ptr<::session::Session> m_owned;
    ::session::Session* m_core;
    CallCounter m_counter;
    host::Subscription m_counting;
    std::size_t m_markedCall { 0 };
    std::size_t m_markedSelection { 0 };
    std::size_t m_matchedMessages { 0 };
    std::size_t m_matchedReports { 0 };

    // The journal's time: the timer's interval on each tick.
    class JournalClock;
    int64_t m_journalMs { 0 };
    std::unique_ptr<journal::MemoryLog> m_journal;
    std::unique_ptr<JournalClock> m_journalClock;
    std::unique_ptr<journal::Recorder> m_recorder;
    host::Subscription m_clockWatch;
    host::Subscription m_recording;
};

}
