#pragma once

// The server's transport, on its one network thread: what its connections share (HttpHub:
// the caps, the idle connections, TLS), and one client's connection as it reads requests
// within their limits and deadlines and writes the answers (HttpConnection). What a request
// asks for is not its business: the server above derives its connection from this one and
// admits and routes each request through the hooks below.

#include <bobbin/http/limits.h>
#include <bobbin/http/reply.h>
#include <bobbin/http/transport.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace panel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class HttpConnection;

// How many connections the process can hold: the cap of limits.h, less what its file
// descriptors cannot carry beside the files and threads the panel needs itself.
std::size_t connectionCapacity();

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

// A connection taken: its stream (TLS when the server serves it) and its place.
struct Admitted {
    Transport stream;
    AddressSlot slot;
};

class HttpHub {
public:
    // `tls`: set when the server serves TLS alone.
    HttpHub(asio::io_context& io, ServerTimes times, std::shared_ptr<asio::ssl::context> tls,
        std::size_t capacity);
    virtual ~HttpHub() = default;

    HttpHub(const HttpHub&) = delete;
    HttpHub& operator=(const HttpHub&) = delete;

    // A new connection within the caps, or nothing when it was refused: 429 past the
    // connections of its address, 503 at the cap with none idle to close for it. The
    // refusal is answered (over TLS after a handshake, at most a few at once) and the
    // connection closed, never counted: a flood cannot hold the places of others.
    std::optional<Admitted> admit(tcp::socket socket);

    // A kept-alive connection waiting for its next request, or a new one that sent
    // nothing yet: the first to go when the server has no room for a new one. Returns the
    // key that forgetIdle() takes.
    uint64_t markIdle(std::weak_ptr<HttpConnection> connection);
    void forgetIdle(uint64_t key);
    // Closes the connection idle the longest; false when none is.
    bool closeOldestIdle();

    // The headers every answer carries beside securityHeaders(): HSTS under TLS.
    const std::vector<std::pair<std::string, std::string>>& transportHeaders() const;
    bool secure() const { return tls != nullptr; }

    // A note that a request failed inside the server.
    virtual void failed(const std::string& what) = 0;

    asio::io_context& io;
    const ServerTimes times;
    const std::shared_ptr<asio::ssl::context> tls;
    // Where TLS handshakes run, off the network thread, each new connection on the next;
    // on it when there are none.
    std::vector<asio::io_context*> handshakes;
    const std::size_t capacity;
    std::size_t connections { 0 };
    std::size_t tlsRefusals { 0 };

private:
    void refuse(tcp::socket socket, const HttpReply& reply);

    std::map<std::string, std::size_t> m_perAddress;
    std::map<uint64_t, std::weak_ptr<HttpConnection>> m_idle;
    uint64_t m_idleKeys { 0 };
    std::size_t m_tlsRefusalsThisSecond { 0 };
    std::size_t m_handshakesTaken { 0 };
    std::chrono::steady_clock::time_point m_tlsRefusalSecond {};
};

// Answers a connection and closes it at once, on plain TCP.
void refuseConnection(tcp::socket& socket, const HttpReply& reply);

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    using Request = http::request<http::string_body>;

    HttpConnection(HttpHub& hub, Admitted admitted);
    virtual ~HttpConnection();

    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void start();
    void close();

protected:
    // Once the headers have passed the transport's checks, before the body is read: a
    // refusal, if any.
    virtual std::optional<HttpReply> admitHeaders() = 0;
    // The request is in, body and all: answer() it, now or later.
    virtual void route() = 0;
    // The answer about to go out, also one the transport gives itself (408, 413, 431, 500…).
    virtual void answering(const HttpReply&) { }
    // The answer is out, or the connection closed: what the request held may go.
    virtual void finished() { }
    // Runs `work` where an answer's pieces are made, off the network thread if the server
    // has a place for that; here, on it.
    virtual void offload(std::function<void()> work);

    // Runs one step of this connection's handling; whatever it throws is answered 500
    // (or closes the connection where no answer can go) and noted.
    template<typename Step> void guarded(Step step)
    {
        try {
            step();
        } catch (const std::bad_alloc&) {
            failed("out of memory");
        } catch (const std::exception& error) {
            failed(error.what());
        } catch (...) {
            failed("an unknown exception");
        }
    }

    void answer(HttpReply reply);
    // Runs `expiry` after this long, unless another deadline or cancelDeadline() comes first.
    void deadline(std::chrono::milliseconds after, std::function<void()> expiry);
    void cancelDeadline();
    // Keeps the connection for as long as an answer may take to write, while something
    // else (a worker, the hash pool) builds the answer and holds it only weakly.
    void awaitAnswer();

    // The request; its header once headerDone().
    Request& request() { return m_parser->get(); }
    const Request& request() const { return m_parser->get(); }
    bool headerDone() const { return m_parser && m_parser->is_header_done(); }
    // A header of the request, "" when absent.
    std::string header(http::field field) const;
    std::string header(std::string_view name) const;
    bool reads() const;
    bool hasBody() const;
    bool secure() const { return m_stream.secure(); }
    const std::string& address() const { return m_slot.address(); }
    // What the connection turns into (an event stream) takes its stream and its place.
    Admitted handOver();

private:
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
    // The answer is out, whole or in pieces.
    void onWritten(beast::error_code error);
    // The headers of `reply`, and those every answer carries.
    void heading(http::response_header<>& header, const HttpReply& reply) const;
    // An answer whose body is made as it is written: the header, then each piece as a
    // chunk once the one before is out, each made by offload().
    void answerInPieces(HttpReply reply, unsigned version, bool keepAlive, bool head);
    void nextPiece();
    void onPiece(std::optional<std::string> piece, const std::string& failure);
    // Closes once the answer is out and what the client still sends has been let go, so
    // that the answer is not lost in a reset.
    void lingerAndClose();
    void discard();
    void requestTimedOut();

    HttpHub& m_transport;
    Transport m_stream;
    AddressSlot m_slot;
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
    // An answer in pieces: its header, what makes the pieces, and the piece on its way.
    std::optional<http::response<http::empty_body>> m_pieceHeader;
    std::optional<http::response_serializer<http::empty_body>> m_pieceSerializer;
    std::shared_ptr<BodyPieces> m_pieces;
    std::string m_piece;
    // HTTP/1.0 has no chunks: the body ends with the connection.
    bool m_chunkedPieces { true };
    bool m_timedOut { false };
    bool m_answering { false };
    std::size_t m_discarded { 0 };
    std::array<char, 4096> m_discardBuffer {};
};

}
