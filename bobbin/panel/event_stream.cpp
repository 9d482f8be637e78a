/*
 * Pushes one page the trace, the journal's positions and the panel's state, as Server-Sent Events.
 * The work goes in a circle: start() writes the header, onWritten() calls published(), which
 * collects what news() finds and hands it to write(), and the end of that write comes back to
 * onWritten(). Only one write is under way at a time, kept so by m_writing. What the client has
 * been sent is remembered as positions and a version, so a slow client costs no queue. Pending
 * handlers own the stream: once close() has ended them, it is destroyed.
 */
#include <bobbin/panel/event_stream.h>

#include <bobbin/panel/http_connection.h>

#include <bobbin/http/limits.h>

#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/write.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace panel {

namespace {

using Piece = std::shared_ptr<const std::string>;

Piece traceEvent(const UiThread::TraceSlice& slice)
{
    // A line that is not valid UTF-8 would make a plain dump() throw; here the bad bytes are
    // replaced instead. The indent of -1 keeps the JSON on one line, as a line break would end the
    // data field.
    return std::make_shared<const std::string>("event: trace\ndata: "
        + nlohmann::json { { "from", slice.from }, { "lines", slice.lines } }.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace)
        + "\n\n");
}

// Only the place and the kinds new since the last: the page asks the journal for what its
// view shows, and only when entries of the kinds it shows came.
Piece journalEvent(int64_t sequence, const nlohmann::json& kinds)
{
    return std::make_shared<const std::string>("event: journal\ndata: "
        + nlohmann::json { { "sequence", sequence }, { "kinds", kinds } }.dump() + "\n\n");
}

// The buffers only point into the pieces, so the caller must keep those alive until the write has
// ended.
std::vector<asio::const_buffer> buffers(const std::vector<Piece>& pieces)
{
    std::vector<asio::const_buffer> all;
    for (auto const& piece : pieces)
        all.emplace_back(piece->data(), piece->size());
    return all;
}

}

EventStream::EventStream(ServerHub& hub, Admitted admitted, unsigned version, std::string session)
    : m_hub(hub)
    , m_stream(std::move(admitted.stream))
    , m_slot(std::move(admitted.slot))
    , m_writeDeadline(hub.io)
    , m_quiet(hub.io)
    , m_pace(hub.io)
    , m_header(http::status::ok, version)
    , m_chunked(version >= 11)
    , m_session(std::move(session))
{
    // Taken back in the destructor, so a closed stream still counts towards the limit until its
    // last handler has let go of it.
    ++m_hub.streams;
    m_header.set(http::field::content_type, "text/event-stream");
    m_header.set(http::field::cache_control, "no-store");
    for (auto const& [name, value] : securityHeaders())
        m_header.set(name, value);
    for (auto const& [name, value] : m_hub.transportHeaders())
        m_header.set(name, value);
    if (m_chunked)
        m_header.chunked(true);
    else
        m_header.keep_alive(false);
}

EventStream::~EventStream()
{
    --m_hub.streams;
}

void EventStream::start()
{
    auto end = m_hub.ui.traceEnd();
    // Starts a fixed number of lines before the end. The test keeps the unsigned position from
    // wrapping: if the number were 200, an end of 250 would start at 50, and an end of 120 at 0.
    m_traceEnd = end > HttpServer::kTraceOnConnect ? end - HttpServer::kTraceOnConnect : 0;
    // Entries already in the journal count as seen, so only later ones cause a journal event.
    for (std::size_t kind = 0; kind < m_journalEnds.size(); ++kind)
        m_journalEnds[kind] = m_hub.journalEnds[kind];
    // The serializer refers to m_header and both are members, since the write goes on after this
    // method returns. With m_writing set, anything published meanwhile waits for onWritten().
    m_serializer.emplace(m_header);
    m_writing = true;
    m_writeDeadline.expires_after(m_hub.times.write);
    m_writeDeadline.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error)
            self->close();
    });
    http::async_write_header(m_stream, *m_serializer,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); });
    watchForClose();
}

