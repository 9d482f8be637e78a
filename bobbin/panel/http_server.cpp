#include <bobbin/panel/http_server.h>

#include <bobbin/panel/http_connection.h>

#include <bobbin/access/hash_queue.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
        : hub(io, ui, api, std::move(options), worker, hashes)
    {
        if (!hub.secure())
            return;
        auto threads
            = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, limits::kHandshakeThreads);
        for (std::size_t i = 0; i < threads; ++i) {
            auto& handshaker = *handshakers.emplace_back(std::make_unique<Handshaker>());
            hub.handshakes.push_back(&handshaker.context);
            handshaker.thread = std::thread([this, &context = handshaker.context] { shake(context); });
        }
    }

    ~Impl()
    {
        for (auto& handshaker : handshakers) {
            handshaker->work.reset();
            handshaker->context.stop();
        }
        for (auto& handshaker : handshakers)
            handshaker->thread.join();
        // What a handshake left waiting there (its next step, a close) runs now, while the
        // network's io_context, whose sockets and timers it holds, is still there.
        for (auto& handshaker : handshakers) {
            handshaker->context.restart();
            while (handshaker->context.poll() > 0) { }
        }
        worker.stop();
        worker.join();
    }

    void accept(tcp::acceptor& acceptor)
    {
        acceptor.async_accept([this, &acceptor](beast::error_code error, tcp::socket socket) {
            if (error == asio::error::operation_aborted)
                return;
            if (error) {
                pause.expires_after(kAcceptPause);
                pause.async_wait([this, &acceptor](beast::error_code waited) {
                    if (!waited)
                        accept(acceptor);
                });
                return;
            }
            try {
                if (auto admitted = hub.admit(std::move(socket)))
                    std::make_shared<Connection>(hub, std::move(*admitted))->start();
            } catch (const std::exception& failure) {
                hub.failed(std::string("a connection could not be taken: ") + failure.what());
            }
            accept(acceptor);
        });
    }

    // Whatever a handshake lets escape ends that handshake, never the thread.
    void shake(asio::io_context& context)
    {
        for (;;) {
            try {
                context.run();
                return;
            } catch (const std::exception& error) {
                asio::post(io, [this, what = std::string(error.what())] {
                    hub.failed("a TLS handshake caught: " + what);
                });
            } catch (...) {
                asio::post(io, [this] { hub.failed("a TLS handshake caught an unknown exception"); });
            }
        }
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
    // TLS handshakes, each on one of these threads, one io_context each, so that the steps
    // of one handshake run in order. They go after the network's io_context, whose pending
    // reads of a handshake count as work of theirs.
    struct Handshaker {
        asio::io_context context { 1 };
        asio::executor_work_guard<asio::io_context::executor_type> work { context.get_executor() };
        std::thread thread;
    };
    std::vector<std::unique_ptr<Handshaker>> handshakers;
    asio::io_context io { 1 };
    std::list<tcp::acceptor> acceptors;
    asio::steady_timer pause { io };
    std::atomic<bool> noticePending { false };
    // Joined before the io_context goes, to which it hands what it built.
    asio::thread_pool worker { 1 };
    HashQueue hashes { io,
        std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, limits::kHashThreads),
        limits::kQueuedHashes };
};

HttpServer::HttpServer(UiThread& ui, Api& api, ServerOptions options)
    : m_impl(std::make_unique<Impl>(ui, api, std::move(options)))
{
    m_published = ui.onPublished([impl = m_impl.get()] { impl->notice(); });
}

// The subscription ends first: no notice reaches the server as it goes.
HttpServer::~HttpServer() = default;

int HttpServer::listen(const std::string& host, int port)
{
    beast::error_code error;
    tcp::resolver resolver(m_impl->io);
    auto endpoints = resolver.resolve(
        host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error)
        throw ListenError("no such host: " + error.message());
    // A name is listened on at every address it names; they must agree on whether that is
    // this machine's loopback, which decides who may reach the panel.
    std::vector<tcp::endpoint> addresses;
    for (auto const& entry : endpoints)
        if (std::find(addresses.begin(), addresses.end(), entry.endpoint()) == addresses.end())
            addresses.push_back(entry.endpoint());
    if (addresses.empty())
        throw ListenError("no such host: " + host);
    auto loopback = addresses.front().address().is_loopback();
    for (auto const& address : addresses)
        if (address.address().is_loopback() != loopback)
            throw ListenError(host + " names loopback and other addresses: give one address");

    auto& acceptors = m_impl->acceptors;
    acceptors.clear();
    int chosen = port;
    for (auto endpoint : addresses) {
        endpoint.port(static_cast<unsigned short>(chosen));
        auto& acceptor = acceptors.emplace_back(m_impl->io);
        beast::error_code failed;
        acceptor.open(endpoint.protocol(), failed);
        // SO_REUSEADDR lets a restarted panel listen at once while old connections wind
        // down; unlike SO_REUSEPORT it lets no second server listen beside this one.
        if (!failed)
            acceptor.set_option(asio::socket_base::reuse_address(true), failed);
        if (!failed && endpoint.address().is_v6())
            acceptor.set_option(asio::ip::v6_only(true), failed);
        if (!failed)
            acceptor.bind(endpoint, failed);
        if (!failed)
            acceptor.listen(asio::socket_base::max_listen_connections, failed);
        if (failed) {
            acceptors.clear();
            throw ListenError(listenFailure(failed));
        }
        chosen = acceptor.local_endpoint().port();
    }
    return chosen;
}

void HttpServer::run()
{
    for (auto& acceptor : m_impl->acceptors)
        m_impl->accept(acceptor);
    // Whatever a handler lets escape ends that handler, never the server.
    for (;;) {
        try {
            m_impl->io.run();
            return;
        } catch (const std::exception& error) {
            m_impl->hub.failed(std::string("the server caught: ") + error.what());
        } catch (...) {
            m_impl->hub.failed("the server caught an unknown exception");
        }
    }
}

void HttpServer::stop()
{
    m_impl->io.stop();
}

void HttpServer::journalWritten(const std::vector<journal::Entry>& batch)
{
    for (const auto& entry : batch) {
        const auto at
            = std::find(std::begin(journal::kEntryKinds), std::end(journal::kEntryKinds), entry.kind);
        auto& end = m_impl->hub.journalEnds[static_cast<std::size_t>(at - std::begin(journal::kEntryKinds))];
        for (auto seen = end.load();
             seen < entry.sequence && !end.compare_exchange_weak(seen, entry.sequence);) { }
    }
    m_impl->notice();
}

}
