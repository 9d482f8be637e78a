/*
 * Turns actions on a simulated panel into entries of a scenario recording, updates for an attached
 * line, and effects in the world or events raised through the shell. The screen that gets an event
 * is looked up again for each one, because start-up code can run while a new instance is still
 * being made. A scenario can also drive the same session, and its commands are then recorded like
 * the bench's. Variable writes are followed by a listener, whose names feed both the published
 * facts and a restart. A restart swaps the whole session, so the listener, the message box
 * handler, the cursors into the trace and the counts of dropped records all have to be carried
 * over to the new world.
 */
#include "panel/simulation.h"

#include "host/runtime_error.h"
#include "panel/limits.h"

#include "sim/start_values.h"

#include "scenario/play.h"
#include "scenario/writer.h"

#include "sim/trace.h"

#include <ostream>

namespace panel {

namespace write = scenario::write;

namespace {

// The instance that the session's events go to, "" before the first.
std::string currentId(scenario::Session& session)
{
    // current() throws instead of returning null, and having no instance is an ordinary case while
    // a script is only setting up.
    try {
        return session.current().id();
    } catch (const scenario::ScenarioFailure&) {
        return {};
    }
}

// A restart performs just these operations of the recorded setup again on the fresh session. An
// operation whose effect lives in the world has to be listed here, or the restarted panel comes up
// without it.
bool inMemorySetup(scenario::Op op)
{
    return op == scenario::Op::Component || op == scenario::Op::Twips || op == scenario::Op::Child;
}

}

Simulation::Simulation(const std::filesystem::path& projectDir, LanguageTable texts)
    : m_projectDir(projectDir)
    , m_texts(std::move(texts))
    , m_session(std::make_unique<scenario::Session>(projectDir))
    , m_recording({ projectDir, "" })
{
    // Catches writes from the bench, a script or the screen's own code alike. The callback holds
    // `this`; the subscription is declared after m_variables and m_session, so it is destroyed
    // before the names it fills and the world it listens to.
    m_variableListener
        = world().variables().onWritten([this](const std::string& name) { m_variables.add(name); });
    m_recording.restart(world(), {}, m_forgotten);
}

Simulation::~Simulation() = default;

void Simulation::setStartValues()
{
    // The panel's own, never the line's: they are not shared.
    for (auto const& [name, value] : sim::startValues()) {
        m_recording.addVariable(name, value);
        world().variables().set(name, value);
    }
}

void Simulation::setLocale(const host::Locale& locale)
{
    m_recording.setLocale(locale);
    world().platform().setLocale(locale);
}

void Simulation::setMessageBoxHandler(std::function<void(const std::string&)> handler)
{
    m_messageBoxHandler = std::move(handler);
    world().platform().setMessageBoxHandler(m_messageBoxHandler);
}

ScenarioOutcome Simulation::play(const scenario::Script& script, const std::string& name, std::ostream& out)
{
    // Failed expectations are printed as the runner prints them.
    class Printer final : public scenario::PlayObserver {
    public:
        Printer(std::ostream& out, const std::string& name, scenario::Session& session, Recording& recording)
            : m_out(out)
            , m_name(name)
            , m_session(session)
            , m_recording(recording)
        {
        }
        void performed(const scenario::Command& command) override
        {
            // The id is asked for at the moment of the callback, so the command is filed under the
            // session's current instance, which need not be the one in m_instance.
            m_recording.add(command, currentId(m_session));
        }
        void checked(const scenario::Command& command, const scenario::Outcome& outcome) override
        {
            if (!outcome.held)
                m_out << m_name << ':' << command.line << ": expected " << outcome.expected << ", got "
                      << outcome.got << '\n';
        }

    private:
        // References are enough, since the printer lives only inside play() and everything it
        // refers to outlives that call.
        std::ostream& m_out;
        const std::string& m_name;
        scenario::Session& m_session;
        Recording& m_recording;
    } printer { out, name, *m_session, m_recording };

    auto tally = scenario::play(*m_session, script, printer);
    ScenarioOutcome outcome { tally.passed, tally.failed, std::nullopt };
    if (tally.error)
        outcome.error = name + ":" + std::to_string(tally.error->line) + ": " + tally.error->message;
    return outcome;
}

void Simulation::open()
{
    // A scenario may end on an instance it terminated, which takes no events: the panel
    // then shows a new one.
    try {
        // With no instance at all, current() throws; the empty handler below lets that case fall
        // through to create(), just as a terminated instance does.
        if (auto& current = m_session->current(); !current.terminated()) {
            // Shares ownership, so the instance stays valid here even if the session moves on to
            // another one.
            m_instance = current.shared_from_this();
            return;
        }
    } catch (const scenario::ScenarioFailure&) {
    }
    create();
}

void Simulation::create()
{
    // Set before the shell creates anything, because instance() uses this id to find the new
    // screen while its start-up code runs inside shell().create(). The counter is not reset by a
    // restart: after panel-3 the fresh runtime gets panel-4.
    m_creating = "panel-" + std::to_string(++m_created);
    m_recording.create(m_creating);
    auto created = shell().create(m_creating);
    m_instance = created;
    // Cleared only once m_instance holds the new screen, so instance() passes from one way of
    // finding it to the other without falling back to the old one.
    m_creating.clear();
    m_recording.add({ "show" });
    // The local shared pointer keeps this instance alive through both events, whatever a handler
    // does to m_instance meanwhile.
    shell().raise(*created, shell::Event::Show);
    m_recording.add({ "paint" });
    shell().raise(*created, shell::Event::Paint);
}

void Simulation::recreate()
{
    // The terminated instance stays in m_instance until create() replaces it, so instance() can
    // still return it for a while. Code that needs a living screen has to ask terminated() itself.
    if (m_instance) {
        m_recording.target(m_instance->id());
        m_recording.add({ "terminate" });
        shell().raise(*m_instance, shell::Event::Terminate);
    }
    create();
}

// Not a plain getter: it also points the recording at the instance, so call it right before adding
// the event. Code that only reads the screen, or writes a variable, uses instance() instead. On
// null the callers drop the event.
shell::Shell::Instance* Simulation::eventTarget()
{
    auto* shown = instance();
    if (shown)
        m_recording.target(shown->id());
    return shown;
}

// The pointer is borrowed. Don't keep it across create() or restartRecording(), which can release
// the instance behind it.
shell::Shell::Instance* Simulation::instance()
{
    if (!m_creating.empty()) {
        // A new instance counts only once its site is composed; until then the previous one, if
        // any, is still the one on show.
        if (auto creating = shell().find(m_creating); creating && shell_sim::site(*creating).composed())
            return creating.get();
    }
    return m_instance.get();
}

void Simulation::note(std::string text)
{
    m_notes.push_back("-- " + std::move(text));
}

void Simulation::share(const live::Update& update)
{
    // Having no line is the normal stand-alone case, so callers share without asking first.
    if (m_line)
        m_line->share(update);
}

void Simulation::setVariable(const std::string& name, host::Variant value)
{
    m_recording.addVariable(name, value);
    share(live::SetVariable { name, value });
    // The move comes last because the recording and the line both needed the value before it.
    world().variables().set(name, std::move(value));
}

// The name stays in m_variables, so the bench goes on listing it without a value; forgetVariable()
// is what takes it off the list.
void Simulation::unsetVariable(const std::string& name)
{
    m_recording.add([&] { return write::line({ "unset", write::text(name) }); });
    share(live::DeleteVariable { name });
    world().variables().unset(name);
}

void Simulation::withholdAlarms(bool withheld)
{
    // Compared before the switch, since the old state is gone afterwards. The entry is made after
    // it, because addAlarms() reads the world as it then stands. Repeating the same state records
    // nothing.
    bool changes = withheld != world().screenHost().alarmsWithheld();
    world().screenHost().withholdAlarms(withheld);
    if (changes)
        m_recording.addAlarms(world());
}

void Simulation::withholdAlarm(AlarmQuery query, bool withheld)
{
    auto& host = world().screenHost();
    bool before = host.alarmWithheld(query.screen, query.mode);
    host.withholdAlarm(query.screen, query.mode, withheld);
    // Asks the host again instead of comparing with `withheld`, so an entry is made only if the
    // effective state of this query changed.
    if (before != host.alarmWithheld(query.screen, query.mode))
        m_recording.addAlarm(world(), query);
}

void Simulation::forgetVariable(const std::string& name)
{
    unsetVariable(name);
    m_variables.remove(name);
}

void Simulation::setAlarm(AlarmQuery query, AlarmAnswer answer)
{
    auto screen = std::to_string(query.screen);
    auto mode = std::to_string(query.mode);
    // The default answers True with 0 and 0, as a pair set to 0 and 0 does. While answers
    // are withheld, the end of withholding records what the queries then answer.
    if (!world().screenHost().alarmWithheld(query.screen, query.mode)) {
        // Screen 3 and mode 1 with 2 faults and no warnings are recorded as alarm, 3, 1, 2, 0.
        if (answer.kind == AlarmAnswer::Kind::Unanswered)
            m_recording.add({ "alarm", screen, mode, "unanswered" });
        else if (answer.kind == AlarmAnswer::Kind::Default)
            m_recording.add({ "alarm", screen, mode, "0", "0" });
        else
            m_recording.add(
                { "alarm", screen, mode, std::to_string(answer.faults), std::to_string(answer.warnings) });
    }
    // The host and the line get the answer even while it is withheld; only the recording waits.
    switch (answer.kind) {
    case AlarmAnswer::Kind::Default:
        world().screenHost().clearAlarm(query.screen, query.mode);
        break;
    case AlarmAnswer::Kind::Answered:
        world().screenHost().setAlarm(query.screen, query.mode, answer.faults, answer.warnings);
        break;
    case AlarmAnswer::Kind::Unanswered:
        world().screenHost().setAlarmUnanswered(query.screen, query.mode);
        break;
    }
    share(live::SetAlarm { .pair = { query.screen, query.mode }, .answer = answer });
}

void Simulation::fail(sim::Faults::Fault fault)
{
    // Requests are checked against the published count; several in flight may pass it.
    if (world().faults().armed().size() >= limits::kArmedFaults) {
        // A refused fault is neither recorded nor armed, so a replay doesn't try to arm it either.
        note("no fault armed on " + fault.member + ": " + std::to_string(limits::kArmedFaults)
            + " are armed already");
        return;
    }
    // Faults belong to this simulation alone: arming and healing them is recorded but not shared
    // with the line.
    m_recording.addFault(fault.member, fault.firstArg, fault.once);
    world().faults().fail(fault.member, fault.firstArg, fault.once);
}

void Simulation::heal(const std::string& member, const std::optional<std::string>& firstArg)
{
    m_recording.add([&] {
        return firstArg ? write::line({ "heal", write::text(member), write::text(*firstArg) })
                        : write::line({ "heal", write::text(member) });
    });
    world().faults().heal(member, firstArg);
}

void Simulation::clearFaults()
{
    // A heal without an argument takes every fault of the member.
    std::set<std::string> members;
    for (auto const& fault : world().faults().armed()) {
        // insert() reports true only for a member's first fault: faults on A, A and B give two
        // heal entries, one for A and one for B. The faults themselves are cleared after the loop,
        // which still reads them.
        if (members.insert(fault.member).second)
            m_recording.add([&] { return write::line({ "heal", write::text(fault.member) }); });
    }
    world().faults().clear();
}

void Simulation::press(int16_t key)
{
    auto* shown = eventTarget();
    if (!shown)
        return;
    // The key's state is read when the press runs, so an event handled just before can still turn
    // it away. Such a press leaves a note in the trace but no entry in the recording.
    if (!shell_sim::site(*shown).footer().key(key).enabled) {
        note("key " + std::to_string(key) + " is disabled: the footer raises no TasteClick");
        return;
    }
    m_recording.add({ "press", std::to_string(key) });
    shell().raise(*shown, shell::Event::TasteClick, { .key = key });
}

void Simulation::headerPresent()
{
    // Shared before a screen is looked for, so the line gets the event even when the panel has no
    // instance. The other header and alarm info events keep this order.
    share(live::HeaderEvent { .kind = live::HeaderEvent::Kind::Present });
    if (auto* shown = eventTarget()) {
        m_recording.add({ "header present" });
        shell().raise(*shown, shell::Event::EreignisVorhanden);
    }
}

void Simulation::headerAbsent()
{
    share(live::HeaderEvent { .kind = live::HeaderEvent::Kind::Absent });
    if (auto* shown = eventTarget()) {
        m_recording.add({ "header absent" });
        shell().raise(*shown, shell::Event::EreignisNichtVorhanden);
    }
}

void Simulation::headerHighAlarm(int16_t number, int16_t machine)
{
    share(live::HeaderEvent {
        .kind = live::HeaderEvent::Kind::HighAlarm, .number = number, .machine = machine });
    if (auto* shown = eventTarget()) {
        m_recording.add({ "header highalarm", std::to_string(number), std::to_string(machine) });
        shell().raise(*shown, shell::Event::Highalarm, { .alarmNumber = number, .alarmMachine = machine });
    }
}

void Simulation::alarmInfoEndTest()
{
    share(live::AlarmInfoEvent { .kind = live::AlarmInfoEvent::Kind::EndTest, .name = {} });
    if (auto* shown = eventTarget()) {
        m_recording.add({ "alarminfo endtest" });
        shell().raise(*shown, shell::Event::EndOfTestMode);
    }
}

void Simulation::alarmInfoSymbol(const std::string& name)
{
    share(live::AlarmInfoEvent { .kind = live::AlarmInfoEvent::Kind::Symbol, .name = name });
    if (auto* shown = eventTarget()) {
        m_recording.add([&] { return write::line({ "alarminfo symbol", write::text(name) }); });
        auto picture = shell().raise(*shown, shell::Event::GetAlarmSymbol, { .symbolName = name }).symbol;
        // The picture loader tells the operator of a file it cannot load, but of a path
        // the host refuses it says nothing: say why here.
        if (!picture) {
            // resolve() is called only for its exception and its result is dropped. If it accepts
            // the path, no note is added, as the loader has its own message.
            try {
                world().screenHost().folder().resolve(name);
            } catch (const host::RuntimeError& refused) {
                note("no picture for the symbol: the host refused its path ("
                    + std::to_string(refused.number()) + " " + refused.description()
                    + "), so no message box names it");
            }
        }
    }
}

void Simulation::alarmInfoParent(int32_t handle)
{
    share(live::AlarmInfoEvent { .kind = live::AlarmInfoEvent::Kind::Parent, .name = {}, .handle = handle });
    if (auto* shown = eventTarget()) {
        m_recording.add({ "alarminfo parent", std::to_string(handle) });
        shell().raise(*shown, shell::Event::GetParentInfo, { .handle = handle });
    }
}

void Simulation::setCurve(host::Variant value)
{
    auto* shown = instance();
    // No screen and a screen without a binding both end as an empty name, so one check covers
    // them. The name is a copy and stays good even if a Change handler alters the binding during
    // the write.
    auto bound = shown ? shell_sim::site(*shown).varServer().state().variableName : std::string();
    if (bound.empty()) {
        note("no curve variable is bound: nothing to change");
        return;
    }
    share(live::SetVariable { bound, value });
    // The write raises Change through the shell, as `var` does in a replay.
    m_recording.addVariable(bound, value);
    world().variables().set(bound, std::move(value));
}

void Simulation::show()
{
    if (auto* shown = eventTarget()) {
        m_recording.add({ "show" });
        shell().raise(*shown, shell::Event::Show);
    }
}

void Simulation::resize(std::optional<float> height, std::optional<float> width)
{
    if (auto* shown = eventTarget()) {
        m_recording.add([&] {
            // Callers give both sizes or neither: only the height is tested, and the width is then
            // read with it.
            return height ? write::line({ "resize", write::single(*height), write::single(*width) })
                          : "resize";
        });
        shell().raise(*shown, shell::Event::Resize, { .height = height, .width = width });
    }
}

void Simulation::paint()
{
    if (auto* shown = eventTarget()) {
        m_recording.add({ "paint" });
        shell().raise(*shown, shell::Event::Paint);
    }
}

void Simulation::tick()
{
    // A terminated screen gets no tick, and m_ticks counts only those raised. The count runs on
    // across restarts.
    if (auto* shown = eventTarget(); shown && !shown->terminated()) {
        ++m_ticks;
        m_recording.tick();
        shell().raise(*shown, shell::Event::Tick);
    }
}

std::string Simulation::recording()
{
    // The world may hold only its latest records, so the counts of those already dropped go along.
    return m_recording.text(world(), instance(), m_forgotten);
}

void Simulation::checkRecording()
{
    m_recording.check(world(), instance(), m_forgotten);
}

// The new session is filled beside the old one, since everything copied is read from the old
// world. Then come the swap, the reattachment of what pointed into the old world, and the new
// screen, in that order.
void Simulation::restartRecording()
{
    auto fresh = std::make_unique<scenario::Session>(m_projectDir);
    auto& next = fresh->world();
    for (auto const& name : m_variables.names()) {
        // A listed name that is currently unset has no value and so stays unset in the new world.
        if (auto value = world().variables().value(name))
            next.variables().set(name, *value);
    }
    for (auto const& query : AlarmAnswers::queries()) {
        // Three cases: no stored answer leaves the new host on its default, an answered pair is
        // copied with its numbers, and a stored but unanswered one must be carried over as such.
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
    for (auto const& command : scenario::parse(m_recording.setup()).commands) {
        if (inMemorySetup(command.op))
            fresh->perform(command);
    }

    // Dropped while the old world still exists. The copies made above went to the other world and
    // were not reported here, which loses nothing because their names came from m_variables.
    m_variableListener.reset();
    // The state goes on counting what the old world had.
    m_forgotten.messages += world().platform().messages().size();
    m_forgotten.reports += world().platform().reports().size();
    m_forgotten.selectedScreens += world().screenHost().selectedScreens().size();
    // From here on world() and shell() mean the new session, so the counts of the old world had to
    // be taken before this line.
    m_session = std::move(fresh);
    m_variableListener
        = world().variables().onWritten([this](const std::string& name) { m_variables.add(name); });
    world().platform().setMessageBoxHandler(m_messageBoxHandler);
    // Otherwise instance() could return a screen of the old runtime while the new one is being
    // created.
    m_instance.reset();
    // Both cursors are positions in lists of the old session; kept, they would skip the first
    // entries of the new one.
    m_traceCursor = 0;
    m_escapeCursor = 0;
    note("a new recording: a fresh runtime with the same variables, alarm answers and faults");
    m_recording.restart(world(), m_variables.names(), m_forgotten);
    // Runs after the recording has restarted, so that the new screen's creation, show and paint
    // are part of it.
    create();
}

std::optional<int32_t> Simulation::timerInterval()
{
    auto* shown = instance();
    if (!shown || shown->terminated())
        return std::nullopt;
    auto const& timer = shell_sim::site(*shown).timer().state();
    // An enabled timer with an interval of 0 or less never fires, so it is reported like a stopped
    // one.
    if (!timer.enabled || timer.interval <= 0)
        return std::nullopt;
    return timer.interval;
}

std::vector<std::string> Simulation::collectTrace()
{
    std::vector<std::string> lines;
    auto const& calls = world().trace().calls();
    // A cursor beyond the end means the list was emptied since the last call, so reading starts
    // again at its beginning.
    if (m_traceCursor > calls.size())
        m_traceCursor = 0;
    for (; m_traceCursor < calls.size(); ++m_traceCursor) {
        auto const& call = calls[m_traceCursor];
        lines.push_back(sim::format(call));
    }
    auto const& escapes = shell().escapes();
    for (; m_escapeCursor < escapes.size(); ++m_escapeCursor)
        lines.push_back(
            "!! escaped from " + escapes[m_escapeCursor].event + ": " + escapes[m_escapeCursor].what);
    // Notes follow all calls and escapes of this round, so their place in the result doesn't tell
    // when they were made.
    for (auto& note : m_notes)
        lines.push_back(std::move(note));
    m_notes.clear();
    // Every tick adds one while the error reporter fails: those handed on go.
    constexpr std::size_t kKeptEscapes = 1000;
    if (escapes.size() > kKeptEscapes) {
        // Everything in the list was copied above. The cursor must go back to 0 with it, or new
        // escapes would be passed over until the list had grown past the old position.
        shell().forgetEscapes();
        m_escapeCursor = 0;
    }

    // The world would keep every call of a long session; what was handed on is not needed
    // again. A running handler still fills in its event's result, so it keeps its line.
    constexpr std::size_t kKeptCalls = 20000;
    // While a handler runs, clearing waits for a later call, so the list can exceed the limit for
    // a time.
    if (calls.size() > kKeptCalls && !shell().handlerRunning()) {
        world().trace().clear();
        m_traceCursor = 0;
    }
    return lines;
}

void Simulation::forgetOldRecords()
{
    // With 3 records more than the limit this gives 3. The comparison comes first because the
    // sizes are unsigned and a shorter list would wrap round to a huge number.
    auto excess = [](const auto& records) {
        return records.size() > limits::kKeptEntries ? records.size() - limits::kKeptEntries : 0;
    };
    // Order matters: the recording collects while the old records and the matching counts are
    // still there, then the excess is counted, and only then does the world drop it. Each total
    // thus stays the forgotten count plus what is kept.
    m_recording.collect(world(), m_forgotten);
    m_forgotten.messages += excess(world().platform().messages());
    m_forgotten.reports += excess(world().platform().reports());
    m_forgotten.selectedScreens += excess(world().screenHost().selectedScreens());
    world().forgetOldRecords(limits::kKeptEntries);
}

Facts Simulation::facts()
{
    Facts facts;
    auto* shown = instance();
    facts.hasInstance = shown != nullptr;
    if (shown) {
        // Keys count from 1 and the array from 0, so key 1 lands in keyEnabled[0]. The array's 11
        // places must cover kKeyCount.
        for (int key = 1; key <= sim::SimFooter::kKeyCount; ++key)
            facts.keyEnabled[key - 1] = shell_sim::site(*shown).footer().key(key).enabled;
        facts.curveVariable = shell_sim::site(*shown).varServer().state().variableName;
    }
    facts.timerEnabled = timerInterval().has_value();
    facts.armedFaults = world().faults().armed().size();
    facts.live = m_line != nullptr;
    // False without a line, which leaves the bench free to set everything itself.
    facts.lineOwnsBench = m_line && !m_line->benchDrivesLine();
    facts.variables = { m_variables.names().begin(), m_variables.names().end() };
    // The bound variable is listed even if nothing has written it yet; the set absorbs it when it
    // is there already.
    if (!facts.curveVariable.empty())
        facts.variables.insert(facts.curveVariable);
    return facts;
}

}
