/*
 * Takes an action from refusal to report: apply() asks the gates, tells the observers, runs the
 * action with its source on the m_running stack, and tells the observers again. Beside that it
 * tracks where events go: m_current holds an instance, m_endedId names one the shell has let go,
 * and m_creating names one whose start-up still runs.
 */
#include <bobbin/session/session.h>

#include <algorithm>

namespace session {

Session::Session(const std::filesystem::path& projectDir)
    : m_world(projectDir)
    , m_shell(m_world)
{
}

Session::~Session() = default;

host::Subscription Session::addGate(Gate& gate)
{
    return m_gates.add(&gate);
}

host::Subscription Session::addObserver(Observer& observer)
{
    return m_observers.add(&observer);
}

void Session::apply(const Action& action, Source source)
{
    // The depth is the height of the stack before this action joins it: 0 when nothing runs, 1 for
    // an action applied by that one.
    Applied applied { action, source, static_cast<int>(m_running.size()) };
    std::optional<std::string> refused;
    m_gates.forEach([&](Gate* gate) {
        if (!refused)
            refused = gate->refusal(applied, *this);
    });
    if (refused)
        throw Dropped(*refused);
    m_observers.forEach([&](Observer* observer) { observer->applying(applied, *this); });
    m_running.push_back(source);
    try {
        perform(action, *this);
    } catch (...) {
        // Both ways out must pop, or later actions would get a wrong depth and source. After a
        // failure the observers have heard applying() but hear no applied().
        m_running.pop_back();
        throw;
    }
    m_running.pop_back();
    m_observers.forEach([&](Observer* observer) { observer->applied(applied, *this); });
}

void Session::applyNested(const Action& action)
{
    apply(action, m_running.empty() ? Source::Panel : m_running.back());
}

void Session::note(std::string text)
{
    m_observers.forEach([&](Observer* observer) { observer->noted(text); });
}

shell::Shell::Instance& Session::current()
{
    if (!m_endedId.empty())
        throw Refused("instance '" + m_endedId + "' has terminated: nothing of it is left to read");
    if (!m_current)
        throw Refused("no screen instance yet: 'create' one first");
    return *m_current;
}

shell::Shell::Instance* Session::shown()
{
    // During start-up m_current is still the former instance, as create() has not returned; until
    // the new one is composed, the former one stays on show.
    if (!m_creating.empty()) {
        if (auto creating = shell().find(m_creating); creating && shell_sim::site(*creating).composed())
            return creating.get();
    }
    return m_current.get();
}

void Session::createInstance(const std::optional<std::string>& given)
{
    std::string id;
    if (given) {
        id = *given;
        if (shell().known(id))
            throw Refused("an instance '" + id + "' exists already");
    } else {
        // Automatic ids count 1, 2, ... and step over ids given otherwise.
        do
            id = std::to_string(++m_autoIds);
        while (shell().known(id));
    }
    m_endedId.clear();
    m_creating = id;
    try {
        m_current = shell().create(id);
    } catch (...) {
        m_creating.clear();
        throw;
    }
    m_creating.clear();
}

void Session::useInstance(const std::string& id)
{
    // An instance that ended while current is still held here and stays readable; looking it up
    // again would find nothing and mark it as ended.
    if (m_current && m_current->id() == id)
        return;
    if (!shell().known(id))
        throw Refused("no instance '" + id + "'");
    m_current = shell().find(id);
    m_endedId = m_current ? std::string() : id;
}

void Session::needTarget()
{
    if (m_endedId.empty())
        current();
}

shell::EventArgs Session::raise(shell::Event event, shell::EventArgs args)
{
    if (!m_endedId.empty())
        return args;
    return shell().raise(current(), event, std::move(args));
}

void Session::openPanel()
{
    // The number is taken before Create runs, so a refused one is used up: after 2 comes
    // "panel-3", then "panel-4".
    applyNested(Create { "panel-" + std::to_string(++m_panelsOpened) });
    applyNested(Show {});
    applyNested(Paint {});
}

}
