#pragma once

// The simulated panel as its one UI thread runs it: the scenario session that holds the
// world and the shell, the screen instance on show, and what the test bench keeps beside
// them. Every event goes through the shell, so it is traced and runs to its end before the
// next. Nothing here may be touched from another thread.

#include "panel/alarm_queries.h"
#include "panel/language_table.h"
#include "panel/line_link.h"
#include "panel/recording.h"
#include "panel/variable_names.h"

#include "sim/faults.h"

#include "scenario/parser.h"
#include "scenario/session.h"
#include "shell/shell.h"
#include "shell_sim/sim_container.h"

#include "host/subscription.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

class Simulation {
public:
    Simulation(const std::filesystem::path& projectDir, LanguageTable texts);
    ~Simulation();

    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    sim::World& world() { return m_session->world(); }
    shell::Shell& shell() { return m_session->shell(); }
    // Before another thread takes the simulation over.
    void detachFromThread()
    {
        world().detachFromThread();
        shell().detachFromThread();
    }

    void setStartValues();
    // From now on the bench's changes go to the line too, and the state shows it. The link
    // must outlive the simulation or be detached (null) first.
    void attachLine(LineLink* line) { m_line = line; }
    // While withheld, every alarm query goes unanswered (the line is away); the recording
    // has the answers the queries then give.
    void withholdAlarms(bool withheld);
    // The same for one query, whose answer the line has not said again yet.
    void withholdAlarm(AlarmQuery query, bool withheld);
    // A variable that is gone for good: set no more, and off the bench's list unless the
    // panel knows it of its own.
    void forgetVariable(const std::string& name);
    // The user's locale, which the recording keeps.
    void setLocale(const host::Locale& locale);
    // Kept across a new start of the recording, which brings a new world.
    void setMessageBoxHandler(std::function<void(const std::string&)> handler);
    // Runs the script's commands in this world and checks its expectations; failed ones are
    // printed to `out` as FILE:LINE: expected ..., got .... Stops at a command that cannot run.
    ScenarioOutcome play(const scenario::Script& script, const std::string& name, std::ostream& out);
    // Takes over the scenario's current instance while it lives, or creates and shows one.
    void open();
    // The shell's navigation: the instance is destroyed, then a new one created and shown.
    void recreate();

    // The instance on show: the one being created while its start-up runs, else the latest.
    shell::Shell::Instance* instance();

    // The test bench.
    void setVariable(const std::string& name, host::Variant value);
    void unsetVariable(const std::string& name);
    void setAlarm(AlarmQuery query, AlarmAnswer answer);
    void fail(sim::Faults::Fault fault);
    void heal(const std::string& member, const std::optional<std::string>& firstArg);
    void clearFaults();
    // A press on a key that is disabled by the time it runs raises nothing, as on the footer.
    void press(int16_t key);
    void headerPresent();
    void headerAbsent();
    void headerHighAlarm(int16_t number, int16_t machine);
    void alarmInfoEndTest();
    void alarmInfoSymbol(const std::string& name);
    void alarmInfoParent(int32_t handle);
    // Writes the bound curve variable; its Change follows through the shell.
    void setCurve(host::Variant value);
    void show();
    void resize(std::optional<float> height, std::optional<float> width);
    void paint();
    // One tick of the screen's timer.
    void tick();

    // The recording of this session, as a scenario file; a check puts expectations of what
    // the screen shows now into it. A new start gives the panel a fresh runtime with the
    // variables, alarm answers, faults and design settings of the old one, and creates the
    // screen on it, so that a replay starts where the recording does.
    void setRecordingOrigin(RecordingOrigin origin) { m_recording.setOrigin(std::move(origin)); }
    std::string recording();
    void checkRecording();
    void restartRecording();

    // The interval of the instance's timer while it runs.
    std::optional<int32_t> timerInterval();
    uint64_t ticks() const { return m_ticks; }

    // A note of the panel in the trace: "-- " and the text.
    void note(std::string text);

    // The trace lines, escapes and notes of the panel since the last call.
    std::vector<std::string> collectTrace();
    // Lets the world keep only the latest message texts, reports and selected screens; the
    // state goes on counting all of them.
    void forgetOldRecords();
    // The state as the page draws it and the bench lists it (snapshot.cpp).
    nlohmann::json snapshot();
    Facts facts();

private:
    void create();
    void share(const live::Update& update);
    // The instance on show, which the recording's next event goes to.
    shell::Shell::Instance* eventTarget();
    nlohmann::json pictureUrl(const host::PictureRef& picture) const;
    nlohmann::json namedPictureUrl(const std::string& name);

    std::filesystem::path m_projectDir;
    LanguageTable m_texts;
    std::unique_ptr<scenario::Session> m_session;
    Recording m_recording;
    std::function<void(const std::string&)> m_messageBoxHandler;
    std::shared_ptr<shell::Shell::Instance> m_instance;
    std::string m_creating;
    int m_created { 0 };
    uint64_t m_ticks { 0 };

    VariableNames m_variables;
    host::Subscription m_variableListener;
    LineLink* m_line { nullptr };

    RecordCounts m_forgotten;

    std::size_t m_traceCursor { 0 };
    std::size_t m_escapeCursor { 0 };
    std::vector<std::string> m_notes;
};

}
