/*
 * Admits or refuses incoming HTTP connections and drives each admitted one through a chain of
 * asynchronous steps: first byte, TLS handshake if there is one, header, body, routing, answer,
 * then the next request or the close. The hub holds what connections share: the counts per address
 * and in total, the list of idle connections and the budget for refusals over TLS. An AddressSlot
 * travels with the stream and gives the place back when released. A pending operation's handler
 * owns the connection through a shared pointer, and a single timer carries whichever deadline
 * applies. start() therefore needs an object already owned by a shared_ptr.
 */
#include <bobbin/http/connection.h>

#include <bobbin/host/text.h>
#include <bobbin/wire/quoting.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <sstream>

namespace panel {

namespace {

// How long and how much of what a client still sends is let go before its connection is
// closed after an answer that ended it.
constexpr std::chrono::milliseconds kLinger { 1000 };
constexpr std::size_t kLingerBytes = 1024 * 1024;

// What a refused connection's client sent already, read before it is closed so that the
// close does not reset the answer away.
constexpr std::size_t kRefusedReadBytes = 16 * 1024;

// Refusals over TLS in flight at once, and the time each has for its handshake and answer.
constexpr std::size_t kTlsRefusals = 16;
constexpr std::size_t kTlsRefusalsPerSecond = 50;
constexpr std::chrono::milliseconds kTlsRefusalTime { 1000 };

// %g drops trailing zeros, so 1500 ms reads "1.5 s" and 10000 ms reads "10 s".
std::string inSeconds(std::chrono::milliseconds time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000);
    return text;
}

// Whether a header line of `head` (request line and fields) continues on the next one, as
// obsolete line folding does: a proxy in front may read such a field otherwise.
bool folded(std::string_view head)
{
    // Looks at the byte after each line end. The caller passes the head with the last field's line
    // end but without the blank line, so the bound on at + 2 stops the search there. In "A: b\r\n
    // c\r\n" the space after the first line end gives true.
    for (auto at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size();
         at = head.find("\r\n", at + 2)) {
        if (head[at + 2] == ' ' || head[at + 2] == '\t')
            return true;
    }
    return false;
}

// The answer to a connection refused before any request of it was read.
http::response<http::string_body> refusal(
    const HttpReply& reply, const std::vector<std::pair<std::string, std::string>>& transport = {})
{
    // Beast writes a version as major times ten plus minor, so 11 is HTTP/1.1.
    http::response<http::string_body> response { static_cast<http::status>(reply.status), 11 };
    response.set(http::field::content_type, reply.contentType);
    // set() replaces a field of the same name, so the order is a precedence: the reply's own
    // headers win over the transport and security ones, and the no-store below wins over them all.
    for (auto const& [name, value] : securityHeaders())
        response.set(name, value);
    for (auto const& [name, value] : transport)
        response.set(name, value);
    for (auto const& [name, value] : reply.headers)
        response.set(name, value);
    response.set(http::field::cache_control, "no-store");
    response.body() = reply.body;
    response.keep_alive(false);
    // Derives Content-Length from the body, so it has to come after the body is assigned.
    response.prepare_payload();
    return response;
}

// A refusal over TLS: the handshake, then the answer, then the close, within a second.
class TlsRefusal : public std::enable_shared_from_this<TlsRefusal> {
public:
    // The object counts itself in the hub for as long as it lives, and it lives as long as one of
    // its handlers holds it. The count is thus the number of refusals in flight, which
    // HttpHub::refuse() compares with its limit.
    TlsRefusal(HttpHub& hub, tcp::socket socket, const HttpReply& reply)
        : m_hub(hub)
        , m_stream(std::move(socket), *hub.tls)
        , m_timer(hub.io)
        , m_response(refusal(reply, hub.transportHeaders()))
    {
        ++m_hub.tlsRefusals;
    }
    ~TlsRefusal() { --m_hub.tlsRefusals; }

