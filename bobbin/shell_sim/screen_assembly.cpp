/*
 * The site takes its number from the world first, because composing the control dereferences the
 * finished site.
 */
#include <bobbin/shell_sim/screen_assembly.h>

#include <utility>

namespace shell_sim {

ScreenAssembly::ScreenAssembly(
    sim::World& world, support::Component& component, sim::DesignOverrides overrides)
    : m_site(std::make_unique<sim::Site>(world, world.takeInstanceNumber(), std::move(overrides)))
    , m_screen(std::make_unique<screen::Bobbin>(component, *m_site))
{
}

}
