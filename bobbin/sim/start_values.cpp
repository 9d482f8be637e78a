/*
 * Holds one table of starting variables and writes it into a world through the simulation's own
 * set(), so the trace gets no WriteVariable calls while the onWritten listeners are still told.
 */
#include <bobbin/sim/start_values.h>

#include <bobbin/sim/world.h>

#include <bobbin/host/hmi_variables.h>
namespace sim {

namespace hmi = host::hmi_variables;

const std::vector<std::pair<std::string, host::Variant>>& startValues()
{
    static const std::vector<std::pair<std::string, host::Variant>> values {
        { hmi::kResolution, int16_t { 1280 } },
        { hmi::kRightToLeft, false },
        { hmi::kCurrentMachine, int16_t { 1 } },
        { hmi::kMachineCount, int16_t { 2 } },
        { hmi::machineName(1), "M1" },
        { hmi::machineName(2), "M2" },
        { hmi::kLineDisplay, true },
        { hmi::kManualStandstill, true },
        { hmi::kDetailBackground, false },
        { hmi::kLineBits, int16_t { 0 } },
        { hmi::kHelpAlarm, int16_t { 0 } },
        { hmi::kPictureName, "" },
        { hmi::kOcxName, "" },
        { hmi::curve("M1", "2"), int16_t { 125 } },
        { hmi::curve("M2", "2"), int16_t { 80 } },
    };
    return values;
}

void setStartValues(World& world)
{
    // Variables outside the table keep their values. Listeners run after each entry, so they may
    // still find later ones unset or old.
    for (const auto& [name, value] : startValues())
        world.variables().set(name, value);
}

}
