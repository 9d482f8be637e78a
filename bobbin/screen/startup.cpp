/*
 * Fills the screen state from the HMI variables, sizes and places the children, and connects the
 * curve label to its variable. The steps build on each other: the component name leads to the ini
 * file, the machine count to the machine names, and those names together with an ini entry to the
 * curve variable. UserControl_Show and the status scan later work from the state gathered here.
 */
#include <bobbin/screen/bobbin.h>

#include <bobbin/host/arithmetic.h>
#include <bobbin/host/hmi_variables.h>
#include <bobbin/support/component_name.h>
#include <bobbin/support/ini_settings.h>
#include <bobbin/support/layout.h>

namespace screen {

using host::toBoolean;
using host::toByte;
using host::toText;
namespace hmi = host::hmi_variables;

void Bobbin::UserControl_Initialize()
{
    support::Procedure proc { m_component, "UserControl_Initialize" };
    auto& variables = m_component.variables();
    auto& s = m_state;

    // The name comes first because iniFile() builds its path from it when Cam1 is read below.
    proc.run([&] { s.ocxName = support::HoleOCXNamen(m_component); });
    proc.run([&] { variables.WriteVariable(hmi::kOcxName, s.ocxName); });
    proc.run(
        [&] { s.lineDisplay = toBoolean(variables.ReadVariable(hmi::kLineDisplay), m_component.locale()); });
    s.highAlarmNumber = 0;
    proc.run([&] { m_fußzeile.setKeyTextIndex(1, 10000); });
    proc.run([&] { m_fußzeile.setKeyTextIndex(2, 10000); });
    proc.run([&] {
        s.currentMachine = toByte(variables.ReadVariable(hmi::kCurrentMachine), m_component.locale());
    });
    proc.run([&] {
        s.manualStandstill = toBoolean(variables.ReadVariable(hmi::kManualStandstill), m_component.locale());
    });
    proc.run(
        [&] { s.machineCount = toByte(variables.ReadVariable(hmi::kMachineCount), m_component.locale()); });
    // The count is a byte and may exceed the five names there is room for. The subscript check
    // stands before the access, so machine 6, with index 5, does not reach the array.
    for (int16_t n = 1; n <= s.machineCount; ++n) {
        proc.run([&] {
            host::checkSubscript(n - 1, int64_t(s.machineNames.size()));
            s.machineNames[n - 1]
                = toText(variables.ReadVariable(hmi::machineName(toText(n))), m_component.locale());
        });
    }

    proc.run([&] { support::HoleAufloesung(m_component, 1280); });
    const auto& layout = m_component.layout();
    // 19200 by 15360 is the base size: a scale of 0.5 in both directions gives 9600 by 7680.
    // UserControl_Resize uses the same formula, so change both together.
    proc.run([&] { m_userControl.setHeight(host::checkedSingle(double(layout.scaleY) * 15360)); });
    proc.run([&] { m_userControl.setWidth(host::checkedSingle(double(layout.scaleX) * 19200)); });

    proc.run([&] {
        s.detailBackground = toBoolean(variables.ReadVariable(hmi::kDetailBackground), m_component.locale());
    });
    s.backgroundColor = s.detailBackground ? 0xAAAAAA : 0;

    using support::ScaleFont;
    // The conversions to single sit inside the guarded step, so a size out of range is handled
    // there like any other failure of the placement. The left edge is 0 for the children placed
    // here.
    auto place = [&](host::Control& child, double height, double top, double width, ScaleFont scaleFont) {
        proc.run([&] {
            support::PosObjekt(m_component, child, host::checkedSingle(height), 0, host::checkedSingle(top),
                host::checkedSingle(width), scaleFont, 8, 1280, 15, 15, support::KeepAlignment::No);
        });
    };
    place(m_fußzeile, double(layout.scaleY) * 1620, double(layout.scaleY) * 13740,
        double(layout.scaleX) * 19200, ScaleFont::No);
    place(m_header, double(layout.scaleY) * 1560, 0, double(layout.scaleX) * 19200, ScaleFont::No);
    place(m_überschrift, 0, 0, 0, ScaleFont::Yes);
    place(m_kurve, 0, 0, 0, ScaleFont::Yes);

    // Stays 0 when the entry cannot be read, which skips the curve block below.
    int16_t camValue = 0;
    proc.run([&] {
        camValue = support::LoadIniInteger(
            m_component, "Project", "Cam1", iniFile(), support::ResolvePath::Yes, support::ShowMessage::Yes);
    });
    // Above 10 the number has at least two digits, so the curve number is not empty: 11 is machine
    // 1, curve 1.
    if (camValue > 10) {
        // The first digit is the machine, the rest the curve number: 105 is machine 1, curve 05.
        std::string digits;
        int16_t machine = 0;
        std::string curveNumber;
        proc.run([&] { digits = toText(camValue); });
        proc.run([&] { machine = host::toInteger(digits.substr(0, 1), m_component.locale()); });
        // Kept as text so that a leading zero survives: 105 gives "05", not 5.
        proc.run([&] { curveNumber = digits.size() > 1 ? digits.substr(1) : std::string(); });
        proc.run([&] {
            // Rejects first digits 6 to 9, and also the index -1 that results if the conversion
            // above failed and machine is still 0.
            host::checkSubscript(machine - 1, int64_t(s.machineNames.size()));
            const auto& name = s.machineNames[machine - 1];
            m_kurvenEmpfang.setVariableName(hmi::curve(name, curveNumber));
        });
        // Fetches the current value once, after the variable name is set; later values arrive
        // through KurvenEmpfang_Change.
        proc.run([&] { m_kurve.setCaption(toText(m_kurvenEmpfang.Value(), m_component.locale())); });
    }

    proc.run([&] { m_userControl.setBackColor(s.backgroundColor); });
    proc.run([&] {
        int32_t colour = s.backgroundColor;
        m_überschrift.setBackgroundColor(colour);
    });
}

}
