/*
 * Decides from a request's Host header or its token whether it may pass, and builds the cookie
 * that carries the token afterwards. check() returns nothing to let a request through, or a Denial
 * with status and message. Without a token only the host name counts; with one the host is not
 * looked at, and bearer header, query and cookie are tried in that order.
 */
#include <bobbin/panel/access_guard.h>

#include <bobbin/panel/limits.h>
#include <bobbin/panel/listen_address.h>

#include <bobbin/host/text.h>
#include <bobbin/wire/quoting.h>

namespace panel {

namespace {

// The host part of a Host header: "127.0.0.1:8080" and "[::1]:8080" name 127.0.0.1 and ::1.
std::string hostName(const std::string& header)
{
    // Brackets are handled first because an IPv6 address has colons of its own. A header without
    // the closing bracket comes back whole.
    if (header.starts_with("[")) {
        auto close = header.find(']');
        return close == std::string::npos ? header : header.substr(1, close - 1);
    }
    auto colon = header.find(':');
    return colon == std::string::npos ? header : header.substr(0, colon);
}

}

std::string cookieValue(const std::string& header, std::string_view name)
{
    std::string prefix = std::string(name) + "=";
    std::size_t start = 0;
    // With "x=1; bobbin_token=abc" the first part ends at index 3, the next starts at 4 and yields
    // "abc". Equality is allowed so that a header ending in ';' gives one last empty part.
    while (start <= header.size()) {
        auto end = header.find(';', start);
        auto part = host::trimmed(std::string_view(header).substr(
                                      start, end == std::string::npos ? std::string::npos : end - start),
            " ");
        if (part.starts_with(prefix))
            return std::string(part.substr(prefix.size()));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "";
}

AccessGuard::AccessGuard(std::optional<std::string> token, bool anyHost)
    : m_token(std::move(token))
    , m_anyHost(anyHost)
{
}

// Needs a token to be set: check() returns earlier without one, and setsCookie() tests m_token
// first.
bool AccessGuard::matches(const std::string& candidate) const
{
    // Compares every character, so the time taken does not tell how much of it was right.
    auto const& token = *m_token;
    if (candidate.size() != token.size())
        return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(candidate[i]) ^ static_cast<unsigned char>(token[i]);
    return difference == 0;
}

std::optional<Denial> AccessGuard::check(const AccessRequest& request) const
{
    if (!m_token) {
        if (!m_anyHost && !request.host.empty() && !isLoopback(hostName(request.host)))
            return Denial { 403,
                "this panel listens on loopback only and answers requests for a loopback host, "
                "not for '"
                    + wire::excerpt(request.host) + "'" };
        return std::nullopt;
    }
    const std::string bearer = "Bearer ";
    if (request.authorization.starts_with(bearer) && matches(request.authorization.substr(bearer.size())))
        return std::nullopt;
    if (!request.queryToken.empty() && matches(request.queryToken))
        return std::nullopt;
    if (auto fromCookie = cookieValue(request.cookie, kCookie); !fromCookie.empty() && matches(fromCookie))
        return std::nullopt;
    return Denial { 401,
        "this panel needs the access token printed when it started: open the page with ?token=TOKEN or send "
        "the header 'Authorization: Bearer TOKEN'" };
}

bool AccessGuard::setsCookie(const AccessRequest& request) const
{
    // A token that came by header or cookie sets no cookie, only one given in the query.
    return m_token && !request.queryToken.empty() && matches(request.queryToken);
}

std::string AccessGuard::cookieHeader() const
{
    return std::string(kCookie) + "=" + m_token.value_or("") + "; Path=/; HttpOnly; SameSite=Strict";
}

}
