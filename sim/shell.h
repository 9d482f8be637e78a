#pragma once

// Plays the HMI shell around screen instances: creates them on one loaded component and
// raises the container's, the children's and the timer's events into them, one at a time.
// An event that a handler causes (a write of the variable that a variable server follows)
// waits until the running handler has ended. Whatever escapes a handler is kept in
// escapes() and goes no further, as the real shell would swallow it.

#include "sim/site.h"
#include "sim/world.h"

#include "screen/bobbin.h"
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

namespace sim {

class Shell {
public:
    class Instance {
    public:
        screen::Bobbin& screen() { return *m_screen; }
        Site& site() { return *m_site; }
        SimFooter& footer() { return m_site->footer(); }
        SimHeader& header() { return m_site->header(); }
        SimLanguageText& heading() { return m_site->heading(); }
        SimLabel& label() { return m_site->label(); }
        SimVarServer& varServer() { return m_site->varServer(); }
        SimAlarmInfo& alarmInfo() { return m_site->alarmInfo(); }
        SimTimer& timer() { return m_site->timer(); }
        SimSurface& surface() { return m_site->surface(); }

        // Counted from 1 per world.
        int number() const { return m_site->instanceNumber(); }
        const std::string& id() const { return m_id; }
        // After its terminate event an instance takes no further events.
        bool terminated() const { return m_terminated; }

    private:
        friend class Shell;
        Instance(std::string id, std::unique_ptr<Site> site)
            : m_id(std::move(id))
            , m_site(std::move(site))
        {
        }

        std::string m_id;
        std::unique_ptr<Site> m_site;
        std::unique_ptr<screen::Bobbin> m_screen;
        bool m_terminated { false };
    };

    // What escaped a handler: the event's member name and the exception's what().
    struct Escape {
        std::string event;
        std::string what;
    };

    // The names under which the events appear in the trace: "UserControl.Show",
    // "Fußzeile.TasteClick", "Timer.Timer" for a tick, "Timer_Timer" for a direct scan.
    static const std::vector<std::string_view>& eventNames();
    static bool isEventName(std::string_view name);

    explicit Shell(World& world);
    ~Shell();

    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    support::Component& component() { return m_component; }

    // Creates an instance and raises its initialize event.
    Instance& create(std::string id = "");
    Instance* find(std::string_view id);
    std::size_t instanceCount() const { return m_instances.size(); }

    void show(Instance& instance);
    // The timer's tick: runs the scan only while the instance's timer is enabled.
    void tick(Instance& instance);
    // The scan called directly, whatever the timer.
    void scan(Instance& instance);
    void press(Instance& instance, int16_t key);
    void headerPresent(Instance& instance);
    void headerAbsent(Instance& instance);
    void headerHighAlarm(Instance& instance, int16_t alarmNumber, int16_t alarmMachine);
    void alarmInfoEndTest(Instance& instance);
    // The events that answer the alarm-information control give back what the handler
    // left in their arguments; an event that has to wait gives the arguments unchanged.
    host::PictureRef alarmInfoSymbol(Instance& instance, std::string symbolName);
    std::pair<int32_t, std::string> alarmInfoParent(Instance& instance, int32_t handleIn);
    // Change of the variable server, with `value` first and the other four arguments Empty.
    void curve(Instance& instance, host::Variant value);
    // The container first gives the surface the size asked for, if any, then raises resize.
    void resize(Instance& instance, std::optional<float> height = {}, std::optional<float> width = {});
    void paint(Instance& instance);
    void terminate(Instance& instance);

    const std::vector<Escape>& escapes() const { return m_escapes; }
    bool handlerRunning() const { return m_running; }

private:
    // Runs the handler, which returns the text of its result for the trace (or nothing).
    using Handler = std::function<std::string()>;

    void raise(Instance& instance, Call event, Handler handler);
    void dispatch(Instance& instance, Call event, const Handler& handler);
    void variableWritten(const std::string& name);

    World& m_world;
    support::Component m_component;
    std::vector<std::unique_ptr<Instance>> m_instances;
    std::deque<std::function<void()>> m_waiting;
    bool m_running { false };
    std::vector<Escape> m_escapes;
    std::size_t m_listener { 0 };
};

}
