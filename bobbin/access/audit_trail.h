#pragma once

// Who did what on the panel, for its auditors: one JSON line per entry (every request that
// changes something, every login and logout), with the time in UTC, the person and their
// role, the address, the action with its arguments and its outcome. Each line is written
// whole at once, with nothing held back in the process; past kRotateBytes the file
// becomes FILE.1 (FILE.1 becomes FILE.2, and so on) and a new one starts. Of the rotated
// files kKeptFiles stay, and more while the oldest holds an entry younger than kRetention:
// no rotation drops what happened within it.
//
// What was refused of nobody in particular (a change before a login, a failed login, a
// request the panel could not read) goes to a refusal log beside it (audit.refused.jsonl
// for audit.jsonl), in short form, at most kRefusalsPerAddress a window from one address;
// beyond, one line counts those left out. Strangers therefore cannot rotate the people's
// entries away, however much they send. The files are their owner's alone. Passwords
// never reach them: a login's entry names the person, never its body. Safe from any
// thread.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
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
    static constexpr std::chrono::hours kRetention { 90 * 24 };
    static constexpr std::size_t kRefusalsPerAddress = 20;
    static constexpr std::chrono::seconds kRefusalWindow { 60 };
    // Addresses whose refusals are counted apart at once; beyond, all others share one count.
    static constexpr std::size_t kRefusalAddresses = 1024;

    // Opens the files to append to, creating them and their folder; an existing file that
    // others may read is made its owner's alone. AuditError when that cannot be done.
    explicit AuditTrail(std::filesystem::path file, std::uintmax_t rotateBytes = kRotateBytes,
        std::chrono::hours retention = kRetention);
    ~AuditTrail();

    AuditTrail(const AuditTrail&) = delete;
    AuditTrail& operator=(const AuditTrail&) = delete;

    // Writes `entry` with "time" (now, UTC) before its own fields. False when it could not
    // be written.
    bool append(const nlohmann::json& entry);
    // Writes `entry` to the refusal log unless `address` has had its share of the window.
    // False when it could not be written; true when it was counted instead.
    bool refused(const std::string& address, const nlohmann::json& entry);

    struct Page {
        // The entries from `since` on, oldest first.
        std::string json;
        bool more { false };
    };
    // The entries whose time is `since` or later (an ISO 8601 time in UTC as the entries
    // have it; "" for all), the rotated files first, at most `maxBytes` of them.
    Page since(const std::string& since, std::size_t maxBytes) const;

    const std::filesystem::path& file() const { return m_people.path; }
    const std::filesystem::path& refusalFile() const { return m_refusals.path; }

private:
    struct Log {
        std::filesystem::path path;
        int descriptor { -1 };
        std::uintmax_t size { 0 };

        void open();
        void close();
        bool write(const std::string& line);
        // FILE.1 to FILE.n, the highest that exists.
        int generations() const;
    };
    struct Window {
        std::chrono::steady_clock::time_point start;
        std::string startTime;
        std::size_t written { 0 };
        std::size_t left { 0 };
    };
    bool writeTo(Log& log, const std::string& line, bool keepYoung);
    void rotate(Log& log, bool keepYoung);
    void countLeftOut(const std::string& address, const Window& window);

    Log m_people;
    Log m_refusals;
    std::uintmax_t m_rotateBytes;
    std::chrono::hours m_retention;
    mutable std::mutex m_mutex;
    std::map<std::string, Window> m_windows;
    std::chrono::steady_clock::time_point m_pruned {};
};

// An entry's line: "time" first, so that a reader finds it without parsing the line.
std::string auditLine(const std::string& time, const nlohmann::json& entry);

// A request's JSON body as an entry's arguments: its fields flat (a nested value as its
// excerpted text), at most kArgumentFields of them, each text excerpted; a body that is not
// a JSON object, as its excerpt.
nlohmann::json auditArguments(const std::string& body);
inline constexpr std::size_t kArgumentFields = 16;

}
