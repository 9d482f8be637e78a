/*
 * Runs one session for one thread and replaces it when a new recording starts. An action given to
 * apply() is judged by refusal(), the session's gate, and is then heard by applying(), applied()
 * and the other observers: the recording, the trace feed, the view and, if kept, the journal's
 * recorder. These subscriptions belong to one session object, so code that replaces the session
 * must call subscribe() again. What has to outlive a world is carried over by hand, in
 * m_forgotten, m_variables and the copying in restartRecording(). snapshot() and facts() then read
 * out the result.
 */
#include <bobbin/panel/simulation.h>

#include <bobbin/access/roles.h>
#include <bobbin/http/limits.h>
#include <bobbin/panel/alarm_queries.h>

#include <bobbin/scenario/parser.h>
#include <bobbin/scenario/play.h>

#include <bobbin/sim/start_values.h>

#include <ostream>

namespace panel {

namespace {

// The setup that lives in the world rather than on disk, which a new world needs again.
bool inMemorySetup(const session::Action& action)
{
    // An action of another kind gives false, and restartRecording() does not apply it to the fresh
    // session.
    return std::holds_alternative<session::SetComponent>(action)
        || std::holds_alternative<session::SetTwips>(action)
        || std::holds_alternative<session::SetDesign>(action);
}

}

Simulation::Simulation(const std::filesystem::path& projectDir, LanguageTable texts)
    : m_projectDir(projectDir)
    , m_session(std::make_unique<session::Session>(projectDir))
    , m_recording({ projectDir, "" })
    , m_view(projectDir, std::move(texts))
{
    // Called in the body, not the initialiser list, because it uses members declared after
    // m_session, such as m_feed and m_variables, which must be constructed first.
    subscribe();
    m_recording.restart(world(), {}, m_forgotten);
}

// Members go in the reverse order of their declaration, so the subscriptions and the variable
// listener end while the session, the feed and the view still exist.
Simulation::~Simulation() = default;

void Simulation::subscribe()
{
    // Dropping the old handles first keeps an observer from being registered twice when
    // keepJournal() calls this again on the same session.
    m_subscriptions.clear();
    m_subscriptions.push_back(m_session->addGate(*this));
    m_subscriptions.push_back(m_session->addObserver(*this));
    m_subscriptions.push_back(m_session->addObserver(m_recording));
    m_subscriptions.push_back(m_session->addObserver(m_feed));
    m_subscriptions.push_back(m_session->addObserver(m_view));
    if (m_journal) {
        // A recorder is bound to the session it was made with, so each call makes a new one. The
        // old one is replaced only after its subscription was cleared above.
        m_recorder = std::make_unique<journal::Recorder>(*m_journal, *m_session, m_journalOptions);
        m_subscriptions.push_back(m_session->addObserver(*m_recorder));
    }
    // The listener belongs to the current world and gathers the names written there. m_variables
    // itself is kept when the world is replaced.
    m_variableListener
        = world().variables().onWritten([this](const std::string& name) { m_variables.add(name); });
}

// A refusal ends here, so the caller gets no sign of it beyond the note; exceptions of other types
// pass through.
void Simulation::apply(const session::Action& action, session::Source source)
{
    m_thread.check();
    try {
        m_session->apply(action, source);
    } catch (const session::Refused& refused) {
        // An empty reason is a silent refusal: refusal() gives "" for an event without an instance
        // and for a tick with nothing running, and neither leaves a note.
        if (*refused.what())
            note(refused.what());
    }
}

void Simulation::actAs(std::optional<Person> person)
{
    // The text for the recording is made before `person` is moved from, as its name could not be
    // relied on afterwards. An empty text stands for nobody.
    m_recording.setActor(person ? person->name + " (" + roleName(person->role) + ")" : "");
    m_actor = std::move(person);
}

// The checks run from top to bottom and the first that fits decides: nullopt lets the action
// through, and a text, even an empty one, refuses it.
std::optional<std::string> Simulation::refusal(const session::Applied& applied, session::Session& session)
{
    using session::Source;
    // A scenario's actions skip all the checks below, including the key's state, the person's role
    // and the limit on armed faults.
    if (applied.source == Source::Scenario)
        return std::nullopt;
    if (session::kindOf(applied.action) == session::Kind::Event && !session.hasCurrent())
        return "";
    if (auto const* press = std::get_if<session::Press>(&applied.action)) {
        if (auto* shown = session.shown(); shown && !shell_sim::site(*shown).footer().key(press->key).enabled)
            return "key " + std::to_string(press->key) + " is disabled: the footer raises no TasteClick";
    }
    // A tick also needs the instance to be running still, so one that arrives after the instance
    // has terminated is dropped without a note.
    if (std::holds_alternative<session::Tick>(applied.action)) {
        if (auto* shown = session.shown(); !shown || shown->terminated())
            return "";
    }
    // Only an outermost action of the bench is held to the person's role. One applied within
    // another (depth above 0) is not measured again, and without an actor no role is checked.
    if (m_actor && applied.source == Source::Bench && applied.depth == 0
        && !reaches(m_actor->role, leastRole(applied.action)))
        return std::string(session::nameOf(applied.action)) + " needs the role "
            + roleName(leastRole(applied.action)) + "; " + m_actor->name + " is " + roleName(m_actor->role);
    // The comparison is >=, so a request that finds the limit already reached is refused, even if
    // it names a member that has a fault armed.
    if (auto const* fail = std::get_if<session::Fail>(&applied.action)) {
        // Requests are checked against the published count; several in flight may pass it.
        if (session.world().faults().armed().size() >= limits::kArmedFaults)
            return "no fault armed on " + fail->member + ": " + std::to_string(limits::kArmedFaults)
                + " are armed already";
    }
    return std::nullopt;
}

void Simulation::applying(const session::Applied& applied, session::Session&)
{
    // Only the bench's own actions go to the line: not what came from it, nor a scenario's,
    // nor the panel's start values.
    if (auto* line = m_line.get(); line && applied.source == session::Source::Bench)
        line->share(applied.action);
}

void Simulation::applied(const session::Applied& applied, session::Session&)
{
    // One action may stand for several ticks, so its count is added: a Tick with a count of 5
    // raises m_ticks by 5. Ticks of a scenario are left out.
    if (auto const* tick = std::get_if<session::Tick>(&applied.action);
        tick && applied.source != session::Source::Scenario)
        m_ticks += static_cast<uint64_t>(tick->count);
    // The timer's ticks are a second occasion, beside lineApplied(), to notice that the line's
    // status has changed.
    if (applied.depth == 0 && applied.source == session::Source::Timer)
        watchLine();
}

void Simulation::setStartValues()
{
    // The panel's own, never the line's: they are not shared.
    for (auto const& [name, value] : sim::startValues())
        apply(session::SetVariable { name, value }, session::Source::Panel);
}

void Simulation::forgetVariable(const std::string& name)
{
    // Source::Line keeps applying() from sending the removal back to the line, since only the
    // bench's actions are shared.
    apply(session::UnsetVariable { name }, session::Source::Line);
    m_variables.remove(name);
}

void Simulation::setLocale(const host::Locale& locale)
{
    // Applied as an action instead of being set on the platform, so that the recording hears it as
    // an observer. Source::Panel keeps it from going to the line.
    apply(session::SetLocale { std::string(locale.name) }, session::Source::Panel);
}

void Simulation::setMessageBoxHandler(std::function<void(const std::string&)> handler)
{
    // The member keeps the handler for restartRecording(), which installs it in the next world.
    // The call below must pass the member, since the parameter has been moved from.
    m_messageBoxHandler = std::move(handler);
    world().platform().setMessageBoxHandler(m_messageBoxHandler);
}

ScenarioOutcome Simulation::play(const scenario::Script& script, const std::string& name, std::ostream& out)
{
    // Failed expectations are printed as the runner prints them.
    class Printer final : public scenario::PlayObserver {
    public:
        Printer(std::ostream& out, const std::string& name)
            : m_out(out)
            , m_name(name)
        {
        }
        void checked(const scenario::Command& command, const scenario::Outcome& outcome) override
        {
            if (!outcome.held)
                m_out << m_name << ':' << command.line << ": expected " << outcome.expected << ", got "
                      << outcome.got << '\n';
        }

    private:
        std::ostream& m_out;
        const std::string& m_name;
    } printer { out, name };

    // The script runs on the panel's own session and not on a copy, so the recording, the feed and
    // the view follow what it does.
    scenario::Run playing(*m_session);
    auto tally = scenario::play(playing, script, printer);
    ScenarioOutcome outcome { tally.passed, tally.failed, std::nullopt };
    if (tally.error)
        outcome.error = name + ":" + std::to_string(tally.error->line) + ": " + tally.error->message;
    return outcome;
}

void Simulation::open()
{
    // A scenario may end on an instance it terminated, which takes no events: the panel
    // then shows a new one.
    if (auto* shown = m_session->shown(); shown && !shown->terminated())
        return;
    m_session->openPanel();
}

void Simulation::tick()
{
    // refusal() makes the same test for ticks that other callers apply.
    if (auto* shown = instance(); shown && !shown->terminated())
        apply(session::Tick {}, session::Source::Timer);
}

std::string Simulation::recording(const std::filesystem::path& file)
{
    return m_recording.text(world(), instance(), m_forgotten, file);
}

void Simulation::checkRecording()
{
    m_recording.check(world(), instance(), m_forgotten);
}

void Simulation::restartRecording()
{
    // The next session is filled completely before the current one is given up, so an exception
    // while copying leaves the current one in place. It has no observers or gate yet, so the
    // copying is neither recorded, traced nor shared with the line.
    auto fresh = std::make_unique<session::Session>(m_projectDir);
    fresh->setPanelsOpened(m_session->panelsOpened());
    auto& next = fresh->world();
    // Until the swap below, world() is still the old world. A listed name that has no value there
    // is skipped and so is not set in the new one.
    for (auto const& name : m_variables.names()) {
        if (auto value = world().variables().value(name))
            next.variables().set(name, *value);
    }
    // No stored answer leaves the new world with its default; an answered query is copied with its
    // counts, and an unanswered one as unanswered.
    for (auto const& query : AlarmAnswers::queries()) {
        if (auto answer = world().screenHost().alarmAnswer(query.screen, query.mode);
            answer && answer->answered)
            next.screenHost().setAlarm(query.screen, query.mode, answer->faults, answer->warnings);
        else if (answer)
            next.screenHost().setAlarmUnanswered(query.screen, query.mode);
    }
    for (auto const& fault : world().faults().armed())
        next.faults().fail(fault.member, fault.firstArg, fault.once);
    next.platform().setLocale(world().platform().locale());
    next.screenHost().withholdAlarms(world().screenHost().alarmsWithheld());
    // The files are on disk already; the rest of the setup lives in the world.
    for (auto const& action : m_recording.setup()) {
        // Applied to `fresh` directly, because apply() would still reach the old session.
        if (inMemorySetup(action))
            fresh->apply(action, session::Source::Panel);
    }

    m_variableListener.reset();
    // The state goes on counting what the old world had.
    m_forgotten.messages += world().platform().messages().size();
    // These sums must be taken before the swap, while world() is still the old one. With 40
    // reports forgotten and 60 held the base becomes 100, so a new world without reports still
    // shows a count of 100.
    m_forgotten.reports += world().platform().reports().size();
    m_forgotten.selectedScreens += world().screenHost().selectedScreens().size();
    // The old session lives on in this local until the function returns, so subscribe() can
    // release handles that refer to it.
    auto old = std::exchange(m_session, std::move(fresh));
    subscribe();
    world().platform().setMessageBoxHandler(m_messageBoxHandler);
    m_feed.restart();
    m_view.restart();
    note("a new recording: a fresh runtime with the same variables, alarm answers and faults");
    m_recording.restart(world(), m_variables.names(), m_forgotten);
    // Opened last, when the recording has restarted and is subscribed, so that it hears the
    // creation of the screen.
    m_session->openPanel();
}

// Gives nothing for a missing or terminated instance, a disabled timer or an interval of zero or
// less. facts() builds timerEnabled on this, so an enabled timer with interval 0 counts there as
// not enabled.
std::optional<int32_t> Simulation::timerInterval()
{
    auto* shown = instance();
    if (!shown || shown->terminated())
        return std::nullopt;
    auto const& timer = shell_sim::site(*shown).timer().state();
    if (!timer.enabled || timer.interval <= 0)
        return std::nullopt;
    return timer.interval;
}

void Simulation::forgetOldRecords()
{
    m_thread.check();
    // The number of records about to be dropped: 3 if there are three more than the limit, and 0
    // at or below it. Comparing first keeps the unsigned subtraction from wrapping round.
    auto excess = [](const auto& records) {
        return records.size() > limits::kKeptEntries ? records.size() - limits::kKeptEntries : 0;
    };
    // The recording reads the records first, while the world still holds them and m_forgotten has
    // not moved on.
    m_recording.collect(world(), m_forgotten);
    // Counted before the world drops anything; afterwards the excess would be 0 and the totals in
    // the state would fall.
    m_forgotten.messages += excess(world().platform().messages());
    m_forgotten.reports += excess(world().platform().reports());
    m_forgotten.selectedScreens += excess(world().screenHost().selectedScreens());
    world().forgetOldRecords(limits::kKeptEntries);
}

nlohmann::json Simulation::snapshot()
{
    m_thread.check();
    auto state = m_view.state(*m_session, { m_ticks, m_variables, m_line.get(), m_forgotten });
    // Without a journal the state has no "journal" key at all, not a null one.
    if (m_journalStatus) {
        auto journalState = m_journalStatus();
        // The names the trend chart offers: the curve value and every --trend variable.
        auto& trend = journalState["trend"] = nlohmann::json::array({ journal::kCurveName });
        for (auto const& name : m_journalOptions.trend)
            trend.push_back(name);
        state["journal"] = std::move(journalState);
    }
    return state;
}

void Simulation::keepJournal(
    journal::Sink& sink, journal::RecorderOptions options, std::function<nlohmann::json()> status)
{
    m_thread.check();
    // Only the address is kept and nothing is owned here, so the sink must live as long as the
    // journal is kept.
    m_journal = &sink;
    m_journalOptions = std::move(options);
    m_journalStatus = std::move(status);
    // This creates the recorder, from the sink and the options, so both must be stored before it.
    subscribe();
}

void Simulation::lineApplied()
{
    m_thread.check();
    if (m_recorder)
        m_recorder->settled(*m_session);
    watchLine();
}

// Compares each field of the line's status with the text last seen for it and writes an entry
// where they differ. m_lineSeen is not cleared by a new recording, so an unchanged value is not
// written again then.
void Simulation::watchLine()
{
    auto* line = m_line.get();
    if (!m_recorder || !line)
        return;
    const nlohmann::json status = line->status();
    // The fields of the line's life, each an entry when it changes.
    struct Field {
        const char* name;
        nlohmann::json::json_pointer at;
    };
    static const Field fields[] {
        { "connection", nlohmann::json::json_pointer("/connected") },
        { "line", nlohmann::json::json_pointer("/line/state") },
        { "birth", nlohmann::json::json_pointer("/line/birth") },
        { "rejected", nlohmann::json::json_pointer("/rejected") },
        { "problem", nlohmann::json::json_pointer("/problem") },
        { "node", nlohmann::json::json_pointer("/sparkplug/born") },
        { "bdSeq", nlohmann::json::json_pointer("/sparkplug/bdSeq") },
        { "rebirth", nlohmann::json::json_pointer("/sparkplug/rebirthsAsked") },
    };
    for (const auto& field : fields) {
        if (!status.contains(field.at))
            continue;
        const auto& value = status.at(field.at);
        // Strings are compared without quotes and other values in their JSON form, such as "true"
        // or "null".
        std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        // A field not met before gets an empty text here, which is how `first` recognises it
        // below.
        auto& seen = m_lineSeen[field.name];
        if (seen == text)
            continue;
        const bool first = seen.empty();
        seen = text;
        // An idle value at the first look is remembered but not written. With "rejected" at 0
        // there is no entry, and a later 3 gives "messages refused: 3".
        if (first && (text == "null" || text == "false" || text == "0" || text == "\"\""))
            continue;
        std::string said = text;
        // The comparison is with JSON true, so any other value, null included, reads as a
        // connection that is down.
        if (std::string_view(field.name) == "connection")
            said = value == true ? "the panel is connected to the broker"
                                 : "the panel's connection to the broker is down";
        else if (std::string_view(field.name) == "line")
            said = "the line is " + text;
        else if (std::string_view(field.name) == "birth")
            said = "a birth of the line: " + text;
        else if (std::string_view(field.name) == "rejected")
            said = "messages refused: " + text;
        else if (std::string_view(field.name) == "problem")
            said = text == "null" || text.empty() ? "the line's problem is gone"
                                                  : "the line's problem: " + text;
        else if (std::string_view(field.name) == "node")
            said = value == true ? "the Sparkplug B node is born" : "the Sparkplug B node is dead";
        else if (std::string_view(field.name) == "rebirth")
            said = "the panel asked the Sparkplug B node for a rebirth (" + text + " since it started)";
        else
            said = "the Sparkplug B node's birth and death sequence: " + text;
        m_recorder->line(field.name, said);
    }
}

Facts Simulation::facts()
{
    Facts facts;
    auto* shown = instance();
    facts.hasInstance = shown != nullptr;
    if (shown) {
        // Keys count from 1 and the array from 0, so key 1 stands at index 0. The array has 11
        // places, which kKeyCount must not exceed.
        for (int key = 1; key <= sim::SimFooter::kKeyCount; ++key)
            facts.keyEnabled[key - 1] = shell_sim::site(*shown).footer().key(key).enabled;
        facts.curveVariable = shell_sim::site(*shown).varServer().state().variableName;
    }
    facts.timerEnabled = timerInterval().has_value();
    facts.armedFaults = world().faults().armed().size();
    auto* line = m_line.get();
    facts.live = line != nullptr;
    facts.lineOwnsBench = line && !line->benchDrivesLine();
    facts.variables = { m_variables.names().begin(), m_variables.names().end() };
    // Added even if nothing has written the variable yet, so that request checking knows the name
    // the curve label follows.
    if (!facts.curveVariable.empty())
        facts.variables.insert(facts.curveVariable);
    return facts;
}

}
