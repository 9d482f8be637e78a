#pragma once

// Plays the HMI shell around screen instances: creates them on one loaded component and
// raises the container's, the children's and the timer's events into them, one at a time.
// An event that a handler causes (a write of the variable that a variable server follows)
// waits until the running handler has ended. Whatever escapes a handler is kept in
// escapes() and goes no further, as the real shell would swallow it.
//
// The shell knows the runtime only through the host's interfaces and a Container: any host
// can use it, the simulated runtime (shell_sim/) as well as a host's own. An instance is let
// go once it has terminated and no waiting event refers to it; its id stays known, so that
// events sent to it later are dropped rather than taken for a mistake. Whoever keeps the
// shared_ptr of an instance keeps the instance, terminated or not, as long as it likes.
//
// A shell and its instances belong to one thread (checked in a debug build).

#include <bobbin/screen/bobbin.h>
#include <bobbin/support/component.h>

#include <bobbin/host/composition.h>
#include <bobbin/host/picture.h>
#include <bobbin/host/runtime.h>
#include <bobbin/host/sequence_checker.h>
#include <bobbin/host/subscription.h>
#include <bobbin/host/value.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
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

// The container side of one instance: the screen's constructor composes its children on
// it; the shell reads and sets these itself, as the container, not through a member call
// of the screen's (which a host's trace would show).
class InstanceSite : public host::ControlSite {
public:
    // Whether the timer the screen was given is enabled; false before compose().
    virtual bool timerEnabled() const = 0;
    // The variable the screen's variable server follows; empty before compose() or while
    // it follows none.
    virtual std::string followedVariable() const = 0;
    // The size the container gives the surface before a resize event, either or both.
    virtual void resize(std::optional<float> height, std::optional<float> width) = 0;
};

// What a host gives the shell.
class Container {
public:
    using WriteListener = std::function<void(const std::string& name, const host::Variant& value)>;

    virtual ~Container() = default;

    // The runtime's services, which the loaded component is made on.
    virtual host::HmiVariables& variables() = 0;
    virtual host::ScreenHost& screenHost() = 0;
    virtual host::Platform& platform() = 0;

    // The site of the next instance.
    virtual std::unique_ptr<InstanceSite> newSite() = 0;

    // Tells of every write of a variable, the screen's and the host's own, with the value
    // the variable has after it; a variable server follows these.
    [[nodiscard]] virtual host::Subscription watchVariables(WriteListener written) = 0;

    // For a host that keeps a trace of the events: before a handler runs, and after one that
    // returned with what it left in the arguments (`token` is what eventBegins gave).
    virtual std::size_t eventBegins(Event, const EventArgs&) { return 0; }
    virtual void eventAnswered(std::size_t /*token*/, Event, const EventArgs&) { }
};

class Shell {
public:
    // One screen instance and what the shell has raised into it.
    class Instance : public std::enable_shared_from_this<Instance> {
    public:
        Instance(std::string id, std::unique_ptr<InstanceSite> site, support::Component& component);
        ~Instance();

        Instance(const Instance&) = delete;
        Instance& operator=(const Instance&) = delete;

        screen::Bobbin& screen() { return *m_screen; }
        const screen::Bobbin& screen() const { return *m_screen; }
        InstanceSite& site() { return *m_site; }
        const InstanceSite& site() const { return *m_site; }

        // What its header and alarm-information control were told, from its creation on.
        const ChildEvents& childEvents() const { return m_childEvents; }

        const std::string& id() const { return m_id; }
        // After its terminate event an instance takes no further events.
        bool terminated() const { return m_terminated; }

        // Told by the shell after each event that ran into the instance, however its
        // handler ended: keeps what the children were told and the end of the instance.
        void took(Event event, const EventArgs& args);

    private:
        std::string m_id;
        // The site outlives the control that holds its children.
        std::unique_ptr<InstanceSite> m_site;
        std::unique_ptr<screen::Bobbin> m_screen;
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
    static std::string_view eventName(Event event);
    static bool isEventName(std::string_view name);

    // The container must outlive the shell.
    explicit Shell(Container& container);
    ~Shell();

    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    support::Component& component() { return m_component; }
    const support::Component& component() const { return m_component; }

    // Creates an instance and raises its initialize event.
    std::shared_ptr<Instance> create(std::string id = "");
    // An instance that has not terminated; nothing for any other id.
    std::shared_ptr<Instance> find(std::string_view id);
    // Whether an instance of this id was ever created, terminated or not.
    bool known(std::string_view id) const;
    // How many instances have not terminated.
    std::size_t liveCount() const { return m_instances.size(); }

    // Raises one event, or queues it while a handler runs. Gives back the arguments as the
    // handler left them; an event that has to wait gives them unchanged. A tick runs the
    // scan only while the instance's timer is enabled; an ended instance takes nothing.
    EventArgs raise(Instance& instance, Event event, EventArgs args = {});

    const std::vector<Escape>& escapes() const { return m_escapes; }
    // Lets go of the escapes so far, for a host that has handed them on.
    void forgetEscapes() { m_escapes.clear(); }
    bool handlerRunning() const { return m_running; }

    // Before the shell moves to another thread: the next call binds it there.
    void detachFromThread() { m_thread.detach(); }

private:
    void dispatch(Instance& instance, Event event, EventArgs& args);
    void variableWritten(const std::string& name, const host::Variant& value);

    Container& m_container;
    support::Component m_component;
    std::vector<std::shared_ptr<Instance>> m_instances;
    std::set<std::string, std::less<>> m_ended;
    std::deque<std::function<void()>> m_waiting;
    bool m_running { false };
    std::vector<Escape> m_escapes;
    host::SequenceChecker m_thread { "shell::Shell" };
    host::Subscription m_writes;
};

}