    void start()
    {
        // One timer covers handshake, answer and shutdown together and is not restarted between
        // them. On expiry the socket is closed, which makes the pending step fail and lets go of
        // the last references.
        m_timer.expires_after(kTlsRefusalTime);
        m_timer.async_wait([self = shared_from_this()](beast::error_code error) {
            if (!error)
                self->close();
        });
        m_stream.async_handshake([self = shared_from_this()](beast::error_code error) {
            if (error)
                return self->close();
            // The write refers to m_response until it completes, which is why the response is a
            // member and not a local.
            http::async_write(
                self->m_stream, self->m_response, [self](beast::error_code written, std::size_t) {
                    if (written)
                        return self->close();
                    // The shutdown's result does not matter: with or without the client's own
                    // closing message, the socket is closed next.
                    self->m_stream.async_shutdown([self](beast::error_code) { self->close(); });
                });
        });
    }

private:
    // Can run more than once, as when the timer closes the socket and the step it interrupted then
    // reports its error. Cancelling the timer also frees the reference its handler holds, so the
    // object does not linger until expiry.
    void close()
    {
        m_timer.cancel();
        beast::error_code ignored;
        m_stream.socket().close(ignored);
    }

    // The destructor writes to the hub, so the hub must outlive the refusals in flight.
    HttpHub& m_hub;
    Transport m_stream;
    asio::steady_timer m_timer;
    http::response<http::string_body> m_response;
};

}

// Fits the number of connections to the process's soft limit on open descriptors, keeping
// kReservedDescriptors back for other uses. A limit 100 above the reserve gives 100, or
// kConnections if that is less.
std::size_t connectionCapacity()
{
    rlimit descriptors {};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY)
        return limits::kConnections;
    auto available = static_cast<std::size_t>(descriptors.rlim_cur);
    // Also keeps the unsigned subtraction below from wrapping round when the limit is under the
    // reserve; at least one connection is allowed.
    if (available <= limits::kReservedDescriptors + 1)
        return 1;
    return std::min(limits::kConnections, available - limits::kReservedDescriptors);
}

// Takes a place at once: the address's count goes up, from a fresh zero if it had no entry, and so
// does the total when one is given. The slot keeps pointers to both, so they must outlive it.
AddressSlot::AddressSlot(std::map<std::string, std::size_t>& counts, std::string address, std::size_t* total)
    : m_counts(&counts)
    , m_total(total)
    , m_address(std::move(address))
{
    ++(*m_counts)[m_address];
    if (m_total)
        ++*m_total;
}

// The null left in other.m_counts marks it as holding nothing, so its later release() does not
// give the same place back twice.
AddressSlot::AddressSlot(AddressSlot&& other) noexcept
    : m_counts(std::exchange(other.m_counts, nullptr))
    , m_total(std::exchange(other.m_total, nullptr))
    , m_address(std::move(other.m_address))
{
}

AddressSlot& AddressSlot::operator=(AddressSlot&& other) noexcept
{
    // Without this check a self-move would release the very place it is meant to keep. The place
    // held before is given back first, since the pointers to it are about to be overwritten.
    if (this != &other) {
        release();
        m_counts = std::exchange(other.m_counts, nullptr);
        m_total = std::exchange(other.m_total, nullptr);
        m_address = std::move(other.m_address);
    }
    return *this;
}

// Gives the place back once; the cleared pointers make a further call do nothing.
// HttpConnection::close() relies on that, as it may run several times.
void AddressSlot::release()
{
    if (!m_counts)
        return;
    if (m_total)
        --*m_total;
    // The decrement is part of the condition: a count of 2 becomes 1 and stays, a count of 1
    // becomes 0 and its entry goes, so the map does not grow with addresses that have left.
    if (auto found = m_counts->find(m_address); found != m_counts->end() && --found->second == 0)
        m_counts->erase(found);
    m_counts = nullptr;
    m_total = nullptr;
}

HttpHub::HttpHub(asio::io_context& context, ServerTimes serverTimes,
    std::shared_ptr<asio::ssl::context> tlsContext, std::size_t connectionCap)
    : io(context)
    , times(serverTimes)
    , tls(std::move(tlsContext))
    , capacity(connectionCap)
{
}

