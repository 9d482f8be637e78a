#pragma once

// The people logged in to the panel, each by a session cookie, and the brake on guessing
// passwords. A session is a random token known to the browser alone: the panel keeps only
// a hash of it, so that looking one up tells nothing of how near a guess came. A session
// ends at logout or after `idle` without a request. Failed logins count per address and
// per name: after kFailures within kWindow the next is refused (429) until the oldest of
// them is a window old, the right password included. The addresses and the names kept
// are bounded apart; one that finds its table full is not kept, its login goes on, and
// while a table is full a failed login's answer waits (crowded()): a flood slows down
// guessing for all, and refuses no right password. Everything here runs on the server's
// one thread; checking a password is left to the caller, off that thread.

#include <bobbin/access/users.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace panel {

// A person logged in, with the token their page sends in X-CSRF-Token.
struct LoggedIn {
    Person person;
    std::string csrf;
};

class Logins {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr const char* kCookie = "bobbin_session";
    static constexpr std::size_t kFailures = 5;
    static constexpr std::chrono::seconds kWindow { 60 };
    static constexpr std::chrono::hours kDefaultIdle { 8 };
    // Sessions at once; beyond, the one idle the longest ends.
    static constexpr std::size_t kSessions = 1024;
    // Addresses, and names, whose failures are remembered at once.
    static constexpr std::size_t kWatchedAddresses = 4096;
    static constexpr std::size_t kWatchedNames = 4096;
    // How long a failed login's answer waits while a table is full.
    static constexpr std::chrono::milliseconds kCrowdedDelay { 1000 };

    explicit Logins(std::chrono::seconds idle = kDefaultIdle);

    // How long to wait before a login of `name` from `address` is tried; nothing when it
    // may go on. A login that goes on counts as failed until succeeded() says otherwise,
    // so that logins in flight at once are counted too.
    std::optional<std::chrono::seconds> begin(
        const std::string& name, const std::string& address, Clock::time_point now);
    // The login begun at `began` was right: it no longer counts. Returns the new
    // session's token (for the cookie) and the person with their CSRF token.
    std::pair<std::string, LoggedIn> succeeded(
        const Person& person, const std::string& address, Clock::time_point began, Clock::time_point now);

    // The session of a cookie's token, kept alive by the request; nothing once ended.
    std::optional<LoggedIn> find(const std::string& token, Clock::time_point now);
    void end(const std::string& token);
    // Whether the session is still there, without keeping it alive.
    bool alive(const std::string& token, Clock::time_point now) const;

    // Logins from `address` within the window that did not succeed (those in flight among
    // them): the fewer, the sooner its password is checked.
    std::size_t attempts(const std::string& address) const;
    // Whether a table is full, so that a failed login's answer waits kCrowdedDelay.
    bool crowded() const;

    std::size_t sessions() const { return m_sessions.size(); }
    std::size_t watched() const { return m_addresses.size() + m_names.size(); }

private:
    struct Session {
        LoggedIn who;
        Clock::time_point used;
    };
    void forgetOld(Clock::time_point now);
    static std::string keyOf(const std::string& token);

    std::chrono::seconds m_idle;
    std::map<std::string, Session> m_sessions;
    using Failures = std::map<std::string, std::deque<Clock::time_point>>;
    // The times of recent failures, oldest first, by address and by name.
    Failures m_addresses;
    Failures m_names;
    Clock::time_point m_pruned {};
};

// Compares in time that depends on the lengths alone.
bool sameSecret(const std::string& a, const std::string& b);

}
