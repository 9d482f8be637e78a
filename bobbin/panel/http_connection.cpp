#include <bobbin/panel/http_connection.h>

#include <bobbin/access/roles.h>
#include <bobbin/http/limits.h>
#include <bobbin/http/request_target.h>
#include <bobbin/panel/routes.h>

#include <bobbin/host/text.h>
#include <bobbin/wire/quoting.h>

#include <nlohmann/json.hpp>

#include <sodium.h>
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

using Parser = http::request_parser<http::string_body>;

std::string header(const Parser& parser, http::field field)
{
    auto const& fields = parser.get();
    auto found = fields.find(field);
    return found == fields.end() ? std::string() : std::string(found->value());
}

bool hasBody(const Parser& parser)
{
    return parser.chunked() || parser.content_length().value_or(0) > 0;
}

HttpReply fromApi(ApiReply reply)
{
    HttpReply converted { reply.status, std::move(reply.contentType), std::move(reply.body) };
    converted.shared = std::move(reply.shared);
    converted.headers = std::move(reply.headers);
    if (!reply.allow.empty())
        converted.headers.emplace_back("Allow", reply.allow);
    if (reply.status == 503)
        converted.headers.emplace_back("Retry-After", std::to_string(limits::kRetryAfter.count()));
    return converted;
}

std::string inSeconds(std::chrono::milliseconds time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000);
    return text;
}

HttpReply wrongMethod(const std::string& path, const char* allow)
{
    auto reply = HttpReply::error(405, wire::excerpt(path) + " takes " + allow);
    reply.headers.emplace_back("Allow", allow);
    return reply;
}

HttpReply withRetry(HttpReply reply)
{
    reply.headers.emplace_back("Retry-After", std::to_string(limits::kRetryAfter.count()));
    return reply;
}

// Whether a header line of `head` (request line and fields) continues on the next one, as
// obsolete line folding does: a proxy in front may read such a field otherwise.
bool folded(std::string_view head)
{
    for (auto at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size();
         at = head.find("\r\n", at + 2)) {
        if (head[at + 2] == ' ' || head[at + 2] == '\t')
            return true;
    }
    return false;
}

}

std::size_t connectionCapacity()
{
    rlimit descriptors {};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY)
        return limits::kConnections;
    auto available = static_cast<std::size_t>(descriptors.rlim_cur);
    if (available <= limits::kReservedDescriptors + 1)
        return 1;
    return std::min(limits::kConnections, available - limits::kReservedDescriptors);
}

ServerHub::ServerHub(
    asio::io_context& context, UiThread& uiThread, Api& requests, ServerOptions serverOptions)
    : io(context)
    , ui(uiThread)
    , api(requests)
    , options(std::move(serverOptions))
    , guard(this->options.anyHost)
    , files(this->options.webDir, this->options.projectDir, this->options.javascriptDir)
    , tls(this->options.tls ? serverContext(*this->options.tls) : nullptr)
    , certificateWarning(this->options.tls ? panel::certificateWarning(*this->options.tls) : std::nullopt)
    , logins(this->options.users ? std::optional<Logins>(this->options.sessionIdle) : std::nullopt)
    , capacity(this->options.connections.value_or(connectionCapacity()))
{
}

void ServerHub::published()
{
    auto done = ui.doneCount();
    while (!m_awaiting.empty() && m_awaiting.begin()->first <= done) {
        auto [number, waiting] = *m_awaiting.begin();
        m_awaiting.erase(m_awaiting.begin());
        if (auto connection = waiting.lock())
            connection->taskDone(number);
    }
    std::erase_if(m_streams, [](const std::weak_ptr<EventStream>& stream) { return stream.expired(); });
    for (auto const& stream : m_streams) {
        if (auto open = stream.lock())
            open->published();
    }
}

void ServerHub::await(uint64_t number, std::weak_ptr<Connection> connection)
{
    m_awaiting.emplace(number, std::move(connection));
}

void ServerHub::addStream(std::weak_ptr<EventStream> stream)
{
    // Pruned here too: nothing is published while a message box holds the UI thread.
    std::erase_if(m_streams, [](const std::weak_ptr<EventStream>& open) { return open.expired(); });
    m_streams.push_back(std::move(stream));
}

uint64_t ServerHub::markIdle(std::weak_ptr<Connection> connection)
{
    m_idle.emplace(++m_idleKeys, std::move(connection));
    return m_idleKeys;
}

