#pragma once

// The broker options that bobbin-panel and bobbin-line share: --broker, --topic-prefix,
// --broker-ca, --broker-user and --broker-password-file. The password comes from that
// file's first line or from the environment variable BOBBIN_BROKER_PASSWORD, never from
// the command line, where every user of the machine could read it.

#include "command_line.h"

#include <bobbin/live/broker_address.h>
#include <bobbin/live/mqtt_client.h>

#include <optional>
#include <string>

struct BrokerConnection {
    live::BrokerAddress address;
    std::string prefix;
    std::optional<std::string> caFile;
    std::optional<live::Login> login;
};

// The connection the settings describe, or nothing with a message for the user in
// `problem`. Warns on std::cerr when a password would cross the network in the clear.
std::optional<BrokerConnection> brokerConnection(const app::BrokerSettings& settings, std::string& problem);
