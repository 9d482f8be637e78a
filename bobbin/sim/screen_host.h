#pragma once

// The runtime's screen services: the alarm answers of GetScreenAlarmState, the screens
// selected, and the project folder behind ResolvePath.

#include <bobbin/sim/call_log.h>
#include <bobbin/sim/project_folder.h>

#include <bobbin/host/runtime.h>
#include <bobbin/host/subscription.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class SimScreenHost final : public host::ScreenHost {
public:
    SimScreenHost(CallLog& log, const std::filesystem::path& projectDir);

    void SelectScreen(int32_t number) override;
    bool GetScreenAlarmState(
        int32_t screenNumber, int32_t mode, int32_t& faultCount, int32_t& warningCount) override;
    std::string ResolvePath(const std::string& name) override;

    // Answers per (screen, mode). A pair never set answers True with 0 and 0; an unanswered
    // query leaves the caller's counts as they were.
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
    // While withheld, every query is left unanswered, whatever its pair was set to: the
    // source of the answers is out of reach, so none is current.
    void withholdAlarms(bool withheld)
    {
        m_alarmsWithheld = withheld;
        alarmsChanged();
    }
    bool alarmsWithheld() const { return m_alarmsWithheld; }
    // The same for one pair, whose source has not said its answer again since it was out
    // of reach.
    void withholdAlarm(int32_t screen, int32_t mode, bool withheld);
    // Whether the pair's query goes unanswered for either reason.
    bool alarmWithheld(int32_t screen, int32_t mode) const
    {
        return m_alarmsWithheld || m_withheldPairs.count({ screen, mode }) > 0;
    }

    // Another number after every change of an answer or of what is withheld, and never
    // the same on two hosts: while it stands, every query answers as it did.
    uint64_t alarmsVersion() const { return m_alarmsVersion; }

    // Told of every SelectScreen that went through.
    [[nodiscard]] host::Subscription watchSelections(std::function<void(int32_t screen)> watcher)
    {
        return m_selectionWatchers.subscribe(std::move(watcher));
    }

    const std::vector<int32_t>& selectedScreens() const { return m_selectedScreens; }
    void forgetOldSelections(std::size_t keep) { keepLatest(m_selectedScreens, keep); }

    // A project may hold files for one panel width in a folder named by that width ("800",
    // "1024"), as the project of a panel of that size has them (its background picture, say).
    // While `panelWidth` names a width, a name resolves to the file there when there is one,
    // else as always.
    void resolveForWidth(std::function<std::optional<int>()> panelWidth)
    {
        m_panelWidth = std::move(panelWidth);
    }

    const ProjectFolder& folder() const { return m_folder; }
    const std::filesystem::path& projectDir() const { return m_folder.path(); }

private:
    void alarmsChanged();

    CallLog& m_log;
    ProjectFolder m_folder;
    std::map<std::pair<int32_t, int32_t>, AlarmAnswer> m_alarms;
    std::vector<int32_t> m_selectedScreens;
    bool m_alarmsWithheld { false };
    host::Listeners<int32_t> m_selectionWatchers;
    std::function<std::optional<int>()> m_panelWidth;
    std::set<std::pair<int32_t, int32_t>> m_withheldPairs;
    uint64_t m_alarmsVersion { 0 };
};

}