// Returns the stream with its counted place, or nothing when the client is already gone or was
// refused; in the second case refuse() has taken the socket over.
std::optional<Admitted> HttpHub::admit(tcp::socket socket)
{
    beast::error_code error;
    // Fails when the client has disconnected between accept and here, and then there is nobody to
    // answer.
    auto peer = socket.remote_endpoint(error);
    if (error)
        return std::nullopt;
    socket.set_option(tcp::no_delay(true), error);
    auto address = peer.address().to_string();
    std::optional<HttpReply> refused;
    // The address's own limit is checked first, so a client that is over it does not push out
    // somebody else's idle connection.
    if (auto found = m_perAddress.find(address);
        found != m_perAddress.end() && found->second >= limits::kConnectionsPerAddress)
        refused = HttpReply::error(429,
            "too many connections from " + address + ": at most "
                + std::to_string(limits::kConnectionsPerAddress) + " at once");
    else if (connections >= capacity && !closeOldestIdle())
        refused = HttpReply::error(
            503, "the panel has " + std::to_string(capacity) + " connections open: try again later");
    if (refused) {
        refused->headers.emplace_back("Retry-After", std::to_string(limits::kRetryAfter.count()));
        refuse(std::move(socket), *refused);
        return std::nullopt;
    }
    // Hands the entries out in turn: with three of them, successive connections get 0, 1, 2, 0.
    // Without any, the transport is given a null pointer.
    auto* handshaker = handshakes.empty() ? nullptr : handshakes[m_handshakesTaken++ % handshakes.size()];
    auto stream = tls ? Transport(std::move(socket), *tls, handshaker) : Transport(std::move(socket));
    return Admitted { std::move(stream), AddressSlot(m_perAddress, address, &connections) };
}

// Over plain TCP the answer is sent before this returns; over TLS it goes on asynchronously in a
// TlsRefusal that owns itself through its handlers.
void HttpHub::refuse(tcp::socket socket, const HttpReply& reply)
{
    if (!tls)
        return refuseConnection(socket, reply);
    // Each costs a handshake: beyond a few at once, or a few dozen a second, a flood's
    // connections just end.
    auto now = std::chrono::steady_clock::now();
    // A new one-second window opens with the first refusal that comes after the previous window
    // has ended; the count starts again with it.
    if (now >= m_tlsRefusalSecond + std::chrono::seconds(1)) {
        m_tlsRefusalSecond = now;
        m_tlsRefusalsThisSecond = 0;
    }
    // The first limit bounds refusals still running, the second those begun in this window, since
    // quick ones could otherwise follow each other without end. Past either, the client gets no
    // answer.
    if (tlsRefusals >= kTlsRefusals || m_tlsRefusalsThisSecond >= kTlsRefusalsPerSecond) {
        beast::error_code ignored;
        socket.close(ignored);
        return;
    }
    ++m_tlsRefusalsThisSecond;
    std::make_shared<TlsRefusal>(*this, std::move(socket), reply)->start();
}

// Keys only rise, so the smallest key in the list is the connection idle for longest. The entry
// holds a weak pointer and does not keep the connection alive. The caller must hand the key back
// to forgetIdle() once the connection is in use.
uint64_t HttpHub::markIdle(std::weak_ptr<HttpConnection> connection)
{
    m_idle.emplace(++m_idleKeys, std::move(connection));
    return m_idleKeys;
}

// A key no longer listed is ignored, so callers may pass the 0 they leave behind after forgetting
// one.
void HttpHub::forgetIdle(uint64_t key)
{
    m_idle.erase(key);
}

// Skips entries whose connection has already been destroyed and returns true only if a live one
// was closed, which is what frees a place.
bool HttpHub::closeOldestIdle()
{
    while (!m_idle.empty()) {
        auto oldest = m_idle.begin()->second.lock();
        // The entry goes before close() is called, because close() calls forgetIdle() and so
        // changes the same list.
        m_idle.erase(m_idle.begin());
        if (oldest) {
            oldest->close();
            return true;
        }
    }
    return false;
}

const std::vector<std::pair<std::string, std::string>>& HttpHub::transportHeaders() const
{
    // Once a browser has met the server over TLS it goes there over TLS only, for a year.
    static const std::vector<std::pair<std::string, std::string>> secure { { "Strict-Transport-Security",
        "max-age=31536000" } };
    // Both lists are static because they are returned by reference.
    static const std::vector<std::pair<std::string, std::string>> plain;
    return tls ? secure : plain;
}

