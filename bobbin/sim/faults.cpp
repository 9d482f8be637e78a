/*
 * Keeps the armed faults in one list and a single positional fault beside it; each call put to the
 * matcher is held against both.
 */
#include <bobbin/sim/faults.h>

#include <algorithm>

namespace sim {

void Faults::fail(std::string member, std::optional<std::string> firstArg, bool once)
{
    m_faults.push_back({ std::move(member), std::move(firstArg), once });
}

void Faults::heal(const std::string& member, std::optional<std::string> firstArg)
{
    std::erase_if(m_faults, [&](const Fault& fault) {
        // Healing for "4" leaves a fault armed without an argument in place, since an empty
        // optional never equals "4".
        return fault.member == member && (!firstArg || fault.firstArg == firstArg);
    });
}

void Faults::clear()
{
    m_faults.clear();
    m_failAt.reset();
}

bool Faults::take(std::string_view member, std::string_view firstArg, std::size_t position)
{
    if (m_failAt == position) {
        m_failAt.reset();
        return true;
    }
    auto matches = [&](const Fault& fault) {
        return fault.member == member && (!fault.firstArg || *fault.firstArg == firstArg);
    };
    if (std::any_of(m_faults.begin(), m_faults.end(), [&](const Fault& f) { return !f.once && matches(f); }))
        return true;
    // No lasting fault matched, so whatever is found here is a once-fault, the earliest armed
    // first.
    auto once = std::find_if(m_faults.begin(), m_faults.end(), matches);
    if (once == m_faults.end())
        return false;
    m_faults.erase(once);
    return true;
}

}
