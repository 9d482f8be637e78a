/*
 * Looks up the names a scenario may use and reads screen fields and layout values as
 * host::Variant. isScreenField() and isLayoutValue() run the same lookup on a default-constructed
 * object, so a name the parser accepts is one that can be read later.
 */
#include <bobbin/scenario/readouts.h>

#include <bobbin/screen/state_fields.h>
#include <bobbin/shell/shell.h>

#include <algorithm>
#include <array>
#include <type_traits>

namespace scenario {

std::optional<host::Variant> screenField(const screen::ScreenState& s, std::string_view name)
{
    for (const auto& field : screen::kStateFields) {
        // Only a first filter: a field whose name merely begins the wanted one leaves a rest that
        // `read` refuses, and the search goes on with the next field.
        if (!name.starts_with(field.name))
            continue;
        auto rest = name.substr(field.name.size());
        auto read = [&](auto member) -> std::optional<host::Variant> {
            const auto& value = s.*member;
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, screen::MachineNames>) {
                // One name at a time, counted from 0: machineNames(0).
                for (std::size_t i = 0; i < value.size(); ++i) {
                    // The index is compared as text, so it has to be spelled plainly: (0) is
                    // found, while (00) or an index past the end is not.
                    if (rest == "(" + std::to_string(i) + ")")
                        return host::Variant(value[i]);
                }
                return std::nullopt;
            } else {
                if (rest.empty())
                    return host::Variant(value);
                return std::nullopt;
            }
        };
        if (auto value = std::visit(read, field.member))
            return value;
    }
    return std::nullopt;
}

bool isScreenField(std::string_view name)
{
    // The value read is dropped; for machineNames, the size in a default state decides which
    // indexes are known.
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
