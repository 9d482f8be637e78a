/*
 * Reads a listen address from text and makes a browser link from one. parse() stores an IPv6 host
 * without its brackets and url() puts them back. The port of the link is passed in, because a
 * stored 0 says nothing about the port the system picked.
 */
#include <bobbin/http/listen_address.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <charconv>
#include <random>

namespace panel {

std::optional<ListenAddress> ListenAddress::parse(std::string_view text, std::string& error)
{
    std::string_view host;
    std::string_view port;
    if (text.starts_with("[")) {
        auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "an IPv6 address is written [ADDRESS]:PORT";
            return std::nullopt;
        }
        // For "[::1]:8080" the bracket closes at index 4, so the host is the 3 characters from
        // index 1 and the port starts at index 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            error = "the address is written HOST:PORT";
            return std::nullopt;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // The split is at the last colon, so a bare "::1:8080" leaves "::1" here; without brackets
        // the port cannot be told from a last group.
        if (host.find(':') != std::string_view::npos) {
            error = "an IPv6 address is written [ADDRESS]:PORT";
            return std::nullopt;
        }
    }
    int number = -1;
    auto [end, status] = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars stops at the first character it cannot use: "80x" is caught by the end pointer,
    // "-1" by the range, and a number too big for an int by the status.
    if (port.empty() || status != std::errc() || end != port.data() + port.size() || number < 0
        || number > 65535) {
        error = "the port must be a number from 0 to 65535";
        return std::nullopt;
    }
    ListenAddress address;
    address.host = host.empty() ? "127.0.0.1" : std::string(host);
    address.port = number;
    return address;
}

namespace {

bool isWildcard(const std::string& host)
{
    return host == "0.0.0.0" || host == "::" || host == "[::]";
}

// The first IPv4 address of an interface that is up and not loopback, else the host name.
std::string reachableHost()
{
    std::string found;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (auto* entry = interfaces; entry && found.empty(); entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
                continue;
            char text[INET_ADDRSTRLEN] {};
            auto const* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) && !isLoopback(text))
                found = text;
        }
        freeifaddrs(interfaces);
    }
    if (found.empty()) {
        char name[256] {};
        // The last byte of the zeroed buffer is held back, because gethostname may leave a cut
        // name without its terminator.
        if (gethostname(name, sizeof name - 1) == 0)
            found = name;
    }
    return found.empty() ? "localhost" : found;
}

}

std::string ListenAddress::url(int actualPort) const
{
    auto browsable = isWildcard(host) ? reachableHost() : host;
    auto shownHost = browsable.find(':') != std::string::npos ? "[" + browsable + "]" : browsable;
    return "http://" + shownHost + ":" + std::to_string(actualPort) + "/";
}

}
