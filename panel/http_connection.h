#pragma once

// The pieces of the HTTP server, all living on its one thread: what the connections share
// (ServerHub), one client's connection as it reads requests and answers them
// (Connection), and an event stream that a connection turned into (EventStream).

#include "panel/access_guard.h"
#include "panel/api.h"
#include "panel/http_reply.h"
#include "panel/http_server.h"
#include "panel/static_files.h"
#include "panel/ui_thread.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class Connection;
class EventStream;

struct ServerHub {
    ServerHub(asio::io_context& io, UiThread& ui, Api& api, ServerOptions options);

    // Something was published: answers the requests whose task has run, and lets each
    // event stream send what is new.
    void published();
    // Task `number` is awaited by `connection`.
    void await(uint64_t number, std::weak_ptr<Connection> connection);
    void addStream(std::weak_ptr<EventStream> stream);

    asio::io_context& io;
    UiThread& ui;
    Api& api;
    ServerOptions options;
    AccessGuard guard;
    StaticFiles files;

    std::map<std::string, std::size_t> perAddress;
    std::size_t connections { 0 };
    std::size_t streams { 0 };

private:
    std::multimap<uint64_t, std::weak_ptr<Connection>> m_awaiting;
    std::vector<std::weak_ptr<EventStream>> m_streams;
};

// One open connection from one address, counted while it lives.
class ConnectionSlot {
public:
    ConnectionSlot(ServerHub& hub, std::string address);
    ~ConnectionSlot();
    ConnectionSlot(ConnectionSlot&& other) noexcept;
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;

    // Whether this connection goes beyond a limit; the refusal to give it then.
    std::optional<HttpReply> refusal() const;

private:
    ServerHub* m_hub;
    std::string m_address;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ServerHub& hub, tcp::socket socket, ConnectionSlot slot);

    void start();
    // Task `number` has run and its state is published.
    void taskDone(uint64_t number);

private:
    using Expiry = void (Connection::*)();

    void awaitRequest();
    void readHeader();
    void onHeader(beast::error_code error);
    void onBody(beast::error_code error);
    // A request that did not arrive in full: the answer to give, if any.
    void readFailed(beast::error_code error);
    void route();
    void routeApi(const ApiRequest& call);
    void openEventStream();
    void answer(HttpReply reply);
    void onWritten(beast::error_code error);
    // Closes once the answer is out and what the client still sends has been let go, so
    // that the answer is not lost in a reset.
    void lingerAndClose();
    void discard();
    void close();

    void deadline(std::chrono::milliseconds after, Expiry expiry);
    void cancelDeadline();
    void requestTimedOut();
    void taskQueued();

    ServerHub& m_hub;
    tcp::socket m_socket;
    ConnectionSlot m_slot;
    asio::steady_timer m_timer;
    uint64_t m_generation { 0 };

    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::response<http::string_body>> m_response;
    bool m_timedOut { false };
    bool m_setsCookie { false };
    uint64_t m_awaited { 0 };
    // How to answer the awaited task, when not with Api::done() or queued().
    std::function<ApiReply(bool ran)> m_answer;
    std::size_t m_discarded { 0 };
    std::array<char, 4096> m_discardBuffer {};
};

class EventStream : public std::enable_shared_from_this<EventStream> {
public:
    // A comment is sent when nothing else was for this long, so that the client and any
    // proxy see the stream alive.
    static constexpr std::chrono::seconds kKeepAlive { 15 };

    EventStream(ServerHub& hub, tcp::socket socket, ConnectionSlot slot, unsigned version, bool setsCookie);
    ~EventStream();

    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Sends the header, then the latest trace lines and the state.
    void start();
    // Sends what is new once the piece being written is out.
    void published();

private:
    std::string news();
    void write(std::string text);
    void onWritten(beast::error_code error);
    void keepAlive();
    void watchForClose();
    void close();

    ServerHub& m_hub;
    tcp::socket m_socket;
    ConnectionSlot m_slot;
    asio::steady_timer m_writeDeadline;
    asio::steady_timer m_quiet;
    http::response<http::empty_body> m_header;
    std::optional<http::response_serializer<http::empty_body>> m_serializer;
    std::string m_out;
    bool m_writing { false };
    bool m_closed { false };
    uint64_t m_version { 0 };
    uint64_t m_traceEnd { 0 };
    std::array<char, 256> m_readBuffer {};
};

}
