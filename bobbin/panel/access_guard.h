#pragma once

// Decides whether a request may reach the panel. On loopback every request from this
// machine may, as long as it names a loopback host (a page of another site that had its
// name rebound to 127.0.0.1 names its own). Anywhere else each request must carry the
// token printed at start: as a bearer token, as ?token=, or in the cookie that the page
// gets when it is opened with ?token=.

#include <optional>
#include <string>
#include <string_view>

namespace panel {

struct AccessRequest {
    // The Host header, "" when absent.
    std::string host;
    std::string authorization;
    std::string cookie;
    // The query parameter `token`, "" when absent.
    std::string queryToken;
};

// The value of the cookie `name` in a Cookie header, "" when it has none.
std::string cookieValue(const std::string& header, std::string_view name);

struct Denial {
    int status { 403 };
    std::string message;
};

class AccessGuard {
public:
    static constexpr const char* kCookie = "bobbin_token";

    // Without a token: loopback rules.
    // Without a token: loopback rules, unless any host may be named (the panel's people
    // log in instead).
    explicit AccessGuard(std::optional<std::string> token = {}, bool anyHost = false);

    std::optional<Denial> check(const AccessRequest& request) const;
    // Whether the answer should set the token cookie: the request came with ?token=.
    bool setsCookie(const AccessRequest& request) const;
    std::string cookieHeader() const;

private:
    bool matches(const std::string& candidate) const;

    std::optional<std::string> m_token;
    bool m_anyHost { false };
};

}
