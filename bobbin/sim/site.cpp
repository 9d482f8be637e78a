/*
 * Builds the simulated children of one screen from its design and hands them over in a
 * composition, keeping plain pointers for later access. Overrides are checked and brought to one
 * spelling when they are set, so that compose() can look them up by exact name and lay them over
 * the design as each child is made. The composition owns the children, so the pointers are good
 * only while it or the screen that takes it over keeps them alive.
 */
#include <bobbin/sim/site.h>

#include <bobbin/host/text.h>

#include <algorithm>
#include <array>
#include <memory>
#include <type_traits>
#include <utility>

namespace sim {

namespace {

// The member name of an overridable design setting, or nothing.
std::optional<std::string> designProperty(std::string_view property)
{
    // Both sides are lowered before comparing, and the table's spelling is returned: "FONTSIZE"
    // becomes "fontsize", then "font.size", and comes back as "Font.Size".
    auto lower = host::lowerCase(std::string(property));
    if (lower == "fontsize")
        lower = "font.size";
    static const std::array<std::string_view, 6> names { "Left", "Top", "Width", "Height", "Font.Size",
        "Alignment" };
    for (auto name : names) {
        if (host::lowerCase(std::string(name)) == lower)
            return std::string(name);
    }
    return std::nullopt;
}

}

void DesignOverrides::set(const std::string& object, const std::string& property, double value)
{
    static const std::array<std::string_view, 4> objects { "Fußzeile", "Header", "Überschrift", "Kurve" };
    // Unlike the property, the object must match exactly, case included: "header" is refused.
    if (std::find(objects.begin(), objects.end(), object) == objects.end())
        throw std::invalid_argument("no positioned child '" + object + "'");
    auto name = designProperty(property);
    // The test for a missing name must come first, as the second half dereferences it.
    if (!name || (*name == "Alignment" && object != "Überschrift"))
        throw std::invalid_argument("'" + object + "' has no design setting '" + property + "'");
    // Stored under the table's spelling, which get() relies on. Setting the same property again
    // replaces the value.
    m_values[object][*name] = value;
}

std::optional<double> DesignOverrides::get(std::string_view object, std::string_view property) const
{
    // The outer map compares with std::less<> and takes a string_view as it is; the inner map
    // needs a real std::string.
    auto found = m_values.find(object);
    if (found == m_values.end())
        return std::nullopt;
    auto value = found->second.find(std::string(property));
    if (value == found->second.end())
        return std::nullopt;
    return value->second;
}

Site::Site(World& world, int instanceNumber, DesignOverrides overrides)
    : m_world(world)
    , m_instanceNumber(instanceNumber)
    , m_overrides(std::move(overrides))
{
}

// Takes the design by value, so the overrides land in a copy and the caller's design stays as it
// was. Settings without an override pass through unchanged.
host::ControlDesign Site::withOverrides(const char* object, host::ControlDesign design) const
{
    auto apply = [&](const char* property, auto& field) {
        // The double is cast to the field's own type, so an integer field drops the fraction: 12.7
        // becomes 12.
        if (auto value = m_overrides.get(object, property))
            field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
    };
    apply("Left", design.left);
    apply("Top", design.top);
    apply("Width", design.width);
    apply("Height", design.height);
    apply("Font.Size", design.fontSize);
    return design;
}

host::Composition Site::compose(const host::CompositionDesign& design)
{
    auto footer = std::make_unique<SimFooter>(m_world, withOverrides("Fußzeile", design.fußzeile));
    auto header = std::make_unique<SimHeader>(m_world, withOverrides("Header", design.header));
    auto heading
        = std::make_unique<SimLanguageText>(m_world, withOverrides("Überschrift", design.überschrift));
    // Alignment is not among the settings withOverrides() applies, so it is written into the
    // finished heading's state.
    if (auto alignment = m_overrides.get("Überschrift", "Alignment"))
        heading->state().alignment = static_cast<int16_t>(*alignment);
    auto label = std::make_unique<SimLabel>(m_world, withOverrides("Kurve", design.kurve));
    auto varServer = std::make_unique<SimVarServer>(m_world);
    auto alarmInfo = std::make_unique<SimAlarmInfo>(m_world);
    auto timer = std::make_unique<SimTimer>(m_world, design.timerEnabled, design.timerInterval);
    auto surface = std::make_unique<SimSurface>(m_world, m_instanceNumber);

    // The pointers must be taken before the moves below, which leave each unique_ptr null. Moving
    // does not relocate the child itself, so they stay good. A second compose() points them at the
    // new children.
    m_footer = footer.get();
    m_header = header.get();
    m_heading = heading.get();
    m_label = label.get();
    m_varServer = varServer.get();
    m_alarmInfo = alarmInfo.get();
    m_timer = timer.get();
    m_surface = surface.get();

    host::Composition composition;
    composition.userControl = std::move(surface);
    composition.timer = std::move(timer);
    composition.kurve = std::move(label);
    composition.fußzeile = std::move(footer);
    composition.header = std::move(header);
    composition.überschrift = std::move(heading);
    composition.kurvenEmpfang = std::move(varServer);
    composition.vwAlarmInfo = std::move(alarmInfo);
    return composition;
}

}
