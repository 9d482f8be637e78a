#pragma once

// The simulated HMI runtime: HMI variables, alarm answers, the project folder, the
// platform's services and the error reporter, all in memory and on a test's own folder.
// Every member call that the screen makes on it, or on a simulated child control, goes
// through run(): that is where faults strike and where the trace is written.

#include "sim/faults.h"
#include "sim/project_folder.h"
#include "sim/trace.h"

#include "host/platform.h"
#include "host/runtime.h"
#include "host/runtime_error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace sim {

// What a member made to fail raises: the number of an unspecified COM failure.
inline constexpr int32_t kSimulatedFailure = -2147467259;

// The sources that errors of the runtime's objects carry.
namespace source {
inline constexpr const char* Variables = "VisiWin.HmiVariables";
inline constexpr const char* ScreenHost = "VisiWin.ScreenHost";
inline constexpr const char* ErrorReporter = "ErrorReporter";
inline constexpr const char* Footer = "KolvaFußzeile.Fußzeile";
inline constexpr const char* Header = "KolvaHeader.Header";
inline constexpr const char* LanguageText = "VWSLanguageLib.VWSIndex";
inline constexpr const char* VarServer = "VisiWinStudioLib.VWSVarServer";
inline constexpr const char* AlarmInfo = "VW4AlarmInfoLib.VWAlarmInfo";
// The platform's own services, the label, the timer and the surface fail as the
// component's own code does.
inline constexpr const char* Own = host::kOwnSource;
}

// One ErrMessage call on a reporter.
struct Report {
    double number { 0 };
    std::string description;
    std::string source;
    std::string procedure;
    bool firstCall { false };
    // The serial number of the reporter that got it, counted from 1 per world.
    int reporter { 0 };
};

class World {
public:
    explicit World(const std::filesystem::path& projectDir);
    ~World();

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Trace& trace() { return m_trace; }
    const Trace& trace() const { return m_trace; }
    Faults& faults() { return m_faults; }

    host::HmiVariables& variables();
    host::ScreenHost& screenHost();
    host::Platform& platform();

    // Runs one member call: fails it when the fault table says so, otherwise runs `body`,
    // which may fill in call.result; records the call, failed or not. A failure raised by
    // `body` itself is recorded and passed on. Faults are matched on the first argument.
    template<typename Body>
    auto run(Call call, std::string_view errorSource, Body&& body) -> std::invoke_result_t<Body&, Call&>;

    // HMI variables. setVariable is the test's side; like the screen's WriteVariable it
    // tells the listeners, so that a variable server can raise Change.
    void setVariable(const std::string& name, host::Variant value);
    void unsetVariable(const std::string& name);
    std::optional<host::Variant> variable(const std::string& name) const;
    using VariableListener = std::function<void(const std::string& name)>;
    // Returns an id for removeVariableListener.
    std::size_t onVariableWritten(VariableListener listener);
    void removeVariableListener(std::size_t id);

    // Answers of GetScreenAlarmState per (screen, mode). A pair never set answers True
    // with 0 and 0; an unanswered query leaves the caller's counts as they were.
    void setAlarm(int32_t screen, int32_t mode, int32_t faults, int32_t warnings);
    void setAlarmUnanswered(int32_t screen, int32_t mode);
    void clearAlarm(int32_t screen, int32_t mode);
    struct AlarmAnswer {
        bool answered { true };
        int32_t faults { 0 };
        int32_t warnings { 0 };
    };
    // What the pair was set to answer; nothing for a pair never set.
    std::optional<AlarmAnswer> alarmAnswer(int32_t screen, int32_t mode) const;

    const std::vector<int32_t>& selectedScreens() const { return m_selectedScreens; }

    // The project folder behind ResolvePath.
    const std::filesystem::path& projectDir() const { return m_folder.path(); }
    const ProjectFolder& folder() const { return m_folder; }
    void writeFile(const std::string& relativeName, const std::string& contents) const;
    void writePicture(const std::string& relativeName, int width, int height) const;
    void makeDirectory(const std::string& relativeName) const;
    void removeFile(const std::string& relativeName) const;

