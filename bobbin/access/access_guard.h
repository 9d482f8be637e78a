#pragma once

// Decides whether a request may reach the panel at all. On loopback every request from this
// machine may, as long as it names a loopback host (a page of another site that had its
// name rebound to 127.0.0.1 names its own). Beyond loopback any host may be named: the
// panel's people log in there (logins.h), and roles.h says what each may do.

#include <optional>
#include <string>
#include <string_view>

namespace panel {

struct AccessRequest {
    // The Host header, "" when absent.
    std::string host;
};

// The value of the cookie `name` in a Cookie header, "" when it has none.
std::string cookieValue(const std::string& header, std::string_view name);

struct Denial {
    int status { 403 };
    std::string message;
};

class AccessGuard {
public:
    // The loopback rule, unless any host may be named.
    explicit AccessGuard(bool anyHost = false);

    std::optional<Denial> check(const AccessRequest& request) const;

private:
    bool m_anyHost { false };
};

}
