#include "broker_options.h"

#include "panel/listen_address.h"

#include "live/contract.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

void addBrokerOptions(CLI::App& app, BrokerSettings& settings, bool required)
{
    auto* broker = app.add_option(
        "--broker", settings.broker, "The MQTT broker of the line: mqtt://HOST:PORT or mqtts://HOST:PORT");
    if (required)
        broker->required();
    app.add_option(
        "--topic-prefix", settings.prefix, "The line's topics lie under this prefix (default: bobbin)");
    app.add_option("--broker-ca", settings.caFile, "The certificate authorities for mqtts://")
        ->check(CLI::ExistingFile);
    app.add_option("--broker-user", settings.user, "The user name on the broker");
    app.add_option("--broker-password-file", settings.passwordFile,
           "A file whose first line is the broker password (or set BOBBIN_BROKER_PASSWORD)")
        ->check(CLI::ExistingFile);
}

std::optional<BrokerConnection> brokerConnection(const BrokerSettings& settings, std::string& problem)
{
    BrokerConnection connection;
    auto address = live::BrokerAddress::parse(settings.broker, problem);
    if (!address) {
        problem = "--broker " + settings.broker + ": " + problem;
        return std::nullopt;
    }
    connection.address = *address;
    if (auto wrong = live::Contract::prefixProblem(settings.prefix)) {
        problem = "--topic-prefix: " + *wrong;
        return std::nullopt;
    }
    connection.prefix = settings.prefix;
    if (!settings.caFile.empty())
        connection.caFile = settings.caFile;

    std::optional<std::string> password;
    if (!settings.passwordFile.empty()) {
        std::ifstream in(settings.passwordFile, std::ios::binary);
        std::string first;
        if (!in || !std::getline(in, first)) {
            problem = "cannot read a password from " + settings.passwordFile;
            return std::nullopt;
        }
        if (first.ends_with('\r'))
            first.pop_back();
        password = first;
    } else if (const char* fromEnvironment = std::getenv("BOBBIN_BROKER_PASSWORD")) {
        password = fromEnvironment;
    }
    if (settings.user.empty() != !password) {
        problem = settings.user.empty()
            ? "a broker password needs --broker-user"
            : "--broker-user needs a password: --broker-password-file FILE or BOBBIN_BROKER_PASSWORD";
        return std::nullopt;
    }
    if (password) {
        connection.login = live::Login { settings.user, *password };
        if (!address->tls && !panel::isLoopback(address->host))
            std::cerr << "warning: the broker password goes to " << address->host
                      << " in the clear; use mqtts:// to protect it\n";
    }
    return connection;
}
