#pragma once

// One scenario file at run time: a fresh simulated runtime on its own project folder, a
// fresh shell with its loaded component, the instances the file created, and what the
// expectations count from (the last `mark`, the message boxes and reports matched so far,
// the answers of the last alarm-information events).

#include "scenario/command.h"

#include "sim/shell.h"
#include "sim/world.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace scenario {

// A command that cannot run as written: an error of the scenario, not of the screen.
class ScenarioFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Session {
public:
    // The folder must exist; the session does not remove it.
    explicit Session(const std::filesystem::path& projectDir);

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    sim::World& world() { return m_world; }
    sim::Shell& shell() { return m_shell; }

    // Runs a world or event command; ScenarioFailure when it cannot.
    void perform(const Command& command);

    // The instance that event commands go to; ScenarioFailure before the first `create`.
    sim::Shell::Instance& current();

    // Where `calls` and `selected` count from.
    std::size_t markedCall() const { return m_markedCall; }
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
    sim::Shell m_shell;
    sim::Shell::Instance* m_current { nullptr };
    int m_autoIds { 0 };
    std::size_t m_markedCall { 0 };
    std::size_t m_markedSelection { 0 };
    std::size_t m_matchedMessages { 0 };
    std::size_t m_matchedReports { 0 };
    std::optional<host::PictureRef> m_lastSymbol;
    std::optional<std::pair<int32_t, std::string>> m_lastParent;
};

}
