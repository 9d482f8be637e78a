/*
 * Keeps a list of armed faults and decides for each call whether it has to fail. fail() adds to
 * the list, heal() removes by member and argument, and take() searches it and uses up once-faults.
 * The table of known members is separate: neither fail() nor take() consults it.
 */
#include "sim/faults.h"

#include <algorithm>

namespace sim {

void Faults::fail(std::string member, std::optional<std::string> firstArg, bool once)
{
    // Duplicates are kept, so two equal once-faults fail two matching calls.
    m_faults.push_back({ std::move(member), std::move(firstArg), once });
}

void Faults::heal(const std::string& member, std::optional<std::string> firstArg)
{
    std::erase_if(m_faults, [&](const Fault& fault) {
        // The argument must be equal here, so healing "4" leaves a fault that was armed without an
        // argument in place, although that fault also hits calls with "4".
        return fault.member == member && (!firstArg || fault.firstArg == firstArg);
    });
}

bool Faults::take(std::string_view member, std::string_view firstArg)
{
    auto matches = [&](const Fault& fault) {
        return fault.member == member && (!fault.firstArg || *fault.firstArg == firstArg);
    };
    if (std::any_of(m_faults.begin(), m_faults.end(), [&](const Fault& f) { return !f.once && matches(f); }))
        return true;
    // No lasting fault matches at this point, so the search can only find a once-fault, and the
    // one armed first goes first. With one for "4" and a later one for any argument, a call with
    // "4" uses up the first.
    auto once = std::find_if(m_faults.begin(), m_faults.end(), matches);
    if (once == m_faults.end())
        return false;
    m_faults.erase(once);
    return true;
}

const std::vector<std::string_view>& Faults::knownMembers()
{
    // Built on the first call; the views point to string literals and stay valid for the whole
    // run.
    static const std::vector<std::string_view> members {
        "HmiVariables.ReadVariable",
        "HmiVariables.WriteVariable",
        "ScreenHost.SelectScreen",
        "ScreenHost.GetScreenAlarmState",
        "ScreenHost.ResolvePath",
        "ErrorReporter.Create",
        "ErrorReporter.ErrMessage",
        "ErrorReporter.CloseMe",
        "MsgBox",
        "LoadPicture",
        "App.EXEName",
        "Screen.TwipsPerPixelX",
        "Screen.TwipsPerPixelY",
        "Fußzeile.KeyEnabled",
        "Fußzeile.KeyTextIndex",
        "Fußzeile.KeyColor",
        "Fußzeile.KeyPicture",
        "Fußzeile.KeyColorState",
        "Fußzeile.KeyEnabledState",
        "Header.TestMode",
        "VWAlarmInfo.TestMode",
        "VWAlarmInfo.NotifyShown",
        "VWAlarmInfo.Draw",
        "VWAlarmInfo.NextTestStep",
        "KurvenEmpfang.VariableName",
        "KurvenEmpfang.Value",
        "Überschrift.BackgroundColor",
        "Überschrift.FontClass",
        "Überschrift.Alignment",
        "Timer.Enabled",
        "Timer.Interval",
        "UserControl.Height",
        "UserControl.Width",
        "UserControl.BackColor",
        "UserControl.Picture",
        "UserControl.hWnd",
        "UserControl.hDC",
        "Kurve.Caption",
        "Fußzeile.Height",
        "Fußzeile.Left",
        "Fußzeile.Top",
        "Fußzeile.Width",
        "Fußzeile.Font.Size",
        "Header.Height",
        "Header.Left",
        "Header.Top",
        "Header.Width",
        "Header.Font.Size",
        "Überschrift.Height",
        "Überschrift.Left",
        "Überschrift.Top",
        "Überschrift.Width",
        "Überschrift.Font.Size",
        "Kurve.Height",
        "Kurve.Left",
        "Kurve.Top",
        "Kurve.Width",
        "Kurve.Font.Size",
    };
    return members;
}

bool Faults::knownMember(std::string_view member)
{
    auto const& members = knownMembers();
    return std::find(members.begin(), members.end(), member) != members.end();
}

}
