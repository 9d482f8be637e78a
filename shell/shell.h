#pragma once

// Plays the HMI shell around screen instances: creates them on one loaded component and
// raises the container's, the children's and the timer's events into them, one at a time.
// An event that a handler causes (a write of the variable that a variable server follows)
// waits until the running handler has ended. Whatever escapes a handler is kept in
// escapes() and goes no further, as the real shell would swallow it.

#include "shell/screen_assembly.h"

#include "sim/world.h"

#include "support/component.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// The events the shell raises. Each has one entry in the shell's event table, which gives
// the name it has in the trace ("UserControl.Show", "Fußzeile.TasteClick", "Timer.Timer"
// for a tick, "Timer_Timer" for the scan called directly) and the handler it runs.
enum class Event {
    Initialize,
    Show,
    Tick,
    Scan,
    TasteClick,
    EreignisVorhanden,
    EreignisNichtVorhanden,
    Highalarm,
    EndOfTestMode,
    GetAlarmSymbol,
    GetParentInfo,
    Change,
    Resize,
    Paint,
    Terminate,
};

// What an event carries into its handler, and what the handler leaves in it for the events
// that answer the alarm-information control. Each event reads only its own fields.
struct EventArgs {
    int16_t key { 0 };
    int16_t alarmNumber { 0 };
    int16_t alarmMachine { 0 };
    std::string symbolName {};
    host::PictureRef symbol {};
    int32_t handle { 0 };
    std::string parentText {};
    // KurvenEmpfang.Change: the value first, the other four arguments Empty.
    host::Variant value {};
    // UserControl.Resize: the size the container gives the surface first, if any.
    std::optional<float> height {};
    std::optional<float> width {};
};

// What the header and the alarm-information control of one instance were told and
// answered, as a front end shows them.
struct ChildEvents {
    std::optional<bool> eventsPresent;
    std::optional<std::pair<int16_t, int16_t>> highAlarm;
    struct Symbol {
        std::string name;
        host::PictureRef picture;
    };
    static constexpr std::size_t kKeptSymbols = 6;
    // The latest symbols asked for, oldest first.
    std::vector<Symbol> symbols;
    std::optional<std::pair<int32_t, std::string>> parent;
};

class Shell {
public:
    // One screen instance and what the shell has raised into it.
    class Instance {
    public:
        Instance(std::string id, ScreenAssembly assembly)
            : m_id(std::move(id))
            , m_assembly(std::move(assembly))
        {
        }

        screen::Bobbin& screen() { return m_assembly.screen(); }
        const screen::Bobbin& screen() const { return m_assembly.screen(); }
        sim::Site& site() { return m_assembly.site(); }
        const sim::Site& site() const { return m_assembly.site(); }
        sim::SimFooter& footer() { return site().footer(); }
        const sim::SimFooter& footer() const { return site().footer(); }
        sim::SimHeader& header() { return site().header(); }
        const sim::SimHeader& header() const { return site().header(); }
        sim::SimLanguageText& heading() { return site().heading(); }
        const sim::SimLanguageText& heading() const { return site().heading(); }
        sim::SimLabel& label() { return site().label(); }
        const sim::SimLabel& label() const { return site().label(); }
        sim::SimVarServer& varServer() { return site().varServer(); }
        const sim::SimVarServer& varServer() const { return site().varServer(); }
        sim::SimAlarmInfo& alarmInfo() { return site().alarmInfo(); }
        const sim::SimAlarmInfo& alarmInfo() const { return site().alarmInfo(); }
        sim::SimTimer& timer() { return site().timer(); }
        const sim::SimTimer& timer() const { return site().timer(); }
        sim::SimSurface& surface() { return site().surface(); }
        const sim::SimSurface& surface() const { return site().surface(); }

        // What its header and alarm-information control were told, from its creation on.
        const ChildEvents& childEvents() const { return m_childEvents; }

        // Counted from 1 per world.
        int number() const { return site().instanceNumber(); }
        const std::string& id() const { return m_id; }
        // After its terminate event an instance takes no further events.
        bool terminated() const { return m_terminated; }

        // Told by the shell after each event that ran into the instance, however its
        // handler ended: keeps what the children were told and the end of the instance.
        void took(Event event, const EventArgs& args);

    private:
        std::string m_id;
        ScreenAssembly m_assembly;
        ChildEvents m_childEvents;
        bool m_terminated { false };
    };

    // What escaped a handler: the event's member name and the exception's what().
    struct Escape {
        std::string event;
        std::string what;
    };

    // The name of each event as the trace shows it, in the order of Event.
    static const std::vector<std::string_view>& eventNames();
    static bool isEventName(std::string_view name);

    explicit Shell(sim::World& world);
    ~Shell();

    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    support::Component& component() { return m_component; }
    const support::Component& component() const { return m_component; }

    // Design settings for the instances created from now on.
    sim::DesignOverrides& designOverrides() { return m_overrides; }

    // Creates an instance and raises its initialize event.
    Instance& create(std::string id = "");
    Instance* find(std::string_view id);

    // Raises one event, or queues it while a handler runs. Gives back the arguments as the
    // handler left them; an event that has to wait gives them unchanged. A tick runs the
    // scan only while the instance's timer is enabled; an ended instance takes nothing.
    EventArgs raise(Instance& instance, Event event, EventArgs args = {});

    const std::vector<Escape>& escapes() const { return m_escapes; }
    bool handlerRunning() const { return m_running; }

private:
    void dispatch(Instance& instance, Event event, EventArgs& args);
    void variableWritten(const std::string& name);

    sim::World& m_world;
    support::Component m_component;
    sim::DesignOverrides m_overrides;
    std::vector<std::unique_ptr<Instance>> m_instances;
    std::deque<std::function<void()>> m_waiting;
    bool m_running { false };
    std::vector<Escape> m_escapes;
    std::size_t m_listener { 0 };
};

}
