#pragma once

// The container side of one simulated screen instance: creates the simulated children from
// the screen's design and the site's design overrides, and keeps sight of them after the
// screen has taken them over.

#include <bobbin/sim/controls.h>
#include <bobbin/sim/world.h>

#include <bobbin/host/composition.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim {

// Design settings of children that differ from the screen's design, as a container would
// give them: `object` is Fußzeile, Header, Überschrift or Kurve; `property` is Left, Top,
// Width, Height, Font.Size (or FontSize) or Alignment (Überschrift only), in any case.
class DesignOverrides {
public:
    // std::invalid_argument for an object or property that cannot be overridden.
    void set(const std::string& object, const std::string& property, double value);
    std::optional<double> get(std::string_view object, std::string_view property) const;

private:
    std::map<std::string, std::map<std::string, double>, std::less<>> m_values;
};

class Site final : public host::ControlSite {
public:
    Site(World& world, int instanceNumber, DesignOverrides overrides = {});

    host::Composition compose(const host::CompositionDesign& design) override;

    int instanceNumber() const { return m_instanceNumber; }
    bool composed() const { return m_footer != nullptr; }

    // The children; valid from compose() on, as long as the screen that owns them lives.
    SimFooter& footer() { return *checked(m_footer); }
    const SimFooter& footer() const { return *checked(m_footer); }
    SimHeader& header() { return *checked(m_header); }
    const SimHeader& header() const { return *checked(m_header); }
    SimLanguageText& heading() { return *checked(m_heading); }
    const SimLanguageText& heading() const { return *checked(m_heading); }
    SimLabel& label() { return *checked(m_label); }
    const SimLabel& label() const { return *checked(m_label); }
    SimVarServer& varServer() { return *checked(m_varServer); }
    const SimVarServer& varServer() const { return *checked(m_varServer); }
    SimAlarmInfo& alarmInfo() { return *checked(m_alarmInfo); }
    const SimAlarmInfo& alarmInfo() const { return *checked(m_alarmInfo); }
    SimTimer& timer() { return *checked(m_timer); }
    const SimTimer& timer() const { return *checked(m_timer); }
    SimSurface& surface() { return *checked(m_surface); }
    const SimSurface& surface() const { return *checked(m_surface); }

private:
    template<typename T> static T* checked(T* control)
    {
        if (!control)
            throw std::logic_error("the site has not composed its children yet");
        return control;
    }
    host::ControlDesign withOverrides(const char* object, host::ControlDesign design) const;

    World& m_world;
    int m_instanceNumber;
    DesignOverrides m_overrides;
    SimFooter* m_footer { nullptr };
    SimHeader* m_header { nullptr };
    SimLanguageText* m_heading { nullptr };
    SimLabel* m_label { nullptr };
    SimVarServer* m_varServer { nullptr };
    SimAlarmInfo* m_alarmInfo { nullptr };
    SimTimer* m_timer { nullptr };
    SimSurface* m_surface { nullptr };
};

}
