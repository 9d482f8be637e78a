#pragma once

// Who may do what, in one table: the least role of every route of the server and of every
// action alternative that the bench applies. A person of that role or a higher one may;
// anyone else gets 403 naming the role needed. Without users (a panel on loopback alone)
// nobody is asked.

#include <bobbin/access/users.h>

#include <bobbin/session/action.h>

#include <optional>
#include <span>
#include <string_view>

namespace panel {

struct RouteRule {
    // "GET" (HEAD alike) or "POST".
    std::string_view method;
    // A path, or a prefix ending in '*'.
    std::string_view path;
    // Nothing: anyone, logged in or not.
    std::optional<Role> least;
};

struct ActionRule {
    std::string_view action;
    Role least;
};

// In the order they are matched: the first rule whose method and path fit decides.
std::span<const RouteRule> routeRules();
// Every alternative of session::Action by its name.
std::span<const ActionRule> actionRules();

// The least role of a request; a route no rule names needs an engineer.
std::optional<Role> leastRole(std::string_view method, std::string_view path);
Role leastRole(const session::Action& action);

// Whether `role` reaches `least`.
inline bool reaches(Role role, Role least)
{
    return static_cast<int>(role) >= static_cast<int>(least);
}

}
