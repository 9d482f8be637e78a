/*
 * Serves HTTP connections: a Connection reads a request, checks access on the header before it
 * takes the body, and routes it to the files, the API or an event stream. After the answer it
 * waits for the next request or closes. One timer serves all its stages, and arming it for one
 * voids the stage before. An API request whose task is not done yet is registered with ServerHub
 * by task number, until published() finds it done or the deadline answers first. A ConnectionSlot
 * keeps the connection counted and moves along when an event stream takes over the socket.
 */
#include "panel/http_connection.h"

#include "panel/limits.h"
#include "panel/request_target.h"

#include <cstdio>

namespace panel {

namespace {

// How long and how much of what a client still sends is let go before its connection is
// closed after an answer that ended it.
constexpr std::chrono::milliseconds kLinger { 1000 };
constexpr std::size_t kLingerBytes = 1024 * 1024;

std::string header(const http::request_parser<http::string_body>& parser, http::field field)
{
    auto const& fields = parser.get();
    auto found = fields.find(field);
    return found == fields.end() ? std::string() : std::string(found->value());
}

bool hasBody(const http::request_parser<http::string_body>& parser)
{
    // A chunked body does not announce its length, so it counts as a body even if it turns out
    // empty.
    return parser.chunked() || parser.content_length().value_or(0) > 0;
}

HttpReply fromApi(ApiReply reply)
{
    HttpReply converted { reply.status, std::move(reply.contentType), std::move(reply.body) };
    if (!reply.allow.empty())
        converted.headers.emplace_back("Allow", reply.allow);
    if (reply.status == 503)
        converted.headers.emplace_back("Retry-After", std::to_string(limits::kRetryAfter.count()));
    return converted;
}

std::string inSeconds(std::chrono::milliseconds time)
{
    char text[32];
    // %g drops trailing zeros: 1500 ms reads "1.5 s" and 5000 ms reads "5 s".
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000);
    return text;
}

HttpReply wrongMethod(const std::string& path, const char* allow)
{
    auto reply = HttpReply::error(405, excerpt(path) + " takes " + allow);
    reply.headers.emplace_back("Allow", allow);
    return reply;
}

}

// The guard and the files are built from the stored options, since the parameter has been moved
// from by then; options must therefore stay declared before them.
ServerHub::ServerHub(
    asio::io_context& context, UiThread& uiThread, Api& requests, ServerOptions serverOptions)
    : io(context)
    , ui(uiThread)
    , api(requests)
    , options(std::move(serverOptions))
    , guard(this->options.token)
    , files(this->options.webDir, this->options.projectDir)
{
}

void ServerHub::published()
{
    auto done = ui.doneCount();
    // Waiting requests are ordered by task number, so the loop stops at the first one not done:
    // with 7 done and 5, 7 and 9 waiting, 5 and 7 are answered and 9 stays. A connection that is
    // gone by then is just dropped.
    while (!m_awaiting.empty() && m_awaiting.begin()->first <= done) {
        auto [number, waiting] = *m_awaiting.begin();
        m_awaiting.erase(m_awaiting.begin());
        if (auto connection = waiting.lock())
            connection->taskDone(number);
    }
    // A stream does not sign off when it closes; its expired entry is swept out at the next
    // publication.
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
    m_streams.push_back(std::move(stream));
}

ConnectionSlot::ConnectionSlot(ServerHub& hub, std::string address)
    : m_hub(&hub)
    , m_address(std::move(address))
{
    ++m_hub->perAddress[m_address];
    ++m_hub->connections;
}

// The moved-from slot loses its hub, so that its destructor counts nothing down and the connection
// is counted once.
ConnectionSlot::ConnectionSlot(ConnectionSlot&& other) noexcept
    : m_hub(std::exchange(other.m_hub, nullptr))
    , m_address(std::move(other.m_address))
{
}

ConnectionSlot::~ConnectionSlot()
{
    if (!m_hub)
        return;
    --m_hub->connections;
    // An address without connections leaves the map, which would otherwise grow with every address
    // ever seen.
    if (auto found = m_hub->perAddress.find(m_address);
        found != m_hub->perAddress.end() && --found->second == 0)
        m_hub->perAddress.erase(found);
}

