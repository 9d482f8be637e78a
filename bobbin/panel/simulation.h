#pragma once

// The simulated panel as its one UI thread runs it: the session that holds the world, the
// shell and the instance on show, and its parts beside it: the recording, the trace feed,
// the state view and the line link, each an observer of the actions the session applies.
// Every action goes through apply(), every event through the shell, so it is traced and
// runs to its end before the next. Nothing here may be touched from another thread.

#include <bobbin/access/users.h>
#include <bobbin/panel/language_table.h>
#include <bobbin/panel/line_link.h>
#include <bobbin/panel/recording.h>
#include <bobbin/panel/state_view.h>
#include <bobbin/panel/trace_feed.h>
#include <bobbin/panel/variable_names.h>

#include <bobbin/journal/recorder.h>

#include <bobbin/session/session.h>

#include <bobbin/host/sequence_checker.h>
#include <bobbin/host/subscription.h>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace scenario {
struct Script;
}

namespace panel {

// What request checking needs to know of the panel, published with each state.
struct Facts {
    std::array<bool, 11> keyEnabled {};
    bool hasInstance { false };
    bool timerEnabled { false };
    // The variable that the curve label follows, "" when none is bound.
    std::string curveVariable;
    std::set<std::string> variables;
    std::size_t armedFaults { 0 };
    // A live line is attached.
    bool live { false };
    // The line owns what the bench would set (variables, alarm answers, the child
    // controls' events): the bench refuses to.
    bool lineOwnsBench { false };
};

struct ScenarioOutcome {
    int passed { 0 };
    int failed { 0 };
    // The first command that could not run, as FILE:LINE: message.
    std::optional<std::string> error;
};

class Simulation final : private session::Gate, private session::Observer {
public:
    Simulation(const std::filesystem::path& projectDir, LanguageTable texts);
    ~Simulation() override;

    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    session::Session& session() { return *m_session; }
    // The folder the simulation runs on, set once: any thread may ask.
    const std::filesystem::path& projectDir() const { return m_projectDir; }
    sim::World& world() { return m_session->world(); }
    shell::Shell& shell() { return m_session->shell(); }
    // The simulation, its world and its shell belong to one thread (checked in a debug
    // build); before another thread takes them over.
    void detachFromThread()
    {
        m_thread.detach();
        world().detachFromThread();
        shell().detachFromThread();
    }

    // The person whose request runs, until the next call: their role bounds what the
    // bench's actions may do (roles.h), and the recording names them. Nobody on a panel
    // without logins.
    void actAs(std::optional<Person> person);

    // Applies one action. What the panel or the action refuses changes nothing and stands
    // as a note in the trace: a press on a key that is disabled by the time it runs raises
    // nothing, as on the footer; an event before there is an instance goes nowhere.
    void apply(const session::Action& action, session::Source source = session::Source::Bench);

    void setStartValues();
    // A variable that is gone for good: set no more, and off the bench's list unless the
    // panel knows it of its own.
    void forgetVariable(const std::string& name);
    // From now on the bench's changes go to the line too, and the state shows it, until
    // the handle goes.
    [[nodiscard]] host::Subscription attachLine(LineLink& line) { return m_line.attach(line); }
    // What the line brought is applied (a batch of its messages, a poll, a change of its
    // connection): the journal hears what changed of the alarm answers, the keys and the
    // line's life. Once a batch, not once a message, as looking costs far more than setting
    // a variable.
    void lineApplied();
    // The user's locale, which the recording keeps.
    void setLocale(const host::Locale& locale);
    // Kept across a new start of the recording, which brings a new world.
    void setMessageBoxHandler(std::function<void(const std::string&)> handler);
    // Runs the script's commands in this world and checks its expectations; failed ones are
    // printed to `out` as FILE:LINE: expected ..., got .... Stops at a command that cannot run.
    ScenarioOutcome play(const scenario::Script& script, const std::string& name, std::ostream& out);
    // Takes over the scenario's current instance while it lives, or creates and shows one.
    void open();

    // The instance on show: the one being created while its start-up runs, else the latest.
    shell::Shell::Instance* instance()
    {
        m_thread.check();
        return m_session->shown();
    }

    // One tick of the screen's timer, while the instance on show runs.
    void tick();

    // The recording of this session, as a scenario file; a check puts expectations of what
    // the screen shows now into it. A new start gives the panel a fresh runtime with the
    // variables, alarm answers, faults and design settings of the old one, and creates the
    // screen on it, so that a replay starts where the recording does.
    void setRecordingOrigin(RecordingOrigin origin) { m_recording.setOrigin(std::move(origin)); }
    // The recording as a scenario file; `file` is where it will be written, if known.
    std::string recording(const std::filesystem::path& file = {});
    void checkRecording();
    void restartRecording();

    // The interval of the instance's timer while it runs.
    std::optional<int32_t> timerInterval();
    uint64_t ticks() const { return m_ticks; }

    // A note of the panel in the trace: "-- " and the text.
    void note(std::string text) { m_feed.note(std::move(text)); }

    // The trace lines, escapes and notes of the panel since the last call.
    std::vector<std::string> collectTrace() { return m_feed.collect(*m_session); }
    // Lets the world keep only the latest message texts, reports and selected screens; the
    // state goes on counting all of them.
    void forgetOldRecords();
    // Keeps the journal from now on (and across a new start of the recording): the
    // recorder reads its entries off the session and the line's status; `status` goes into
    // the state as its "journal".
    void keepJournal(
        journal::Sink& sink, journal::RecorderOptions options, std::function<nlohmann::json()> status);
    // The journal's recorder, while one is kept: for the changes of people.
    journal::Recorder* journalRecorder() { return m_recorder.get(); }

    // The state as the page draws it and the bench lists it.
    nlohmann::json snapshot();
    Facts facts();

private:
    // session::Gate: the bench's actions as the panel takes them.
    std::optional<std::string> refusal(const session::Applied& applied, session::Session& session) override;
    // session::Observer: what goes to the line, the timer's count.
    void applying(const session::Applied& applied, session::Session& session) override;
    void applied(const session::Applied& applied, session::Session& session) override;
    void subscribe();

    const std::filesystem::path m_projectDir;
    std::unique_ptr<session::Session> m_session;
    Recording m_recording;
    TraceFeed m_feed;
    StateView m_view;
    std::vector<host::Subscription> m_subscriptions;
    std::function<void(const std::string&)> m_messageBoxHandler;
    uint64_t m_ticks { 0 };

    VariableNames m_variables;
    host::Subscription m_variableListener;
    host::Slot<LineLink> m_line;

    // The journal hears what changed of the line's life.
    void watchLine();

    journal::Sink* m_journal { nullptr };
    journal::RecorderOptions m_journalOptions;
    std::function<nlohmann::json()> m_journalStatus;
    std::unique_ptr<journal::Recorder> m_recorder;
    // What the journal last heard of the line: its status's fields by name.
    std::map<std::string, std::string> m_lineSeen;

    RecordCounts m_forgotten;
    std::optional<Person> m_actor;
    host::SequenceChecker m_thread { "panel::Simulation" };
};

}
