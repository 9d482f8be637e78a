#pragma once

// Where the panel listens, and whether that is this machine's loopback.

#include <bobbin/live/loopback.h>

#include <optional>
#include <string>
#include <string_view>

namespace panel {

struct ListenAddress {
    std::string host;
    // 0 asks the system for a free port.
    int port { 8080 };

    // "HOST:PORT", "[V6]:PORT" or ":PORT" (loopback); nothing when it is none of these,
    // with the reason in `error`.
    static std::optional<ListenAddress> parse(std::string_view text, std::string& error);

    // http://HOST:PORT/ with brackets around an IPv6 host. For the wildcard addresses
    // 0.0.0.0 and ::, which a browser cannot open, HOST is an address of this machine that
    // others can reach (else its name).
    std::string url(int actualPort) const;
};

using live::isLoopback;

}
