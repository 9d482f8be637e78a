#include <bobbin/http/transport.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

namespace panel {

namespace asio = boost::asio;
namespace beast = boost::beast;

struct Transport::Away {
    // One thread's: what runs there for this handshake runs in order.
    asio::io_context::executor_type executor;
    // There: the handshake is over.
    bool over { false };
    // On the network thread: the handshake's end is back, and whether the connection was
    // to be closed meanwhile.
    bool back { false };
    bool closing { false };
};

void Transport::async_handshake(std::function<void(beast::error_code)> done)
{
    auto const server = asio::ssl::stream_base::server;
    if (!m_handshakes)
        return m_tls->async_handshake(server, std::move(done));
    // The socket stays with the network thread's reactor; the handshake's steps, the
    // cryptography among them, run on the handshake thread.
    m_away = std::make_shared<Away>(Away { m_handshakes->get_executor() });
    auto finished = [tls = m_tls, away = m_away, home = m_plain.get_executor(), done = std::move(done)](
                        beast::error_code result) mutable {
        away->over = true;
        asio::post(home, [tls, away, done = std::move(done), result]() mutable {
            away->back = true;
            if (away->closing) {
                beast::error_code ignored;
                tls->next_layer().close(ignored);
                if (!result)
                    result = asio::error::operation_aborted;
            }
            done(result);
        });
    };
    m_tls->async_handshake(server, asio::bind_executor(m_away->executor, std::move(finished)));
}

void Transport::cancel()
{
    // A handshake away has nothing to resume: cancelling it ends it.
    if (m_away && !m_away->back)
        return close();
    beast::error_code ignored;
    socket().cancel(ignored);
}

void Transport::close()
{
    if (m_away && !m_away->back) {
        if (std::exchange(m_away->closing, true))
            return;
        asio::post(m_away->executor, [tls = m_tls, away = m_away] {
            beast::error_code ignored;
            if (!away->over)
                tls->next_layer().close(ignored);
        });
        return;
    }
    beast::error_code ignored;
    socket().close(ignored);
}

bool Transport::is_open()
{
    if (m_away && !m_away->back)
        return !m_away->closing;
    return socket().is_open();
}

}
