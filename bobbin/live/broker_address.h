#pragma once

// Where the broker is: mqtt://HOST:PORT, or mqtts://HOST:PORT for TLS (ports 1883 and 8883
// when left out). A name and password never stand in the address: they would show in the
// process list and in every log that prints it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace live {

struct BrokerAddress {
    std::string host;
    uint16_t port { 1883 };
    bool tls { false };

    // Why `text` is no broker address, or the address.
    static std::optional<BrokerAddress> parse(std::string_view text, std::string& problem);
    // mqtt://HOST:PORT, an IPv6 host in brackets.
    std::string url() const;
};

}
