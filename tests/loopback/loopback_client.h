#pragma once

// A plain HTTP/1.1 client on one TCP connection, for probing the panel's server through
// the loopback interface as a browser or a hostile client would: it sends exactly the
// bytes it is given, from any address of 127.0.0.0/8, and waits with a timeout.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace loopback {

using std::chrono::milliseconds;

struct Response {
    int status { 0 };
    // Names in lower case.
    std::map<std::string, std::string> headers;
    // In full when the answer has a Content-Length; what came with the header otherwise.
    std::string body;

    std::string header(const std::string& name) const;
};

class Client {
public:
    // Connects to 127.0.0.1:`port` from `from`; nothing when that fails.
    static std::optional<Client> connect(int port, const std::string& from = "127.0.0.1");

    Client(Client&& other) noexcept;
    Client& operator=(Client&& other) noexcept;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();

    // False once the server has closed or reset the connection.
    bool send(std::string_view bytes);
    // The next answer, or nothing when none came in full within `timeout`.
    std::optional<Response> receive(milliseconds timeout);
    // Whether the server closes the connection within `timeout`.
    bool closes(milliseconds timeout);
    // Bytes of an event stream that came within `timeout`, up to `atLeast` of them.
    std::string readSome(std::size_t atLeast, milliseconds timeout);

private:
    explicit Client(int socket);
    // Reads more into m_pending; false on the end, an error or the timeout.
    bool fill(std::chrono::steady_clock::time_point until);

    int m_socket { -1 };
    std::string m_pending;
};

// A request as text, with the Host header of `port` and, when there is a body, its length.
std::string request(std::string_view method, std::string_view target, int port, std::string_view body = {},
    std::string_view contentType = "application/json");

// Sends one request on a new connection and waits for its answer.
std::optional<Response> exchange(int port, const std::string& text, milliseconds timeout);

// The resident memory of a process (this one by default) in KiB.
long residentKiB(pid_t process = 0);

}
