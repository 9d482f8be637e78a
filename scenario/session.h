#pragma once

// One scenario file at run time: a fresh simulated runtime on its own project folder, a
// fresh shell with its loaded component, the instances the file created, and what the
// expectations count from (the last `mark`, the message boxes and reports matched so far,
// the answers of the last alarm-information events).

#include "scenario/command.h"

#include "shell/shell.h"
#include "shell_sim/sim_container.h"
#include "sim/site.h"
#include "sim/world.h"

#include "host/subscription.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

class Session {
public:
    // The folder must exist; the session does not remove it. Without `trace`, the world
    // keeps no record of the calls, only the counts that the expectations ask for.
    explicit Session(const std::filesystem::path& projectDir, bool trace = true);
    ~Session();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    sim::World& world() { return m_world; }
    shell::Shell& shell() { return m_shell.shell(); }

    // Runs a world or event command; ScenarioFailure when it cannot.
    void perform(const Command& command);

    // The instance that event commands go to; ScenarioFailure before the first `create`,
    // and after `use` of one that has terminated since it was last used (the shell has let
    // it go: events to it are dropped, but nothing of it is left to read).
    shell::Shell::Instance& current();
    // Its simulated children.
    sim::Site& site() { return shell_sim::site(current()); }

    // Before a script plays: the calls its `expect calls` will ask for.
    void expectCallsOf(const Script& script);
    // Calls of `member` (with this first argument) since the last `mark`.
    std::size_t callsSinceMark(std::string_view member, std::optional<std::string_view> firstArg) const;
    // Where `selected` counts from.
    std::size_t markedSelection() const { return m_markedSelection; }

    // How many message boxes and reports expectations have matched, oldest first.
    std::size_t& matchedMessages() { return m_matchedMessages; }
    std::size_t& matchedReports() { return m_matchedReports; }

    // What the last `alarminfo symbol` and `alarminfo parent` got back.
    const std::optional<host::PictureRef>& lastSymbol() const { return m_lastSymbol; }
    const std::optional<std::pair<int32_t, std::string>>& lastParent() const { return m_lastParent; }

private:
    void performWorldCommand(const Command& command);
    void performEvent(const Command& command);
    void create(const Command& command);

    sim::World m_world;
    shell_sim::SimShell m_shell;
    CallCounter m_counter;
    host::Subscription m_counting;
    std::shared_ptr<shell::Shell::Instance> m_current;
    // Set while the instance used is one the shell has let go.
    std::string m_endedId;
    int m_autoIds { 0 };
    std::size_t m_markedCall { 0 };
    std::size_t m_markedSelection { 0 };
    std::size_t m_matchedMessages { 0 };
    std::size_t m_matchedReports { 0 };
    std::optional<host::PictureRef> m_lastSymbol;
    std::optional<std::pair<int32_t, std::string>> m_lastParent;
};

}
