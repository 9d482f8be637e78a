#pragma once

// An event stream that a connection turned into: the trace and the state pushed to the
// page as Server-Sent Events whenever they change, on the server's one network thread.

#include <bobbin/http/connection.h>

#include <bobbin/journal/entry.h>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/serializer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panel {

struct ServerHub;

// The last journal entry on disk of each kind, in the order of journal::kEntryKinds.
using JournalEnds = std::array<std::atomic<int64_t>, std::size(journal::kEntryKinds)>;

class EventStream : public std::enable_shared_from_this<EventStream> {
public:
    // A comment is sent when nothing else was for this long, so that the client and any
    // proxy see the stream alive.
    static constexpr std::chrono::seconds kKeepAlive { 15 };

    // `session`: the token of the login it was opened under, "" for none; the stream ends
    // with that session.
    EventStream(ServerHub& hub, Admitted admitted, unsigned version, std::string session);
    ~EventStream();

    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Sends the header, then the latest trace lines and the state.
    void start();
    // Sends what is new once the piece being written is out, and a state no sooner than
    // limits::kStateInterval after the last.
    void published();

private:
    // What is new, in pieces; empty when nothing is (or only a state that must wait).
    std::vector<std::shared_ptr<const std::string>> news();
    void write(std::vector<std::shared_ptr<const std::string>> pieces);
    void onWritten(beast::error_code error);
    void keepAlive();
    void watchForClose();
    void close();

    ServerHub& m_hub;
    Transport m_stream;
    AddressSlot m_slot;
    asio::steady_timer m_writeDeadline;
    asio::steady_timer m_quiet;
    asio::steady_timer m_pace;
    http::response<http::empty_body> m_header;
    std::optional<http::response_serializer<http::empty_body>> m_serializer;
    std::vector<std::shared_ptr<const std::string>> m_out;
    // HTTP/1.0 has no chunks: the stream ends with the connection.
    bool m_chunked { true };
    bool m_writing { false };
    bool m_paced { false };
    bool m_closed { false };
    std::string m_session;
    uint64_t m_version { 0 };
    std::chrono::steady_clock::time_point m_stateSent {};
    uint64_t m_traceEnd { 0 };
    std::array<int64_t, std::size(journal::kEntryKinds)> m_journalEnds {};
    std::array<char, 256> m_readBuffer {};
};

}
