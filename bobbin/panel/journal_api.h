#pragma once

// The journal's part of the API, answered on the thread that receives the request from
// the journal's own reading connection, so the UI thread is not held:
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

#include <optional>

namespace panel {

class JournalApi {
public:
    explicit JournalApi(journal::Journal& journal)
        : m_journal(journal)
    {
    }

    // Nothing for a path that is not the journal's.
    std::optional<ApiReply> handle(const ApiRequest& request);

    static bool isJournalPath(const std::string& path);
    // A person's change that the panel took: an audit entry (an acknowledgement is an
    // entry of its own already).
    void audited(const ApiRequest& request);

private:
    ApiReply list(const ApiRequest& request);
    ApiReply csv(const ApiRequest& request);
    ApiReply trend(const ApiRequest& request);
    ApiReply acknowledge(const ApiRequest& request);

    journal::Journal& m_journal;
};

// An entry as the API gives it.
nlohmann::json entryJson(const journal::Entry& entry);
// The journal's state: its file, counts and problem, and its copy on the plant's server.
nlohmann::json journalStatus(const journal::Journal& journal, const journal::Forwarder* forwarder = nullptr);

}
