#pragma once

// The journal copied to the plant's PostgreSQL server, in order, each entry once: a thread
// of its own reads the entries after the last one the server holds from the local file
// (which stays the panel's own store) and inserts them in batches, one transaction each;
// only then is that position kept locally. An entry sent again after a crash between the
// two is ignored by the server (its key is the panel id and the sequence). While the
// server is away, or refuses the login, or lacks the table, the entries wait in the local
// file (bounded by its retention), the problem is told, and the copy goes on once it can.
//
// The connection string (a postgresql:// URI or key=value pairs) may name a password
// file (passfile=, or PGPASSFILE) but must not hold a password itself: one given on a
// command line is readable by every user of the machine. The string as shown or kept
// never holds one.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace journal {

class Store;

class ForwardError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct ForwarderOptions {
    std::string connection;
    std::size_t batch { 1000 };
    std::chrono::milliseconds retryEvery { std::chrono::seconds(2) };
    std::chrono::milliseconds pollEvery { std::chrono::milliseconds(500) };
};

struct ForwarderStatus {
    // The server as the connection string names it, without any password.
    std::string server;
    bool connected { false };
    // Entries the server took from this file, and how many of those were already there.
    uint64_t sent { 0 };
    uint64_t ignored { 0 };
    // The local position up to which the server holds the entries.
    int64_t position { 0 };
    // Why the entries wait; empty while they go out.
    std::string problem;
};

class Forwarder {
public:
    // The table the server must have, as SQL.
    static const char* schema();

    // ForwardError for a connection string that cannot be read or that holds a password.
    Forwarder(const std::filesystem::path& file, ForwarderOptions options);
    ~Forwarder();
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    // New entries are on disk: look at once.
    void wake();
    // While held, nothing is sent (for measuring a backlog's catch-up).
    void hold(bool held);
    ForwarderStatus status() const;
    // Waits until the server holds every entry of the file up to now, or `timeout`.
    bool caughtUp(std::chrono::milliseconds timeout);

    // The connection string without its password: ForwardError when it cannot be read.
    static std::string shown(const std::string& connection);

private:
    void run();
    bool sendSome(Store& store);
    void setProblem(const std::string& problem);

    std::filesystem::path m_file;
    ForwarderOptions m_options;
    std::string m_target;
    struct Connection;
    std::unique_ptr<Connection> m_connection;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_progress;
    bool m_stop { false };
    bool m_woken { false };
    bool m_held { false };
    int64_t m_last { 0 };
    ForwarderStatus m_status;
    std::thread m_thread;
};

}
