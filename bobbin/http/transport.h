#pragma once

// One client's byte stream: the TCP connection itself, or TLS over it (Boost.Beast's SSL
// stream on OpenSSL). The connection and the event stream read and write through it
// alike, on the server's network thread. A TLS handshake, the costly part of a new
// connection, may run on a thread of its own (`handshakes`): its steps run there while
// the socket stays with the network thread's reactor, and closing or cancelling the
// stream meanwhile is passed on to that thread. What works on the connection itself
// (waiting, shutting down) goes to socket(), never during such a handshake.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <functional>
#include <memory>
#include <utility>

namespace panel {

class Transport {
public:
    using Socket = boost::asio::ip::tcp::socket;
    using Tls = boost::beast::ssl_stream<Socket>;
    using executor_type = Socket::executor_type;

    explicit Transport(Socket socket)
        : m_plain(std::move(socket))
    {
    }
    // TLS on the socket; the handshake is the first thing to do, on `handshakes` when given.
    Transport(
        Socket socket, boost::asio::ssl::context& context, boost::asio::io_context* handshakes = nullptr)
        : m_plain(socket.get_executor())
        , m_tls(std::make_shared<Tls>(std::move(socket), context))
        , m_handshakes(handshakes)
    {
    }

    bool secure() const { return m_tls != nullptr; }
    Socket& socket() { return m_tls ? m_tls->next_layer() : m_plain; }
    // Where the reads and writes complete: the network thread's, wherever a handshake ran.
    executor_type get_executor() { return m_plain.get_executor(); }

    template<typename Buffers, typename Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler)
    {
        if (m_tls)
            m_tls->async_read_some(buffers, std::forward<Handler>(handler));
        else
            m_plain.async_read_some(buffers, std::forward<Handler>(handler));
    }

    template<typename Buffers, typename Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler)
    {
        if (m_tls)
            m_tls->async_write_some(buffers, std::forward<Handler>(handler));
        else
            m_plain.async_write_some(buffers, std::forward<Handler>(handler));
    }

    // `done` runs on the network thread.
    void async_handshake(std::function<void(boost::beast::error_code)> done);

    // TLS's close_notify, before the connection itself is closed.
    template<typename Handler> void async_shutdown(Handler&& handler)
    {
        m_tls->async_shutdown(std::forward<Handler>(handler));
    }

    // What is pending ends with operation_aborted; after close() the stream is done.
    void cancel();
    void close();
    bool is_open();

private:
    // A handshake on a thread of its own.
    struct Away;

    // Unused under TLS, where the SSL stream holds the socket; its executor is the
    // network thread's all the same.
    Socket m_plain;
    // Shared with a handshake away, which may outlast a close.
    std::shared_ptr<Tls> m_tls;
    boost::asio::io_context* m_handshakes { nullptr };
    std::shared_ptr<Away> m_away;
};

}
