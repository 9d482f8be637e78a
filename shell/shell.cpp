/*
 * Raises events into screen instances and runs their handlers one at a time. raise() filters an
 * event, then queues it if a handler is running, or else passes it to dispatch() and afterwards
 * empties the queue in order. dispatch() looks up the event's table row, logs it, calls the
 * handler, catches what it throws and lets Instance::took() keep the outcome. Variable writes
 * enter through the listener set up in the constructor and become Change events.
 */
#include "shell/shell.h"

#include <algorithm>
#include <array>
#include <exception>

namespace shell {

namespace {

using sim::Args;
namespace show = sim::show;

// One row of the event table: the trace name, the arguments as the trace shows them, the
// handler, and what the handler answered, as the trace shows it.
struct EventEntry {
    Event event;
    std::string_view name;
    Args (*describe)(const EventArgs&);
    void (*handle)(screen::Bobbin&, EventArgs&);
    std::string (*answer)(const EventArgs&);
};

Args none(const EventArgs&)
{
    return {};
}

// entry() uses the enumerator's value as the index, so the rows must stand in the order of Event:
// Change has the value 11 and is the twelfth row. Tick and Scan run the same handler; they differ
// in raise(), which drops a Tick while the timer is disabled.
const std::array<EventEntry, 15> kEvents { {
    { Event::Initialize, "UserControl.Initialize", none,
        [](screen::Bobbin& screen, EventArgs&) { screen.UserControl_Initialize(); }, nullptr },
    { Event::Show, "UserControl.Show", none,
        [](screen::Bobbin& screen, EventArgs&) { screen.UserControl_Show(); }, nullptr },
    { Event::Tick, "Timer.Timer", none, [](screen::Bobbin& screen, EventArgs&) { screen.Timer_Timer(); },
        nullptr },
    { Event::Scan, "Timer_Timer", none, [](screen::Bobbin& screen, EventArgs&) { screen.Timer_Timer(); },
        nullptr },
    { Event::TasteClick, "Fußzeile.TasteClick",
        [](const EventArgs& args) { return Args { show::integer(args.key) }; },
        [](screen::Bobbin& screen, EventArgs& args) { screen.Fußzeile_TasteClick(args.key); }, nullptr },
    { Event::EreignisVorhanden, "Header.EreignisVorhanden", none,
        [](screen::Bobbin& screen, EventArgs&) { screen.Header_EreignisVorhanden(); }, nullptr },
    { Event::EreignisNichtVorhanden, "Header.EreignisNichtVorhanden", none,
        [](screen::Bobbin& screen, EventArgs&) { screen.Header_EreignisNichtVorhanden(); }, nullptr },
    { Event::Highalarm, "Header.Highalarm",
        [](const EventArgs& args) {
            return Args { show::integer(args.alarmNumber), show::integer(args.alarmMachine) };
        },
        [](screen::Bobbin& screen, EventArgs& args) {
            screen.Header_Highalarm(args.alarmNumber, args.alarmMachine);
        },
        nullptr },
    { Event::EndOfTestMode, "VWAlarmInfo.EndOfTestMode", none,
        [](screen::Bobbin& screen, EventArgs&) { screen.VWAlarmInfo_EndOfTestMode(); }, nullptr },
    { Event::GetAlarmSymbol, "VWAlarmInfo.GetAlarmSymbol",
        [](const EventArgs& args) { return Args { show::text(args.symbolName) }; },
        [](screen::Bobbin& screen, EventArgs& args) {
            screen.VWAlarmInfo_GetAlarmSymbol(args.symbolName, args.symbol);
        },
        [](const EventArgs& args) { return show::picture(args.symbol); } },
    { Event::GetParentInfo, "VWAlarmInfo.GetParentInfo",
        [](const EventArgs& args) {
            return Args { show::integer(args.handle), show::text(args.parentText) };
        },
        [](screen::Bobbin& screen, EventArgs& args) {
            screen.VWAlarmInfo_GetParentInfo(args.handle, args.parentText);
        },
        [](const EventArgs& args) {
            return show::integer(args.handle) + " " + show::text(args.parentText);
        } },
    { Event::Change, "KurvenEmpfang.Change",
        [](const EventArgs& args) { return Args { show::variant(args.value) }; },
        [](screen::Bobbin& screen, EventArgs& args) {
            // Named variables give the handler something to bind references to; whatever it leaves
            // in them is dropped on return.
            host::Variant quality;
            host::Variant timeStamp;
            host::Variant arg4;
            host::Variant arg5;
            screen.KurvenEmpfang_Change(args.value, quality, timeStamp, arg4, arg5);
        },
        nullptr },
    { Event::Resize, "UserControl.Resize", none,
        [](screen::Bobbin& screen, EventArgs&) { screen.UserControl_Resize(); }, nullptr },
    { Event::Paint, "UserControl.Paint", none,
        [](screen::Bobbin& screen, EventArgs&) { screen.UserControl_Paint(); }, nullptr },
    { Event::Terminate, "UserControl.Terminate", none,
        [](screen::Bobbin& screen, EventArgs&) { screen.UserControl_Terminate(); }, nullptr },
} };

const EventEntry& entry(Event event)
{
    return kEvents[static_cast<std::size_t>(event)];
}

}

// Runs after the handler, also when that threw, so the symbol and parent fields hold whatever the
// handler had left in them by then.
void Shell::Instance::took(Event event, const EventArgs& args)
{
    auto& kept = m_childEvents;
    switch (event) {
    case Event::Terminate:
        m_terminated = true;
        break;
    case Event::EreignisVorhanden:
    case Event::EreignisNichtVorhanden:
        kept.eventsPresent = event == Event::EreignisVorhanden;
        break;
    case Event::Highalarm:
        kept.highAlarm = { args.alarmNumber, args.alarmMachine };
        break;
    case Event::GetAlarmSymbol:
        // The limit is six, so a seventh symbol goes in at the back and the oldest is then erased
        // from the front.
        kept.symbols.push_back({ args.symbolName, args.symbol });
        if (kept.symbols.size() > ChildEvents::kKeptSymbols)
            kept.symbols.erase(kept.symbols.begin());
        break;
    case Event::GetParentInfo:
        kept.parent = { args.handle, args.parentText };
        break;
    default:
        break;
    }
}

const std::vector<std::string_view>& Shell::eventNames()
{
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (auto const& row : kEvents)
            all.push_back(row.name);
        return all;
    }();
    return names;
}