void ServerHub::forgetIdle(uint64_t key)
{
    m_idle.erase(key);
}

bool ServerHub::closeOldestIdle()
{
    while (!m_idle.empty()) {
        auto oldest = m_idle.begin()->second.lock();
        m_idle.erase(m_idle.begin());
        if (oldest) {
            oldest->close();
            return true;
        }
    }
    return false;
}

const std::vector<std::pair<std::string, std::string>>& ServerHub::transportHeaders() const
{
    // Once a browser has met the panel over TLS it goes there over TLS only, for a year.
    static const std::vector<std::pair<std::string, std::string>> secure { { "Strict-Transport-Security",
        "max-age=31536000" } };
    static const std::vector<std::pair<std::string, std::string>> plain;
    return tls ? secure : plain;
}

std::shared_ptr<const std::string> ServerHub::stateEvent(const UiThread::Snapshot& snapshot)
{
    if (!m_event || m_eventVersion != snapshot.version) {
        m_event = std::make_shared<const std::string>("event: state\ndata: " + *snapshot.state + "\n\n");
        m_eventVersion = snapshot.version;
    }
    return m_event;
}

void ServerHub::failed(const std::string& what)
{
    ui.note(what);
}

AddressSlot::AddressSlot(std::map<std::string, std::size_t>& counts, std::string address, std::size_t* total)
    : m_counts(&counts)
    , m_total(total)
    , m_address(std::move(address))
{
    ++(*m_counts)[m_address];
    if (m_total)
        ++*m_total;
}

AddressSlot::AddressSlot(AddressSlot&& other) noexcept
    : m_counts(std::exchange(other.m_counts, nullptr))
    , m_total(std::exchange(other.m_total, nullptr))
    , m_address(std::move(other.m_address))
{
}

AddressSlot& AddressSlot::operator=(AddressSlot&& other) noexcept
{
    if (this != &other) {
        release();
        m_counts = std::exchange(other.m_counts, nullptr);
        m_total = std::exchange(other.m_total, nullptr);
        m_address = std::move(other.m_address);
    }
    return *this;
}

void AddressSlot::release()
{
    if (!m_counts)
        return;
    if (m_total)
        --*m_total;
    if (auto found = m_counts->find(m_address); found != m_counts->end() && --found->second == 0)
        m_counts->erase(found);
    m_counts = nullptr;
    m_total = nullptr;
}

namespace {

// The answer to a connection refused before any request of it was read.
http::response<http::string_body> refusal(
    const HttpReply& reply, const std::vector<std::pair<std::string, std::string>>& transport = {})
{
    http::response<http::string_body> response { static_cast<http::status>(reply.status), 11 };
    response.set(http::field::content_type, reply.contentType);
    for (auto const& [name, value] : securityHeaders())
        response.set(name, value);
    for (auto const& [name, value] : transport)
        response.set(name, value);
    for (auto const& [name, value] : reply.headers)
        response.set(name, value);
    response.set(http::field::cache_control, "no-store");
    response.body() = reply.body;
    response.keep_alive(false);
    response.prepare_payload();
    return response;
}

}

void refuseConnection(tcp::socket& socket, const HttpReply& reply)
{
    auto response = refusal(reply);
    std::ostringstream text;
    text << response;
    auto bytes = text.str();

    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    std::array<char, 4096> scratch {};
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

namespace {

// A refusal over TLS: the handshake, then the answer, then the close, within a second.
class TlsRefusal : public std::enable_shared_from_this<TlsRefusal> {
public:
    TlsRefusal(ServerHub& hub, tcp::socket socket, const HttpReply& reply)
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
        m_timer.expires_after(kTlsRefusalTime);
        m_timer.async_wait([self = shared_from_this()](beast::error_code error) {
            if (!error)
                self->close();
        });
        m_stream.async_handshake([self = shared_from_this()](beast::error_code error) {
            if (error)
                return self->close();
            http::async_write(
                self->m_stream, self->m_response, [self](beast::error_code written, std::size_t) {
                    if (written)
                        return self->close();
                    self->m_stream.async_shutdown([self](beast::error_code) { self->close(); });
                });
        });
    }

private:
    void close()
    {
        m_timer.cancel();
        beast::error_code ignored;
        m_stream.socket().close(ignored);
    }

    ServerHub& m_hub;
    Transport m_stream;
    asio::steady_timer m_timer;
    http::response<http::string_body> m_response;
};

}

