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

void AlarmAnswers::set(AlarmQuery query, AlarmAnswer answer)
{
    for (auto& [known, stored] : m_answers) {
        if (known == query) {
            stored = answer;
            return;
        }
    }
    m_answers.emplace_back(query, answer);
}

AlarmAnswer AlarmAnswers::answer(AlarmQuery query) const
{
    for (auto const& [known, stored] : m_answers) {
        if (known == query)
            return stored;
    }
    return {};
}

void FaultList::fail(ArmedFault fault)
{
    m_faults.push_back(std::move(fault));
}

void FaultList::heal(const std::string& member, const std::optional<std::string>& firstArg)
{
    std::erase_if(m_faults, [&](const ArmedFault& fault) {
        return fault.member == member && (!firstArg || fault.firstArg == firstArg);
    });
}

void FaultList::noteFailure(std::string_view member, std::string_view firstArg)
{
    auto matches = [&](const ArmedFault& fault) {
        return fault.member == member && (!fault.firstArg || *fault.firstArg == firstArg);
    };
    if (std::any_of(
            m_faults.begin(), m_faults.end(), [&](const ArmedFault& f) { return !f.once && matches(f); }))
        return;
    if (auto once = std::find_if(m_faults.begin(), m_faults.end(), matches); once != m_faults.end())
        m_faults.erase(once);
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
    if (m_known.insert(name).second)
        m_order.push_back(name);
}


}