std::vector<Piece> EventStream::news()
{
    std::vector<Piece> pieces;
    auto slice = m_hub.ui.trace(m_traceEnd, limits::kPageBytes);
    // The slice may begin elsewhere than asked, and the page must hear of that even if no line
    // comes with it. Asked for 100 and given 3 lines from 140, the stream goes on at 143.
    if (!slice.lines.empty() || slice.from != m_traceEnd) {
        pieces.push_back(traceEvent(slice));
        m_traceEnd = slice.from + slice.lines.size();
    }
    auto kinds = nlohmann::json::array();
    int64_t last = 0;
    for (std::size_t kind = 0; kind < m_journalEnds.size(); ++kind) {
        // Read once into a local: the value is atomic and may move on between the comparison and
        // the store, and that step would then be lost.
        const int64_t end = m_hub.journalEnds[kind];
        if (end != m_journalEnds[kind]) {
            m_journalEnds[kind] = end;
            kinds.push_back(journal::kindName(journal::kEntryKinds[kind]));
        }
        last = std::max(last, end);
    }
    if (!kinds.empty())
        pieces.push_back(journalEvent(last, kinds));
    auto snapshot = m_hub.ui.snapshot();
    if (snapshot.version == m_version)
        return pieces;
    // The latest state, no sooner than its interval after the last: what changed meanwhile
    // is in it.
    auto now = std::chrono::steady_clock::now();
    auto due = m_stateSent + limits::kStateInterval;
    // Version 0 means that no state was sent yet, so the first goes at once. Trace and journal
    // pieces do not wait for the state's interval.
    if (m_version != 0 && now < due) {
        // One timer serves all changes within the interval. If that were 100 ms, changes 30 and 60
        // ms after the last state would give a single state at 100 ms, holding both.
        if (!m_paced) {
            m_paced = true;
            m_pace.expires_at(due);
            m_pace.async_wait([self = shared_from_this()](beast::error_code error) {
                self->m_paced = false;
                if (!error)
                    self->published();
            });
        }
        return pieces;
    }
    m_version = snapshot.version;
    m_stateSent = now;
    pieces.push_back(m_hub.stateEvent(snapshot));
    return pieces;
}

void EventStream::published()
{
    // Nothing is lost by returning during a write: the positions have not moved, and onWritten()
    // calls here again.
    if (m_writing || m_closed)
        return;
    // A logout, or the session's idle end, ends what it sees too.
    if (!m_hub.gatekeeper.alive(m_session))
        return close();
    // An exception let out of here would also break off the hub's loop over the streams, and those
    // after this one would miss their news.
    try {
        if (auto pieces = news(); !pieces.empty())
            write(std::move(pieces));
    } catch (const std::exception& error) {
        m_hub.failed(std::string("an event stream failed: ") + error.what());
        close();
    }
}

void EventStream::write(std::vector<Piece> pieces)
{
    // Holds the pieces until onWritten(), because the buffers of the write point into them.
    m_out = std::move(pieces);
    m_writing = true;
    // A client that does not take what it is sent is cut off rather than buffered for.
    m_writeDeadline.expires_after(m_hub.times.write);
    m_writeDeadline.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error)
            self->close();
    });
    auto done = [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); };
    if (m_chunked)
        asio::async_write(m_stream, http::make_chunk(buffers(m_out)), std::move(done));
    else
        asio::async_write(m_stream, buffers(m_out), std::move(done));
}

void EventStream::onWritten(beast::error_code error)
{
    // Cleared before published() is called, which would otherwise return at once.
    m_writing = false;
    m_writeDeadline.cancel();
    m_out.clear();
    if (error || m_closed)
        return close();
    // Whatever was published meanwhile goes at once; else a comment after a quiet spell.
    published();
    if (!m_writing && !m_closed)
        keepAlive();
}

void EventStream::keepAlive()
{
    static const auto kComment = std::make_shared<const std::string>(": still here\n\n");
    // Setting the expiry cancels an earlier wait, so one quiet timer is left. If it fires during a
    // write, it does nothing, and onWritten() sets it again.
    m_quiet.expires_after(kKeepAlive);
    m_quiet.async_wait([self = shared_from_this()](beast::error_code error) {
        if (error || self->m_writing || self->m_closed)
            return;
        if (!self->m_hub.gatekeeper.alive(self->m_session))
            return self->close();
        self->write({ kComment });
    });
}

void EventStream::watchForClose()
{
    // The client sends nothing more on an event stream: whatever comes, or the end, closes it.
    m_stream.async_read_some(asio::buffer(m_readBuffer),
        [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
}

void EventStream::close()
{
    // The read, the deadline and a failed write may each end up here, so only the first call does
    // the work.
    if (m_closed)
        return;
    m_closed = true;
    m_writeDeadline.cancel();
    m_quiet.cancel();
    m_pace.cancel();
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_stream.socket().close(ignored);
    // Given back now rather than on destruction, which waits for the cancelled handlers.
    m_slot.release();
}

}