    // The platform.
    void setComponentName(std::string name) { m_componentName = std::move(name); }
    // The user's locale that conversions read; en-US until set. Reading it is not traced:
    // every number converted to or from text reads it.
    void setLocale(const host::Locale& locale) { m_locale = locale; }
    const host::Locale& locale() const { return m_locale; }
    void setTwips(float x, float y);
    // Every message box text, in order. Without a handler a box is answered OK at once;
    // a handler is called with the text and the box closes when it returns.
    const std::vector<std::string>& messages() const { return m_messages; }
    void setMessageBoxHandler(std::function<void(const std::string&)> handler);

    // The error reporters: every ErrMessage, the CloseMe calls that went through, and how
    // many reporters were created.
    const std::vector<Report>& reports() const { return m_reports; }
    std::size_t closeCalls() const { return m_closeCalls; }
    int reportersCreated() const { return m_reportersCreated; }

    // Drops all but the latest `keep` message texts, reports and selected screens, for a
    // front end that runs for months and counts what it has seen itself.
    void forgetOldRecords(std::size_t keep);

    // Design settings of a child that differ from the screen's design, for instances
    // created from now on. `object` is Fußzeile, Header, Überschrift or Kurve; `property`
    // is Left, Top, Width, Height, Font.Size (or FontSize) or Alignment, in any case.
    void overrideChild(const std::string& object, const std::string& property, double value);
    std::optional<double> childOverride(std::string_view object, std::string_view property) const;

    // The creation number of the next screen instance, counted from 1.
    int nextInstanceNumber() { return ++m_instancesCreated; }

private:
    friend class SimVariables;
    friend class SimScreenHost;
    friend class SimPlatform;
    friend class SimReporter;

    void recordFailure(Call call, const host::RuntimeError& error);
    void notifyWritten(const std::string& name);

    Trace m_trace;
    Faults m_faults;
    ProjectFolder m_folder;

    std::map<std::string, host::Variant> m_variables;
    std::vector<std::pair<std::size_t, VariableListener>> m_listeners;
    std::size_t m_nextListenerId { 1 };

    std::map<std::pair<int32_t, int32_t>, AlarmAnswer> m_alarms;
    std::vector<int32_t> m_selectedScreens;

    std::string m_componentName { "Q84_Bobbin" };
    host::Locale m_locale { host::kEnglishUS };
    float m_twipsPerPixelX { 15 };
    float m_twipsPerPixelY { 15 };
    std::vector<std::string> m_messages;
    std::function<void(const std::string&)> m_messageBoxHandler;

    std::vector<Report> m_reports;
    std::size_t m_closeCalls { 0 };
    int m_reportersCreated { 0 };

    std::map<std::string, std::map<std::string, double>, std::less<>> m_overrides;
    int m_instancesCreated { 0 };

    std::unique_ptr<host::HmiVariables> m_variablesService;
    std::unique_ptr<host::ScreenHost> m_screenHostService;
    std::unique_ptr<host::Platform> m_platformService;
};

template<typename Body>
auto World::run(Call call, std::string_view errorSource, Body&& body) -> std::invoke_result_t<Body&, Call&>
{
    using Result = std::invoke_result_t<Body&, Call&>;
    auto firstArg = call.args.empty() ? std::string() : unquoted(call.args.front());
    if (m_faults.take(call.member, firstArg)) {
        host::RuntimeError error(
            kSimulatedFailure, "Simulated failure of " + call.member, std::string(errorSource));
        recordFailure(std::move(call), error);
        throw error;
    }
    try {
        if constexpr (std::is_void_v<Result>) {
            body(call);
            m_trace.record(std::move(call));
        } else {
            Result result = body(call);
            m_trace.record(std::move(call));
            return result;
        }
    } catch (const host::RuntimeError& error) {
        recordFailure(std::move(call), error);
        throw;
    }
}

}
