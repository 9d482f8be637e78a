#pragma once

// One client's byte stream: the TCP connection itself, or TLS over it (Boost.Beast's SSL
// stream on OpenSSL). The connection and the event stream read and write through it
// alike; what works on the connection itself (waiting, cancelling, closing) goes to
// socket().

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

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
    // TLS on the socket; the handshake is the first thing to do.
    Transport(Socket socket, boost::asio::ssl::context& context)
        : m_plain(socket.get_executor())
        , m_tls(std::make_unique<Tls>(std::move(socket), context))
    {
    }

    bool secure() const { return m_tls != nullptr; }
    Socket& socket() { return m_tls ? m_tls->next_layer() : m_plain; }
    executor_type get_executor() { return socket().get_executor(); }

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

    template<typename Handler> void async_handshake(Handler&& handler)
    {
        m_tls->async_handshake(boost::asio::ssl::stream_base::server, std::forward<Handler>(handler));
    }

    // TLS's close_notify, before the connection itself is closed.
    template<typename Handler> void async_shutdown(Handler&& handler)
    {
        m_tls->async_shutdown(std::forward<Handler>(handler));
    }

private:
    // Unused under TLS, where the SSL stream holds the socket.
    Socket m_plain;
    std::unique_ptr<Tls> m_tls;
};

}