bool Shell::isEventName(std::string_view name)
{
    const auto& names = eventNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

Shell::Shell(sim::World& world)
    : m_world(world)
    , m_component(world.variables(), world.screenHost(), world.platform())
{
    // The lambda holds this, so the destructor has to remove the listener, and the world must
    // outlive the shell.
    m_listener = m_world.variables().onWritten([this](const std::string& name) { variableWritten(name); });
}

Shell::~Shell()
{
    m_world.variables().removeListener(m_listener);
}

// The instance is stored before Initialize is raised, so a variable write made by that handler can
// already reach it. Each instance has its own allocation, which keeps references and queued events
// valid while the vector grows. Called from within a handler, this returns before Initialize has
// run.
Shell::Instance& Shell::create(std::string id)
{
    auto& instance = *m_instances.emplace_back(
        std::make_unique<Instance>(std::move(id), ScreenAssembly(m_world, m_component, m_overrides)));
    raise(instance, Event::Initialize);
    return instance;
}

// With duplicate ids the instance created first is found, even if it has ended; null means no
// match.
Shell::Instance* Shell::find(std::string_view id)
{
    for (auto& instance : m_instances) {
        if (instance->id() == id)
            return instance.get();
    }
    return nullptr;
}

EventArgs Shell::raise(Instance& instance, Event event, EventArgs args)
{
    if (instance.terminated())
        return args;
    if (event == Event::Tick && !instance.timer().state().enabled)
        return args;
    // The surface gets its size at once, even if the event itself has to wait. A missing height or
    // width leaves that side as it was.
    if (event == Event::Resize) {
        if (args.height)
            instance.surface().state().height = *args.height;
        if (args.width)
            instance.surface().state().width = *args.width;
    }
    if (m_running) {
        // The lambda owns a copy of the arguments, so the handler's answers do not reach the
        // caller. It is mutable because dispatch() takes them by non-const reference.
        m_waiting.push_back([this, &instance, event, args]() mutable { dispatch(instance, event, args); });
        return args;
    }
    dispatch(instance, event, args);
    // Only the outermost raise() gets here. Events raised by these handlers join the back of the
    // queue and run in this same loop.
    while (!m_waiting.empty()) {
        auto next = std::move(m_waiting.front());
        m_waiting.pop_front();
        next();
    }
    return args;
}

void Shell::dispatch(Instance& instance, Event event, EventArgs& args)
{
    // An event that waited may find its instance ended meanwhile.
    if (instance.terminated())
        return;
    auto const& row = entry(event);
    auto index = m_world.log().beginEvent(row.name, [&] { return row.describe(args); });
    m_running = true;
    try {
        row.handle(instance.screen(), args);
        // A handler that throws skips this, so its event gets no answer in the log.
        if (row.answer && index)
            m_world.log().finishEvent(index, row.answer(args));
    } catch (const std::exception& error) {
        m_escapes.push_back({ std::string(row.name), error.what() });
    } catch (...) {
        m_escapes.push_back({ std::string(row.name), "unknown exception" });
    }
    // The child was told and the instance ended, whatever the handler did.
    instance.took(event, args);
    // Cleared only after took(), so a Terminate is already recorded when the next waiting event
    // checks terminated().
    m_running = false;
}

void Shell::variableWritten(const std::string& name)
{
    // The value is fixed here, not when the handler runs. If a handler writes 1 and then 2 to a
    // followed variable, two Change events wait, carrying 1 and 2. A variable without a value
    // gives an empty Variant.
    auto value = m_world.variables().value(name).value_or(host::Variant());
    for (auto& instance : m_instances) {
        if (instance->terminated() || !instance->site().composed())
            continue;
        if (instance->varServer().state().variableName == name)
            raise(*instance, Event::Change, { .value = value });
    }
}

}
