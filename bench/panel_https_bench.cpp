// GET /api/state over HTTPS against plain HTTP on the same machine, through the real
// server: requests a second and the 99th percentile of their latency, from a few
// kept-alive connections at once; and what one login costs (one Argon2id check).
//
//   build/bench/panel_https_bench [--quick]

#include "tests/loopback/served_panel.h"

#include <bobbin/access/users.h>
#include <bobbin/http/tls.h>
#include <bobbin/panel/api.h>
#include <bobbin/panel/http_server.h>
#include <bobbin/panel/language_table.h>
#include <bobbin/panel/simulation.h>
#include <bobbin/panel/ui_thread.h>
#include <bobbin/sim/temp_folder.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// `count` GETs of the state on one kept-alive connection; the latency of each.
template<typename Stream> void ask(Stream& stream, int port, int count, std::vector<double>& latencies)
{
    // HTTP/1.1 keeps the connection open by default, so one request object serves the whole loop
    // and no turn pays for a new connect or handshake.
    http::request<http::empty_body> request { http::verb::get, "/api/state", 11 };
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    // Lives across the turns because a read may take in bytes past the end of one answer; the next
    // read must find them here.
    beast::flat_buffer buffer;
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        http::write(stream, request);
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        if (response.result_int() != 200)
            throw std::runtime_error("answer " + std::to_string(response.result_int()));
        // In microseconds, from before the write until the whole body has been read; an answer
        // other than 200 never gets this far.
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
}

// The rate is that of all connections together; p50 and p99 are in microseconds.
struct Figures {
    double perSecond;
    double p50;
    double p99;
};

// Runs one client thread for each connection and merges their latencies at the end. Both counts
// must be at least 1, since the percentiles index into the merged list.
Figures measure(int port, bool secure, int connections, int each)
{
    // Sized before the first thread starts, so no element moves; each thread appends to its own
    // element alone and needs no lock.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
    std::vector<std::thread> clients;
    auto start = Clock::now();
    for (int c = 0; c < connections; ++c)
        clients.emplace_back([&, c] {
            // The calls below all block, so nothing has to run this context.
            asio::io_context io;
            asio::ip::tcp::endpoint at(
                asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
            auto& mine = latencies[static_cast<std::size_t>(c)];
            if (!secure) {
                beast::tcp_stream stream(io);
                stream.connect(at);
                ask(stream, port, each, mine);
                return;
            }
            // The bench measures the server: it takes the test certificate unchecked.
            asio::ssl::context context(asio::ssl::context::tls_client);
            context.set_verify_mode(asio::ssl::verify_none);
            beast::ssl_stream<beast::tcp_stream> stream(io, context);
            // The TCP connection has to stand before the TLS handshake can run over it.
            beast::get_lowest_layer(stream).connect(at);
            stream.handshake(asio::ssl::stream_base::client);
            ask(stream, port, each, mine);
        });
    for (auto& client : clients)
        client.join();
    // The span includes thread start, connect and handshake, so few requests for each connection
    // weigh the rate down; the latencies leave these out.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto const& some : latencies)
        all.insert(all.end(), some.begin(), some.end());
    std::sort(all.begin(), all.end());
    // Needs the sorted list. With 20000 latencies a share of 0.99 gives index 19800; the cap keeps
    // a share of 1 on the last element.
    auto at = [&](double share) {
        return all[std::min(
            all.size() - 1, static_cast<std::size_t>(share * static_cast<double>(all.size())))];
    };
    return { static_cast<double>(all.size()) / seconds, at(0.5), at(0.99) };
}

}

int main(int argc, char** argv)
{
    bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    int each = quick ? 50 : 5000;
    constexpr int kConnections = 4;
    sim::TempFolder folder;
    auto project = folder.path() / "project";
    fs::copy(fs::path(BOBBIN_SOURCE_DIR) / "demo", project, fs::copy_options::recursive);
    auto cert = folder.path() / "cert.pem";
    auto key = folder.path() / "key.pem";
    // The quotes keep paths with spaces whole for the shell, and -nodes leaves the key without a
    // passphrase.
    auto made = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '"
        + key.string() + "' -out '" + cert.string() + "' -days 1 -subj /CN=127.0.0.1 2>/dev/null";
    if (std::system(made.c_str()) != 0) {
        std::fprintf(stderr, "panel_https_bench: openssl could not make a certificate\n");
        return 1;
    }
    chmod(key.c_str(), 0600);

    std::printf("GET /api/state, %d kept-alive connections x %d requests, one after the other on each\n",
        kConnections, each);
    for (bool secure : { false, true }) {
        // Built anew for each turn, as the server takes it by move; without tls set, the turn
        // measures plain HTTP.
        panel::ServerOptions options;
        if (secure)
            options.tls = panel::TlsFiles { cert, key };
        loopback::ServedPanel served(
            project, fs::path(BOBBIN_SOURCE_DIR) / "web", std::move(options), std::chrono::seconds(10));
        // A warm-up whose figures are dropped: 501 requests on one connection, or 6 with --quick.
        measure(served.port, secure, 1, each / 10 + 1);
        auto figures = measure(served.port, secure, kConnections, each);
        std::printf("  %-5s %8.0f requests/s   p50 %6.0f us   p99 %6.0f us\n", secure ? "HTTPS" : "HTTP",
            figures.perSecond, figures.p50, figures.p99);
    }

    panel::Users users;
    users.add("erik", panel::Role::Engineer, "a password of the bench");
    int logins = quick ? 2 : 20;
    // Starts after the user is added, so hashing the new password stays out of the login figure.
    auto start = Clock::now();
    for (int i = 0; i < logins; ++i)
        if (!users.verify("erik", "a password of the bench"))
            return 1;
    // A plain mean over the logins, which run one after the other.
    double each_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / logins;
    // Passes and memory come from libsodium's interactive constants, not from the users object, so
    // they describe the check only while it hashes with those limits. The shift by 20 turns bytes
    // into MB.
    std::printf("one login (Argon2id, %llu passes, %zu MB): %.0f ms\n",
        static_cast<unsigned long long>(crypto_pwhash_OPSLIMIT_INTERACTIVE),
        static_cast<std::size_t>(crypto_pwhash_MEMLIMIT_INTERACTIVE >> 20), each_ms);
    return 0;
}
