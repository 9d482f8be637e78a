#pragma once

// A broker of the tests' own: Debian's mosquitto, daemonised, with its configuration,
// password file, persistence and log in one folder, on two free loopback ports: one open
// to anyone, one that takes only the user kUser with kPassword. Retained messages outlive
// a restart, as on a real line's broker. Never port 1883, which a system broker may hold.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace broker {

inline constexpr const char* kUser = "line";
// A password for the tests' broker only.
inline constexpr const char* kPassword = "test-only-secret";

struct Ports {
    uint16_t open { 0 };
    uint16_t login { 0 };
};

// How a test's broker differs from the usual one.
struct Setup {
    // Whether retained messages outlive a restart.
    bool persistence { true };
    // Configuration lines for the open listener (a plugin for its rights, say), and for
    // the broker as a whole, written after the listeners (max_packet_size, a bridge's
    // connection).
    std::string openListener;
    std::string general;
};

// Writes the folder's configuration on two free ports and starts the broker; throws
// std::runtime_error when it does not come up.
Ports start(const std::filesystem::path& folder, const Setup& setup = {});
// Starts the broker of a folder prepared by start() again, on the same ports.
void restart(const std::filesystem::path& folder);
// Stops the folder's broker and waits until it is gone; nothing when none runs.
void stop(const std::filesystem::path& folder);
// A loopback port nobody listens on now.
uint16_t freePort();
// The ports of the folder's broker, as start() chose them.
Ports ports(const std::filesystem::path& folder);
// Sends the folder's running broker a signal: SIGSTOP leaves its connections open and
// unanswered, as a broker that hangs or a cut cable would.
void signal(const std::filesystem::path& folder, int number);

// Runs a program (no shell) to its end and gives what it printed; its exit status in
// `status`. For the clients of Debian's mosquitto, a peer nobody here wrote.
std::string capture(std::vector<std::string> args, int& status);

}
