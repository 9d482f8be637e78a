/*
 * Serves the screen's calls for selecting a screen, asking its alarm counts and resolving a file
 * name, each run through the call log. Alarm answers are kept per pair of screen and mode, and the
 * setters change them without passing the log. Each such change draws a new version, so a reader
 * can keep earlier answers while the number stands.
 */
#include <bobbin/sim/screen_host.h>

#include <bobbin/sim/sources.h>

#include <bobbin/host/runtime_error.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

namespace sim {

namespace {

const Member kSelectScreen { "ScreenHost.SelectScreen" };
const Member kGetScreenAlarmState { "ScreenHost.GetScreenAlarmState" };
const Member kResolvePath { "ScreenHost.ResolvePath" };

}

SimScreenHost::SimScreenHost(CallLog& log, const std::filesystem::path& projectDir)
    : m_log(log)
    , m_folder(projectDir)
{
    alarmsChanged();
}

void SimScreenHost::SelectScreen(int32_t number)
{
    m_log.run(
        kSelectScreen, Call::Form::Method, source::ScreenHost, [&] { return Args { show::integer(number) }; },
        [&](ResultText&) { m_selectedScreens.push_back(number); });
    // Runs after the logged call, so an error thrown there skips the watchers.
    m_selectionWatchers.notify(number);
}

bool SimScreenHost::GetScreenAlarmState(
    int32_t screenNumber, int32_t mode, int32_t& faultCount, int32_t& warningCount)
{
    return m_log.run(
        kGetScreenAlarmState, Call::Form::Method, source::ScreenHost,
        [&] {
            return Args { show::integer(screenNumber), show::integer(mode) };
        },
        [&](ResultText& result) {
            // A copy, so withholding below leaves the stored answer intact for when it ends.
            AlarmAnswer answer;
            if (auto found = m_alarms.find({ screenNumber, mode }); found != m_alarms.end())
                answer = found->second;
            if (alarmWithheld(screenNumber, mode))
                answer.answered = false;
            if (!answer.answered) {
                result([] { return show::boolean(false); });
                return false;
            }
            faultCount = answer.faults;
            warningCount = answer.warnings;
            result([&] {
                return show::boolean(true) + " " + show::integer(faultCount) + " "
                    + show::integer(warningCount);
            });
            return true;
        });
}

// Pairs form a set, not a count: one release undoes any number of withholdings.
void SimScreenHost::withholdAlarm(int32_t screen, int32_t mode, bool withheld)
{
    if (withheld)
        m_withheldPairs.insert({ screen, mode });
    else
        m_withheldPairs.erase({ screen, mode });
    alarmsChanged();
}

void SimScreenHost::alarmsChanged()
{
    // Shared by all hosts: if one host draws 1 and a second 2, the first host's next change gives
    // 3. No host keeps 0.
    static std::atomic<uint64_t> versions { 0 };
    m_alarmsVersion = ++versions;
}

std::string SimScreenHost::ResolvePath(const std::string& name)
{
    return m_log.run(
        kResolvePath, Call::Form::Method, source::ScreenHost, [&] { return Args { show::text(name) }; },
        [&](ResultText& result) {
            // Must come first, outside the try: "..\a.bmp" is refused here, whereas "800\..\a.bmp"
            // would resolve to a.bmp inside the folder.
            auto path = m_folder.resolve(name);
            if (auto width = m_panelWidth ? m_panelWidth() : std::nullopt) {
                try {
                    auto forWidth = m_folder.resolve(std::to_string(*width) + "\\" + name);
                    std::error_code error;
                    // A missing file resolves too, so only this check shows that the width has its
                    // own.
                    if (std::filesystem::is_regular_file(forWidth, error))
                        path = forWidth;
                } catch (const host::RuntimeError&) {
                    // No file for this width: the project's own stands.
                }
            }
            result([&] { return show::text(path); });
            return path;
        });
}

void SimScreenHost::setAlarm(int32_t screen, int32_t mode, int32_t faults, int32_t warnings)
{
    m_alarms[{ screen, mode }] = { true, faults, warnings };
    alarmsChanged();
}

void SimScreenHost::setAlarmUnanswered(int32_t screen, int32_t mode)
{
    m_alarms[{ screen, mode }] = { false, 0, 0 };
    alarmsChanged();
}

void SimScreenHost::clearAlarm(int32_t screen, int32_t mode)
{
    m_alarms.erase({ screen, mode });
    alarmsChanged();
}

// Gives the stored answer even while the pair is withheld.
std::optional<SimScreenHost::AlarmAnswer> SimScreenHost::alarmAnswer(int32_t screen, int32_t mode) const
{
    if (auto found = m_alarms.find({ screen, mode }); found != m_alarms.end())
        return found->second;
    return std::nullopt;
}

}
