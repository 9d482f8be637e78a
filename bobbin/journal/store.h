#pragma once

// The journal's file: an SQLite database in WAL mode with a versioned schema, migrated
// forward at open, one transaction per step. A file that is not ours (another program's
// database, not a database at all, a damaged one, one of a newer schema) is refused with
// its path and the reason, and never written to. A write is one transaction, on disk
// (synchronous=FULL) when it returns. One Store is one connection: one thread at a time.

#include <bobbin/journal/entry.h>
#include <bobbin/journal/query.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace journal {

class StoreError : public std::runtime_error {
public:
    StoreError(const std::string& what, bool full = false)
        : std::runtime_error(what)
        , m_full(full)
    {
    }
    // The disk (or the file's allowance) is full.
    bool full() const { return m_full; }

private:
    bool m_full;
};

// An entry the file took otherwise than it was given: its sequence and why.
struct Refusal {
    int64_t sequence { 0 };
    std::string reason;
};

struct StoreOptions {
    // Migrates up to this version only: for the tests of a migration.
    int schemaVersion { -1 };
    // Called before each migration step with the version it goes to.
    std::function<void(int)> migrating;
    // Caps the file at this many pages, as a full disk would.
    std::optional<int64_t> maxPages;
    // Opens an existing file only, and writes nothing to it (a reader beside the writer).
    bool readOnly { false };
};

class Store {
public:
    static constexpr int kSchemaVersion = 3;
    // "bojl", in the file's header: the file is a journal of ours.
    static constexpr int32_t kApplicationId = 0x626f6a6c;

    // StoreError naming the path and the reason when the file is not one of ours.
    explicit Store(std::filesystem::path file, StoreOptions options = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& file() const { return m_file; }
    int schemaVersion() const;

    // The highest sequence of the panel's entries in the file, 0 for none.
    int64_t lastSequence(const std::string& panel);
    // All in one transaction; StoreError when it could not be written (nothing of it is).
    // An entry already there (same panel and sequence) is left as it is. An acknowledgement
    // is checked against what it names in the same transaction: one of an entry that is
    // not there, waits for none, or has one already (two acknowledgements racing) is
    // written in its place as a refused attempt, an audit entry, and returned.
    std::vector<Refusal> write(std::span<Entry> entries);

    Page query(const Filter& filter);
    std::vector<Bucket> trend(const TrendQuery& query);
    // The entry, with whether it is acknowledged.
    std::optional<Entry> entry(const std::string& panel, int64_t sequence);

    // Removes up to `chunk` of the entries older than `beforeMs`, or, while the entries
    // take more than `maxBytes`, the oldest `chunk`: the number removed (0 when nothing is
    // over). Each call is one short transaction, so that writes go on between calls.
    int64_t trimOnce(std::optional<int64_t> beforeMs, std::optional<uint64_t> maxBytes, int64_t chunk = 5000);
    // The bytes the entries take (the file's pages in use).
    uint64_t bytesUsed();
    // Gives the pages freed by trimming back to the file system.
    void shrink();

    // The entries after position `afterId` in the order they were written, with their
    // positions, at most `limit`.
    std::vector<std::pair<int64_t, Entry>> after(int64_t afterId, std::size_t limit);
    // How far a copy to `target` has come: the last position it holds.
    int64_t forwarded(const std::string& target);
    void setForwarded(const std::string& target, int64_t id);
    int64_t count();
    // The position of the last entry written, 0 for none.
    int64_t lastId();

private:
    void exec(const char* sql);
    // Why the acknowledgement `ack` cannot be written as one, if it cannot.
    std::optional<std::string> refusalOf(const Entry& ack);
    [[noreturn]] void fail(const std::string& doing);
    void migrate(int from, int to, const StoreOptions& options);

    std::filesystem::path m_file;
    sqlite3* m_db { nullptr };
    struct Statements;
    std::unique_ptr<Statements> m_statements;
};

}
