#pragma once

// The trace as the page follows it: the world's calls, what escaped a handler and the
// notes of the panel and its session, each handed on once. The world's own trace is let go
// of once it grows long, so that a long session does not keep every call.

#include <bobbin/session/session.h>

#include <cstddef>
#include <string>
#include <vector>

namespace panel {

class TraceFeed final : public session::Observer {
public:
    // "-- " and the text.
    void note(std::string text);
    void noted(const std::string& text) override { note(text); }

    // What came since the last call.
    std::vector<std::string> collect(session::Session& session);
    // A new session: its trace and escapes start from the beginning.
    void restart();

private:
    std::size_t m_traceCursor { 0 };
    std::size_t m_escapeCursor { 0 };
    std::vector<std::string> m_notes;
};

}