// Works synchronously on a non-blocking socket, so a slow client cannot hold up the caller: what
// cannot be read or written at once is given up.
void refuseConnection(tcp::socket& socket, const HttpReply& reply)
{
    auto response = refusal(reply);
    std::ostringstream text;
    text << response;
    auto bytes = text.str();

    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    std::array<char, 4096> scratch {};
    // Ends when nothing more is waiting, when the client has closed, or at the limit. The limit is
    // checked before each read, so the last one may go past it by less than the scratch buffer's
    // size.
    for (std::size_t read = 0; read < kRefusedReadBytes;) {
        beast::error_code error;
        auto got = socket.read_some(asio::buffer(scratch), error);
        if (error)
            break;
        read += got;
    }
    // A few hundred bytes: the socket's buffer takes them at once.
    socket.write_some(asio::buffer(bytes), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
}

HttpConnection::HttpConnection(HttpHub& hub, Admitted admitted)
    : m_transport(hub)
    , m_stream(std::move(admitted.stream))
    , m_slot(std::move(admitted.slot))
    , m_timer(hub.io)
    // Pipelined requests wait here; a chunk line or trailer beyond it fails the read.
    , m_buffer(limits::kHeaderBytes)
{
    // The parser's body limit counts body bytes but not chunk extensions, so these are added up
    // here and count toward the same limit. Otherwise tiny chunks with long extensions could keep
    // a request going far past it. readHeader() resets the sum for each request.
    m_onChunk = [this](std::uint64_t, beast::string_view extensions, beast::error_code& error) {
        m_extensionBytes += extensions.size();
        if (m_extensionBytes + m_parser->get().body().size() > limits::kBodyBytes)
            error = http::error::body_limit;
    };
}

HttpConnection::~HttpConnection() = default;

// Gives the first field of that name; a missing field and an empty one both come back as an empty
// string. Needs a parser, so it may be called only after readHeader() has run.
std::string HttpConnection::header(http::field field) const
{
    auto const& fields = m_parser->get();
    auto found = fields.find(field);
    return found == fields.end() ? std::string() : std::string(found->value());
}

std::string HttpConnection::header(std::string_view name) const
{
    auto const& fields = m_parser->get();
    auto found = fields.find(beast::string_view(name.data(), name.size()));
    return found == fields.end() ? std::string() : std::string(found->value());
}

bool HttpConnection::reads() const
{
    auto method = m_parser->get().method();
    return method == http::verb::get || method == http::verb::head;
}

// A chunked request counts as having a body even if that turns out empty, since its length is not
// known from the header.
bool HttpConnection::hasBody() const
{
    return m_parser->chunked() || m_parser->content_length().value_or(0) > 0;
}

// Gives up the stream together with its place, which stays counted under the new owner. The
// deadline is cancelled first so that its expiry does not act on a stream that has moved away.
Admitted HttpConnection::handOver()
{
    cancelDeadline();
    return Admitted { std::move(m_stream), std::move(m_slot) };
}

void HttpConnection::failed(const std::string& what)
{
    try {
        m_transport.failed("a request failed in the server: " + what);
        // Once an answer has begun, a second one would land in the middle of it, so the connection
        // is just closed.
        if (m_answering || !m_stream.is_open())
            return close();
        auto reply = HttpReply::error(500, "the panel could not answer this request: " + wire::excerpt(what));
        reply.close = true;
        answer(std::move(reply));
    } catch (...) {
        // Building or starting the 500 can itself throw; closing is the last resort, and no
        // exception leaves this method.
        close();
    }
}

void HttpConnection::start()
{
    // Until its first byte the connection is idle: the first to go when a new client needs
    // its place, and given a short time of its own.
    m_idleKey = m_transport.markIdle(weak_from_this());
    deadline(m_transport.times.firstByte, [this] { close(); });
    // Waits for the socket to become readable without taking any bytes, which leaves them for the
    // TLS handshake or the header read.
    m_stream.socket().async_wait(
        tcp::socket::wait_read, [self = shared_from_this()](beast::error_code error) {
            self->guarded([&] {
                self->m_transport.forgetIdle(std::exchange(self->m_idleKey, 0));
                // The socket may have been closed, as by closeOldestIdle(), after this handler was
                // queued with success, so the error code alone is not enough.
                if (error || !self->m_stream.is_open())
                    return self->close();
                // The first request must be complete within its time of its first byte.
                self->deadline(self->m_transport.times.request, [self] { self->requestTimedOut(); });
                if (self->m_stream.secure())
                    return self->handshake();
                self->readHeader();
            });
        });
}

void HttpConnection::handshake()
{
    // What is not TLS (plain HTTP among it) fails here and gets no answer: nothing the
    // server says may go unencrypted.
    m_stream.async_handshake([self = shared_from_this()](beast::error_code error) {
        self->guarded([&] {
            if (error)
                return self->close();
            self->readHeader();
        });
    });
}

// Replaces the deadline in force; there is one at a time. The waiting handler holds the
// connection, so an expiry that captures a bare `this` stays valid.
void HttpConnection::deadline(std::chrono::milliseconds after, std::function<void()> expiry)
{
    m_timer.expires_after(after);
    m_timer.async_wait([self = shared_from_this(), generation = ++m_generation, expiry = std::move(expiry)](
                           beast::error_code error) {
        // A timer that has already expired may have its handler queued, and setting a new time
        // cannot recall it. The generation tells it apart: a handler made as number 4 does nothing
        // once number 5 is set.
        if (!error && generation == self->m_generation)
            self->guarded(expiry);
    });
}

void HttpConnection::cancelDeadline()
{
    ++m_generation;
    m_timer.cancel();
}

void HttpConnection::awaitAnswer()
{
    deadline(m_transport.times.write, [this] { close(); });
}

// Does not close: cancelling makes the pending read fail, and readFailed() then sees the flag and
// answers 408. During the TLS handshake the same cancel ends in a plain close.
void HttpConnection::requestTimedOut()
{
    m_timedOut = true;
    m_stream.cancel();
}

void HttpConnection::awaitRequest()
{
    // Bytes left over from the last read are the start of a pipelined request, so the connection
    // is not idle and the request's time starts now.
    if (m_buffer.size() > 0) {
        deadline(m_transport.times.request, [this] { requestTimedOut(); });
        return readHeader();
    }
    // Idle: the connection ends quietly unless a request starts within its time, and goes
    // first when a new client needs its place.
    m_idleKey = m_transport.markIdle(weak_from_this());
    deadline(m_transport.times.idle, [this] { close(); });
    auto resume = [self = shared_from_this()](beast::error_code error) {
        self->guarded([&] {
            self->m_transport.forgetIdle(std::exchange(self->m_idleKey, 0));
            if (error || !self->m_stream.is_open())
                return self->close();
            self->deadline(self->m_transport.times.request, [self] { self->requestTimedOut(); });
            self->readHeader();
        });
    };
    if (!m_stream.secure())
        return m_stream.socket().async_wait(tcp::socket::wait_read, std::move(resume));
    // Under TLS the next request may wait decrypted already, where the socket would not
    // show it: the wait reads.
    m_stream.async_read_some(m_buffer.prepare(4096),
        [this, self = shared_from_this(), resume = std::move(resume)](
            beast::error_code error, std::size_t read) {
            // The bytes must be in the buffer before resume() runs, because readHeader() looks
            // there first.
            if (!error)
                m_buffer.commit(read);
            resume(error);
        });
}

// Starts a request with a fresh parser, since one parser reads one message. The parser refers to
// m_onChunk rather than owning it, so the callback is a member that outlives it. Buffered bytes
// are examined before any read, as a pipelined header may be there in full.
void HttpConnection::readHeader()
{
    m_parser.emplace();
    m_parser->header_limit(limits::kHeaderBytes);
    // A Content-Length beyond it fails the header already, before the body is read.
    m_parser->body_limit(limits::kBodyBytes);
    m_parser->on_chunk_header(m_onChunk);
    m_extensionBytes = 0;
    onHeaderBytes();
}

void HttpConnection::readMoreHeader()
{
    // Is at least 1, because onHeaderBytes() fails a buffer that is full without a complete
    // header. With 1000 bytes of room left, at most 1000 are read, which keeps the buffer within
    // its limit.
    auto room = limits::kHeaderBytes - m_buffer.size();
    m_stream.async_read_some(m_buffer.prepare(std::min<std::size_t>(room, 4096)),
        [self = shared_from_this()](beast::error_code error, std::size_t read) {
            self->guarded([&] {
                if (error)
                    return self->readFailed(error);
                self->m_buffer.commit(read);
                self->onHeaderBytes();
            });
        });
}

// Collects the header up to its blank line before the parser sees it, so that folding can be
// checked on the raw text. Called again after each read until the blank line is there.
void HttpConnection::onHeaderBytes()
{
    auto data = m_buffer.data();
    std::string_view text(static_cast<const char*>(data.data()), data.size());
    auto end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        if (text.size() >= limits::kHeaderBytes)
            return readFailed(http::error::header_limit);
        return readMoreHeader();
    }
    auto head = text.substr(0, end + 4);
    if (folded(head.substr(0, end + 2))) {
        cancelDeadline();
        auto reply = HttpReply::error(400, "a header line continues on the next (obsolete line folding)");
        reply.close = true;
        return answer(std::move(reply));
    }
    beast::error_code error;
    // The parser gets the header alone; what follows it in the buffer, a body or the next request,
    // stays for later reads.
    auto used = m_parser->put(asio::buffer(head.data(), head.size()), error);
    if (!error && !m_parser->is_header_done())
        error = http::error::partial_message;
    if (error)
        return readFailed(error);
    // `text` and `head` point into the buffer, so nothing may be consumed until the parser has
    // finished with them.
    m_buffer.consume(used);
    onHeader();
}

