/*
 * Carries what each poll cycle read into the simulation and hands the screen's writes and
 * selections back to the poller. The poller's calls come in as tasks posted to the UI thread,
 * where they share the connection, cycle and query state with the questions asked about the line.
 * A change of connection and a finished cycle both update that state first, let withhold() turn it
 * into withheld or answered alarm queries, and end with lineApplied(). A new connection starts
 * with nothing confirmed, and answers count again only from its first cycle on.
 */
#include <bobbin/panel/modbus_wiring.h>

#include <bobbin/panel/alarm_queries.h>
#include <bobbin/panel/simulation.h>

#include <bobbin/wire/quoting.h>
#include <bobbin/wire/value_json.h>

#include <bobbin/host/file_io.h>

#include <nlohmann/json.hpp>

namespace panel {

std::vector<wire::AlarmQuery> ModbusWiring::scanQueries()
{
    std::vector<wire::AlarmQuery> queries;
    for (auto const& query : AlarmAnswers::queries())
        queries.push_back({ query.screen, query.mode });
    return queries;
}

// The poller's tasks are wrapped and posted through `ui`, which is held by reference and so has to
// outlive the poller.
ModbusWiring::ModbusWiring(Simulation& simulation, UiThread& ui, modbus::Endpoint server, modbus::Map map,
    std::optional<std::filesystem::path> journal)
    : m_simulation(simulation)
    , m_poller(
          std::move(server), std::move(map), *this,
          [&ui](std::function<void()> task) { ui.post([task = std::move(task)](Simulation&) { task(); }); },
          std::move(journal))
{
    auto& world = m_simulation.world();
    // Nothing is confirmed yet and nothing was applied before, so this first call withholds every
    // query: the simulation starts without answers that no server gave.
    withhold();
    m_watching[0] = world.variables().watchWrites(
        [this](const std::string& name, const host::Variant& value) { m_poller.written(name, value); });
    m_watching[1] = world.screenHost().watchSelections([this](int32_t screen) { m_poller.selected(screen); });
    m_attached = m_simulation.attachLine(*this);
}

ModbusWiring::~ModbusWiring()
{
    // Members declared after the poller, the watches and the query sets among them, are destroyed
    // before it. It is stopped here while all that its calls touch still stands.
    m_poller.stop();
}

void ModbusWiring::start()
{
    m_poller.start();
}

void ModbusWiring::withhold()
{
    // Only what changes is applied, so that a quiet line leaves the trace quiet.
    bool withheld = !(m_connected && m_cycled);
    // On the first call the optional is empty and differs from either value, so the first state is
    // applied whichever it is.
    if (withheld != m_allWithheld)
        m_simulation.apply(session::WithholdAlarms { withheld }, session::Source::Line);
    m_allWithheld = withheld;
    for (auto const& query : AlarmAnswers::queries()) {
        wire::AlarmQuery pair { query.screen, query.mode };
        // A query read in one cycle and failed in the next is in both sets and is held again. The
        // failed set is replaced by each cycle while the confirmed one lasts for the connection,
        // so the query is released by the next cycle that does not list it as failed.
        bool held = !m_confirmed.count(pair) || m_failed.count(pair);
        auto known = m_withheld.find(pair);
        if (known != m_withheld.end() && known->second == held)
            continue;
        m_withheld[pair] = held;
        m_simulation.apply(session::WithholdAlarms { held, pair }, session::Source::Line);
    }
}

void ModbusWiring::connectionChanged(bool connected, const std::string& why)
{
    // Losing and gaining a connection reset the same state, since answers from before count in
    // neither case. All of it is set before withhold(), which decides from these fields.
    m_connected = connected;
    m_cycled = false;
    m_confirmed.clear();
    m_failed.clear();
    m_stale = m_fromLine;
    m_problem = why;
    withhold();
    if (connected)
        m_simulation.note("modbus: connected to " + m_poller.status().server
            + "; the answers count once a cycle has read them");
    else
        m_simulation.note("modbus: " + why + "; alarm queries go unanswered until the server is back");
    m_simulation.lineApplied();
}

void ModbusWiring::cycled(const modbus::Cycle& cycle)
{
    // A cycle that reaches the UI thread while the connection counts as lost must not confirm
    // anything.
    if (!m_connected)
        return;
    for (auto const& update : cycle.updates) {
        ++m_received;
        if (auto const* set = std::get_if<live::SetVariable>(&update)) {
            host::Variant value;
            try {
                // The present value is fetched only if fitted() asks for it. A value that does not
                // fit skips this one update; the rest of the cycle is still applied.
                value = wire::fitted(set->value, set->typing,
                    [&] { return m_simulation.world().variables().value(set->name); });
            } catch (const wire::ValueRefused& unfit) {
                ++m_unfit;
                m_simulation.note("modbus: refused the variable " + wire::excerpt(set->name) + ": "
                    + unfit.what() + "; nothing changed");
                m_stale.insert(set->name);
                continue;
            }
            // Entered before the value is applied, so that whoever asks fromLine() during the
            // change already gets true.
            m_fromLine.insert(set->name);
            m_simulation.apply(session::SetVariable { set->name, value }, session::Source::Line);
        } else if (auto const* alarm = std::get_if<live::SetAlarm>(&update)) {
            m_simulation.apply(session::SetAlarm { { alarm->pair.screen, alarm->pair.mode }, alarm->answer },
                session::Source::Line);
            m_confirmed.insert(alarm->pair);
        } else if (auto const* header = std::get_if<live::HeaderState>(&update)) {
            headerState(*header);
        }
    }
    for (auto const& refusal : cycle.refusals)
        m_simulation.note("modbus: refused " + refusal + "; nothing changed");
    // Built anew from each cycle, and limited to names the line has brought: a variable it never
    // set cannot be stale.
    m_stale.clear();
    for (auto const& name : cycle.staleVariables)
        if (m_fromLine.count(name))
            m_stale.insert(name);
    // Only a change is noted, so a problem that lasts over a hundred cycles stands in the trace
    // once.
    if (cycle.problem != m_problem) {
        if (!cycle.problem.empty())
            m_simulation.note("modbus: " + cycle.problem + "; what it holds goes unanswered or stale");
        else
            m_simulation.note("modbus: every register of the map read again");
    }
    m_problem = cycle.problem;
    m_failed = cycle.failedQueries;
    m_cycled = true;
    // Comes after the updates: a query released here already holds the answer this cycle read, not
    // the one from before.
    withhold();
    m_simulation.lineApplied();
}

// With high alarm 12 of a machine on the screen, the same state again raises nothing, while number
// 13 or another machine raises a new event.
void ModbusWiring::headerState(const live::HeaderState& state)
{
    // The events that bring the screen to the state; none for what it shows already.
    if (state.highAlarm
        && (!m_header.highAlarm || m_header.number != state.number || m_header.machine != state.machine))
        m_simulation.apply(session::HeaderHighAlarm { state.number, state.machine }, session::Source::Line);
    if (state.present != m_header.present) {
        if (state.present)
            m_simulation.apply(session::HeaderPresent {}, session::Source::Line);
        else
            m_simulation.apply(session::HeaderAbsent {}, session::Source::Line);
    }
    // A change of connection leaves this as it is, so a state read again after reconnecting
    // repeats no event.
    m_header = state;
}

void ModbusWiring::dropped(const std::string& what, const std::string& reason)
{
    m_simulation.note("modbus: dropped the write of " + wire::excerpt(what) + ": " + reason);
}

void ModbusWiring::note(const std::string& text)
{
    m_simulation.note(text);
}

nlohmann::json ModbusWiring::status() const
{
    auto status = m_poller.status();
    // The line's state as the UI thread has seen it, so that it agrees with the answers
    // held back: online while every register of the map was read in the last cycle.
    const char* state = !m_connected ? "offline" : m_cycled && m_problem.empty() ? "online" : "unknown";
    // While connected, the problem is the one the UI thread has applied; without a connection it
    // is the poller's own latest.
    auto problem = m_connected ? m_problem : status.problem;
    // What this kind of line does not have, such as a birth, a prefix or a panel id, is given as
    // null or empty. Rejected values are the poller's plus those refused here for not fitting, and
    // a last cycle counted as 12500 shows as 12.5.
    return { { "contract", "modbus" }, { "connected", m_connected }, { "following", m_connected && m_cycled },
        { "line", { { "state", state }, { "birth", nullptr }, { "since", nullptr } } },
        { "broker", status.server }, { "prefix", "" }, { "panelId", "" }, { "received", m_received },
        { "rejected", status.rejected + m_unfit }, { "queued", status.queued }, { "dropped", status.dropped },
        { "dropReason", status.dropReason }, { "restored", status.restored },
        { "since", host::utcText(status.since) }, { "problem", problem }, { "benchDrivesLine", false },
        { "sparkplug", nullptr },
        { "modbus",
            { { "server", status.server }, { "unit", status.unit }, { "units", status.units },
                { "periodMs", status.period.count() },
                { "cycleMs",
                    status.lastCycle ? nlohmann::json(static_cast<double>(status.lastCycle->count()) / 1000.0)
                                     : nlohmann::json(nullptr) },
                { "cycles", status.cycles }, { "requests", status.requests },
                { "written", status.written } } } };
}

bool ModbusWiring::stale(const std::string& name) const
{
    // Without a cycle on the present connection every variable of the line is stale, whatever the
    // set holds; after one, only the names in the set.
    return m_fromLine.count(name) > 0 && (!m_connected || !m_cycled || m_stale.count(name) > 0);
}

bool ModbusWiring::fromLine(const std::string& name) const
{
    return m_fromLine.count(name) > 0;
}

}
