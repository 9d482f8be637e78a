/*
 * Turns the text of a broker address into host, port and TLS flag, and back. parse() strips the
 * scheme and one trailing slash, refuses credentials and paths, then splits host from port,
 * stopping at the first thing wrong. url() always writes the port out, even when parse() filled in
 * the default.
 */
#include <bobbin/live/broker_address.h>

#include <charconv>

namespace live {

// The problem is written only when the result is empty. It never repeats the text, so a password
// typed into it is not echoed.
std::optional<BrokerAddress> BrokerAddress::parse(std::string_view text, std::string& problem)
{
    BrokerAddress address;
    if (text.starts_with("mqtts://")) {
        address.tls = true;
        address.port = 8883;
        text.remove_prefix(8);
    } else if (text.starts_with("mqtt://")) {
        text.remove_prefix(7);
    } else {
        problem = "must start with mqtt:// or mqtts://";
        return std::nullopt;
    }
    if (text.ends_with("/"))
        text.remove_suffix(1);
    if (text.find('@') != std::string_view::npos) {
        problem = "holds no name or password: give --broker-user, and the password by file or environment";
        return std::nullopt;
    }
    if (text.find_first_of("/?#") != std::string_view::npos) {
        problem = "is HOST:PORT after the scheme, without a path";
        return std::nullopt;
    }
    std::string_view port;
    if (text.starts_with("[")) {
        auto close = text.find(']');
        if (close == std::string_view::npos) {
            problem = "has an IPv6 host without its closing ]";
            return std::nullopt;
        }
        address.host = std::string(text.substr(1, close - 1));
        auto after = text.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                problem = "has something after the IPv6 host that is no :PORT";
                return std::nullopt;
            }
            port = after.substr(1);
        }
    } else {
        // The last colon splits: ::1 gives the host ":" and the port 1, and the colon left in the
        // host gives away the missing brackets. With no colon, the whole text is the host.
        auto colon = text.rfind(':');
        address.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos)
            port = text.substr(colon + 1);
        if (address.host.find(':') != std::string::npos) {
            problem = "writes an IPv6 host in brackets: mqtt://[::1]:1883";
            return std::nullopt;
        }
    }
    if (address.host.empty()) {
        problem = "names no host";
        return std::nullopt;
    }
    // "h:" leaves the port as empty as "h" does; the look at the last character tells them apart,
    // so "h:" is refused instead of getting the default port.
    if (!port.empty() || text.ends_with(":")) {
        unsigned number = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (port.empty() || error != std::errc() || end != port.data() + port.size() || number == 0
            || number > 65535) {
            problem = "has a port that is not a number from 1 to 65535";
            return std::nullopt;
        }
        address.port = static_cast<uint16_t>(number);
    }
    return address;
}

std::string BrokerAddress::url() const
{
    auto shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(tls ? "mqtts://" : "mqtt://") + shownHost + ":" + std::to_string(port);
}

}
