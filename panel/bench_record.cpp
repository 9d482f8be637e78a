/*
 * Answers from a fixed table which alarm queries the status scan makes, and collects variable
 * names, beginning with the start values and three names built here.
 */
#include "panel/bench_record.h"

#include "sim/start_values.h"

#include <algorithm>

namespace panel {

const std::vector<AlarmQuery>& AlarmAnswers::queries()
{
    static const std::vector<AlarmQuery> all { { 1104, 0 }, { 1105, 0 }, { 1106, 0 }, { 1107, 0 },
        { 1108, 0 }, { 1109, 0 }, { 1102, 0 }, { 0, 0 }, { 0, 1 }, { 0, 2 } };
    return all;
}

bool AlarmAnswers::isQuery(AlarmQuery query)
{
    auto const& all = queries();
    return std::find(all.begin(), all.end(), query) != all.end();
}

VariableNames::VariableNames()
{
    for (auto const& [name, value] : sim::startValues())
        add(name);
    for (int machine = 3; machine <= 5; ++machine)
        add("parameter<.maschinenbez_" + std::to_string(machine) + ">");
}

void VariableNames::add(const std::string& name)
{
    // The set decides whether a name is new, so a repeated one keeps its first place in the order.
    if (m_known.insert(name).second)
        m_order.push_back(name);
}

}
