/*
 * Runs events into screen instances so that one handler finishes before the next starts. raise()
 * passes an event to dispatch(), or queues it while m_running is set, and the outermost raise()
 * then empties the queue. dispatch() takes the handler from kEvents, tells the container, lets the
 * instance record the event with took(), and drops an instance that has ended. A variable write
 * enters through variableWritten() and takes the same path as a Change event.
 */
#include <bobbin/shell/shell.h>

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>

namespace shell {

namespace {

// One row of the event table: the trace name and the handler.
struct EventEntry {
    Event event;
    std::string_view name;
    void (*handle)(screen::Bobbin&, EventArgs&);
};

// The rows must stand in the order of Event, one for each, because entry() goes by position and
// not by the event field: Tick, value 2, is row 2. A row too few would leave an empty last one
// with a null handler. Tick and Scan share a handler, but only Tick depends on the timer, in
// raise().
const std::array<EventEntry, 15> kEvents { {
    { Event::Initialize, "UserControl.Initialize",
        [](screen::Bobbin& screen, EventArgs&) { screen.UserControl_Initialize(); } },
    { Event::Show, "UserControl.Show",
        [](screen::Bobbin& screen, EventArgs&) { screen.UserControl_Show(); } },
    { Event::Tick, "Timer.Timer", [](screen::Bobbin& screen, EventArgs&) { screen.Timer_Timer(); } },
    { Event::Scan, "Timer_Timer", [](screen::Bobbin& screen, EventArgs&) { screen.Timer_Timer(); } },
    { Event::TasteClick, "Fußzeile.TasteClick",
        [](screen::Bobbin& screen, EventArgs& args) { screen.Fußzeile_TasteClick(args.key); } },
    { Event::EreignisVorhanden, "Header.EreignisVorhanden",
        [](screen::Bobbin& screen, EventArgs&) { screen.Header_EreignisVorhanden(); } },
    { Event::EreignisNichtVorhanden, "Header.EreignisNichtVorhanden",
        [](screen::Bobbin& screen, EventArgs&) { screen.Header_EreignisNichtVorhanden(); } },
    { Event::Highalarm, "Header.Highalarm",
        [](screen::Bobbin& screen, EventArgs& args) {
            screen.Header_Highalarm(args.alarmNumber, args.alarmMachine);
        } },
    { Event::EndOfTestMode, "VWAlarmInfo.EndOfTestMode",
        [](screen::Bobbin& screen, EventArgs&) { screen.VWAlarmInfo_EndOfTestMode(); } },
    { Event::GetAlarmSymbol, "VWAlarmInfo.GetAlarmSymbol",
        [](screen::Bobbin& screen, EventArgs& args) {
            screen.VWAlarmInfo_GetAlarmSymbol(args.symbolName, args.symbol);
        } },
    { Event::GetParentInfo, "VWAlarmInfo.GetParentInfo",
        [](screen::Bobbin& screen, EventArgs& args) {
            screen.VWAlarmInfo_GetParentInfo(args.handle, args.parentText);
        } },
    { Event::Change, "KurvenEmpfang.Change",
        [](screen::Bobbin& screen, EventArgs& args) {
            // Made anew for each event, so nothing a handler writes into these four reaches the
            // caller or the next event.
            host::Variant quality;
            host::Variant timeStamp;
            host::Variant arg4;
            host::Variant arg5;
            screen.KurvenEmpfang_Change(args.value, quality, timeStamp, arg4, arg5);
        } },
    { Event::Resize, "UserControl.Resize",
        [](screen::Bobbin& screen, EventArgs&) { screen.UserControl_Resize(); } },
    { Event::Paint, "UserControl.Paint",
        [](screen::Bobbin& screen, EventArgs&) { screen.UserControl_Paint(); } },
    { Event::Terminate, "UserControl.Terminate",
        [](screen::Bobbin& screen, EventArgs&) { screen.UserControl_Terminate(); } },
} };

const EventEntry& entry(Event event)
{
    return kEvents[static_cast<std::size_t>(event)];
}

}

// The site is stored before the screen is built on it, which rests on the order the members are
// declared in. Initialize is not raised here, since shared_from_this() works only once a
// shared_ptr owns the instance; create() raises it.
Shell::Instance::Instance(std::string id, std::unique_ptr<InstanceSite> site, support::Component& component)
    : m_id(std::move(id))
    , m_site(std::move(site))
    , m_screen(std::make_unique<screen::Bobbin>(component, *m_site))
{
}

Shell::Instance::~Instance() = default;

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
        // A seventh symbol makes the size 7, above the limit of 6, and the oldest goes.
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

std::string_view Shell::eventName(Event event)
{
    return entry(event).name;
}

bool Shell::isEventName(std::string_view name)
{
    const auto& names = eventNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

Shell::Shell(Container& container)
    : m_container(container)
    , m_component(container.variables(), container.screenHost(), container.platform())
{
    // m_writes is the last member, so it is destroyed first and its listener ends before the
    // members it uses are gone.
    m_writes = m_container.watchVariables(
        [this](const std::string& name, const host::Variant& value) { variableWritten(name, value); });
}

Shell::~Shell() = default;

std::shared_ptr<Shell::Instance> Shell::create(std::string id)
{
    m_thread.check();
    auto instance = std::make_shared<Instance>(std::move(id), m_container.newSite(), m_component);
    m_ended.erase(instance->id());
    // Listed before Initialize, so that find() and variable writes reach the instance during its
    // start-up.
    m_instances.push_back(instance);
    // While another handler runs, Initialize only joins the queue and the caller gets an instance
    // not yet initialized.
    raise(*instance, Event::Initialize);
    return instance;
}

std::shared_ptr<Shell::Instance> Shell::find(std::string_view id)
{
    for (auto& instance : m_instances) {
        if (instance->id() == id)
            return instance;
    }
    return nullptr;
}

bool Shell::known(std::string_view id) const
{
    return m_ended.contains(id)
        || std::any_of(m_instances.begin(), m_instances.end(),
            [id](const auto& instance) { return instance->id() == id; });
}

EventArgs Shell::raise(Instance& instance, Event event, EventArgs args)
{
    m_thread.check();
    if (instance.terminated())
        return args;
    // The timer is looked at when the tick is raised, not when it runs, so a tick already queued
    // still scans if the timer is switched off meanwhile. In the same way a new size reaches the
    // site at once, even if its Resize event has to wait.
    if (event == Event::Tick && !instance.site().timerEnabled())
        return args;
    if (event == Event::Resize && (args.height || args.width))
        instance.site().resize(args.height, args.width);
    if (m_running) {
        // The waiting event keeps its instance until it has run or been dropped.
        m_waiting.push_back([this, target = instance.shared_from_this(), event, args]() mutable {
            dispatch(*target, event, args);
        });
        return args;
    }
    dispatch(instance, event, args);
    // Handlers run from here find m_running set and only append, so events run in the order they
    // were raised: if the first event queues B and C, and B queues D, they run as B, C, D.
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
    // Terminating lets the shell's hold go; whoever raised the event may hold none.
    auto held = instance.shared_from_this();
    auto const& row = entry(event);
    // Called before m_running is set and outside the try, so an exception from it reaches the
    // caller and leaves the flag clear.
    auto token = m_container.eventBegins(event, args);
    m_running = true;
    try {
        row.handle(instance.screen(), args);
        // Skipped when the handler throws; an exception from this call is itself kept as an
        // escape.
        m_container.eventAnswered(token, event, args);
    } catch (const std::exception& error) {
        m_escapes.push_back({ std::string(row.name), error.what() });
    } catch (...) {
        m_escapes.push_back({ std::string(row.name), "unknown exception" });
    }
    // The child was told and the instance ended, whatever the handler did.
    instance.took(event, args);
    m_running = false;
    // The id moves to m_ended, so known() still answers yes while find() no longer gives this
    // instance.
    if (instance.terminated()) {
        m_ended.insert(instance.id());
        std::erase(m_instances, held);
    }
}

void Shell::variableWritten(const std::string& name, const host::Variant& value)
{
    // Raising may run waiting events that end instances: pick the followers first.
    std::vector<std::shared_ptr<Instance>> followers;
    for (auto& instance : m_instances) {
        if (instance->site().followedVariable() == name)
            followers.push_back(instance);
    }
    // A follower ended by an earlier round is dropped in raise(). If the write came from a running
    // handler, each Change waits in the queue.
    for (auto& follower : followers)
        raise(*follower, Event::Change, { .value = value });
}

}
