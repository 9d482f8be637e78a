#pragma once

// The journal's part of the API, answered from its file on the thread that takes the
// request; the route table (routes.cpp) names these answers with their roles and fields:
//
//   GET  /api/journal?from=&to=&kind=&screen=&machine=&text=&unacknowledged=&cursor=&limit=
//   GET  /api/journal.csv (the same filters)
//   GET  /api/trend?name=&from=&to=&points=
//   POST /api/journal/ack {"sequence", "panel" (this panel's when none), "comment"}
//
// An acknowledgement is answered once it is on disk.

#include <bobbin/panel/api.h>

#include <bobbin/journal/forwarder.h>
#include <bobbin/journal/writer.h>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <limits>
#include <optional>

namespace panel {

class JournalApi {
public:
    explicit JournalApi(journal::Journal& journal)
        : m_journal(journal)
    {
    }

    journal::Journal& journal() { return m_journal; }
    // A person's change that the panel took: an audit entry (an acknowledgement is an
    // entry of its own already).
    void audited(const ApiRequest& request);
    // What `person` did (a login, a change) with its arguments, as the audit trail has it.
    void audited(const Person& person, const std::string& action, const std::string& arguments);

private:
    journal::Journal& m_journal;
};

ApiOutcome answerJournal(JournalApi& journal, const ApiRequest& request);
ApiOutcome answerJournalCsv(JournalApi& journal, const ApiRequest& request);
ApiOutcome answerTrend(JournalApi& journal, const ApiRequest& request);
ApiOutcome answerAcknowledgement(JournalApi& journal, const ApiRequest& request);

// The fields of an acknowledgement: the entry by its sequence and panel, and a comment.
inline constexpr wire::Field kAckSequence
    = wire::Field::integer("sequence", { 1, std::numeric_limits<int64_t>::max() });
inline constexpr wire::Field kAckPanel
    = wire::Field::of("panel", wire::Field::Type::Text, wire::Field::Presence::Optional);
inline constexpr wire::Field kAckComment
    = wire::Field::of("comment", wire::Field::Type::Text, wire::Field::Presence::Optional);
inline constexpr std::array kAckFields { kAckSequence, kAckPanel, kAckComment };

// An entry as the API gives it.
nlohmann::json entryJson(const journal::Entry& entry);
// The journal's state: its file, counts and problem, and its copy on the plant's server.
nlohmann::json journalStatus(const journal::Journal& journal, const journal::Forwarder* forwarder = nullptr);

}
