#pragma once

// Who did what on the panel, for its auditors: one JSON line per entry (every request that
// changes something, every login, logout and refused login), with the time in UTC, the
// person and their role, the address, the action with its arguments and its outcome.
// Each line is written whole at once, with nothing held back in the process; past
// kRotateBytes the file becomes FILE.1 (FILE.1 becomes FILE.2, and so on, kKeptFiles of
// them) and a new one starts. The file is its owner's alone. Passwords never reach it:
// a login's entry names the person, never its body. Safe from any thread.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace panel {

class AuditError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AuditTrail {
public:
    static constexpr std::uintmax_t kRotateBytes = 8 * 1024 * 1024;
    static constexpr int kKeptFiles = 3;

    // Opens the file to append to, creating it and its folder; AuditError when it cannot.
    explicit AuditTrail(std::filesystem::path file, std::uintmax_t rotateBytes = kRotateBytes);
    ~AuditTrail();

    AuditTrail(const AuditTrail&) = delete;
    AuditTrail& operator=(const AuditTrail&) = delete;

    // Writes `entry` with "time" (now, UTC) before its own fields. False when it could not
    // be written.
    bool append(const nlohmann::json& entry);

    struct Page {
        // The entries from `since` on, oldest first.
        std::string json;
        bool more { false };
    };
    // The entries whose time is `since` or later (an ISO 8601 time in UTC as the entries
    // have it; "" for all), the rotated files first, at most `maxBytes` of them.
    Page since(const std::string& since, std::size_t maxBytes) const;

    const std::filesystem::path& file() const { return m_file; }

private:
    void open();
    void rotate();

    std::filesystem::path m_file;
    std::uintmax_t m_rotateBytes;
    mutable std::mutex m_mutex;
    int m_descriptor { -1 };
    std::uintmax_t m_size { 0 };
};

}