// Turns a failed read of header or body into an answer or a silent close. The answers all end the
// connection, because where the next request would begin is no longer known.
void HttpConnection::readFailed(beast::error_code error)
{
    cancelDeadline();
    // Has to come before the test for operation_aborted: that is the error a timed-out read
    // reports, and it would otherwise close the connection without the 408.
    if (m_timedOut) {
        auto reply = HttpReply::error(
            408, "the request did not arrive in full within " + inSeconds(m_transport.times.request));
        reply.close = true;
        return answer(std::move(reply));
    }
    if (error == http::error::end_of_stream || error == asio::error::eof
        || error == asio::error::connection_reset || error == asio::error::operation_aborted)
        return close();
    HttpReply reply;
    if (error == http::error::header_limit)
        reply = HttpReply::error(431,
            "the request line and headers take more than " + std::to_string(limits::kHeaderBytes) + " bytes");
    else if (error == http::error::buffer_overflow)
        reply = HttpReply::error(431,
            "a chunk line or the trailer fields take more than " + std::to_string(limits::kHeaderBytes)
                + " bytes");
    else if (error == http::error::body_limit)
        reply = HttpReply::error(413,
            "the body (chunk extensions included) is longer than " + std::to_string(limits::kBodyBytes)
                + " bytes");
    else
        reply = HttpReply::error(400, "not an HTTP request the panel can read: " + error.message());
    reply.close = true;
    answer(std::move(reply));
}