std::optional<HttpReply> ConnectionSlot::refusal() const
{
    std::optional<HttpReply> refused;
    // This connection is counted already, hence > and not >=: with a limit of 4, the fifth is
    // refused. The address's own limit comes first, so a client over both gets 429 rather than
    // 503.
    if (m_hub->perAddress[m_address] > limits::kConnectionsPerAddress)
        refused = HttpReply::error(429,
            "too many connections from " + m_address + ": at most "
                + std::to_string(limits::kConnectionsPerAddress) + " at once");
    else if (m_hub->connections > limits::kConnections)
        refused = HttpReply::error(503,
            "the panel has " + std::to_string(limits::kConnections) + " connections open: try again later");
    if (refused) {
        refused->headers.emplace_back("Retry-After", std::to_string(limits::kRetryAfter.count()));
        refused->close = true;
    }
    return refused;
}

Connection::Connection(ServerHub& hub, tcp::socket socket, ConnectionSlot slot)
    : m_hub(hub)
    , m_socket(std::move(socket))
    , m_slot(std::move(slot))
    , m_timer(hub.io)
{
}

void Connection::start()
{
    if (auto refused = m_slot.refusal())
        return answer(std::move(*refused));
    // The first request must be complete within its time of the connection itself.
    deadline(m_hub.options.times.request, &Connection::requestTimedOut);
    readHeader();
}

void Connection::deadline(std::chrono::milliseconds after, Expiry expiry)
{
    m_timer.expires_after(after);
    // Cancelling cannot call back a handler that is already queued as expired, so each deadline
    // carries a number. If number 3 has fired but not run when number 4 is armed, it finds 4 and
    // does nothing.
    m_timer.async_wait(
        [self = shared_from_this(), generation = ++m_generation, expiry](beast::error_code error) {
            if (!error && generation == self->m_generation)
                ((*self).*expiry)();
        });
}

void Connection::cancelDeadline()
{
    ++m_generation;
    m_timer.cancel();
}

void Connection::requestTimedOut()
{
    // The cancelled read ends as operation_aborted, which would close the connection without a
    // word; the flag makes readFailed() answer 408 instead.
    m_timedOut = true;
    beast::error_code ignored;
    m_socket.cancel(ignored);
}

void Connection::awaitRequest()
{
    // The start of the next request may have been read along with the last one. Waiting on the
    // socket would not notice those bytes.
    if (m_buffer.size() > 0) {
        deadline(m_hub.options.times.request, &Connection::requestTimedOut);
        return readHeader();
    }
    // Idle: the connection ends quietly unless a request starts within its time.
    deadline(m_hub.options.times.idle, &Connection::close);
    // This wait takes no bytes; it only marks where the idle time ends and the request's own time
    // begins.
    m_socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code error) {
        if (error || !self->m_socket.is_open())
            return self->close();
        self->deadline(self->m_hub.options.times.request, &Connection::requestTimedOut);
        self->readHeader();
    });
}

void Connection::readHeader()
{
    // A Beast parser reads one message only, so each request gets a new one, while m_buffer stays
    // because it may hold bytes that follow.
    m_parser.emplace();
    m_parser->header_limit(limits::kHeaderBytes);
    // A Content-Length beyond it fails the header read already, before the body is read.
    m_parser->body_limit(limits::kBodyBytes);
    http::async_read_header(m_socket, m_buffer, *m_parser,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHeader(error); });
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
    // The client has gone or the socket was closed here, so there is nobody to answer.
    if (error == http::error::end_of_stream || error == asio::error::eof
        || error == asio::error::connection_reset || error == asio::error::operation_aborted)
        return close();
    HttpReply reply;
    if (error == http::error::header_limit)
        reply = HttpReply::error(431,
            "the request line and headers take more than " + std::to_string(limits::kHeaderBytes) + " bytes");
    else if (error == http::error::body_limit)
        reply = HttpReply::error(
            413, "the body is longer than " + std::to_string(limits::kBodyBytes) + " bytes");
    else
        reply = HttpReply::error(400, "not an HTTP request the panel can read: " + error.message());
    // After a failed read it is unknown where the next request would start, so the connection
    // cannot be used again.
    reply.close = true;
    answer(std::move(reply));
}

