#include <bobbin/panel/trace_feed.h>

#include <bobbin/sim/trace.h>

namespace panel {

void TraceFeed::note(std::string text)
{
    m_notes.push_back("-- " + std::move(text));
}

void TraceFeed::restart()
{
    m_traceCursor = 0;
    m_escapeCursor = 0;
}

std::vector<std::string> TraceFeed::collect(session::Session& session)
{
    std::vector<std::string> lines;
    auto& trace = session.world().trace();
    auto const& calls = trace.calls();
    if (m_traceCursor > calls.size())
        m_traceCursor = 0;
    for (; m_traceCursor < calls.size(); ++m_traceCursor)
        lines.push_back(sim::format(calls[m_traceCursor]));
    auto const& escapes = session.shell().escapes();
    for (; m_escapeCursor < escapes.size(); ++m_escapeCursor)
        lines.push_back(
            "!! escaped from " + escapes[m_escapeCursor].event + ": " + escapes[m_escapeCursor].what);
    for (auto& note : m_notes)
        lines.push_back(std::move(note));
    m_notes.clear();
    // Every tick adds one while the error reporter fails: those handed on go.
    constexpr std::size_t kKeptEscapes = 1000;
    if (escapes.size() > kKeptEscapes) {
        session.shell().forgetEscapes();
        m_escapeCursor = 0;
    }

    // What was handed on is not needed again. A running handler still fills in its event's
    // result, so it keeps its line.
    constexpr std::size_t kKeptCalls = 20000;
    if (calls.size() > kKeptCalls && !session.shell().handlerRunning()) {
        trace.clear();
        m_traceCursor = 0;
    }
    return lines;
}

}
