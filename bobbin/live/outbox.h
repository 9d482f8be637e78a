#pragma once

// What the panel has published and the broker has not yet acknowledged, in the order it
// happened: a publication leaves only when the broker answers it, so that one sent just
// before a loss nobody noticed yet goes out again after the reconnection, ahead of
// anything newer. It holds kCapacity publications at the most; beyond that the oldest
// goes, and is counted.
//
// With a journal file the outbox outlives the process: every publication and every
// answer is appended as it happens, so that what waited when the panel was stopped or
// killed goes out after its restart. The file is compacted when answered records outweigh
// the waiting ones, and locked while in use, so that two panels never share it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

namespace live {

struct Publication {
    std::string topic;
    std::string payload;
    bool retained { false };
    bool operator==(const Publication&) const = default;
};

class Outbox {
public:
    static constexpr std::size_t kCapacity = 10000;

    struct Entry {
        uint64_t serial { 0 };
        Publication publication;
        // The client's id for it while it is out on the current connection.
        std::optional<int> sentAs;
    };

    Outbox() = default;
    // Takes up what the journal holds and keeps it from now on; throws std::runtime_error
    // when the file cannot be opened or is in use by another process.
    explicit Outbox(const std::filesystem::path& journal);
    ~Outbox();

    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Its serial, which names it while it waits.
    uint64_t push(Publication publication);
    // The waiting publication of that serial, or null.
    const Entry* find(uint64_t serial) const;
    // The publication the broker answered (or that can never go out), which leaves.
    std::optional<Publication> remove(int sentAs);
    void removeSerial(uint64_t serial);
    // A new connection: nothing is out on it yet.
    void unsendAll();

    // The first publication not yet out on this connection, or null; those before it are
    // out, in order.
    const Entry* nextToSend() const { return m_out < m_waiting.size() ? &m_waiting[m_out] : nullptr; }
    // nextToSend() is out now, as the client's `id`.
    void sent(int id) { m_waiting[m_out++].sentAs = id; }
    const std::deque<Entry>& entries() const { return m_waiting; }
    bool empty() const { return m_waiting.empty(); }
    std::size_t size() const { return m_waiting.size(); }
    uint64_t dropped() const { return m_dropped; }
    // How many the journal brought from an earlier run.
    std::size_t restored() const { return m_restored; }

private:
    void load();
    void append(const std::string& record);
    void compact();

    std::deque<Entry> m_waiting;
    // How many of the first are out on this connection.
    std::size_t m_out { 0 };
    uint64_t m_nextSerial { 1 };
    uint64_t m_dropped { 0 };
    std::size_t m_restored { 0 };
    std::optional<std::filesystem::path> m_journal;
    int m_fd { -1 };
    // Records in the file that no longer count.
    std::size_t m_spent { 0 };
};

}
