/*
 * Fills the list on construction through add(), where a set lets a name into the ordered list only
 * the first time.
 */
#include "panel/variable_names.h"

#include "sim/start_values.h"

namespace panel {

VariableNames::VariableNames()
{
    for (auto const& [name, value] : sim::startValues())
        add(name);
    for (int machine = 3; machine <= 5; ++machine)
        add("parameter<.maschinenbez_" + std::to_string(machine) + ">");
}

void VariableNames::add(const std::string& name)
{
    if (m_known.insert(name).second)
        m_order.push_back(name);
}

}
