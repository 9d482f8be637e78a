#pragma once

// A broker of the tests' own: Debian's mosquitto, daemonised, with its configuration,
// password file, persistence and log in one folder, on two free loopback ports: one open
// to anyone, one that takes only the user kUser with kPassword. Retained messages outlive
// a restart, as on a real line's broker. Never port 1883, which a system broker may hold.

#include <cstdint>
#include <filesystem>

namespace broker {

inline constexpr const char* kUser = "line";
// A password for the tests' broker only.
inline constexpr const char* kPassword = "test-only-secret";

struct Ports {
    uint16_t open { 0 };
    uint16_t login { 0 };
};

// Writes the folder's configuration on two free ports and starts the broker; throws
// std::runtime_error when it does not come up.
Ports start(const std::filesystem::path& folder);
// Starts the broker of a folder prepared by start() again, on the same ports.
void restart(const std::filesystem::path& folder);
// Stops the folder's broker and waits until it is gone; nothing when none runs.
void stop(const std::filesystem::path& folder);
// The ports of the folder's broker, as start() chose them.
Ports ports(const std::filesystem::path& folder);

}
