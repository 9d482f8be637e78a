#include "panel/simulation.h"

#include "host/runtime_error.h"
#include "panel/limits.h"

#include "sim/start_values.h"

#include "scenario/play.h"

#include "sim/trace.h"

#include <ostream>

namespace panel {

Simulation::Simulation(const std::filesystem::path& projectDir, LanguageTable texts)
    : m_projectDir(projectDir)
    , m_texts(std::move(texts))
    , m_session(projectDir)
{
    m_variableListener
        = world().variables().onWritten([this](const std::string& name) { m_variables.add(name); });
}

Simulation::~Simulation()
{
    world().variables().removeListener(m_variableListener);
}

void Simulation::setStartValues()
{
    sim::setStartValues(world());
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

    auto tally = scenario::play(m_session, script, printer);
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
        if (auto& current = m_session.current(); !current.terminated()) {
            m_instance = &current;
            return;
        }
    } catch (const scenario::ScenarioFailure&) {
    }
    create();
}

void Simulation::create()
{
    m_creating = "panel-" + std::to_string(++m_created);
    auto& created = shell().create(m_creating);
    m_instance = &created;
    m_creating.clear();
    shell().raise(created, shell::Event::Show);
    shell().raise(created, shell::Event::Paint);
}

void Simulation::recreate()
{
    if (m_instance)
        shell().raise(*m_instance, shell::Event::Terminate);
    create();
}

shell::Shell::Instance* Simulation::instance()
{
    if (!m_creating.empty()) {
        if (auto* creating = shell().find(m_creating); creating && creating->site().composed())
            return creating;
    }
    return m_instance;
}

void Simulation::note(std::string text)
{
    m_notes.push_back("-- " + std::move(text));
}

void Simulation::share(const live::Update& update)
{
    if (m_line)
        m_line->share(update);
}

void Simulation::setVariable(const std::string& name, host::Variant value)
{
    share(live::SetVariable { name, value });
    world().variables().set(name, std::move(value));
}

void Simulation::unsetVariable(const std::string& name)
{
    share(live::DeleteVariable { name });
    world().variables().unset(name);
}

void Simulation::setAlarm(AlarmQuery query, AlarmAnswer answer)
{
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
        note("no fault armed on " + fault.member + ": " + std::to_string(limits::kArmedFaults)
            + " are armed already");
        return;
    }
    world().faults().fail(fault.member, fault.firstArg, fault.once);
}

void Simulation::heal(const std::string& member, const std::optional<std::string>& firstArg)
{
    world().faults().heal(member, firstArg);
}

void Simulation::clearFaults()
{
    world().faults().clear();
}

void Simulation::press(int16_t key)
{
    auto* shown = instance();
    if (!shown)
        return;
    if (!shown->footer().key(key).enabled) {
        note("key " + std::to_string(key) + " is disabled: the footer raises no TasteClick");
        return;
    }
    shell().raise(*shown, shell::Event::TasteClick, { .key = key });
}

void Simulation::headerPresent()
{
    share(live::HeaderEvent { .kind = live::HeaderEvent::Kind::Present });
    if (auto* shown = instance())
        shell().raise(*shown, shell::Event::EreignisVorhanden);
}

void Simulation::headerAbsent()
{
    share(live::HeaderEvent { .kind = live::HeaderEvent::Kind::Absent });
    if (auto* shown = instance())
        shell().raise(*shown, shell::Event::EreignisNichtVorhanden);
}

void Simulation::headerHighAlarm(int16_t number, int16_t machine)
{
    share(live::HeaderEvent {
        .kind = live::HeaderEvent::Kind::HighAlarm, .number = number, .machine = machine });
    if (auto* shown = instance())
        shell().raise(*shown, shell::Event::Highalarm, { .alarmNumber = number, .alarmMachine = machine });
}

void Simulation::alarmInfoEndTest()
{
    share(live::AlarmInfoEvent { .kind = live::AlarmInfoEvent::Kind::EndTest, .name = {} });
    if (auto* shown = instance())
        shell().raise(*shown, shell::Event::EndOfTestMode);
}

void Simulation::alarmInfoSymbol(const std::string& name)
{
    share(live::AlarmInfoEvent { .kind = live::AlarmInfoEvent::Kind::Symbol, .name = name });
    if (auto* shown = instance()) {
        auto picture = shell().raise(*shown, shell::Event::GetAlarmSymbol, { .symbolName = name }).symbol;
        // The picture loader tells the operator of a file it cannot load, but of a path
        // the host refuses it says nothing: say why here.
        if (!picture) {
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
    if (auto* shown = instance())
        shell().raise(*shown, shell::Event::GetParentInfo, { .handle = handle });
}

void Simulation::setCurve(host::Variant value)
{
    auto* shown = instance();
    auto bound = shown ? shown->varServer().state().variableName : std::string();
    if (bound.empty()) {
        note("no curve variable is bound: nothing to change");
        return;
    }
    share(live::SetVariable { bound, value });
    world().variables().set(bound, std::move(value));
}

void Simulation::show()
{
    if (auto* shown = instance())
        shell().raise(*shown, shell::Event::Show);
}

void Simulation::resize(std::optional<float> height, std::optional<float> width)
{
    if (auto* shown = instance())
        shell().raise(*shown, shell::Event::Resize, { .height = height, .width = width });
}

void Simulation::paint()
{
    if (auto* shown = instance())
        shell().raise(*shown, shell::Event::Paint);
}

void Simulation::tick()
{
    if (auto* shown = instance(); shown && !shown->terminated()) {
        ++m_ticks;
        shell().raise(*shown, shell::Event::Tick);
    }
}

std::optional<int32_t> Simulation::timerInterval()
{
    auto* shown = instance();
    if (!shown || shown->terminated())
        return std::nullopt;
    auto const& timer = shown->timer().state();
    if (!timer.enabled || timer.interval <= 0)
        return std::nullopt;
    return timer.interval;
}

std::vector<std::string> Simulation::collectTrace()
{
    std::vector<std::string> lines;
    auto const& calls = world().trace().calls();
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
    for (auto& note : m_notes)
        lines.push_back(std::move(note));
    m_notes.clear();

    // The world would keep every call of a long session; what was handed on is not needed
    // again. A running handler still fills in its event's result, so it keeps its line.
    constexpr std::size_t kKeptCalls = 20000;
    if (calls.size() > kKeptCalls && !shell().handlerRunning()) {
        world().trace().clear();
        m_traceCursor = 0;
    }
    return lines;
}

void Simulation::forgetOldRecords()
{
    auto excess = [](const auto& records) {
        return records.size() > limits::kKeptEntries ? records.size() - limits::kKeptEntries : 0;
    };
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
        for (int key = 1; key <= sim::SimFooter::kKeyCount; ++key)
            facts.keyEnabled[key - 1] = shown->footer().key(key).enabled;
        facts.curveVariable = shown->varServer().state().variableName;
    }
    facts.timerEnabled = timerInterval().has_value();
    facts.armedFaults = world().faults().armed().size();
    facts.variables = { m_variables.names().begin(), m_variables.names().end() };
    if (!facts.curveVariable.empty())
        facts.variables.insert(facts.curveVariable);
    return facts;
}

}
