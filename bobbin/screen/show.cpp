/*
 * Prepares the footer when the container shows the screen, then starts the periodic scan. Pictures
 * and enabled keys come from the ini file, chosen by the name, machine and standstill flag that
 * UserControl_Initialize stored, so that handler has to run first. Fixed settings follow the loop
 * because they override part of what it wrote.
 */
#include <bobbin/screen/bobbin.h>

#include <bobbin/host/arithmetic.h>
#include <bobbin/support/ini_settings.h>
#include <bobbin/support/screen_picture.h>

namespace screen {

using host::checkedByte;
using host::toText;

void Bobbin::UserControl_Show()
{
    support::Procedure proc { m_component, "UserControl_Show" };
    const auto& s = m_state;
    const auto& resolutionText = m_component.layout().resolutionText;

    proc.run([&] {
        m_userControl.setPicture(
            support::LoadScreenPicture(m_component, s.ocxName + "\\" + s.ocxName + ".bmp"));
    });

    const std::string machineSection = "Machine" + toText(s.currentMachine);
    for (int16_t k = 1; k <= 10; ++k) {
        if (k == 3)
            continue; // the alarm test key has fixed settings below
        const std::string key = "F" + toText(k);
        if (proc.test([&] {
                return support::LoadIniBoolean(m_component, machineSection, key, iniFile(),
                    support::ResolvePath::Yes, support::ShowMessage::No);
            })) {
            // Keys 1 and 2 are left out because the header's alarm events switch them on and off.
            if (k != 1 && k != 2)
                proc.run([&] { m_fußzeile.setKeyEnabled(checkedByte(k), true); });
            if (k != 6 || s.manualStandstill) {
                proc.run([&] {
                    m_fußzeile.setKeyPicture(checkedByte(k),
                        support::LoadIniString(m_component, "Footer", key, iniFile(),
                            support::ResolvePath::Yes, support::ShowMessage::No));
                });
            }
        }
        proc.run([&] {
            // Machine 2 and key 4 give 2 * 100 + 1000 + 4 = 1204. Keys 1 and 2 get such an index
            // too, until the lines after the loop replace it with 10000.
            m_fußzeile.setKeyTextIndex(
                checkedByte(k), host::checkedInteger(s.currentMachine * 100 + 1000 + k));
        });
    }

    proc.run([&] { m_fußzeile.setKeyTextIndex(1, 10000); });
    proc.run([&] { m_fußzeile.setKeyTextIndex(2, 10000); });
    proc.run([&] { m_fußzeile.setKeyTextIndex(3, 10000); });
    proc.run(
        [&] { m_fußzeile.setKeyPicture(3, "Standard\\F_FollowUpMalFunction_" + resolutionText + ".gif"); });
    proc.run([&] { m_fußzeile.setKeyPicture(11, "Standard\\F_Exit_" + resolutionText + ".gif"); });
    // The loop may have enabled key 6; whether it is usable is decided by the scan below.
    proc.run([&] { m_fußzeile.setKeyEnabled(6, false); });
    proc.run([&] { m_fußzeile.setKeyEnabled(11, true); });
    proc.run([&] { m_vwAlarmInfo.NotifyShown(); });
    // The scan skips keys 4, 5, 7, 8 and 9 while they are disabled, so it has to come after the
    // loop.
    proc.run([&] { Timer_Timer(); });
    proc.run([&] { m_timer.setEnabled(true); });
}

}
