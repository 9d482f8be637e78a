/*
 * Prepares what the screen benchmarks run on: a scratch copy of the demo project, a world with
 * start values and a line warning, and a fixed set of alarms. LineScreen applies these once, in
 * its constructor, and createAndShow can then replace the screen repeatedly over the same world.
 * The colours in steadyColour belong to exactly those alarms, so the two have to change together.
 */
#include "bench/line_world.h"

#include <bobbin/host/colours.h>
#include <bobbin/host/hmi_variables.h>
#include <bobbin/sim/start_values.h>

#include <stdexcept>
#include <string>

namespace bench {

const std::filesystem::path& demoProject()
{
    static const sim::TempFolder folder { "bobbin-bench-" };
    // Initialised after the folder it fills, and once per process, also when several threads make
    // the first call.
    static const bool copied = [] {
        std::filesystem::copy(std::filesystem::path(BOBBIN_SOURCE_DIR) / "demo", folder.path(),
            std::filesystem::copy_options::recursive);
        return true;
    }();
    (void)copied;
    return folder.path();
}

int32_t steadyColour(int16_t key)
{
    switch (key) {
    case 4:
    case 8:
    case 10:
        return host::colours::kRed;
    case 5:
    case 6:
    case 9:
        return host::colours::kYellow;
    default:
        return host::colours::kGrey;
    }
}

void describeLine(sim::World& world)
{
    sim::setStartValues(world);
    // A warning on the line, so that the scan reads and counts it.
    world.variables().set(host::hmi_variables::kLineBits, int16_t(2));
}

void setSteadyAlarms(sim::World& world)
{
    // Faults come to 2 + 1 = 3 and warnings to 1 + 3 + 1 + 1 + 2 = 8; the warning from
    // describeLine is the ninth.
    world.screenHost().setAlarm(1104, 0, 2, 1);
    world.screenHost().setAlarm(1105, 0, 0, 3);
    world.screenHost().setAlarm(1107, 0, 0, 0);
    world.screenHost().setAlarm(1108, 0, 1, 0);
    world.screenHost().setAlarm(1109, 0, 0, 1);
    world.screenHost().setAlarm(1102, 0, 0, 1);
    world.screenHost().setAlarm(1106, 0, 0, 2);
    // Sums over the screens and the line: 3 faults, 9 warnings; the machine has one more fault.
    world.screenHost().setAlarm(0, 2, 4, 0);
    world.screenHost().setAlarm(0, 1, 4, 9);
    world.screenHost().setAlarm(0, 0, 4, 9);
}

LineScreen::LineScreen()
    : m_world(demoProject())
    , m_component(m_world.variables(), m_world.screenHost(), m_world.platform())
{
    describeLine(m_world);
    setSteadyAlarms(m_world);
}

// Has to run before site() or screen(), which dereference the assembly.
void LineScreen::createAndShow()
{
    m_assembly.reset();
    m_assembly.emplace(m_world, m_component);
    screen().UserControl_Initialize();
    screen().UserControl_Show();
}

}
