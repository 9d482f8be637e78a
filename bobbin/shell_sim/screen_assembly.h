#pragma once

// One screen instance put together as a container puts it together, without a shell: a
// site on the world with the next creation number and the given design overrides, and the
// control composed on it over the loaded component. For tests and benchmarks that drive
// the handlers directly.

#include <bobbin/sim/site.h>
#include <bobbin/sim/world.h>

#include <bobbin/screen/bobbin.h>
#include <bobbin/support/component.h>

#include <memory>

namespace shell_sim {

class ScreenAssembly {
public:
    ScreenAssembly(sim::World& world, support::Component& component, sim::DesignOverrides overrides = {});

    screen::Bobbin& screen() { return *m_screen; }
    const screen::Bobbin& screen() const { return *m_screen; }
    sim::Site& site() { return *m_site; }
    const sim::Site& site() const { return *m_site; }

private:
    // The site outlives the control that holds its children.
    std::unique_ptr<sim::Site> m_site;
    std::unique_ptr<screen::Bobbin> m_screen;
};

}
