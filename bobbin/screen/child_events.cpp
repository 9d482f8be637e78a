#include <bobbin/screen/bobbin.h>

#include <bobbin/host/text.h>
#include <bobbin/support/screen_picture.h>

namespace screen {

namespace {

// A symbol is marked by an H as the fifth character from the end (just before a
// three-letter extension), or as the first character of a shorter name. Characters are
// the runtime's UTF-16 units: in "Hx😀ab" the fifth from the end is the x.
bool isMarkedSymbol(const std::string& name)
{
    const auto units = host::utf16Units(name);
    if (units.empty())
        return false;
    const auto mark = units[units.size() > 5 ? units.size() - 5 : 0];
    return mark == u'H' || mark == u'h';
}

}

void Bobbin::Header_EreignisVorhanden()
{
    support::Procedure proc { m_component, "Header_EreignisVorhanden" };
    proc.run([&] { m_fußzeile.setKeyEnabled(1, true); });
    proc.run([&] { m_fußzeile.setKeyEnabled(2, true); });
    proc.run([&] { Timer_Timer(); });
}

void Bobbin::Header_EreignisNichtVorhanden()
{
    support::Procedure proc { m_component, "Header_EreignisNichtVorhanden" };
    proc.run([&] { m_fußzeile.setKeyEnabled(1, false); });
    proc.run([&] { m_fußzeile.setKeyEnabled(2, false); });
    proc.run([&] { Timer_Timer(); });
}

void Bobbin::Header_Highalarm(int16_t& alarmNumber, int16_t& alarmMachine)
{
    m_state.highAlarmNumber = alarmNumber;
    m_state.highAlarmMachine = alarmMachine;
}

void Bobbin::VWAlarmInfo_EndOfTestMode()
{
    support::Procedure proc { m_component, "VWAlarmInfo_EndOfTestMode" };
    proc.run([&] { m_header.setTestMode(false); });
    m_state.testMode = false;
    proc.run([&] { m_vwAlarmInfo.setTestMode(false); });
}

void Bobbin::VWAlarmInfo_GetAlarmSymbol(std::string symbolName, host::PictureRef& symbol)
{
    if (isMarkedSymbol(symbolName))
        m_state.alarmSymbolLimit = 1;
    symbol = support::LoadScreenPicture(m_component, symbolName);
}

void Bobbin::VWAlarmInfo_GetParentInfo(int32_t& parentHandle, std::string& parentName)
{
    support::Procedure proc { m_component, "VWAlarmInfo_GetParentInfo" };
    proc.run([&] { parentHandle = m_userControl.hWnd(); });
    parentName = m_state.ocxName;
}

}
