/*
 * Refuses a request whose Host names something other than loopback, unless any host may be named,
 * and picks single values out of a Cookie header.
 */
#include <bobbin/access/access_guard.h>

#include <bobbin/http/limits.h>
#include <bobbin/http/listen_address.h>

#include <bobbin/host/text.h>
#include <bobbin/wire/quoting.h>

namespace panel {

namespace {

// The host part of a Host header: "127.0.0.1:8080" and "[::1]:8080" name 127.0.0.1 and ::1.
std::string hostName(const std::string& header)
{
    // An IPv6 address has colons of its own, so it ends at the bracket and not at the first colon.
    if (header.starts_with("[")) {
        auto close = header.find(']');
        return close == std::string::npos ? header : header.substr(1, close - 1);
    }
    auto colon = header.find(':');
    return colon == std::string::npos ? header : header.substr(0, colon);
}

}

// Compares each part between semicolons, trimmed, with `name=` from its start, so for the name "b"
// the header "ab=1; b=2" gives "2". The first match wins.
std::string cookieValue(const std::string& header, std::string_view name)
{
    std::string prefix = std::string(name) + "=";
    std::size_t start = 0;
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

AccessGuard::AccessGuard(bool anyHost)
    : m_anyHost(anyHost)
{
}

// Nothing returned means admitted, which includes a request without a Host.
std::optional<Denial> AccessGuard::check(const AccessRequest& request) const
{
    if (!m_anyHost && !request.host.empty() && !isLoopback(hostName(request.host)))
        return Denial { 403,
            "this panel listens on loopback only and answers requests for a loopback host, not for '"
                + wire::excerpt(request.host) + "'" };
    return std::nullopt;
}

}
