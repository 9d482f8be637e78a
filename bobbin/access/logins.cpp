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
    std::array<unsigned char, 32> random {};
    randombytes_buf(random.data(), random.size());
    std::array<char, 2 * 32 + 1> text {};
    sodium_bin2hex(text.data(), text.size(), random.data(), random.size());
    sodium_memzero(random.data(), random.size());
    return text.data();
}

std::string addressKey(const std::string& address)
{
    return "address " + address;
}

std::string nameKey(const std::string& name)
{
    return "name " + name;
}

}

bool sameSecret(const std::string& a, const std::string& b)
{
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
    return std::string(reinterpret_cast<const char*>(hash.data()), hash.size());
}

void Logins::forgetOld(Clock::time_point now)
{
    for (auto entry = m_failures.begin(); entry != m_failures.end();) {
        auto& times = entry->second;
        while (!times.empty() && times.front() + kWindow <= now)
            times.pop_front();
        entry = times.empty() ? m_failures.erase(entry) : std::next(entry);
    }
    std::erase_if(m_sessions, [&](const auto& entry) { return entry.second.used + m_idle <= now; });
}

std::optional<std::chrono::seconds> Logins::begin(
    const std::string& name, const std::string& address, Clock::time_point now)
{
    forgetOld(now);
    std::optional<Clock::time_point> until;
    for (auto const& key : { addressKey(address), nameKey(name) }) {
        auto found = m_failures.find(key);
        if (found != m_failures.end() && found->second.size() >= kFailures) {
            auto free = found->second[found->second.size() - kFailures] + kWindow;
            until = std::max(until.value_or(free), free);
        }
    }
    if (!until && m_failures.size() + 2 > kWatched)
        until = now + kWindow;
    if (until) {
        auto wait = std::chrono::ceil<std::chrono::seconds>(*until - now);
        return std::max(wait, std::chrono::seconds(1));
    }
    m_failures[addressKey(address)].push_back(now);
    m_failures[nameKey(name)].push_back(now);
    return std::nullopt;
}

std::pair<std::string, LoggedIn> Logins::succeeded(
    const Person& person, const std::string& address, Clock::time_point began, Clock::time_point now)
{
    for (auto const& key : { addressKey(address), nameKey(person.name) }) {
        auto found = m_failures.find(key);
        if (found == m_failures.end())
            continue;
        auto& times = found->second;
        if (auto at = std::find(times.begin(), times.end(), began); at != times.end())
            times.erase(at);
        if (times.empty())
            m_failures.erase(found);
    }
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
