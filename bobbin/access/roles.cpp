#include <bobbin/access/roles.h>

#include <array>

namespace panel {

namespace {

constexpr std::optional<Role> kAnyone {};

constexpr std::array<RouteRule, 34> kRoutes { {
    { "POST", "/api/login", kAnyone },
    { "POST", "/api/logout", kAnyone },
    { "GET", "/api/session", kAnyone },
    { "GET", "/api/state", Role::Viewer },
    { "GET", "/api/events", Role::Viewer },
    { "GET", "/api/trace", Role::Viewer },
    { "GET", "/api/catalog", Role::Viewer },
    { "GET", "/api/journal", Role::Viewer },
    { "GET", "/api/journal.csv", Role::Viewer },
    { "GET", "/api/trend", Role::Viewer },
    { "POST", "/api/journal/ack", Role::Operator },
    { "POST", "/api/press", Role::Operator },
    { "POST", "/api/message/ok", Role::Operator },
    { "POST", "/api/curve", Role::Operator },
    { "POST", "/api/header", Role::Engineer },
    { "POST", "/api/alarminfo", Role::Engineer },
    { "POST", "/api/variable", Role::Engineer },
    { "POST", "/api/variable/unset", Role::Engineer },
    { "POST", "/api/alarm", Role::Engineer },
    { "POST", "/api/fault", Role::Engineer },
    { "POST", "/api/fault/heal", Role::Engineer },
    { "POST", "/api/fault/clear", Role::Engineer },
    { "POST", "/api/panel", Role::Engineer },
    { "POST", "/api/container", Role::Engineer },
    { "POST", "/api/tick", Role::Engineer },
    { "GET", "/api/recording", Role::Engineer },
    { "POST", "/api/recording/check", Role::Engineer },
    { "POST", "/api/recording/reset", Role::Engineer },
    { "GET", "/api/audit", Role::Engineer },
    { "GET", "/api/*", Role::Engineer },
    { "POST", "/api/*", Role::Engineer },
    { "GET", "/project/*", Role::Viewer },
    // The page itself, so that the login form comes up before anyone has logged in.
    { "GET", "/*", kAnyone },
    { "POST", "/*", Role::Engineer },
} };

constexpr std::array<ActionRule, std::variant_size_v<session::Action>> kActions { {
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

bool fits(std::string_view pattern, std::string_view path)
{
    if (pattern.ends_with('*'))
        return path.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == path;
}

}

std::span<const RouteRule> routeRules()
{
    return kRoutes;
}

std::span<const ActionRule> actionRules()
{
    return kActions;
}

std::optional<Role> leastRole(std::string_view method, std::string_view path)
{
    if (method == "HEAD")
        method = "GET";
    for (auto const& rule : kRoutes)
        if (rule.method == method && fits(rule.path, path))
            return rule.least;
    return Role::Engineer;
}

Role leastRole(const session::Action& action)
{
    auto name = session::nameOf(action);
    for (auto const& rule : kActions)
        if (rule.action == name)
            return rule.least;
    return Role::Engineer;
}

}