void refuseTls(ServerHub& hub, tcp::socket socket, const HttpReply& reply)
{
    // Each costs a handshake: beyond a few at once, or a few dozen a second, a flood's
    // connections just end.
    auto now = std::chrono::steady_clock::now();
    if (now >= hub.tlsRefusalSecond + std::chrono::seconds(1)) {
        hub.tlsRefusalSecond = now;
        hub.tlsRefusalsThisSecond = 0;
    }
    if (hub.tlsRefusals >= kTlsRefusals || hub.tlsRefusalsThisSecond >= kTlsRefusalsPerSecond) {
        beast::error_code ignored;
        socket.close(ignored);
        return;
    }
    ++hub.tlsRefusalsThisSecond;
    std::make_shared<TlsRefusal>(hub, std::move(socket), reply)->start();
}

Connection::Connection(ServerHub& hub, Transport stream, AddressSlot slot)
    : m_hub(hub)
    , m_stream(std::move(stream))
    , m_slot(std::move(slot))
    , m_timer(hub.io)
    // Pipelined requests wait here; a chunk line or trailer beyond it fails the read.
    , m_buffer(limits::kHeaderBytes)
{
    m_onChunk = [this](std::uint64_t, beast::string_view extensions, beast::error_code& error) {
        m_extensionBytes += extensions.size();
        if (m_extensionBytes + m_parser->get().body().size() > limits::kBodyBytes)
            error = http::error::body_limit;
    };
}

template<typename Step> void Connection::guarded(Step step)
{
    try {
        step();
    } catch (const std::bad_alloc&) {
        failed("out of memory");
    } catch (const std::exception& error) {
        failed(error.what());
    } catch (...) {
        failed("an unknown exception");
    }
}

void Connection::failed(const std::string& what)
{
    try {
        m_hub.failed("a request failed in the server: " + what);
        if (m_answering || !m_stream.socket().is_open())
            return close();
        auto reply = HttpReply::error(500, "the panel could not answer this request: " + wire::excerpt(what));
        reply.close = true;
        answer(std::move(reply));
    } catch (...) {
        close();
    }
}

void Connection::start()
{
    // Until its first byte the connection is idle: the first to go when a new client needs
    // its place, and given a short time of its own.
    m_idleKey = m_hub.markIdle(weak_from_this());
    deadline(m_hub.options.times.firstByte, &Connection::close);
    m_stream.socket().async_wait(
        tcp::socket::wait_read, [self = shared_from_this()](beast::error_code error) {
            self->guarded([&] {
                self->m_hub.forgetIdle(std::exchange(self->m_idleKey, 0));
                if (error || !self->m_stream.socket().is_open())
                    return self->close();
                // The first request must be complete within its time of its first byte.
                self->deadline(self->m_hub.options.times.request, &Connection::requestTimedOut);
                if (self->m_stream.secure())
                    return self->handshake();
                self->readHeader();
            });
        });
}

void Connection::handshake()
{
    // What is not TLS (plain HTTP among it) fails here and gets no answer: nothing the
    // panel says may go unencrypted.
    m_stream.async_handshake([self = shared_from_this()](beast::error_code error) {
        self->guarded([&] {
            if (error)
                return self->close();
            self->readHeader();
        });
    });
}

void Connection::deadline(std::chrono::milliseconds after, Expiry expiry)
{
    m_timer.expires_after(after);
    m_timer.async_wait(
        [self = shared_from_this(), generation = ++m_generation, expiry](beast::error_code error) {
            if (!error && generation == self->m_generation)
                self->guarded([&] { ((*self).*expiry)(); });
        });
}

void Connection::cancelDeadline()
{
    ++m_generation;
    m_timer.cancel();
}

void Connection::requestTimedOut()
{
    m_timedOut = true;
    beast::error_code ignored;
    m_stream.socket().cancel(ignored);
}

