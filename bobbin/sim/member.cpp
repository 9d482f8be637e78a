#include <bobbin/sim/member.h>

#include <algorithm>
#include <deque>

namespace sim {

namespace {

struct Registry {
    // A deque keeps the names where they are as it grows, so the views stay valid.
    std::deque<std::string> names;
    std::vector<std::string_view> views;
};

Registry& registry()
{
    static Registry members;
    return members;
}

std::string_view registered(std::string name)
{
    auto& members = registry();
    // Two definitions of one member (two services creating reporters) name one member.
    if (auto found = std::find(members.views.begin(), members.views.end(), name);
        found != members.views.end())
        return *found;
    auto const& stored = members.names.emplace_back(std::move(name));
    // Kept in order of name, so that every program lists them alike, whatever the order in
    // which its parts were initialised.
    members.views.insert(
        std::upper_bound(members.views.begin(), members.views.end(), std::string_view(stored)), stored);
    return stored;
}

}

Member::Member(std::string_view name)
    : m_name(registered(std::string(name)))
{
}

Member::Member(std::string_view object, std::string_view property)
    : m_name(registered(std::string(object) + "." + std::string(property)))
{
}

const std::vector<std::string_view>& Member::known()
{
    return registry().views;
}

bool Member::isKnown(std::string_view name)
{
    auto const& names = known();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}
