#pragma once

// What one client may ask of the panel, and how much of its history the panel keeps. An
// operator panel runs for months on a network that other machines share: a client that
// goes beyond one of these gets a status and a JSON message naming the limit, and nothing
// on the screen changes. docs/robustness.md lists them.

#include <chrono>
#include <cstddef>

namespace panel::limits {

// The request line and the headers: this many bytes at most (431), complete within
// kRequestTime of the connection, or of the first byte of a later request on it (408,
// then the connection is closed). A body must follow within as long again.
inline constexpr std::size_t kHeaderBytes = 8 * 1024;
inline constexpr std::chrono::milliseconds kRequestTime { 10'000 };
// A new connection that sends nothing (not even the start of a TLS handshake) for this
// long is closed; until its first byte it counts as idle, the first to go for a new client.
inline constexpr std::chrono::milliseconds kFirstByteTime { 3'000 };
// A kept-alive connection that sends no new request for this long is closed.
inline constexpr std::chrono::milliseconds kIdleTime { 30'000 };
// An answer, or the next piece of an event stream, that the client does not take within
// this long closes its connection.
inline constexpr std::chrono::milliseconds kWriteTime { 30'000 };

// A request body: this many bytes at most (413, answered without reading the rest).
inline constexpr std::size_t kBodyBytes = 64 * 1024;
// Arrays and objects nested this deep at most (400).
inline constexpr int kJsonDepth = 32;
// A text in a request (symbol, variable and member names, text values): this many
// characters at most (400).
inline constexpr std::size_t kTextCharacters = 1024;
// Event streams open at once (then 503 with Retry-After).
inline constexpr std::size_t kEventStreams = 64;
// Connections open at once from one address (then 429 with Retry-After), and from all.
inline constexpr std::size_t kConnectionsPerAddress = 16;
inline constexpr std::size_t kConnections = 1024;
// File descriptors kept for the panel's own files, threads and broker beside its
// connections: with fewer than kConnections + this many, the cap is lowered to fit, so
// that a new client gets an answer rather than hanging. At the cap, the connection idle
// the longest is closed to make room; with none idle, 503.
inline constexpr std::size_t kReservedDescriptors = 64;
// Answers that take long to build (the trace, the recording, the catalog) in flight at
// once from one address (then 429 with Retry-After).
inline constexpr std::size_t kHeavyRepliesPerAddress = 2;
// Password checks of logins (Argon2id, 64 MB and a tenth of a second each) at once (and
// at most one for two cores), and waiting beside them (then 503 with Retry-After, at once).
inline constexpr std::size_t kHashThreads = 2;
inline constexpr std::size_t kQueuedHashes = 64;
// TLS handshakes at once, each on a thread apart from the network thread (at most one for
// two cores): a flood of new connections holds up no request on those open.
inline constexpr std::size_t kHandshakeThreads = 4;
// An event stream carries at most one state this often: the latest, when several came
// meanwhile.
inline constexpr std::chrono::milliseconds kStateInterval { 50 };
// What a refused client is told to wait before it tries again.
inline constexpr std::chrono::seconds kRetryAfter { 5 };

// A page of the trace or of the recording: this many bytes at most; the answer names
// where the next page starts.
inline constexpr std::size_t kPageBytes = 1024 * 1024;

// Tasks posted and not yet run, as while a message box holds the panel (then 503).
inline constexpr std::size_t kQueuedTasks = 1000;
// Faults armed at once (then 409).
inline constexpr std::size_t kArmedFaults = 256;
// Message boxes, error reports and selected screens: each keeps its count and this many
// of the latest entries.
inline constexpr std::size_t kKeptEntries = 1000;
// Lines of the trace that the panel keeps for the page.
inline constexpr std::size_t kTraceLines = 5000;

}

namespace panel {

// How long the server waits for a client; tests shorten them.
struct ServerTimes {
    std::chrono::milliseconds request { limits::kRequestTime };
    std::chrono::milliseconds idle { limits::kIdleTime };
    std::chrono::milliseconds write { limits::kWriteTime };
    std::chrono::milliseconds firstByte { limits::kFirstByteTime };
};

}
