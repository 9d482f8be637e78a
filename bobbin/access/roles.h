#pragma once

// Who may apply what: the least role of every action alternative that the bench applies,
// which the session holds each applied action to. A person of that role or a higher one
// may. The server's routes have their least roles in panel/routes.cpp, checked against
// this table as it compiles. Without users (a panel on loopback alone) nobody is asked.

#include <bobbin/access/users.h>

#include <bobbin/session/action.h>

#include <array>
#include <optional>
#include <string_view>

namespace panel {

struct ActionRule {
    std::string_view action;
    Role least;
};

// Every alternative of session::Action by its name.
inline constexpr std::array<ActionRule, std::variant_size_v<session::Action>> kActionRoles { {
    { session::WriteFile::kName, Role::Engineer },
    { session::WritePicture::kName, Role::Engineer },
    { session::RemoveFile::kName, Role::Engineer },
    { session::SetComponent::kName, Role::Engineer },
    { session::SetTwips::kName, Role::Engineer },
    { session::SetDesign::kName, Role::Engineer },
    { session::SetVariable::kName, Role::Engineer },
    { session::UnsetVariable::kName, Role::Engineer },
    { session::SetAlarm::kName, Role::Engineer },
    { session::WithholdAlarms::kName, Role::Engineer },
    { session::SetFooterKey::kName, Role::Engineer },
    { session::Fail::kName, Role::Engineer },
    { session::Heal::kName, Role::Engineer },
    { session::HealAll::kName, Role::Engineer },
    { session::SetLocale::kName, Role::Engineer },
    { session::Create::kName, Role::Engineer },
    { session::Use::kName, Role::Engineer },
    { session::SwitchPanel::kName, Role::Engineer },
    { session::Show::kName, Role::Engineer },
    { session::Tick::kName, Role::Engineer },
    { session::Scan::kName, Role::Engineer },
    { session::Press::kName, Role::Operator },
    { session::HeaderPresent::kName, Role::Engineer },
    { session::HeaderAbsent::kName, Role::Engineer },
    { session::HeaderHighAlarm::kName, Role::Engineer },
    { session::AlarmInfoEndTest::kName, Role::Engineer },
    { session::AlarmInfoSymbol::kName, Role::Engineer },
    { session::AlarmInfoParent::kName, Role::Engineer },
    { session::Curve::kName, Role::Operator },
    { session::WriteCurve::kName, Role::Operator },
    { session::Resize::kName, Role::Engineer },
    { session::Paint::kName, Role::Engineer },
    { session::Terminate::kName, Role::Engineer },
} };

// The least role of an action by its name; one no rule names needs an engineer.
constexpr Role leastRoleOf(std::string_view action)
{
    for (auto const& rule : kActionRoles)
        if (rule.action == action)
            return rule.least;
    return Role::Engineer;
}

Role leastRole(const session::Action& action);

// Whether `role` reaches `least`.
constexpr bool reaches(Role role, Role least)
{
    return static_cast<int>(role) >= static_cast<int>(least);
}

}