std::optional<HttpReply> HttpConnection::checkHeaders()
{
    auto const& request = m_parser->get();
    // Counts the Host fields, so two of them are refused even when their values are the same.
    auto [firstHost, afterHosts] = request.equal_range(http::field::host);
    auto hostCount = std::distance(firstHost, afterHosts);
    if (hostCount != 1)
        return HttpReply::error(
            400, hostCount == 0 ? "the request names no Host" : "the request names more than one Host");

    // Only chunked is implemented, alone: another coding, or chunked under another, would
    // be read as something else than what was sent.
    std::string codings;
    // Several Transfer-Encoding fields are joined as one list: "gzip" and "chunked" in separate
    // fields become "gzip, chunked", which is not "chunked" alone and gets a 501.
    for (auto [coding, end] = request.equal_range(http::field::transfer_encoding); coding != end; ++coding)
        codings += (codings.empty() ? "" : ", ") + std::string(coding->value());
    if (!codings.empty() && !host::equalsIgnoringCase(host::trimmed(codings, " \t"), "chunked"))
        return HttpReply::error(
            501, "the panel reads only the transfer coding chunked, not '" + wire::excerpt(codings) + "'");
    return std::nullopt;
}

void HttpConnection::onHeader()
{
    auto refused = checkHeaders();
    if (refused)
        refused->close = true;
    else
        refused = admitHeaders();
    if (refused) {
        cancelDeadline();
        return answer(std::move(*refused));
    }
    // A request without a body is complete with its header and is routed straight away.
    if (m_parser->is_done()) {
        cancelDeadline();
        return route();
    }
    // The body has its own time, as long as the header's.
    deadline(m_transport.times.request, [this] { requestTimedOut(); });
    auto readBody = [self = shared_from_this()] {
        http::async_read(self->m_stream, self->m_buffer, *self->m_parser,
            [self](beast::error_code bodyError, std::size_t) {
                self->guarded([&] { self->onBody(bodyError); });
            });
    };
    // Such a client holds its body back until told to go on. This comes after the checks, so a
    // refused request gets its final status instead of an invitation to send.
    if (beast::iequals(header(http::field::expect), "100-continue")) {
        // Static, since the bytes must stay valid until the asynchronous write is done.
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(m_stream, asio::buffer(kContinue),
            [self = shared_from_this(), readBody](beast::error_code writeError, std::size_t) {
                self->guarded([&] {
                    if (writeError)
                        return self->close();
                    readBody();
                });
            });
        return;
    }
    readBody();
}

