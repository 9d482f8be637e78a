#include "panel/http_server.h"

#include "panel/http_connection.h"

#include <atomic>

namespace panel {

namespace {

// What keeps accepting from failing again at once, as when the process has no file
// descriptor left.
constexpr std::chrono::milliseconds kAcceptPause { 100 };

std::string listenFailure(const beast::error_code& error)
{
    if (error == asio::error::address_in_use)
        return "address in use";
    if (error == asio::error::access_denied)
        return "permission denied";
    if (error == boost::system::errc::address_not_available)
        return "no such address on this machine";
    return error.message();
}

}

struct HttpServer::Impl {
    Impl(UiThread& ui, Api& api, ServerOptions options)
        : hub(io, ui, api, std::move(options))
    {
    }

    void accept()
    {
        acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
            if (error == asio::error::operation_aborted)
                return;
            if (error) {
                pause.expires_after(kAcceptPause);
                pause.async_wait([this](beast::error_code waited) {
                    if (!waited)
                        accept();
                });
                return;
            }
            admit(std::move(socket));
            accept();
        });
    }

    void admit(tcp::socket socket)
    {
        beast::error_code error;
        auto peer = socket.remote_endpoint(error);
        if (error)
            return;
        socket.set_option(tcp::no_delay(true), error);
        ConnectionSlot slot(hub, peer.address().to_string());
        std::make_shared<Connection>(hub, std::move(socket), std::move(slot))->start();
    }

    // Coalesces the UI thread's notices: one look at a time is enough.
    void notice()
    {
        if (!noticePending.exchange(true))
            asio::post(io, [this] {
                noticePending = false;
                hub.published();
            });
    }

    // The connections that the io_context's pending work holds count themselves in the
    // hub, so the io_context goes first.
    ServerHub hub;
    asio::io_context io { 1 };
    tcp::acceptor acceptor { io };
    asio::steady_timer pause { io };
    std::atomic<bool> noticePending { false };
};

HttpServer::HttpServer(UiThread& ui, Api& api, ServerOptions options)
    : m_impl(std::make_unique<Impl>(ui, api, std::move(options)))
{
    ui.onPublished([impl = m_impl.get()] { impl->notice(); });
}

HttpServer::~HttpServer()
{
    m_impl->hub.ui.onPublished({});
}

int HttpServer::listen(const std::string& host, int port)
{
    beast::error_code error;
    tcp::resolver resolver(m_impl->io);
    auto endpoints = resolver.resolve(
        host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error)
        throw ListenError("no such host: " + error.message());
    for (auto const& entry : endpoints) {
        auto& acceptor = m_impl->acceptor;
        beast::error_code failed;
        acceptor.open(entry.endpoint().protocol(), failed);
        // SO_REUSEADDR lets a restarted panel listen at once while old connections wind
        // down; unlike SO_REUSEPORT it lets no second server listen beside this one.
        if (!failed)
            acceptor.set_option(asio::socket_base::reuse_address(true), failed);
        if (!failed)
            acceptor.bind(entry.endpoint(), failed);
        if (!failed)
            acceptor.listen(asio::socket_base::max_listen_connections, failed);
        if (!failed)
            return acceptor.local_endpoint().port();
        error = failed;
        beast::error_code ignored;
        acceptor.close(ignored);
    }
    throw ListenError(listenFailure(error));
}

void HttpServer::run()
{
    m_impl->accept();
    m_impl->io.run();
}

void HttpServer::stop()
{
    m_impl->io.stop();
}

}
