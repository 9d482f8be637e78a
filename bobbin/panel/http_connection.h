#pragma once

// The pieces of the HTTP server, all living on its one thread: what the connections share
// (ServerHub), one client's connection as it reads requests and answers them
// (Connection), and an event stream that a connection turned into (EventStream).

#include <bobbin/access/access_guard.h>
#include <bobbin/access/hash_queue.h>
#include <bobbin/access/logins.h>
#include <bobbin/http/reply.h>
#include <bobbin/http/transport.h>
#include <bobbin/panel/api.h>
#include <bobbin/panel/http_server.h>
#include <bobbin/panel/static_files.h>
#include <bobbin/panel/ui_thread.h>

#include <boost/asio.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <chrono>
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

// How many connections the process can hold: the cap of limits.h, less what its file
// descriptors cannot carry beside the files and threads the panel needs itself.
std::size_t connectionCapacity();

struct ServerHub {
    ServerHub(asio::io_context& io, UiThread& ui, Api& api, ServerOptions options);

    // Something was published: answers the requests whose task has run, and lets each
    // event stream send what is new.
    void published();
    // Task `number` is awaited by `connection`.
    void await(uint64_t number, std::weak_ptr<Connection> connection);
    void addStream(std::weak_ptr<EventStream> stream);

    // A kept-alive connection waiting for its next request, the first to go when the
    // panel has no room for a new one. Returns the key that forgetIdle() takes.
    uint64_t markIdle(std::weak_ptr<Connection> connection);
    void forgetIdle(uint64_t key);
    // Closes the connection idle the longest; false when none is.
    bool closeOldestIdle();

    // The headers every answer carries beside securityHeaders(): HSTS under TLS.
    const std::vector<std::pair<std::string, std::string>>& transportHeaders() const;

    // The state as an event, built once for every stream.
    std::shared_ptr<const std::string> stateEvent(const UiThread::Snapshot& snapshot);

    // A note in the trace that a request failed inside the server.
    void failed(const std::string& what);

    asio::io_context& io;
    UiThread& ui;
    Api& api;
    ServerOptions options;
    AccessGuard guard;
    StaticFiles files;
    // Set when the panel serves TLS.
    std::shared_ptr<asio::ssl::context> tls;
    // What the page is told of the certificate: expired, or expiring soon.
    std::optional<std::string> certificateWarning;
    // Set when the panel has people who log in.
    std::optional<Logins> logins;
    // Answers that take long to build are built here, off the network thread; set by the
    // server, which outlives every connection.
    asio::thread_pool* worker { nullptr };
    // The password checks of logins, on a pool of their own.
    HashQueue* hashes { nullptr };

    const std::size_t capacity;
    std::map<std::string, std::size_t> perAddress;
    std::map<std::string, std::size_t> heavyPerAddress;
    std::size_t connections { 0 };
    std::size_t streams { 0 };
    // The last journal entry on disk, as the journal's writer told it (HttpServer::journalWritten).
    std::atomic<int64_t> journalEnd { 0 };
    std::size_t tlsRefusals { 0 };
    std::size_t tlsRefusalsThisSecond { 0 };
    std::chrono::steady_clock::time_point tlsRefusalSecond {};

private:
    std::multimap<uint64_t, std::weak_ptr<Connection>> m_awaiting;
    std::vector<std::weak_ptr<EventStream>> m_streams;
    std::map<uint64_t, std::weak_ptr<Connection>> m_idle;
    uint64_t m_idleKeys { 0 };
    uint64_t m_eventVersion { 0 };
    std::shared_ptr<const std::string> m_event;
};

// Counts one unit of `counts[address]` (and of `total`) while it lives.
class AddressSlot {
public:
    AddressSlot() = default;
    AddressSlot(
        std::map<std::string, std::size_t>& counts, std::string address, std::size_t* total = nullptr);
    ~AddressSlot() { release(); }
    AddressSlot(AddressSlot&& other) noexcept;
    AddressSlot& operator=(AddressSlot&& other) noexcept;
    AddressSlot(const AddressSlot&) = delete;
    AddressSlot& operator=(const AddressSlot&) = delete;