void HttpConnection::onBody(beast::error_code error)
{
    if (error)
        return readFailed(error);
    cancelDeadline();
    route();
}

// Sends a whole body in one write or passes a reply with pieces on. It also serves refusals made
// before the header was parsed: these are answered as HTTP/1.1 and end the connection, as the
// client's version and wishes are unknown.
void HttpConnection::answer(HttpReply reply)
{
    m_answering = true;
    answering(reply);
    bool header = headerDone();
    bool head = header && m_parser->get().method() == http::verb::head;
    unsigned version = header ? m_parser->get().version() : 11;
    bool keepAlive = !reply.close && header && m_parser->get().keep_alive();
    if (reply.pieces)
        return answerInPieces(std::move(reply), version, keepAlive, head);

    // One body, shared with every other answer that has it (the published state).
    m_body
        = reply.shared ? std::move(reply.shared) : std::make_shared<const std::string>(std::move(reply.body));
    auto& response = m_response.emplace(static_cast<http::status>(reply.status), version);
    heading(response, reply);
    // The response body is a view into m_body, which must therefore live until onWritten(). A HEAD
    // answer leaves the view empty, yet the length set below is still that of the full body.
    if (!head)
        response.body() = { m_body->data(), m_body->size() };
    response.keep_alive(keepAlive);
    response.content_length(m_body->size());
    deadline(m_transport.times.write, [this] { close(); });
    http::async_write(
        m_stream, *m_response, [self = shared_from_this()](beast::error_code error, std::size_t) {
            self->guarded([&] { self->onWritten(error); });
        });
}

void HttpConnection::heading(http::response_header<>& header, const HttpReply& reply) const
{
    header.set(http::field::content_type, reply.contentType);
    for (auto const& [name, value] : securityHeaders())
        header.set(name, value);
    for (auto const& [name, value] : m_transport.transportHeaders())
        header.set(name, value);
    bool cached = false;
    for (auto const& [name, value] : reply.headers) {
        header.set(name, value);
        // The comparison is exact in case, so a reply that brings its own caching rule must spell
        // the name this way to keep it.
        cached = cached || name == "Cache-Control";
    }
    if (!cached)
        header.set(http::field::cache_control, "no-store");
}

void HttpConnection::offload(std::function<void()> work)
{
    asio::post(m_transport.io, std::move(work));
}

void HttpConnection::answerInPieces(HttpReply reply, unsigned version, bool keepAlive, bool head)
{
    m_pieces = std::move(reply.pieces);
    auto& header = m_pieceHeader.emplace(static_cast<http::status>(reply.status), version);
    heading(header, reply);
    // HTTP/1.0 has no chunks. There the end of the body is shown by closing the connection, which
    // is why keep-alive is turned off below.
    m_chunkedPieces = version >= 11;
    if (m_chunkedPieces)
        header.chunked(true);
    else
        keepAlive = false;
    header.keep_alive(keepAlive);
    m_pieceSerializer.emplace(header);
    deadline(m_transport.times.write, [this] { close(); });
    http::async_write_header(m_stream, *m_pieceSerializer,
        [self = shared_from_this(), head](beast::error_code error, std::size_t) {
            self->guarded([&] {
                if (error)
                    return self->close();
                // A HEAD request ends with the header, and no piece is made for it.
                if (head)
                    return self->onWritten({});
                self->nextPiece();
            });
        });
}

