/*
 * Builds the simulated children of one screen instance from the screen's design, with single
 * values replaced by the World's overrides. compose() keeps plain pointers to the children for
 * access through the Site and gives their ownership to the caller in the Composition, so the
 * pointers are good only as long as those children live.
 */
#include "sim/site.h"

#include <memory>
#include <type_traits>

namespace sim {

Site::Site(World& world, int instanceNumber)
    : m_world(world)
    , m_instanceNumber(instanceNumber)
{
}

// Works on its own copy of the design; a property without an override keeps the design's value.
host::ControlDesign Site::withOverrides(const char* object, host::ControlDesign design) const
{
    auto apply = [&](const char* property, auto& field) {
        // Overrides are doubles and are cast to the field's type, so 12.7 becomes 12 in an integer
        // field.
        if (auto value = m_world.childOverride(object, property))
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
    // Alignment is looked up for the heading alone and set on its state after construction, since
    // withOverrides() does not cover it.
    if (auto alignment = m_world.childOverride("Überschrift", "Alignment"))
        heading->state().alignment = static_cast<int16_t>(*alignment);
    auto label = std::make_unique<SimLabel>(m_world, withOverrides("Kurve", design.kurve));
    auto varServer = std::make_unique<SimVarServer>(m_world);
    auto alarmInfo = std::make_unique<SimAlarmInfo>(m_world);
    auto timer = std::make_unique<SimTimer>(m_world, design.timerEnabled, design.timerInterval);
    auto surface = std::make_unique<SimSurface>(m_world, m_instanceNumber);

    // Taken before the moves below, which leave the local owners null.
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
