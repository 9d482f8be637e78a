/*
 * Turns stimuli from outside, such as a tick, a key press or a variable write, into traced handler
 * calls on a screen instance. The event methods pair a Call with a lambda and hand both to
 * raise(), which runs them at once or, while m_running is set, puts them in m_waiting. dispatch()
 * records the call, runs the lambda and keeps its result text or what escaped it. The outermost
 * raise() drains the queue in arrival order before it returns, so its caller also sees the effects
 * of the events that its handler caused.
 */
#include "sim/shell.h"

#include <algorithm>
#include <exception>

namespace sim {

namespace {

Call event(std::string member, std::vector<std::string> args = {})
{
    return Call { .kind = Call::Kind::Event, .member = std::move(member), .args = std::move(args) };
}

}

// Each name as the events below raise it.
const std::vector<std::string_view>& Shell::eventNames()
{
    static const std::vector<std::string_view> names { "UserControl.Initialize", "UserControl.Show",
        "Timer.Timer", "Timer_Timer", "Fußzeile.TasteClick", "Header.EreignisVorhanden",
        "Header.EreignisNichtVorhanden", "Header.Highalarm", "VWAlarmInfo.EndOfTestMode",
        "VWAlarmInfo.GetAlarmSymbol", "VWAlarmInfo.GetParentInfo", "KurvenEmpfang.Change",
        "UserControl.Resize", "UserControl.Paint", "UserControl.Terminate" };
    return names;
}

// The match is exact and regards case, so "Timer.Timer" and "Timer_Timer" are two names and
// "timer.timer" is none.
bool Shell::isEventName(std::string_view name)
{
    const auto& names = eventNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

Shell::Shell(World& world)
    : m_world(world)
    , m_component(world.variables(), world.screenHost(), world.platform())
{
    // The lambda holds `this`, so the id is kept for the destructor to unregister it. The World
    // must outlive the Shell.
    m_listener = m_world.onVariableWritten([this](const std::string& name) { variableWritten(name); });
}

Shell::~Shell()
{
    m_world.removeVariableListener(m_listener);
}

// Called from inside a handler, this returns an instance whose initialize event is still waiting.
Shell::Instance& Shell::create(std::string id)
{
    auto site = std::make_unique<Site>(m_world, m_world.nextInstanceNumber());
    std::unique_ptr<Instance> created(new Instance(std::move(id), std::move(site)));
    // The screen refers to the site, so the site is made first; m_screen is declared after m_site
    // and is therefore destroyed before it.
    created->m_screen = std::make_unique<screen::Bobbin>(m_component, *created->m_site);
    // The instance joins the list before it initializes, so that variables written by its own
    // initialize handler find it in variableWritten(). The list holds pointers, so references to
    // instances stay valid when it grows.
    auto& instance = *m_instances.emplace_back(std::move(created));
    raise(instance, event("UserControl.Initialize"), [&instance] {
        instance.screen().UserControl_Initialize();
        return std::string();
    });
    return instance;
}

// With duplicate ids the first one created wins; an empty id finds the first instance created
// without one. Terminated instances are still found.
Shell::Instance* Shell::find(std::string_view id)
{
    for (auto& instance : m_instances) {
        if (instance->id() == id)
            return instance.get();
    }
    return nullptr;
}

void Shell::show(Instance& instance)
{
    raise(instance, event("UserControl.Show"), [&instance] {
        instance.screen().UserControl_Show();
        return std::string();
    });
}

void Shell::tick(Instance& instance)
{
    // The timer is looked at now, not when the event runs: a tick that has to wait still scans if
    // the running handler then disables the timer. A disabled timer leaves nothing in the trace.
    if (!instance.timer().state().enabled)
        return;
    raise(instance, event("Timer.Timer"), [&instance] {
        instance.screen().Timer_Timer();
        return std::string();
    });
}

void Shell::scan(Instance& instance)
{
    raise(instance, event("Timer_Timer"), [&instance] {
        instance.screen().Timer_Timer();
        return std::string();
    });
}

void Shell::press(Instance& instance, int16_t key)
{
    // `mutable` lets the handler take the captured copy of the key by non-const reference.
    raise(instance, event("Fußzeile.TasteClick", { show::integer(key) }), [&instance, key]() mutable {
        instance.screen().Fußzeile_TasteClick(key);
        return std::string();
    });
}

void Shell::headerPresent(Instance& instance)
{
    raise(instance, event("Header.EreignisVorhanden"), [&instance] {
        instance.screen().Header_EreignisVorhanden();
        return std::string();
    });
}

void Shell::headerAbsent(Instance& instance)
{
    raise(instance, event("Header.EreignisNichtVorhanden"), [&instance] {
        instance.screen().Header_EreignisNichtVorhanden();
        return std::string();
    });
}

void Shell::headerHighAlarm(Instance& instance, int16_t alarmNumber, int16_t alarmMachine)
{
    raise(instance, event("Header.Highalarm", { show::integer(alarmNumber), show::integer(alarmMachine) }),
        [&instance, alarmNumber, alarmMachine]() mutable {
            instance.screen().Header_Highalarm(alarmNumber, alarmMachine);
            return std::string();
        });
}

void Shell::alarmInfoEndTest(Instance& instance)
{
    raise(instance, event("VWAlarmInfo.EndOfTestMode"), [&instance] {
        instance.screen().VWAlarmInfo_EndOfTestMode();
        return std::string();
    });
}

host::PictureRef Shell::alarmInfoSymbol(Instance& instance, std::string symbolName)
{
    // The handler may run after this method has returned, so the result is shared with the lambda
    // and not captured by reference. If the event waits or the instance has ended, the caller gets
    // a default PictureRef.
    auto symbol = std::make_shared<host::PictureRef>();
    raise(instance, event("VWAlarmInfo.GetAlarmSymbol", { show::text(symbolName) }),
        [&instance, symbolName, symbol] {
            instance.screen().VWAlarmInfo_GetAlarmSymbol(symbolName, *symbol);
            return show::picture(*symbol);
        });
    return *symbol;
}

std::pair<int32_t, std::string> Shell::alarmInfoParent(Instance& instance, int32_t handleIn)
{
    // Shared for the same reason as the symbol above. With handleIn 7 from inside a running
    // handler the caller gets {7, ""}, and what the handler later writes stays in the shared pair.
    auto parent = std::make_shared<std::pair<int32_t, std::string>>(handleIn, std::string());
    raise(instance, event("VWAlarmInfo.GetParentInfo", { show::integer(handleIn), show::text("") }),
        [&instance, parent] {
            instance.screen().VWAlarmInfo_GetParentInfo(parent->first, parent->second);
            return show::integer(parent->first) + " " + show::text(parent->second);
        });
    return *parent;
}

void Shell::curve(Instance& instance, host::Variant value)
{
    // The value is captured by copy, so a waiting Change keeps the value of its own write: a
    // handler that writes 1 and then 2 leads to two events, with 1 and with 2.
    raise(instance, event("KurvenEmpfang.Change", { show::variant(value) }), [&instance, value]() mutable {
        host::Variant quality;
        host::Variant timeStamp;
        host::Variant arg4;
        host::Variant arg5;
        instance.screen().KurvenEmpfang_Change(value, quality, timeStamp, arg4, arg5);
        return std::string();
    });
}

void Shell::resize(Instance& instance, std::optional<float> height, std::optional<float> width)
{
    // raise() checks this too, but only after the surface would have been changed.
    if (instance.terminated())
        return;
    // The size changes at once even if the event has to wait, so a running handler can see it
    // before its Resize arrives. A missing dimension keeps its value.
    if (height)
        instance.surface().state().height = *height;
    if (width)
        instance.surface().state().width = *width;
    raise(instance, event("UserControl.Resize"), [&instance] {
        instance.screen().UserControl_Resize();
        return std::string();
    });
}

void Shell::paint(Instance& instance)
{
    raise(instance, event("UserControl.Paint"), [&instance] {
        instance.screen().UserControl_Paint();
        return std::string();
    });
}

void Shell::terminate(Instance& instance)
{
    raise(instance, event("UserControl.Terminate"), [&instance] {
        // Sets the flag when the handler ends, by return or by exception. Events raised during the
        // terminate handler are still queued, and dispatch() then drops them.
        struct Ended {
            Instance& instance;
            ~Ended() { instance.m_terminated = true; }
        } ended { instance };
        instance.screen().UserControl_Terminate();
        return std::string();
    });
}

void Shell::raise(Instance& instance, Call event, Handler handler)
{
    if (instance.terminated())
        return;
    if (m_running) {
        // The reference to the instance stays valid while the event waits, because instances are
        // kept until the Shell is destroyed.
        m_waiting.push_back([this, &instance, event = std::move(event), handler = std::move(handler)] {
            dispatch(instance, event, handler);
        });
        return;
    }
    dispatch(instance, std::move(event), handler);
    while (!m_waiting.empty()) {
        // Taken off the queue before it runs, since its handler may append further events, which
        // this same loop then handles.
        auto next = std::move(m_waiting.front());
        m_waiting.pop_front();
        next();
    }
}

void Shell::dispatch(Instance& instance, Call event, const Handler& handler)
{
    // An event that waited may find its instance ended meanwhile.
    if (instance.terminated())
        return;
    // Copied because the event is moved into the trace, while an escape still needs the name.
    auto member = event.member;
    // Recorded before the handler runs, so the event stands in the trace ahead of the calls it
    // causes. After an escape no result is set.
    auto index = m_world.trace().record(std::move(event));
    m_running = true;
    try {
        auto result = handler();
        m_world.trace().setResult(index, std::move(result));
    } catch (const std::exception& error) {
        m_escapes.push_back({ member, error.what() });
    } catch (...) {
        m_escapes.push_back({ member, "unknown exception" });
    }
    m_running = false;
}

void Shell::variableWritten(const std::string& name)
{
    // Read once, so the instances that follow the variable get the same value; a variable that
    // does not exist counts as Empty.
    auto value = m_world.variable(name).value_or(host::Variant());
    for (auto& instance : m_instances) {
        // Until compose() has run, the site has no variable server to ask.
        if (instance->terminated() || !instance->site().composed())
            continue;
        if (instance->varServer().state().variableName == name)
            curve(*instance, value);
    }
}

}
