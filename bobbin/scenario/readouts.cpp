#include <bobbin/scenario/readouts.h>

#include <bobbin/shell/shell.h>

#include <algorithm>
#include <array>

namespace scenario {

std::optional<host::Variant> screenField(const screen::ScreenState& s, std::string_view name)
{
    if (name == "highAlarmNumber")
        return host::Variant(s.highAlarmNumber);
    if (name == "testStepCount")
        return host::Variant(s.testStepCount);
    if (name == "testStep")
        return host::Variant(s.testStep);
    if (name == "testMode")
        return host::Variant(s.testMode);
    if (name == "currentMachine")
        return host::Variant(s.currentMachine);
    if (name == "alarmSymbolLimit")
        return host::Variant(s.alarmSymbolLimit);
    if (name == "highAlarmMachine")
        return host::Variant(s.highAlarmMachine);
    if (name == "ocxName")
        return host::Variant(s.ocxName);
    if (name == "manualStandstill")
        return host::Variant(s.manualStandstill);
    if (name == "machineCount")
        return host::Variant(s.machineCount);
    if (name == "lineDisplay")
        return host::Variant(s.lineDisplay);
    if (name == "backgroundColor")
        return host::Variant(s.backgroundColor);
    if (name == "detailBackground")
        return host::Variant(s.detailBackground);
    for (std::size_t i = 0; i < s.machineNames.size(); ++i) {
        if (name == "machineNames(" + std::to_string(i) + ")")
            return host::Variant(s.machineNames[i]);
    }
    return std::nullopt;
}

bool isScreenField(std::string_view name)
{
    return screenField(screen::ScreenState {}, name).has_value();
}

std::optional<host::Variant> layoutValue(const support::Layout& layout, std::string_view name)
{
    if (name == "resolution")
        return host::Variant(layout.resolution);
    if (name == "resolutionText")
        return host::Variant(layout.resolutionText);
    if (name == "scaleX")
        return host::Variant(layout.scaleX);
    if (name == "scaleY")
        return host::Variant(layout.scaleY);
    if (name == "twipsPerPixelX")
        return host::Variant(layout.twipsPerPixelX);
    if (name == "twipsPerPixelY")
        return host::Variant(layout.twipsPerPixelY);
    if (name == "rightToLeft")
        return host::Variant(layout.rightToLeft);
    return std::nullopt;
}

bool isLayoutValue(std::string_view name)
{
    return layoutValue(support::Layout {}, name).has_value();
}

bool isPositionedChild(std::string_view name)
{
    static constexpr std::array<std::string_view, 4> children { "Fußzeile", "Header", "Überschrift",
        "Kurve" };
    return std::find(children.begin(), children.end(), name) != children.end();
}

bool isEventMember(std::string_view name)
{
    return shell::Shell::isEventName(name);
}

}
