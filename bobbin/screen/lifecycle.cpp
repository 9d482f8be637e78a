#include <bobbin/screen/bobbin.h>

#include <bobbin/host/arithmetic.h>

namespace screen {

void Bobbin::UserControl_Resize()
{
    support::Procedure proc { m_component, "UserControl_Resize" };
    const auto& layout = m_component.layout();
    proc.run([&] { m_userControl.setHeight(host::checkedSingle(double(layout.scaleY) * 15360)); });
    proc.run([&] { m_userControl.setWidth(host::checkedSingle(double(layout.scaleX) * 19200)); });
}

void Bobbin::UserControl_Paint()
{
    support::Procedure proc { m_component, "UserControl_Paint" };
    proc.run([&] { m_vwAlarmInfo.Draw(m_userControl.hDC()); });
}

void Bobbin::UserControl_Terminate()
{
    support::Procedure proc { m_component, "UserControl_Terminate" };
    proc.run([&] { m_timer.setEnabled(false); });
    // Closing the reporter also ends it for the other instances; their next report opens
    // a new one. Only a reporter that has been used is closed.
    if (m_component.reportCount() > 0)
        m_component.closeErrorReporter();
}

}
