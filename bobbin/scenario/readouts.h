#pragma once

// The named things a scenario can read or name: fields of the screen state, layout values
// of the loaded component, the positioned children, and the events the shell raises.

#include <bobbin/host/value.h>
#include <bobbin/screen/bobbin.h>
#include <bobbin/support/component.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {

// A field of the screen state by its name (`testStepCount`, `machineNames(0)`, ...),
// with its own type; nothing for an unknown name.
std::optional<host::Variant> screenField(const screen::ScreenState& state, std::string_view name);
bool isScreenField(std::string_view name);

// A layout value by its name (`resolution`, `scaleX`, ...).
std::optional<host::Variant> layoutValue(const support::Layout& layout, std::string_view name);
bool isLayoutValue(std::string_view name);

// The children that the screen positions: Fußzeile, Header, Überschrift, Kurve.
bool isPositionedChild(std::string_view name);

// The events of the shell, named as the trace names them (`Fußzeile.TasteClick`, ...).
bool isEventMember(std::string_view name);

}