void HttpConnection::nextPiece()
{
    // The deadline keeps this connection while the piece's maker holds it only weakly.
    awaitAnswer();
    // The work holds the pieces themselves by shared pointer, so next() can finish even if the
    // connection is gone by then. The result is posted back to the hub's context, and dropped
    // there if the connection no longer exists.
    offload([weak = weak_from_this(), pieces = m_pieces, &io = m_transport.io] {
        std::optional<std::string> piece;
        std::string failure;
        try {
            piece = pieces->next();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        asio::post(io, [weak, piece = std::move(piece), failure = std::move(failure)]() mutable {
            if (auto self = weak.lock())
                self->guarded([&] { self->onPiece(std::move(piece), failure); });
        });
    });
}

// No value means making the piece failed, an empty string marks the end, anything else is data. A
// maker must therefore not return an empty piece before it is done.
void HttpConnection::onPiece(std::optional<std::string> piece, const std::string& failure)
{
    if (!piece) {
        // Without its last chunk, so that the client sees the answer unfinished.
        m_transport.failed("an answer was cut off: " + failure);
        return close();
    }
    // Kept in a member because the write refers to its bytes until it completes.
    m_piece = std::move(*piece);
    if (m_piece.empty() && !m_chunkedPieces)
        return onWritten({});
    auto written = [self = shared_from_this()](beast::error_code error, std::size_t) {
        self->guarded([&] {
            if (error)
                return self->close();
            // Empty here means that the last chunk has just been written, so the answer is
            // complete.
            if (self->m_piece.empty())
                return self->onWritten({});
            self->nextPiece();
        });
    };
    // A client that does not take what it is sent is cut off rather than waited for.
    deadline(m_transport.times.write, [this] { close(); });
    if (m_piece.empty())
        asio::async_write(m_stream, http::make_chunk_last(), std::move(written));
    else if (m_chunkedPieces)
        asio::async_write(m_stream, http::make_chunk(asio::const_buffer(m_piece.data(), m_piece.size())),
            std::move(written));
    else
        asio::async_write(m_stream, asio::const_buffer(m_piece.data(), m_piece.size()), std::move(written));
}

void HttpConnection::onWritten(beast::error_code error)
{
    cancelDeadline();
    m_answering = false;
    finished();
    // Read before the resets below destroy the response or piece header that holds it.
    bool keepAlive = m_response ? m_response->keep_alive() : m_pieceHeader && m_pieceHeader->keep_alive();
    m_response.reset();
    m_body.reset();
    // Goes before the header, which the serializer refers to.
    m_pieceSerializer.reset();
    m_pieceHeader.reset();
    m_pieces.reset();
    m_piece = {};
    if (error)
        return close();
    if (!keepAlive)
        return lingerAndClose();
    // The timer can expire just as a read completes, which leaves the flag set with nothing to
    // cancel. Kept, it would turn a later read error into a false 408.
    m_timedOut = false;
    awaitRequest();
}

// Closing a TCP socket with unread input can reset the connection and cost the client the answer.
// So only the sending side is shut first, and what still arrives is read and dropped, within a
// time and a size.
void HttpConnection::lingerAndClose()
{
    deadline(kLinger, [this] { close(); });
    if (m_stream.secure()) {
        m_stream.async_shutdown([self = shared_from_this()](beast::error_code) { self->close(); });
        return;
    }
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    discard();
}

void HttpConnection::discard()
{
    m_stream.socket().async_read_some(asio::buffer(m_discardBuffer),
        [self = shared_from_this()](beast::error_code error, std::size_t read) {
            // The client's own close arrives as an error and ends the loop; past kLingerBytes it
            // ends even if the client goes on sending.
            self->m_discarded += read;
            if (error || self->m_discarded > kLingerBytes)
                return self->close();
            self->discard();
        });
}

// May run several times, since closing the stream makes pending operations fail and their handlers
// call it again. The timer, the idle key and the slot all tolerate that, and finished() must as
// well: after a failed write it runs in onWritten() and again here.
void HttpConnection::close()
{
    cancelDeadline();
    m_transport.forgetIdle(std::exchange(m_idleKey, 0));
    m_stream.close();
    // A closed connection no longer holds a place, whatever handlers still hold it.
    m_slot.release();
    finished();
}

}
