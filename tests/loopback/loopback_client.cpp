/*
 * Speaks plain HTTP/1.1 over one TCP socket. connect() yields a Client that owns the socket,
 * send() writes raw text such as request() builds, and receive() cuts one answer out of m_pending,
 * the buffer that fill() tops up from the socket. Bytes beyond that answer stay in m_pending for
 * the next receive() or readSome(). Each wait turns its timeout into one deadline, so many small
 * reads can't stretch it.
 */
#include "loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <utility>

namespace loopback {

namespace {

using Clock = std::chrono::steady_clock;

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}

std::string Response::header(const std::string& name) const
{
    auto found = headers.find(lowerCase(name));
    return found == headers.end() ? std::string() : found->second;
}

std::optional<Client> Client::connect(int port, const std::string& from)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // The Client owns fd from here on, so every later return on failure closes it.
    Client client(fd);
    // The source port stays 0, so the system picks a free one and only the address is fixed.
    sockaddr_in source {};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
        return std::nullopt;
    return client;
}

Client::Client(int socket)
    : m_socket(socket)
{
}

Client::Client(Client&& other) noexcept
    : m_socket(std::exchange(other.m_socket, -1))
    , m_pending(std::move(other.m_pending))
{
}

Client& Client::operator=(Client&& other) noexcept
{
    // After the swap the old socket belongs to other, whose destructor closes it.
    std::swap(m_socket, other.m_socket);
    std::swap(m_pending, other.m_pending);
    return *this;
}

Client::~Client()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool Client::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which would end the process. After a partial write the loop sends the rest.
        auto sent = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool Client::fill(Clock::time_point until)
{
    // Cut to whole milliseconds: with 0.9 ms left this is 0 and counts as timed out.
    auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    pollfd waiting { m_socket, POLLIN, 0 };
    if (left <= 0 || ::poll(&waiting, 1, static_cast<int>(left)) <= 0)
        return false;
    char chunk[16384];
    auto got = ::recv(m_socket, chunk, sizeof chunk, 0);
    if (got <= 0)
        return false;
    m_pending.append(chunk, static_cast<std::size_t>(got));
    return true;
}

std::optional<Response> Client::receive(milliseconds timeout)
{
    auto until = Clock::now() + timeout;
    std::size_t end;
    while ((end = m_pending.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(until))
            return std::nullopt;
    }
    Response response;
    auto head = m_pending.substr(0, end);
    m_pending.erase(0, end + 4);
    auto lineEnd = head.find("\r\n");
    auto statusLine = head.substr(0, lineEnd);
    auto blank = statusLine.find(' ');
    if (blank == std::string::npos)
        return std::nullopt;
    // For "HTTP/1.1 200 OK" the blank is at 8, and atoi reads from 9 and stops after 200.
    response.status = std::atoi(statusLine.c_str() + blank + 1);
    // lineEnd is the break before the line to read. It moves on before the colon check, so
    // skipping a line can't loop forever; the last header has no break after it, which ends the
    // loop.
    while (lineEnd != std::string::npos) {
        auto start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        auto line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        response.headers[lowerCase(line.substr(0, colon))] = value;
    }
    auto length = response.header("content-length");
    // Without a length the end of the body is unknown, as in an event stream; readSome() can
    // collect what follows.
    if (length.empty()) {
        response.body = std::exchange(m_pending, {});
        return response;
    }
    auto size = std::stoul(length);
    while (m_pending.size() < size) {
        if (!fill(until))
            return std::nullopt;
    }
    response.body = m_pending.substr(0, size);
    m_pending.erase(0, size);
    return response;
}

bool Client::closes(milliseconds timeout)
{
    auto until = Clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
        pollfd waiting { m_socket, POLLIN, 0 };
        if (left <= 0 || ::poll(&waiting, 1, static_cast<int>(left)) <= 0)
            return false;
        char chunk[16384];
        // Data that still arrives is dropped; an orderly end (0) and a reset (-1) both count as
        // closed.
        if (::recv(m_socket, chunk, sizeof chunk, 0) <= 0)
            return true;
    }
}

std::string Client::readSome(std::size_t atLeast, milliseconds timeout)
{
    auto until = Clock::now() + timeout;
    // The whole buffer is handed over: less than atLeast when time ran out, or more, since one
    // fill() can add up to 16384 bytes.
    while (m_pending.size() < atLeast && fill(until)) { }
    return std::exchange(m_pending, {});
}

std::string request(std::string_view method, std::string_view target, int port, std::string_view body,
    std::string_view contentType)
{
    std::string text = std::string(method) + " " + std::string(target)
        + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // A POST without a body still states "Content-Length: 0".
    if (!body.empty() || method == "POST") {
        if (!contentType.empty())
            text += "Content-Type: " + std::string(contentType) + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return text + "\r\n" + std::string(body);
}

std::optional<Response> exchange(int port, const std::string& text, milliseconds timeout)
{
    auto client = Client::connect(port);
    if (!client || !client->send(text))
        return std::nullopt;
    return client->receive(timeout);
}

long residentKiB(pid_t process)
{
    std::ifstream status(
        process == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // stol skips the blanks after the 6 characters of the label and stops before the unit.
        // Without such a line the result is -1.
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

}
