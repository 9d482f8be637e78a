#include <bobbin/screen/bobbin.h>

#include <bobbin/host/arithmetic.h>
#include <bobbin/host/hmi_variables.h>

namespace screen {

namespace hmi = host::hmi_variables;

void Bobbin::Fußzeile_TasteClick(int16_t& Index)
{
    support::Procedure proc { m_component, "Fußzeile_TasteClick" };
    auto& variables = m_component.variables();
    auto& screenHost = m_component.screenHost();
    const int16_t key = Index;

    switch (key) {
    case 1: // help on the highest alarm
        proc.run([&] { variables.WriteVariable(hmi::kHelpAlarm, m_state.highAlarmNumber); });
        proc.run([&] { variables.WriteVariable(hmi::kCurrentMachine, m_state.highAlarmMachine); });
        proc.run([&] { screenHost.SelectScreen(1101); });
        break;
    case 2: // the alarm screen; during the test it learns which picture asks
        if (m_state.testMode)
            proc.run([&] { variables.WriteVariable(hmi::kPictureName, m_state.ocxName); });
        else
            proc.run([&] { variables.WriteVariable(hmi::kPictureName, std::string()); });
        proc.run([&] { screenHost.SelectScreen(1102); });
        break;
    case 3:
        pressTestKey(proc);
        break;
    default:
        break;
    }
}

// The alarm test: the first press starts it at step 1, each further press advances it
// while steps remain, and the press after the last step ends it.
void Bobbin::pressTestKey(support::Procedure& proc)
{
    auto& s = m_state;
    if (!s.testMode) {
        proc.run([&] { m_header.setTestMode(true); });
        s.testMode = true;
        s.testStep = 1;
        proc.run([&] { m_vwAlarmInfo.setTestMode(true); });
    } else if (s.testStep < s.testStepCount) {
        proc.run([&] { s.testStep = host::checkedInteger(int64_t { s.testStep } + 1); });
        proc.run([&] { m_header.setTestMode(true); });
        proc.run([&] { m_vwAlarmInfo.NextTestStep(); });
    } else {
        proc.run([&] { m_header.setTestMode(false); });
        s.testMode = false;
        proc.run([&] { m_vwAlarmInfo.setTestMode(false); });
    }
}

}