void Connection::onHeader(beast::error_code error)
{
    if (error)
        return readFailed(error);
    auto const& request = m_parser->get();
    AccessRequest access { header(*m_parser, http::field::host),
        header(*m_parser, http::field::authorization), header(*m_parser, http::field::cookie), {} };
    std::string targetError;
    // A target that cannot be parsed merely yields no query token here; route() parses it again
    // and answers 400.
    if (auto target = RequestTarget::parse(
            std::string_view(request.target().data(), request.target().size()), targetError)) {
        if (auto token = target->query.find("token"); token != target->query.end())
            access.queryToken = token->second;
    }
    if (auto denial = m_hub.guard.check(access)) {
        cancelDeadline();
        auto reply = HttpReply::error(denial->status, denial->message);
        // The refusal goes out before the body is read. On a connection kept open, that body would
        // be taken for the next request.
        reply.close = hasBody(*m_parser);
        return answer(std::move(reply));
    }
    m_setsCookie = m_hub.guard.setsCookie(access);
    if (m_parser->is_done())
        return route();
    // The body has its own time, as long as the header's.
    deadline(m_hub.options.times.request, &Connection::requestTimedOut);
    auto readBody = [self = shared_from_this()] {
        http::async_read(self->m_socket, self->m_buffer, *self->m_parser,
            [self](beast::error_code bodyError, std::size_t) { self->onBody(bodyError); });
    };
    if (beast::iequals(header(*m_parser, http::field::expect), "100-continue")) {
        // The client may hold its body back until it gets this line. The text is static because
        // the write outlasts this call, and the body is read only once the line is out.
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(m_socket, asio::buffer(kContinue),
            [self = shared_from_this(), readBody](beast::error_code writeError, std::size_t) {
                if (writeError)
                    return self->close();
                readBody();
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
    auto method = std::string(request.method_string());
    bool reads = request.method() == http::verb::get || request.method() == http::verb::head;

    if (path == "/api/events")
        return request.method() == http::verb::get ? openEventStream() : answer(wrongMethod(path, "GET"));
    if (path.starts_with("/api/")) {
        ApiRequest call { method, path, header(*m_parser, http::field::content_type), request.body(),
            target->query };
        return routeApi(call);
    }
    // "/project/" is 9 characters long, so "/project/a.png" asks for "a.png".
    if (path.starts_with("/project/"))
        return answer(reads ? m_hub.files.picture(path.substr(9)) : wrongMethod(path, "GET, HEAD"));
    auto name = path.substr(1);
    if (name.find('/') != std::string::npos)
        return answer(HttpReply::error(404, "no such file: " + excerpt(path)));
    answer(reads ? m_hub.files.page(name) : wrongMethod(path, "GET, HEAD"));
}

void Connection::routeApi(const ApiRequest& call)
{
    auto outcome = m_hub.api.check(call);
    if (outcome.reply)
        return answer(fromApi(std::move(*outcome.reply)));
    m_awaited = outcome.posted;
    m_answer = std::move(outcome.answer);
    // The task may be finished before the request is registered. Without this check it would then
    // wait for a later publication or for its deadline.
    if (m_hub.ui.doneCount() >= m_awaited)
        return taskDone(m_awaited);
    // The hub holds only a weak reference; the handler of the deadline armed next is what keeps
    // this connection alive meanwhile.
    m_hub.await(m_awaited, weak_from_this());
    deadline(
        std::chrono::duration_cast<std::chrono::milliseconds>(Api::kWaitForTask), &Connection::taskQueued);
}

void Connection::taskDone(uint64_t number)
{
    // After taskQueued() has answered, the hub still holds the entry. When that task is done at
    // last, m_awaited is 0 or a later number, and no second answer is sent.
    if (number != m_awaited)
        return;
    m_awaited = 0;
    cancelDeadline();
    // When check() supplied an answer function, it makes the reply from whether the task was done;
    // otherwise the API's standard reply for the task number is used.
    answer(fromApi(m_answer ? std::exchange(m_answer, {})(true) : Api::done(number)));
}

void Connection::taskQueued()
{
    auto number = std::exchange(m_awaited, 0);
    answer(fromApi(m_answer ? std::exchange(m_answer, {})(false) : Api::queued(number)));
}

void Connection::openEventStream()
{
    // The new stream counts itself only when constructed, hence >= here, unlike the check in
    // refusal().
    if (m_hub.streams >= limits::kEventStreams) {
        auto reply = HttpReply::error(503,
            "the panel has " + std::to_string(limits::kEventStreams)
                + " event streams open: try again later");
        reply.headers.emplace_back("Retry-After", std::to_string(limits::kRetryAfter.count()));
        return answer(std::move(reply));
    }
    // Socket and slot go over to the stream, so the connection stays counted. route() has already
    // cancelled the deadline, so no timer of this object acts on the socket it gave away.
    auto stream = std::make_shared<EventStream>(
        m_hub, std::move(m_socket), std::move(m_slot), m_parser->get().version(), m_setsCookie);
    m_hub.addStream(stream);
    stream->start();
}

void Connection::answer(HttpReply reply)
{
    // Without a complete header, as for a refused connection or a failed read, the answer goes out
    // as HTTP/1.1 and ends the connection.
    bool head = m_parser && m_parser->is_header_done() && m_parser->get().method() == http::verb::head;
    unsigned version = m_parser && m_parser->is_header_done() ? m_parser->get().version() : 11;
    bool keepAlive = !reply.close && m_parser && m_parser->is_header_done() && m_parser->get().keep_alive();

    // The response is a member because the asynchronous write reads from it until onWritten()
    // resets it.
    auto& response = m_response.emplace(static_cast<http::status>(reply.status), version);
    response.set(http::field::content_type, reply.contentType);
    response.set("X-Content-Type-Options", "nosniff");
    bool cached = false;
    for (auto const& [name, value] : reply.headers) {
        response.set(name, value);
        cached = cached || name == "Cache-Control";
    }
    if (!cached)
        response.set(http::field::cache_control, "no-store");
    if (m_setsCookie)
        response.set(http::field::set_cookie, m_hub.guard.cookieHeader());
    response.body() = std::move(reply.body);
    response.keep_alive(keepAlive);
    response.prepare_payload();
    // A HEAD answer carries the length GET would give but no body: for a page of 1200 bytes the
    // body is cleared and Content-Length set to 1200 again.
    if (head) {
        auto length = response.body().size();
        response.body().clear();
        response.content_length(length);
    }
    deadline(m_hub.options.times.write, &Connection::close);
    http::async_write(m_socket, *m_response,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); });
}

void Connection::onWritten(beast::error_code error)
{
    cancelDeadline();
    // Read before the reset, which destroys the response that holds it.
    bool keepAlive = m_response->keep_alive();
    m_response.reset();
    if (error)
        return close();
    if (!keepAlive)
        return lingerAndClose();
    // Both flags belong to the request just answered; left set, they could turn the next failed
    // read into a 408 or send the cookie again.
    m_timedOut = false;
    m_setsCookie = false;
    awaitRequest();
}

void Connection::lingerAndClose()
{
    beast::error_code ignored;
    // Closing a socket with unread input can reset the connection and cost the client the answer.
    // So only the sending side ends here, while discard() takes in what still comes.
    m_socket.shutdown(tcp::socket::shutdown_send, ignored);
    deadline(kLinger, &Connection::close);
    discard();
}

void Connection::discard()
{
    m_socket.async_read_some(asio::buffer(m_discardBuffer),
        [self = shared_from_this()](beast::error_code error, std::size_t read) {
            self->m_discarded += read;
            // The deadline is not armed again between reads, so kLinger limits the whole wait,
            // however steadily the client sends.
            if (error || self->m_discarded > kLingerBytes)
                return self->close();
            self->discard();
        });
}

void Connection::close()
{
    cancelDeadline();
    beast::error_code ignored;
    // Closing aborts whatever is pending on the socket; those handlers may call close() again,
    // which then changes nothing.
    m_socket.close(ignored);
}

}
