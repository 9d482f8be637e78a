/*
 * Sends the panel's state and trace to one client as server-sent events in a chunked response that
 * stays open. One write is under way at a time: start() sends the header, and a finished write
 * asks news() for what changed meanwhile or else arms the quiet timer. published() writes only
 * when nothing is being written, so a slow client gets the newest state rather than each one
 * between. Pending handlers share ownership of the stream, which keeps it alive until close() has
 * ended them.
 */
#include "panel/http_connection.h"

#include <nlohmann/json.hpp>

namespace panel {

namespace {

std::string event(const char* name, const std::string& data)
{
    // The blank line ends the event, so the data must be free of line breaks, as JSON dumped
    // without indentation is.
    return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

std::string traceEvent(const UiThread::TraceSlice& slice)
{
    // Bytes that are not valid UTF-8 are replaced; by default dump() would throw on them.
    return event("trace",
        nlohmann::json { { "from", slice.from }, { "lines", slice.lines } }.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}

EventStream::EventStream(
    ServerHub& hub, tcp::socket socket, ConnectionSlot slot, unsigned version, bool setsCookie)
    : m_hub(hub)
    , m_socket(std::move(socket))
    , m_slot(std::move(slot))
    , m_writeDeadline(hub.io)
    , m_quiet(hub.io)
    , m_header(http::status::ok, version)
{
    ++m_hub.streams;
    m_header.set(http::field::content_type, "text/event-stream");
    m_header.set(http::field::cache_control, "no-store");
    m_header.set("X-Content-Type-Options", "nosniff");
    if (setsCookie)
        m_header.set(http::field::set_cookie, m_hub.guard.cookieHeader());
    m_header.chunked(true);
}

EventStream::~EventStream()
{
    --m_hub.streams;
}

void EventStream::start()
{
    auto end = m_hub.ui.traceEnd();
    // The first trace event starts kTraceOnConnect lines before the end, or at 0 when the trace is
    // no longer than that.
    m_traceEnd = end > HttpServer::kTraceOnConnect ? end - HttpServer::kTraceOnConnect : 0;
    m_serializer.emplace(m_header);
    // Set before the header is out, so that published() cannot start a second write into it.
    m_writing = true;
    m_writeDeadline.expires_after(m_hub.options.times.write);
    m_writeDeadline.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error)
            self->close();
    });
    http::async_write_header(m_socket, *m_serializer,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); });
    watchForClose();
}

std::string EventStream::news()
{
    std::string batch;
    auto snapshot = m_hub.ui.snapshot();
    if (snapshot.version != m_version) {
        m_version = snapshot.version;
        batch += event("state", *snapshot.state);
    }
    auto slice = m_hub.ui.trace(m_traceEnd);
    // A slice that starts elsewhere than asked is sent even when empty, so that the client learns
    // the new position. Three lines from 120 make the next call ask from 123.
    if (!slice.lines.empty() || slice.from != m_traceEnd) {
        batch += traceEvent(slice);
        m_traceEnd = slice.from + slice.lines.size();
    }
    return batch;
}

void EventStream::published()
{
    // Nothing is lost by returning during a write: onWritten() asks for the news itself.
    if (m_writing || m_closed)
        return;
    if (auto batch = news(); !batch.empty())
        write(std::move(batch));
}

void EventStream::write(std::string text)
{
    // The write reads from m_out without copying it, so it stays untouched until onWritten().
    m_out = std::move(text);
    m_writing = true;
    // A client that does not take what it is sent is cut off rather than buffered for.
    m_writeDeadline.expires_after(m_hub.options.times.write);
    m_writeDeadline.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error)
            self->close();
    });
    asio::async_write(m_socket, http::make_chunk(asio::buffer(m_out)),
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); });
}

void EventStream::onWritten(beast::error_code error)
{
    m_writing = false;
    m_writeDeadline.cancel();
    if (error || m_closed)
        return close();
    // Whatever was published meanwhile goes at once; else a comment after a quiet spell.
    if (auto batch = news(); !batch.empty())
        return write(std::move(batch));
    keepAlive();
}

void EventStream::keepAlive()
{
    m_quiet.expires_after(kKeepAlive);
    m_quiet.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error && !self->m_writing && !self->m_closed)
            self->write(": still here\n\n");
    });
}

void EventStream::watchForClose()
{
    // The client sends nothing more on an event stream: whatever comes, or the end, closes it.
    m_socket.async_read_some(asio::buffer(m_readBuffer),
        [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
}

void EventStream::close()
{
    // Several handlers can end up here, among them the read that closing the socket aborts.
    if (m_closed)
        return;
    m_closed = true;
    m_writeDeadline.cancel();
    m_quiet.cancel();
    beast::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

}
