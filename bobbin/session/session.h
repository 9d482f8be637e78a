#pragma once

// A simulated world with its shell and the instance that events go to, and the one way in
// for every action: apply(). Both front ends (the scenario runner and the panel) drive
// one. Before an action runs its gates may refuse it; the observers hear of it as it is
// about to run and once it has run, with where it came from, and hear the session's notes.
// An action may apply others in turn (a panel switch writes variables, then terminates,
// creates and shows); those pass the gates and reach the observers too, one level deeper.
// Everything here runs on one thread.

#include <bobbin/session/action.h>

#include <bobbin/shell/shell.h>
#include <bobbin/shell_sim/sim_container.h>
#include <bobbin/sim/site.h>
#include <bobbin/sim/world.h>

#include <bobbin/host/subscription.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace session {

// Where an action came from.
enum class Source {
    // A line of a scenario file.
    Scenario,
    // The bench or the operator on the page.
    Bench,
    // A message of the live line.
    Line,
    // The screen's timer as the panel runs it.
    Timer,
    // The panel itself: its start values, its instance on show.
    Panel,
};

struct Applied {
    const Action& action;
    Source source;
    // 0 for an action applied from outside, 1 for one that it applied, and so on.
    int depth { 0 };
};

// Checks an action before it runs.
class Gate {
public:
    virtual ~Gate() = default;
    // Why the action must not run; an empty reason drops it without a word.
    virtual std::optional<std::string> refusal(const Applied& applied, Session& session) = 0;
};

class Observer {
public:
    virtual ~Observer() = default;
    // After the gates, before the action runs.
    virtual void applying(const Applied&, Session&) { }
    // Once the action has run to its end.
    virtual void applied(const Applied&, Session&) { }
    // A note of the session for the person watching (a symbol the host would not load).
    virtual void noted(const std::string&) { }
};

// Refused by a gate: the reason, "" when the action is dropped without a word.
class Dropped : public Refused {
public:
    using Refused::Refused;
};

class Session {
public:
    // The folder must exist; the session does not remove it.
    explicit Session(const std::filesystem::path& projectDir);
    ~Session();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    sim::World& world() { return m_world; }
    const sim::World& world() const { return m_world; }
    shell::Shell& shell() { return m_shell.shell(); }
    shell_sim::SimContainer& container() { return m_shell.container(); }

    // Through the gates to the observers: Refused when a gate or the action itself refuses
    // (Dropped when a gate drops it).
    void apply(const Action& action, Source source);

    // Gates and observers are taken for as long as the handle lives.
    [[nodiscard]] host::Subscription addGate(Gate& gate);
    [[nodiscard]] host::Subscription addObserver(Observer& observer);

    // The instance that events go to; Refused before the first `create`, and after `use`
    // of one that has terminated since it was last used (the shell has let it go: events
    // to it are dropped, but nothing of it is left to read).
    shell::Shell::Instance& current();
    // Its simulated children.
    sim::Site& site() { return shell_sim::site(current()); }
    // Whether events go to an instance: one is current, or was let go and drops them.
    bool hasCurrent() const { return m_current != nullptr || !m_endedId.empty(); }
    // The instance on show: the one being created while its start-up runs, else the current.
    shell::Shell::Instance* shown();

    // Creates "panel-N", the next N, shows and paints it: the panel's instance on show.
    void openPanel();
    // The N of the last "panel-N"; a new session goes on from the one before.
    int panelsOpened() const { return m_panelsOpened; }
    void setPanelsOpened(int count) { m_panelsOpened = count; }

    // For the observers.
    void note(std::string text);

    // What the last `alarminfo symbol` and `alarminfo parent` got back.
    const std::optional<host::PictureRef>& lastSymbol() const { return m_lastSymbol; }
    const std::optional<std::pair<int32_t, std::string>>& lastParent() const { return m_lastParent; }

    // For the actions' apply.
    void createInstance(const std::optional<std::string>& id);
    void useInstance(const std::string& id);
    // Raises the event into the current instance; one let go drops it, and its arguments
    // come back unchanged.
    shell::EventArgs raise(shell::Event event, shell::EventArgs args = {});
    // Refused when no instance is there to take an event, not even one let go.
    void needTarget();
    void tookSymbol(host::PictureRef symbol) { m_lastSymbol = std::move(symbol); }
    void tookParent(int32_t handle, std::string text)
    {
        m_lastParent = std::pair { handle, std::move(text) };
    }
    // Applies `action` from within the running one, with its source.
    void applyNested(const Action& action);

private:
    sim::World m_world;
    shell_sim::SimShell m_shell;
    std::shared_ptr<shell::Shell::Instance> m_current;
    // Set while the instance used is one the shell has let go.
    std::string m_endedId;
    std::string m_creating;
    int m_autoIds { 0 };
    int m_panelsOpened { 0 };
    std::optional<host::PictureRef> m_lastSymbol;
    std::optional<std::pair<int32_t, std::string>> m_lastParent;

    host::Registry<Gate*> m_gates;
    host::Registry<Observer*> m_observers;
    // The sources of the actions running, for the ones they apply.
    std::vector<Source> m_running;
};

}
