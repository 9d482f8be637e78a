/*
 * Connects a live line to the simulation in both directions. Updates from the line arrive through
 * apply() on the UI thread and become session actions with the source Line, while watches on the
 * world pass variable writes, screen selections and reports back to the line. Alongside, it keeps
 * track of what may be believed: which variables the line brought, which of them are stale, and
 * which alarm queries it has answered since its last birth or connection. Each change of
 * connection, subscription or line state updates that record and the withholding of alarm answers.
 * When the bench drives the line, share() sends its actions out.
 */
#include <bobbin/panel/live_wiring.h>

#include <bobbin/panel/alarm_queries.h>
#include <bobbin/panel/simulation.h>

#include <bobbin/wire/quoting.h>
#include <bobbin/wire/value_json.h>

#include <bobbin/host/file_io.h>

#include <nlohmann/json.hpp>

namespace panel {

namespace {

// A bench action as the line carries it, if it does.
std::optional<live::Update> updateOf(const session::Action& action)
{
    using Kind = live::HeaderEvent::Kind;
    using InfoKind = live::AlarmInfoEvent::Kind;
    if (auto const* set = std::get_if<session::SetVariable>(&action)) {
        // Only a value that is a plain host::Variant can go out; a SetVariable holding anything
        // else stays on this panel.
        if (auto const* value = std::get_if<host::Variant>(&set->value))
            return live::SetVariable { set->name, *value };
        return std::nullopt;
    }
    if (auto const* unset = std::get_if<session::UnsetVariable>(&action))
        return live::DeleteVariable { unset->name };
    if (auto const* alarm = std::get_if<session::SetAlarm>(&action))
        return live::SetAlarm { .pair = alarm->query, .answer = alarm->answer };
    if (std::holds_alternative<session::HeaderPresent>(action))
        return live::HeaderEvent { .kind = Kind::Present };
    if (std::holds_alternative<session::HeaderAbsent>(action))
        return live::HeaderEvent { .kind = Kind::Absent };
    if (auto const* high = std::get_if<session::HeaderHighAlarm>(&action))
        return live::HeaderEvent {
            .kind = Kind::HighAlarm, .number = high->number, .machine = high->machine
        };
    if (std::holds_alternative<session::AlarmInfoEndTest>(action))
        return live::AlarmInfoEvent { .kind = InfoKind::EndTest, .name = {} };
    if (auto const* symbol = std::get_if<session::AlarmInfoSymbol>(&action))
        return live::AlarmInfoEvent { .kind = InfoKind::Symbol, .name = symbol->name };
    // A parent without a handle goes out as handle 0.
    if (auto const* parent = std::get_if<session::AlarmInfoParent>(&action))
        return live::AlarmInfoEvent {
            .kind = InfoKind::Parent, .name = {}, .handle = parent->handle.value_or(0)
        };
    // Any action not named above is local to this panel, and share() drops it.
    return std::nullopt;
}

// The node a Sparkplug line follows and what the panel knows of it; null on the plain
// contract.
nlohmann::json sparkplugStatus(const live::LineStatus& status)
{
    // Without a target the line is on the plain contract, and the whole "sparkplug" object is
    // null.
    if (!status.target)
        return nullptr;
    // Keeps a number not yet known apart from a real 0, which is a valid sequence number.
    auto optional = [](const std::optional<uint64_t>& number) {
        return number ? nlohmann::json(*number) : nlohmann::json(nullptr);
    };
    auto const& node = status.node;
    return { { "group", status.target->group }, { "edgeNode", status.target->edgeNode },
        { "device",
            status.target->device ? nlohmann::json(*status.target->device) : nlohmann::json(nullptr) },
        { "hostId", status.panelId }, { "born", node.born }, { "bdSeq", optional(node.bdSeq) },
        { "birthTime", optional(node.birthTime) }, { "seq", optional(node.seq) },
        { "rebirthsAsked", node.rebirthsAsked } };
}

}

// Whatever pairs the caller gave are replaced by the scan queries of AlarmAnswers.
// forgetConfirmations() walks the same list, so each query that is withheld is also one the line
// is asked to follow.
live::LineOptions LiveWiring::withScanQueries(live::LineOptions options)
{
    options.alarmPairs.clear();
    for (auto const& query : AlarmAnswers::queries())
        options.alarmPairs.push_back({ query.screen, query.mode });
    return options;
}

// The line gets this object as its listener and a function that posts its tasks to the UI thread,
// dropping the Simulation argument they do not need. That function holds the UiThread by
// reference, so it must outlive the line. Nothing connects until start().
LiveWiring::LiveWiring(Simulation& simulation, UiThread& ui, live::LineOptions options, BenchRole bench)
    : m_simulation(simulation)
    , m_bench(bench)
    , m_line(withScanQueries(std::move(options)), *this,
          [&ui](std::function<void()> task) { ui.post([task = std::move(task)](Simulation&) { task(); }); })
{
    auto& world = m_simulation.world();
    // Until the broker has answered, no answer is current.
    m_simulation.apply(session::WithholdAlarms { true }, session::Source::Line);
    // Withholds each query by itself, on top of the general withholding just applied.
    forgetConfirmations();
    // The watches carry what happens on this panel to the line. Their callbacks capture this, so
    // the subscriptions are kept in m_watching.
    m_watching[0] = world.variables().watchWrites(
        [this](const std::string& name, const host::Variant& value) { m_line.written(name, value); });
    m_watching[1] = world.screenHost().watchSelections([this](int32_t screen) { m_line.selected(screen); });
    m_watching[2] = world.platform().watchReports([this](const sim::Report& report) {
        m_line.reported({ report.number, report.description, report.source, report.procedure });
    });
    m_attached = m_simulation.attachLine(*this);
}

LiveWiring::~LiveWiring()
{
    // Stopped while the members that the line's callbacks work on still exist.
    m_line.stop();
}

void LiveWiring::start()
{
    m_line.start();
}

// All three must hold: a connection, every subscription accepted, and a line that says it is
// online. A line that is online while one subscription was refused is not current.
bool LiveWiring::current() const
{
    return m_connected && m_following && m_lineState.state == live::LineState::State::Online;
}

// Called when what the line said before no longer counts: at the start, at a new birth, on a
// change of connection and after an overrun. Each query is withheld until setAlarm() confirms it
// anew, and each variable the line brought is stale until its value comes again. The values
// themselves stay. The note about too many variables may appear once more, but its count runs on.
void LiveWiring::forgetConfirmations()
{
    for (auto const& query : AlarmAnswers::queries())
        m_simulation.apply(session::WithholdAlarms { true, query }, session::Source::Line);
    m_confirmed.clear();
    m_stale = m_fromLine;
    m_overBoundNoted = false;
}

// The general switch, without a query; setAlarm() and forgetConfirmations() set the one for a
// single query. Call this after any change to a member that current() reads.
void LiveWiring::updateWithholding()
{
    m_simulation.apply(session::WithholdAlarms { !current() }, session::Source::Line);
}

void LiveWiring::apply(live::Update update)
{
    m_uiThread.check();
    std::visit(
        [this](auto& change) {
            using Change = std::decay_t<decltype(change)>;
            auto& simulation = m_simulation;
            if constexpr (std::is_same_v<Change, live::SetVariable>) {
                setVariable(change);
            } else if constexpr (std::is_same_v<Change, live::DeleteVariable>) {
                // Forgetting the name also frees its place under kMaxLineVariables.
                m_fromLine.erase(change.name);
                m_stale.erase(change.name);
                simulation.forgetVariable(change.name);
            } else if constexpr (std::is_same_v<Change, live::SetAlarm>) {
                setAlarm(change);
            } else if constexpr (std::is_same_v<Change, live::HeaderEvent>) {
                headerEvent(change);
            } else if constexpr (std::is_same_v<Change, live::HeaderState>) {
                headerState(change);
            } else if constexpr (std::is_same_v<Change, live::LineState>) {
                lineState(change);
            } else {
                // What remains here is an AlarmInfoEvent, and any kind but EndTest and Symbol is
                // taken as Parent. An update type added to the variant would land in this branch
                // too.
                if (change.kind == live::AlarmInfoEvent::Kind::EndTest)
                    simulation.apply(session::AlarmInfoEndTest {}, session::Source::Line);
                else if (change.kind == live::AlarmInfoEvent::Kind::Symbol)
                    simulation.apply(session::AlarmInfoSymbol { change.name }, session::Source::Line);
                else
                    simulation.apply(session::AlarmInfoParent { change.handle }, session::Source::Line);
            }
        },
        update);
}

// Both refusals come before any change, so a refused value leaves the old one and its marks as
// they were.
void LiveWiring::setVariable(live::SetVariable& change)
{
    bool known = m_fromLine.count(change.name) > 0;
    // Only a new name is refused when the set is full; variables the line already brought go on
    // being updated. The note is given once until forgetConfirmations(), while m_overBound counts
    // each refusal.
    if (!known && m_fromLine.size() >= kMaxLineVariables) {
        ++m_overBound;
        if (!m_overBoundNoted)
            m_simulation.note("line: refused the variable " + wire::excerpt(change.name)
                + ": the line brings " + std::to_string(kMaxLineVariables)
                + " variables already; more are refused and counted");
        m_overBoundNoted = true;
        return;
    }
    host::Variant value;
    try {
        // The variable's present value is passed as a function, for fitted() to call if it needs
        // it.
        value = wire::fitted(std::move(change.value), change.typing,
            [&] { return m_simulation.world().variables().value(change.name); });
    } catch (const wire::ValueRefused& unfit) {
        ++m_unfit;
        m_simulation.note("line: refused the variable " + wire::excerpt(change.name) + ": " + unfit.what()
            + "; nothing changed");
        return;
    }
    if (!known)
        m_fromLine.insert(change.name);
    if (!m_stale.empty())
        m_stale.erase(change.name);
    // The name is moved away here, so the two sets above must be updated first.
    m_simulation.apply(
        session::SetVariable { std::move(change.name), std::move(value) }, session::Source::Line);
}

void LiveWiring::setAlarm(const live::SetAlarm& change)
{
    AlarmQuery query { change.pair.screen, change.pair.mode };
    // The answer goes in before the withholding is lifted, so that the query is never open with
    // the answer from before.
    m_simulation.apply(session::SetAlarm { query, change.answer }, session::Source::Line);
    // An empty message takes the line's answer back: until it says another, there is none.
    bool answered = change.answer.kind != wire::AlarmAnswer::Kind::Default;
    if (answered)
        m_confirmed.insert({ query.screen, query.mode });
    else
        m_confirmed.erase({ query.screen, query.mode });
    m_simulation.apply(session::WithholdAlarms { !answered, query }, session::Source::Line);
}

// Records in m_header what the screen has been told, which headerState() compares with. A high
// alarm leaves the presence as it was.
void LiveWiring::headerEvent(const live::HeaderEvent& event)
{
    using Kind = live::HeaderEvent::Kind;
    if (event.kind == Kind::Present) {
        m_header.present = true;
        m_simulation.apply(session::HeaderPresent {}, session::Source::Line);
    } else if (event.kind == Kind::Absent) {
        m_header.present = false;
        m_simulation.apply(session::HeaderAbsent {}, session::Source::Line);
    } else {
        m_header.highAlarm = true;
        m_header.number = event.number;
        m_header.machine = event.machine;
        m_simulation.apply(session::HeaderHighAlarm { event.number, event.machine }, session::Source::Line);
    }
}

// With the header present and no alarm shown, a state of present with alarm 3 on machine 2 gives
// one event, the high alarm; the same state again gives none. A change of number or machine alone
// gives a new one.
void LiveWiring::headerState(const live::HeaderState& state)
{
    // The events that bring the screen to the state; none for what it shows already.
    if (state.highAlarm
        && (!m_header.highAlarm || m_header.number != state.number || m_header.machine != state.machine))
        headerEvent(
            { .kind = live::HeaderEvent::Kind::HighAlarm, .number = state.number, .machine = state.machine });
    if (state.present != m_header.present)
        headerEvent(
            { .kind = state.present ? live::HeaderEvent::Kind::Present : live::HeaderEvent::Kind::Absent });
    // No event tells the screen that the alarm is over. It is only noted here, so that the same
    // alarm coming back later is sent as an event again.
    m_header.highAlarm = state.highAlarm;
}

void LiveWiring::lineState(const live::LineState& state)
{
    using State = live::LineState::State;
    // Online with birth 7 after online with birth 7 is only a repetition. Birth 8, or birth 7
    // after the line was offline or unknown, is a new start, and what was confirmed before it is
    // forgotten.
    bool reborn = state.state == State::Online
        && (m_lineState.state != State::Online || m_lineState.birth != state.birth);
    // Read before m_lineState changes, as current() depends on it. It lets the note below appear
    // only when the line goes from current to not current, not at each repeated offline.
    bool wasCurrent = current();
    m_lineState = state;
    // Comes before updateWithholding(), so the old answers are withheld one by one before the
    // general withholding may be lifted.
    if (reborn)
        forgetConfirmations();
    updateWithholding();
    if (state.state == State::Online && reborn)
        m_simulation.note("line: the line is online (birth " + std::to_string(state.birth) + " since "
            + wire::excerpt(state.since) + "); its answers count once it says them again");
    else if (wasCurrent && !current())
        m_simulation.note(std::string("line: the line is ")
            + (state.state == State::Offline ? "offline" : "of unknown state")
            + "; alarm queries go unanswered until it is back");
}

void LiveWiring::refused(const std::string& topic, const std::string& reason)
{
    m_simulation.note("line: refused " + m_line.quoted(topic) + ": " + reason + "; nothing changed");
}

void LiveWiring::dropped(const std::string& topic, const std::string& reason)
{
    m_simulation.note("line: dropped the publication on " + m_line.quoted(topic) + ": " + reason);
}

void LiveWiring::overrun(const std::string& why)
{
    // The connection stays, but current() is false until following() reports the subscriptions
    // again and the line has given its state anew.
    m_following = false;
    m_lineState = {};
    forgetConfirmations();
    updateWithholding();
    m_simulation.note("line: " + why + "; alarm queries go unanswered until it has been");
}

void LiveWiring::batchApplied()
{
    m_uiThread.check();
    m_simulation.lineApplied();
}

// Connecting and losing the connection reset the same things. After connecting, the panel still
// waits for following() and for an online state before anything is current.
void LiveWiring::connectionChanged(bool connected, const std::string& why)
{
    m_connected = connected;
    m_following = false;
    m_refused = false;
    // What the broker said of the line before counts no more.
    m_lineState = {};
    forgetConfirmations();
    updateWithholding();
    if (connected) {
        m_simulation.note("line: connected to " + m_line.status().broker
            + "; the line's answers count once it says them again");
        return;
    }
    m_simulation.note("line: " + why + "; alarm queries go unanswered until the broker is back");
}

void LiveWiring::following(const std::vector<std::string>& refusals)
{
    // One refused subscription is enough to count the line as not followed. m_refused is kept
    // besides, because m_following is also false while the answer is still awaited, and status()
    // shows an online line as "unknown" only after a refusal.
    m_following = refusals.empty();
    m_refused = !refusals.empty();
    updateWithholding();
    for (auto const& refusal : refusals)
        m_simulation.note("line: the broker refused the subscription to " + wire::excerpt(refusal)
            + "; the panel does not follow the whole line, so no answer counts");
}

std::string LiveWiring::banner() const
{
    auto status = m_line.status();
    if (status.target)
        return "Live line: " + status.broker + ", Sparkplug B node " + status.target->group + "/"
            + status.target->edgeNode + (status.target->device ? "/" + *status.target->device : "")
            + ", host id " + status.panelId;
    return "Live line: " + status.broker + ", topics under " + status.prefix + "/, panel " + status.panelId;
}

nlohmann::json LiveWiring::status() const
{
    m_uiThread.check();
    // The counts come from the line itself, but connected and following further down come from
    // this object's members. "rejected" adds up three sources: 2 refused by the line, 1 over the
    // bound and 3 unfit show as 6.
    auto status = m_line.status();
    using State = live::LineState::State;
    // A line the panel does not follow whole is not online for it, whatever it said.
    const char* state = m_lineState.state == State::Offline ? "offline"
        : m_lineState.state == State::Online && !m_refused  ? "online"
                                                            : "unknown";
    nlohmann::json line = { { "state", state },
        { "birth",
            m_lineState.state == State::Unknown ? nlohmann::json(nullptr)
                                                : nlohmann::json(m_lineState.birth) },
        { "since",
            m_lineState.since.empty() ? nlohmann::json(nullptr) : nlohmann::json(m_lineState.since) } };
    // As the UI thread has seen it, so that it agrees with the alarm answers held back.
    return { { "connected", m_connected }, { "following", m_connected && m_following }, { "line", line },
        { "broker", status.broker }, { "prefix", status.prefix }, { "panelId", status.panelId },
        { "received", status.received }, { "rejected", status.rejected + m_overBound + m_unfit },
        { "overrun", status.overrun }, { "overruns", status.overruns }, { "queued", status.queued },
        { "dropped", status.dropped }, { "dropReason", status.dropReason }, { "restored", status.restored },
        { "since", host::utcText(status.since) }, { "problem", status.problem },
        { "benchDrivesLine", benchDrivesLine() }, { "contract", status.contract },
        { "sparkplug", sparkplugStatus(status) } };
}

bool LiveWiring::stale(const std::string& name) const
{
    // A variable the line never brought is never stale. One it did bring is stale as long as the
    // line is not current, and after that until its own value has come again.
    return m_fromLine.count(name) > 0 && (!current() || m_stale.count(name) > 0);
}

bool LiveWiring::fromLine(const std::string& name) const
{
    return m_fromLine.count(name) > 0;
}

// Sends the action on and adjusts the marks and the withholding here; it does not apply the
// action's value to the simulation.
void LiveWiring::share(const session::Action& action)
{
    if (!benchDrivesLine())
        return;
    auto shared = updateOf(action);
    if (!shared)
        return;
    auto const& update = *shared;
    // What the bench sets now is the panel's newest word on it.
    if (auto const* set = std::get_if<live::SetVariable>(&update)) {
        // With both marks gone the value counts as the panel's own, so stale() is false for it
        // even when the line is lost.
        m_stale.erase(set->name);
        m_fromLine.erase(set->name);
    } else if (auto const* alarm = std::get_if<live::SetAlarm>(&update)) {
        // The bench plays the line: its answer counts here as it will on the other panels.
        bool answered = alarm->answer.kind != wire::AlarmAnswer::Kind::Default;
        m_simulation.apply(session::WithholdAlarms { !answered, alarm->pair }, session::Source::Line);
    }
    m_line.share(update);
}

}