    void release();
    const std::string& address() const { return m_address; }

private:
    std::map<std::string, std::size_t>* m_counts { nullptr };
    std::size_t* m_total { nullptr };
    std::string m_address;
};

// Answers a connection that the panel has no room for and closes it at once, so that it
// is never counted: a flood of connections cannot hold the places of others.
void refuseConnection(tcp::socket& socket, const HttpReply& reply);
// The same over TLS, after a handshake; at most a few at once, beyond which the
// connection is closed unanswered.
void refuseTls(ServerHub& hub, tcp::socket socket, const HttpReply& reply);

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ServerHub& hub, Transport stream, AddressSlot slot);

    void start();
    // Task `number` has run and its state is published.
    void taskDone(uint64_t number);
    void close();

private:
    using Expiry = void (Connection::*)();

    // Runs one step of this connection's handling; whatever it throws is answered 500
    // (or closes the connection where no answer can go) and noted in the trace.
    template<typename Step> void guarded(Step step);
    void failed(const std::string& what);

    void handshake();
    void awaitRequest();
    void readHeader();
    void readMoreHeader();
    void onHeaderBytes();
    void onHeader();
    void onBody(beast::error_code error);
    // A request that did not arrive in full: the answer to give, if any.
    void readFailed(beast::error_code error);
    // A refusal of what the headers say, before any route sees the request.
    std::optional<HttpReply> checkHeaders();
    void route();
    // A refusal of the route for who sent it: not logged in, a role too low, a change
    // without the page's origin or the session's CSRF token.
    std::optional<HttpReply> admission(const std::string& method, const std::string& path, bool reads);
    void login();
    // The password of `name` was checked: `role` when it was right.
    void loggedIn(const std::string& name, std::optional<Role> role, Logins::Clock::time_point began);
    void wrongLogin();
    void logout();
    HttpReply sessionReply() const;
    std::string sessionCookie(const std::string& token, bool ending) const;
    // An entry of the audit trail, by whoever sent the request (or `name`, who tried to
    // log in), when there is one.
    void audit(const std::string& action, const std::string& arguments, const std::string& outcome,
        const std::optional<Person>& person, const std::string& name = {});
    // The entry of an answer: of the change it was, or of a refusal of what it was not.
    void auditAnswer(const HttpReply& reply);
    void auditPage(const std::string& since);
    void routeApi(ApiRequest call, bool heavy);
    void onChecked(ApiOutcome outcome);
    void openEventStream();
    void answer(HttpReply reply);
    void onWritten(beast::error_code error);
    // Closes once the answer is out and what the client still sends has been let go, so
    // that the answer is not lost in a reset.
    void lingerAndClose();
    void discard();

    void deadline(std::chrono::milliseconds after, Expiry expiry);
    void cancelDeadline();
    void requestTimedOut();
    void taskQueued();

    ServerHub& m_hub;
    Transport m_stream;
    AddressSlot m_slot;
    AddressSlot m_heavy;
    asio::steady_timer m_timer;
    uint64_t m_generation { 0 };
    uint64_t m_idleKey { 0 };

    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::size_t m_extensionBytes { 0 };
    // Counts the chunk extensions towards the body's limit; the parser holds it by reference.
    std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> m_onChunk;
    std::shared_ptr<const std::string> m_body;
    std::optional<http::response<http::span_body<const char>>> m_response;
    bool m_timedOut { false };
    bool m_answering { false };
    // Who sent the request, when people log in.
    std::optional<LoggedIn> m_who;
    // The change this request asks for, written to the audit trail with its answer.
    std::string m_auditAction;
    // Whether this request has its entry already.
    bool m_audited { false };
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

    // `session`: the token of the login it was opened under, "" for none; the stream ends
    // with that session.
    EventStream(ServerHub& hub, Transport stream, AddressSlot slot, unsigned version, std::string session);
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
    int64_t m_journalEnd { 0 };
    std::array<char, 256> m_readBuffer {};
};

}
