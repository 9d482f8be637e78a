#pragma once

// The panel's HTTP side: the page from the web folder, the pictures of the project folder,
// the JSON API, and the state pushed to the page as Server-Sent Events whenever it changes.
// One thread serves every connection, event-driven, so that a connection costs no thread
// and a slow or hostile client holds nothing but its own connection: every limit of
// limits.h is enforced here or in the request checking behind it. It never touches the
// simulation; it reads what the UI thread publishes and posts tasks to it.

#include <bobbin/access/access_guard.h>
#include <bobbin/access/audit_trail.h>
#include <bobbin/access/users.h>
#include <bobbin/http/limits.h>
#include <bobbin/http/tls.h>
#include <bobbin/panel/api.h>
#include <bobbin/panel/static_files.h>
#include <bobbin/panel/ui_thread.h>

#include <bobbin/journal/entry.h>

#include <bobbin/host/subscription.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace panel {

struct ServerOptions {
    std::filesystem::path webDir;
    std::filesystem::path projectDir;
    ServerTimes times {};
    // Connections held at once; by default what the file descriptors allow, at most
    // limits::kConnections.
    std::optional<std::size_t> connections {};
    // Serves TLS alone when set: the certificate and its key.
    std::optional<TlsFiles> tls {};
    // When set, every request but the page's files and the login needs a person logged in
    // with a role that reaches the route's (roles.h).
    std::shared_ptr<const Users> users {};
    // A session ends after this long without a request.
    std::chrono::seconds sessionIdle { std::chrono::hours(8) };
    // Any Host may be named (people log in instead of the loopback rule).
    bool anyHost { false };
    // Told to the page: the panel is reached beyond loopback without TLS, on purpose.
    bool insecureRemote { false };
    // Where each change, login and logout is written down, when set.
    std::shared_ptr<AuditTrail> audit {};
    // Where the system keeps the JavaScript libraries the page loads (libjs-chart.js's
    // chart.js/).
    std::filesystem::path javascriptDir { StaticFiles::kSystemJavascript };
};

// The address cannot be listened on; what() says why ("address in use").
class ListenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpServer {
public:
    // Lines of trace the page gets when it connects.
    static constexpr std::size_t kTraceOnConnect = 500;

    // Throws TlsError when the TLS files cannot serve.
    HttpServer(UiThread& ui, Api& api, ServerOptions options);
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on `host`, a name or an address; port 0 takes a free one. Returns the port.
    // The port is this server's alone: a second server on it fails with ListenError.
    int listen(const std::string& host, int port);
    // Serves on the calling thread until stop().
    void run();
    // From any thread.
    void stop();
    // The journal has this batch on disk: each event stream tells its page the last entry
    // and the kinds new to it. From any thread.
    void journalWritten(const std::vector<journal::Entry>& batch);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    host::Subscription m_published;
};

}
