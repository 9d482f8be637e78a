/*
 * Counts logins per address and per name, and keeps the sessions of those that succeed. begin()
 * tests both counts and records the attempt as a failure at `now`; succeeded() takes that record
 * back by its time and opens a session. find(), alive() and end() reach a session by the hash of
 * its token, the form in which the map holds it. Nothing here locks, and the time comes from the
 * caller.
 */
#include <bobbin/access/logins.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace panel {

namespace {

std::string randomToken()
{
    if (sodium_init() < 0)
        throw std::runtime_error("the cryptography library could not start");
    // 32 random bytes become 64 hexadecimal digits, and the text has one place more for the
    // closing zero.
    std::array<unsigned char, 32> random {};
    randombytes_buf(random.data(), random.size());
    std::array<char, 2 * 32 + 1> text {};
    sodium_bin2hex(text.data(), text.size(), random.data(), random.size());
    sodium_memzero(random.data(), random.size());
    return text.data();
}

// Times stand oldest first, so each list is cut from the front up to the first recent one: a
// failure at 0 s goes at exactly 60 s. A key left without times goes too, which frees its place in
// the bounded table.
void forgetBefore(
    std::map<std::string, std::deque<Logins::Clock::time_point>>& failures, Logins::Clock::time_point now)
{
    for (auto entry = failures.begin(); entry != failures.end();) {
        auto& times = entry->second;
        while (!times.empty() && times.front() + Logins::kWindow <= now)
            times.pop_front();
        entry = times.empty() ? failures.erase(entry) : std::next(entry);
    }
}

}

bool sameSecret(const std::string& a, const std::string& b)
{
    // Sizes first, since sodium_memcmp reads the same number of bytes from both.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

Logins::Logins(std::chrono::seconds idle)
    : m_idle(idle)
{
}

std::string Logins::keyOf(const std::string& token)
{
    std::array<unsigned char, crypto_generichash_BYTES> hash {};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(token.data()),
        token.size(), nullptr, 0);
    // The hash is raw bytes and may hold zeros, so its length is given.
    return std::string(reinterpret_cast<const char*>(hash.data()), hash.size());
}

void Logins::forgetOld(Clock::time_point now)
{
    // A full look at most once a second: a flood of logins must not make each one slower.
    if (now < m_pruned + std::chrono::seconds(1))
        return;
    m_pruned = now;
    forgetBefore(m_addresses, now);
    forgetBefore(m_names, now);
    std::erase_if(m_sessions, [&](const auto& entry) { return entry.second.used + m_idle <= now; });
}

std::optional<std::chrono::seconds> Logins::begin(
    const std::string& name, const std::string& address, Clock::time_point now)
{
    forgetOld(now);
    std::optional<Clock::time_point> until;
    auto kept = [&](Failures& failures, const std::string& key) {
        auto found = failures.find(key);
        if (found == failures.end())
            return;
        auto& times = found->second;
        // forgetOld() may have skipped its look, so this key's expired times are dropped here.
        while (!times.empty() && times.front() + kWindow <= now)
            times.pop_front();
        if (times.size() >= kFailures) {
            // With failures at 0, 10, 20, 30 and 40 s, a login at 45 s is free at 60 s and waits
            // 15 s. When address and name are both over, the later time holds.
            auto free = times[times.size() - kFailures] + kWindow;
            until = std::max(until.value_or(free), free);
        }
    };
    kept(m_addresses, address);
    kept(m_names, name);
    if (until) {
        auto wait = std::chrono::ceil<std::chrono::seconds>(*until - now);
        return std::max(wait, std::chrono::seconds(1));
    }
    // Reached only when neither key is blocked, so a refused login adds no failure and does not
    // lengthen its own wait. A key already kept is counted even when its table is full.
    auto count = [&](Failures& failures, const std::string& key, std::size_t most) {
        auto found = failures.find(key);
        if (found != failures.end())
            found->second.push_back(now);
        else if (failures.size() < most)
            failures[key].push_back(now);
    };
    count(m_addresses, address, kWatchedAddresses);
    count(m_names, name, kWatchedNames);
    return std::nullopt;
}

std::size_t Logins::attempts(const std::string& address) const
{
    auto found = m_addresses.find(address);
    return found == m_addresses.end() ? 0 : found->second.size();
}

bool Logins::crowded() const
{
    return m_addresses.size() >= kWatchedAddresses || m_names.size() >= kWatchedNames;
}

std::pair<std::string, LoggedIn> Logins::succeeded(
    const Person& person, const std::string& address, Clock::time_point began, Clock::time_point now)
{
    auto forgive = [&](Failures& failures, const std::string& key) {
        auto found = failures.find(key);
        if (found == failures.end())
            return;
        auto& times = found->second;
        // `began` must be the very `now` given to begin(). One entry goes, so earlier failures and
        // other logins in flight still count.
        if (auto at = std::find(times.begin(), times.end(), began); at != times.end())
            times.erase(at);
        if (times.empty())
            failures.erase(found);
    };
    forgive(m_addresses, address);
    forgive(m_names, person.name);
    forgetOld(now);
    if (m_sessions.size() >= kSessions) {
        auto oldest = std::min_element(m_sessions.begin(), m_sessions.end(),
            [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        m_sessions.erase(oldest);
    }
    auto token = randomToken();
    LoggedIn who { person, randomToken() };
    m_sessions[keyOf(token)] = { who, now };
    return { token, who };
}

std::optional<LoggedIn> Logins::find(const std::string& token, Clock::time_point now)
{
    if (token.empty())
        return std::nullopt;
    auto found = m_sessions.find(keyOf(token));
    if (found == m_sessions.end())
        return std::nullopt;
    // forgetOld() runs only from begin() and succeeded(), so a session past its idle time can
    // still be in the map.
    if (found->second.used + m_idle <= now) {
        m_sessions.erase(found);
        return std::nullopt;
    }
    found->second.used = now;
    return found->second.who;
}

bool Logins::alive(const std::string& token, Clock::time_point now) const
{
    if (token.empty())
        return false;
    auto found = m_sessions.find(keyOf(token));
    return found != m_sessions.end() && found->second.used + m_idle > now;
}

void Logins::end(const std::string& token)
{
    m_sessions.erase(keyOf(token));
}

}
