/*
 * Carries changes both ways between the live line and the simulated world. Updates from the line
 * enter at apply() and become calls on the Simulation; writes, selections and reports of the world
 * go out through the watchers set in the constructor, and the bench's changes through share(). Two
 * sets of names track which variables the line has brought and which of those are out of date.
 * They carry no lock, so the calls that touch them belong on the UI thread.
 */
#include "panel/live_wiring.h"

#include "panel/alarm_queries.h"
#include "panel/simulation.h"

#include <ctime>

namespace panel {

namespace {

// UTC to the second, so the epoch itself gives 1970-01-01T00:00:00Z. These 20 characters and the
// terminator fit the 32 bytes, and gmtime_r fills the caller's own `utc` instead of a buffer
// shared between threads.
std::string isoTime(std::chrono::system_clock::time_point when)
{
    auto seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}

// Pairs the caller put in are dropped: the list follows AlarmAnswers::queries() alone.
live::LineOptions LiveWiring::withScanQueries(live::LineOptions options)
{
    options.alarmPairs.clear();
    for (auto const& query : AlarmAnswers::queries())
        options.alarmPairs.push_back({ query.screen, query.mode });
    return options;
}

// `*this` reaches m_line before the members declared after it exist, so it can only be kept there
// at that point, not called. The tasks the line hands over are posted to the UI thread; they
// ignore the Simulation passed to them.
LiveWiring::LiveWiring(Simulation& simulation, UiThread& ui, live::LineOptions options)
    : m_simulation(simulation)
    , m_line(withScanQueries(std::move(options)), *this,
          [&ui](std::function<void()> task) { ui.post([task = std::move(task)](Simulation&) { task(); }); })
{
    auto& world = m_simulation.world();
    // Until the broker has answered, no answer is current.
    m_simulation.withholdAlarms(true);
    m_watching[0] = world.variables().watchWrites(
        [this](const std::string& name, const host::Variant& value) { m_line.written(name, value); });
    m_watching[1] = world.screenHost().watchSelections([this](int32_t screen) { m_line.selected(screen); });
    m_watching[2] = world.platform().watchReports([this](const sim::Report& report) {
        m_line.reported({ report.number, report.description, report.source, report.procedure });
    });
    m_simulation.attachLine(this);
}

// The line is stopped while the sets and the watchers are still alive, since its callbacks use
// them. The members then go in reverse order, the subscriptions before the m_line they call.
LiveWiring::~LiveWiring()
{
    m_line.stop();
    m_simulation.attachLine(nullptr);
}

void LiveWiring::start()
{
    m_line.start();
}

void LiveWiring::apply(const live::Update& update)
{
    // share() returns at once while this is set, which breaks the loop of line to simulation and
    // back to line.
    m_applying = true;
    std::visit(
        [this](auto const& change) {
            using Change = std::decay_t<decltype(change)>;
            auto& simulation = m_simulation;
            if constexpr (std::is_same_v<Change, live::SetVariable>) {
                // A fresh value from the line confirms the variable, so it stops being stale; a
                // deletion below also forgets that the line ever brought it.
                m_fromLine.insert(change.name);
                m_stale.erase(change.name);
                simulation.setVariable(change.name, change.value);
            } else if constexpr (std::is_same_v<Change, live::DeleteVariable>) {
                m_fromLine.erase(change.name);
                m_stale.erase(change.name);
                simulation.unsetVariable(change.name);
            } else if constexpr (std::is_same_v<Change, live::SetAlarm>) {
                simulation.setAlarm({ change.pair.screen, change.pair.mode }, change.answer);
            } else if constexpr (std::is_same_v<Change, live::HeaderEvent>) {
                if (change.kind == live::HeaderEvent::Kind::Present)
                    simulation.headerPresent();
                else if (change.kind == live::HeaderEvent::Kind::Absent)
                    simulation.headerAbsent();
                else
                    simulation.headerHighAlarm(change.number, change.machine);
            } else {
                // This last branch takes whatever alternative is left and reads it as an
                // AlarmInfoEvent, so a new kind of update needs a branch of its own above.
                if (change.kind == live::AlarmInfoEvent::Kind::EndTest)
                    simulation.alarmInfoEndTest();
                else if (change.kind == live::AlarmInfoEvent::Kind::Symbol)
                    simulation.alarmInfoSymbol(change.name);
                else
                    simulation.alarmInfoParent(change.handle);
            }
        },
        update);
    m_applying = false;
}

void LiveWiring::refused(const std::string& topic, const std::string& reason)
{
    m_simulation.note("line: refused " + topic + ": " + reason + "; nothing changed");
}

void LiveWiring::connectionChanged(bool connected, const std::string& why)
{
    m_connected = connected;
    m_simulation.withholdAlarms(!connected);
    if (connected) {
        m_simulation.note("line: connected to " + m_line.status().broker);
        return;
    }
    // Reconnecting does not clear these marks: each name stays stale until the line sends it again
    // or the bench sets it.
    m_stale.insert(m_fromLine.begin(), m_fromLine.end());
    m_simulation.note("line: " + why + "; alarm queries go unanswered until the broker is back");
}

nlohmann::json LiveWiring::status() const
{
    auto status = m_line.status();
    // As the UI thread has seen it, so that it agrees with the alarm answers held back.
    return { { "connected", m_connected }, { "broker", status.broker }, { "prefix", status.prefix },
        { "panelId", status.panelId }, { "received", status.received }, { "rejected", status.rejected },
        { "queued", status.queued }, { "dropped", status.dropped }, { "since", isoTime(status.since) },
        { "problem", status.problem }, { "benchShared", true } };
}

bool LiveWiring::stale(const std::string& name) const
{
    return m_stale.count(name) > 0;
}

// The mark is cleared only for a variable that is set; other updates pass to the line without
// touching the sets.
void LiveWiring::share(const live::Update& update)
{
    if (m_applying)
        return;
    // What the bench sets now is the panel's newest word on it.
    if (auto const* set = std::get_if<live::SetVariable>(&update))
        m_stale.erase(set->name);
    m_line.share(update);
}

}
