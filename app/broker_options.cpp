/*
 * Builds a broker connection from the parsed settings, checking the address, then the topic
 * prefix, then the login. The first check that fails leaves its message in `problem` and returns
 * nothing. A named password file takes precedence: the environment variable is consulted only when
 * no file is given.
 */
#include "broker_options.h"

#include <bobbin/live/contract.h>
#include <bobbin/live/loopback.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

std::optional<BrokerConnection> brokerConnection(const app::BrokerSettings& settings, std::string& problem)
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
        // An empty file fails here, because getline extracts nothing; a file whose first line is
        // blank passes and gives an empty password.
        if (!in || !std::getline(in, first)) {
            problem = "cannot read a password from " + settings.passwordFile;
            return std::nullopt;
        }
        // Binary mode keeps the carriage return and getline drops only the newline, so "abc\r\n"
        // would otherwise end in '\r'.
        if (first.ends_with('\r'))
            first.pop_back();
        password = first;
    } else if (const char* fromEnvironment = std::getenv("BOBBIN_BROKER_PASSWORD")) {
        password = fromEnvironment;
    }
    // User and password must come together or both be absent. An empty password still counts as
    // given, since the optional holds a value.
    if (settings.user.empty() != !password) {
        problem = settings.user.empty()
            ? "a broker password needs --broker-user"
            : "--broker-user needs a password: --broker-password-file FILE or BOBBIN_BROKER_PASSWORD";
        return std::nullopt;
    }
    if (password) {
        connection.login = live::Login { settings.user, *password };
        if (!address->tls && !live::isLoopback(address->host))
            std::cerr << "warning: the broker password goes to " << address->host
                      << " in the clear; use mqtts:// to protect it\n";
    }
    return connection;
}