void Connection::awaitRequest()
{
    if (m_buffer.size() > 0) {
        deadline(m_hub.options.times.request, &Connection::requestTimedOut);
        return readHeader();
    }
    // Idle: the connection ends quietly unless a request starts within its time, and goes
    // first when a new client needs its place.
    m_idleKey = m_hub.markIdle(weak_from_this());
    deadline(m_hub.options.times.idle, &Connection::close);
    auto resume = [self = shared_from_this()](beast::error_code error) {
        self->guarded([&] {
            self->m_hub.forgetIdle(std::exchange(self->m_idleKey, 0));
            if (error || !self->m_stream.socket().is_open())
                return self->close();
            self->deadline(self->m_hub.options.times.request, &Connection::requestTimedOut);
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
            if (!error)
                m_buffer.commit(read);
            resume(error);
        });
}

void Connection::readHeader()
{
    m_who.reset();
    m_auditAction.clear();
    m_audited = false;
    m_parser.emplace();
    m_parser->header_limit(limits::kHeaderBytes);
    // A Content-Length beyond it fails the header already, before the body is read.
    m_parser->body_limit(limits::kBodyBytes);
    m_parser->on_chunk_header(m_onChunk);
    m_extensionBytes = 0;
    onHeaderBytes();
}

void Connection::readMoreHeader()
{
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

void Connection::onHeaderBytes()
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
    auto used = m_parser->put(asio::buffer(head.data(), head.size()), error);
    if (!error && !m_parser->is_header_done())
        error = http::error::partial_message;
    if (error)
        return readFailed(error);
    m_buffer.consume(used);
    onHeader();
}

void Connection::readFailed(beast::error_code error)
{
    cancelDeadline();
    if (m_timedOut) {
        auto reply = HttpReply::error(
            408, "the request did not arrive in full within " + inSeconds(m_hub.options.times.request));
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

std::optional<HttpReply> Connection::checkHeaders()
{
    auto const& request = m_parser->get();
    auto [firstHost, afterHosts] = request.equal_range(http::field::host);
    auto hostCount = std::distance(firstHost, afterHosts);
    if (hostCount != 1)
        return HttpReply::error(
            400, hostCount == 0 ? "the request names no Host" : "the request names more than one Host");

    // Only chunked is implemented, alone: another coding, or chunked under another, would
    // be read as something else than what was sent.
    std::string codings;
    for (auto [coding, end] = request.equal_range(http::field::transfer_encoding); coding != end; ++coding)
        codings += (codings.empty() ? "" : ", ") + std::string(coding->value());
    if (!codings.empty() && !host::equalsIgnoringCase(host::trimmed(codings, " \t"), "chunked"))
        return HttpReply::error(
            501, "the panel reads only the transfer coding chunked, not '" + wire::excerpt(codings) + "'");

    // A page of another origin may not change anything; the panel's own page names its own.
    bool reads = request.method() == http::verb::get || request.method() == http::verb::head;
    auto origin = header(*m_parser, http::field::origin);
    auto scheme = m_stream.secure() ? "https://" : "http://";
    if (!reads && !origin.empty()
        && !host::equalsIgnoringCase(origin, scheme + header(*m_parser, http::field::host)))
        return HttpReply::error(
            403, "a page of another origin ('" + wire::excerpt(origin) + "') may not change the panel");
    return std::nullopt;
}

void Connection::onHeader()
{
    if (auto refused = checkHeaders()) {
        cancelDeadline();
        refused->close = true;
        return answer(std::move(*refused));
    }
    AccessRequest access { header(*m_parser, http::field::host) };
    if (auto denial = m_hub.guard.check(access)) {
        cancelDeadline();
        auto reply = HttpReply::error(denial->status, denial->message);
        reply.close = hasBody(*m_parser);
        return answer(std::move(reply));
    }
    m_who.reset();
    if (m_hub.logins)
        m_who = m_hub.logins->find(
            cookieValue(header(*m_parser, http::field::cookie), Logins::kCookie), Logins::Clock::now());
    if (m_parser->is_done())
        return route();
    // The body has its own time, as long as the header's.
    deadline(m_hub.options.times.request, &Connection::requestTimedOut);
    auto readBody = [self = shared_from_this()] {
        http::async_read(self->m_stream, self->m_buffer, *self->m_parser,
            [self](beast::error_code bodyError, std::size_t) {
                self->guarded([&] { self->onBody(bodyError); });
            });
    };
    if (beast::iequals(header(*m_parser, http::field::expect), "100-continue")) {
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

void Connection::onBody(beast::error_code error)
{
    if (error)
        return readFailed(error);
    route();
}

void Connection::route()
{
    cancelDeadline();
    auto const& request = m_parser->get();
    std::string targetError;
    auto target = RequestTarget::parse(
        std::string_view(request.target().data(), request.target().size()), targetError);
    if (!target)
        return answer(HttpReply::error(400, targetError));
    auto const& path = target->path;
    bool reads = request.method() == http::verb::get || request.method() == http::verb::head;
    // HEAD is GET without the body, wherever GET is answered.
    auto method
        = request.method() == http::verb::head ? std::string("GET") : std::string(request.method_string());
    auto const* row = findRoute(method, path);
    auto served = row ? std::get_if<Served>(&row->handler) : nullptr;

    m_auditAction.clear();
    // A logout is written down by itself, and only of someone.
    if (m_hub.options.audit && !reads && !(served && *served == Served::Logout))
        m_auditAction = path.starts_with("/api/") ? path.substr(5) : path;
    // A path that anyone may use tells anyone which methods it takes.
    if ((!row || row->path != path) && openToAnyone(path))
        return answer(wrongMethod(path, methodsOf(path).c_str()));
    if (m_hub.logins) {
        if (auto refused = admission(method, path, reads))
            return answer(std::move(*refused));
    }
    if (!served) {
        if (!row && !path.starts_with("/api/"))
            return answer(wrongMethod(path, "GET, HEAD"));
        ApiRequest call { method, path, header(*m_parser, http::field::content_type), request.body(),
            target->query };
        if (m_who)
            call.person = m_who->person;
        return routeApi(std::move(call), row && row->weight == Weight::Heavy);
    }
    switch (*served) {
    case Served::Login:
        if (m_hub.logins)
            return login();
        break;
    case Served::Logout:
        if (m_hub.logins)
            return logout();
        break;
    case Served::Session:
        return answer(sessionReply());
    case Served::Audit:
        return auditPage(target->query.count("since") ? target->query.at("since") : "");
    case Served::Events:
        if (request.method() == http::verb::head)
            return answer(HttpReply { 200, "text/event-stream", {} });
        return openEventStream();
    case Served::Picture:
        return answer(m_hub.files.picture(path.substr(9)));
    case Served::Library:
        return answer(m_hub.files.library(path.substr(12)));
    case Served::Page: {
        auto name = path.substr(1);
        if (name.find('/') != std::string::npos)
            return answer(HttpReply::error(404, "no such file: " + wire::excerpt(path)));
        return answer(m_hub.files.page(name));
    }
    case Served::Nothing:
        break;
    }
    if (path.starts_with("/api/")) {
        // The API says what it has not, and which methods a path it has takes.
        ApiRequest call { method, path, {}, {}, {} };
        return routeApi(std::move(call), false);
    }
    answer(wrongMethod(path, "GET, HEAD"));
}

std::optional<HttpReply> Connection::admission(const std::string& method, const std::string& path, bool reads)
{
    if (auto least = leastRole(method, path)) {
        if (!m_who)
            return HttpReply::error(401, "log in first: POST /api/login {\"user\", \"password\"}");
        if (!reaches(m_who->person.role, *least))
            return HttpReply::error(403,
                method + " " + path + " needs the role " + roleName(*least) + "; " + m_who->person.name
                    + " is " + roleName(m_who->person.role));
    }
    // A change needs the page's own origin (any other was refused with the headers) or the
    // session's token, which no other site can read.
    if (!reads && m_who && header(*m_parser, http::field::origin).empty()
        && !sameSecret(std::string(m_parser->get()["X-CSRF-Token"]), m_who->csrf))
        return HttpReply::error(
            403, "a change needs the page's Origin or the header X-CSRF-Token of the session");
    return std::nullopt;
}

std::string Connection::sessionCookie(const std::string& token, bool ending) const
{
    return std::string(Logins::kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict"
        + (ending ? "; Max-Age=0" : "") + (m_stream.secure() ? "; Secure" : "");
}

HttpReply Connection::sessionReply() const
{
    nlohmann::json body { { "logins", m_hub.logins.has_value() }, { "secure", m_stream.secure() },
        { "insecureRemote", m_hub.options.insecureRemote }, { "user", nullptr },
        { "certificate",
            m_hub.certificateWarning ? nlohmann::json(*m_hub.certificateWarning) : nlohmann::json() } };
    if (m_who) {
        body["user"] = m_who->person.name;
        body["role"] = roleName(m_who->person.role);
        body["csrf"] = m_who->csrf;
    }
    return { 200, "application/json", body.dump() };
}

void Connection::login()
{
    auto& request = m_parser->get();
    // The body holds a password: it is read here, and no refusal quotes any of it.
    auto const form = "a login is the JSON object {\"user\": TEXT, \"password\": TEXT}";
    if (!isJsonType(header(*m_parser, http::field::content_type)))
        return answer(HttpReply::error(400, form));
    auto body = nlohmann::json::parse(request.body(), nullptr, false);
    sodium_memzero(request.body().data(), request.body().size());
    if (!body.is_object() || body.size() != 2 || !body.contains("user") || !body.contains("password")
        || !body["user"].is_string() || !body["password"].is_string())
        return answer(HttpReply::error(400, form));
    auto name = body["user"].get<std::string>();
    // Zeroed when the last copy goes, whether the check ran or lost its place.
    auto password = std::shared_ptr<std::string>(
        new std::string(body["password"].get<std::string>()), [](std::string* secret) {
            sodium_memzero(secret->data(), secret->size());
            delete secret;
        });
    body = nullptr;
    // No name is longer: refused before it costs a hash or a place in the brake's tables.
    if (name.empty() || name.size() > Users::kNameCharacters)
        return answer(HttpReply::error(
            400, "a user name has 1 to " + std::to_string(Users::kNameCharacters) + " characters"));
    auto const& address = m_slot.address();
    auto rank = m_hub.logins->attempts(address);
    auto began = Logins::Clock::now();
    if (auto wait = m_hub.logins->begin(name, address, began)) {
        audit("login", {}, "refused (429): too many failed logins", std::nullopt, name);
        auto reply = HttpReply::error(429,
            "too many failed logins for this name or from this address: try again in "
                + std::to_string(wait->count()) + " s");
        reply.headers.emplace_back("Retry-After", std::to_string(wait->count()));
        return answer(std::move(reply));
    }
    // A hash takes a tenth of a second and 64 MB: on the hash pool, never on this thread.
    deadline(m_hub.options.times.write, &Connection::close);
    auto busy = [weak = weak_from_this(), name] {
        auto self = weak.lock();
        if (!self)
            return;
        self->guarded([&] {
            self->cancelDeadline();
            self->audit("login", {}, "refused (503): the password checks are busy", std::nullopt, name);
            self->answer(withRetry(HttpReply::error(503,
                "the panel is checking " + std::to_string(limits::kQueuedHashes)
                    + " logins already: try again in a few seconds")));
        });
    };
    auto check
        = [weak = weak_from_this(), users = m_hub.options.users, &io = m_hub.io, name, password, began] {
              std::optional<Role> role;
              try {
                  role = users->verify(name, *password);
              } catch (...) {
              }
              asio::post(io, [weak, name, role, began] {
                  if (auto self = weak.lock())
                      self->guarded([&] { self->loggedIn(name, role, began); });
              });
          };
    if (!m_hub.hashes->submit(rank, std::move(check), busy))
        busy();
}

void Connection::loggedIn(const std::string& name, std::optional<Role> role, Logins::Clock::time_point began)
{
    cancelDeadline();
    if (!role) {
        audit("login", {}, "refused (401): wrong user name or password", std::nullopt, name);
        // While the brake's tables are full, every failure waits: guessing slows down for
        // all, and nobody's right password is refused.
        if (m_hub.logins->crowded())
            return deadline(Logins::kCrowdedDelay, &Connection::wrongLogin);
        return wrongLogin();
    }
    audit("login", {}, "done", Person { name, *role });
    auto [token, who]
        = m_hub.logins->succeeded({ name, *role }, m_slot.address(), began, Logins::Clock::now());
    m_who = who;
    HttpReply reply { 200, "application/json",
        nlohmann::json { { "user", name }, { "role", roleName(*role) }, { "csrf", who.csrf } }.dump() };
    reply.headers.emplace_back("Set-Cookie", sessionCookie(token, false));
    answer(std::move(reply));
}

void Connection::wrongLogin()
{
    answer(HttpReply::error(401, "wrong user name or password"));
}

void Connection::logout()
{
    auto token = cookieValue(header(*m_parser, http::field::cookie), Logins::kCookie);
    if (!token.empty())
        m_hub.logins->end(token);
    if (m_who)
        audit("logout", {}, "done", m_who->person);
    HttpReply reply { 200, "application/json", nlohmann::json { { "loggedOut", m_who.has_value() } }.dump() };
    reply.headers.emplace_back("Set-Cookie", sessionCookie("", true));
    answer(std::move(reply));
}

void Connection::audit(const std::string& action, const std::string& arguments, const std::string& outcome,
    const std::optional<Person>& person, const std::string& name)
{
    m_audited = true;
    if (!m_hub.options.audit)
        return;
    nlohmann::json entry;
    entry["user"] = person ? nlohmann::json(person->name)
        : name.empty()     ? nlohmann::json()
                           : nlohmann::json(wire::excerpt(name));
    entry["role"] = person ? nlohmann::json(roleName(person->role)) : nlohmann::json();
    entry["address"] = m_slot.address();
    entry["action"] = action;
    bool refused = outcome.starts_with("refused");
    if (refused && !person) {
        // Of nobody in particular: short, with no body, in the refusal log.
        if (m_parser && m_parser->is_header_done()) {
            entry["method"] = std::string(m_parser->get().method_string());
            entry["path"] = wire::excerpt(std::string(m_parser->get().target()));
        }
        entry["outcome"] = outcome;
        if (!m_hub.options.audit->refused(m_slot.address(), entry))
            m_hub.failed(
                "the refusal log " + m_hub.options.audit->refusalFile().string() + " could not be written");
        return;
    }
    if (!arguments.empty())
        entry["arguments"] = auditArguments(arguments);
    entry["outcome"] = outcome;
    if (!m_hub.options.audit->append(entry))
        m_hub.failed("the audit trail " + m_hub.options.audit->file().string() + " could not be written");
}

void Connection::auditAnswer(const HttpReply& reply)
{
    if (m_audited || !m_hub.options.audit)
        return;
    bool header = m_parser && m_parser->is_header_done();
    auto method = header ? m_parser->get().method() : http::verb::unknown;
    // A change refused, or a request the panel could not read (a slow one aside).
    bool change = header ? method != http::verb::get && method != http::verb::head : reply.status != 408;
    if (m_auditAction.empty() && (reply.status < 400 || !change))
        return;
    std::string outcome = reply.status == 200 ? "done" : reply.status == 202 ? "queued" : "";
    if (outcome.empty()) {
        auto body = nlohmann::json::parse(reply.body, nullptr, false);
        outcome = "refused (" + std::to_string(reply.status)
            + "): " + (body.is_object() ? body.value("error", "") : std::string());
    }
    auto action = m_auditAction.empty() ? std::string("request") : m_auditAction;
    audit(action, header ? m_parser->get().body() : std::string(), outcome,
        m_who ? std::optional<Person>(m_who->person) : std::nullopt);
}

void Connection::auditPage(const std::string& since)
{
    if (!m_hub.options.audit)
        return answer(HttpReply::error(404, "this panel keeps no audit trail: start it with --audit FILE"));
    // Read off the network thread: the rotated files may be long.
    deadline(m_hub.options.times.write, &Connection::close);
    asio::post(*m_hub.worker, [weak = weak_from_this(), audit = m_hub.options.audit, &io = m_hub.io, since] {
        auto page = audit->since(since, limits::kPageBytes);
        asio::post(io, [weak, page = std::move(page)]() mutable {
            if (auto self = weak.lock())
                self->guarded([&] {
                    self->cancelDeadline();
                    self->answer({ 200, "application/json", std::move(page.json) });
                });
        });
    });
}

void Connection::routeApi(ApiRequest call, bool heavy)
{
    if (!heavy || !m_hub.worker)
        return onChecked(m_hub.api.check(call));
    auto const& address = m_slot.address();
    if (auto found = m_hub.heavyPerAddress.find(address);
        found != m_hub.heavyPerAddress.end() && found->second >= limits::kHeavyRepliesPerAddress)
        return answer(withRetry(HttpReply::error(429,
            "at most " + std::to_string(limits::kHeavyRepliesPerAddress)
                + " answers of the trace, the recording or the catalog at once from " + address)));
    m_heavy = AddressSlot(m_hub.heavyPerAddress, address);
    // Built on the worker, so that a large answer holds up no other client. The deadline
    // keeps this connection while the worker holds it only weakly: it must not end there.
    deadline(m_hub.options.times.write, &Connection::close);
    asio::post(*m_hub.worker,
        [weak = weak_from_this(), &api = m_hub.api, &io = m_hub.io, call = std::move(call)]() mutable {
            ApiOutcome outcome;
            try {
                outcome = api.check(call);
            } catch (const std::exception& error) {
                outcome.reply = ApiReply { 500,
                    errorBody(std::string("the answer could not be built: ") + error.what()) };
            }
            asio::post(io, [weak, outcome = std::move(outcome)]() mutable {
                if (auto self = weak.lock())
                    self->guarded([&] { self->onChecked(std::move(outcome)); });
            });
        });
}

void Connection::onChecked(ApiOutcome outcome)
{
    if (outcome.reply)
        return answer(fromApi(std::move(*outcome.reply)));
    m_awaited = outcome.posted;
    m_answer = std::move(outcome.answer);
    if (m_hub.ui.doneCount() >= m_awaited)
        return taskDone(m_awaited);
    m_hub.await(m_awaited, weak_from_this());
    deadline(
        std::chrono::duration_cast<std::chrono::milliseconds>(Api::kWaitForTask), &Connection::taskQueued);
}

void Connection::taskDone(uint64_t number)
{
    if (number != m_awaited)
        return;
    guarded([&] {
        m_awaited = 0;
        cancelDeadline();
        if (auto why = m_hub.ui.failure(number)) {
            m_answer = {};
            return answer(
                HttpReply::error(500, "the panel could not carry out the request: " + wire::excerpt(*why)));
        }
        answer(fromApi(m_answer ? std::exchange(m_answer, {})(true) : Api::done(number)));
    });
}

void Connection::taskQueued()
{
    auto number = std::exchange(m_awaited, 0);
    answer(fromApi(m_answer ? std::exchange(m_answer, {})(false) : Api::queued(number)));
}

void Connection::openEventStream()
{
    if (m_hub.streams >= limits::kEventStreams) {
        auto reply = HttpReply::error(503,
            "the panel has " + std::to_string(limits::kEventStreams)
                + " event streams open: try again later");
        return answer(withRetry(std::move(reply)));
    }
    auto stream = std::make_shared<EventStream>(m_hub, std::move(m_stream), std::move(m_slot),
        m_parser->get().version(), cookieValue(header(*m_parser, http::field::cookie), Logins::kCookie));
    m_hub.addStream(stream);
    stream->start();
}

void Connection::answer(HttpReply reply)
{
    m_answering = true;
    auditAnswer(reply);
    m_auditAction.clear();
    bool head = m_parser && m_parser->is_header_done() && m_parser->get().method() == http::verb::head;
    unsigned version = m_parser && m_parser->is_header_done() ? m_parser->get().version() : 11;
    bool keepAlive = !reply.close && m_parser && m_parser->is_header_done() && m_parser->get().keep_alive();

    // One body, shared with every other answer that has it (the published state).
    m_body
        = reply.shared ? std::move(reply.shared) : std::make_shared<const std::string>(std::move(reply.body));
    auto& response = m_response.emplace(static_cast<http::status>(reply.status), version);
    response.set(http::field::content_type, reply.contentType);
    for (auto const& [name, value] : securityHeaders())
        response.set(name, value);
    for (auto const& [name, value] : m_hub.transportHeaders())
        response.set(name, value);
    bool cached = false;
    for (auto const& [name, value] : reply.headers) {
        response.set(name, value);
        cached = cached || name == "Cache-Control";
    }
    if (!cached)
        response.set(http::field::cache_control, "no-store");
    if (!head)
        response.body() = { m_body->data(), m_body->size() };
    response.keep_alive(keepAlive);
    response.content_length(m_body->size());
    deadline(m_hub.options.times.write, &Connection::close);
    http::async_write(
        m_stream, *m_response, [self = shared_from_this()](beast::error_code error, std::size_t) {
            self->guarded([&] { self->onWritten(error); });
        });
}

void Connection::onWritten(beast::error_code error)
{
    cancelDeadline();
    m_answering = false;
    m_heavy.release();
    bool keepAlive = m_response->keep_alive();
    m_response.reset();
    m_body.reset();
    if (error)
        return close();
    if (!keepAlive)
        return lingerAndClose();
    m_timedOut = false;
    awaitRequest();
}

void Connection::lingerAndClose()
{
    deadline(kLinger, &Connection::close);
    if (m_stream.secure()) {
        m_stream.async_shutdown([self = shared_from_this()](beast::error_code) { self->close(); });
        return;
    }
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    discard();
}

void Connection::discard()
{
    m_stream.socket().async_read_some(asio::buffer(m_discardBuffer),
        [self = shared_from_this()](beast::error_code error, std::size_t read) {
            self->m_discarded += read;
            if (error || self->m_discarded > kLingerBytes)
                return self->close();
            self->discard();
        });
}

void Connection::close()
{
    cancelDeadline();
    m_hub.forgetIdle(std::exchange(m_idleKey, 0));
    beast::error_code ignored;
    m_stream.socket().close(ignored);
    // A closed connection no longer holds a place, whatever handlers still hold it.
    m_slot.release();
    m_heavy.release();
}

}
