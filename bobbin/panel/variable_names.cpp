/*
 * Collects the offered variable names, a set deciding whether a name is new and a vector keeping
 * the order of arrival.
 */
#include <bobbin/panel/variable_names.h>

#include <bobbin/host/hmi_variables.h>
#include <bobbin/sim/start_values.h>

#include <algorithm>

namespace panel {

VariableNames::VariableNames()
{
    for (auto const& [name, value] : sim::startValues())
        add(name);
    for (int machine = 3; machine <= 5; ++machine)
        add(host::hmi_variables::machineName(machine));
    // Copied after both loops, so that remove refuses these names.
    m_own = m_known;
}

void VariableNames::remove(const std::string& name)
{
    if (own(name) || m_known.erase(name) == 0)
        return;
    std::erase(m_order, name);
}

void VariableNames::add(const std::string& name)
{
    if (m_known.insert(name).second)
        m_order.push_back(name);
}

}
