#pragma once

// The panel's JSON API, apart from the transport: each request is checked in full on the
// thread that receives it, then becomes one task for the UI thread, or is refused with a
// message and posts nothing. A refused request therefore changes nothing on the screen.
// Its routes, with their fields, stand in routes.cpp; GET /api/catalog publishes them, and
// docs/panel.md describes them.

#include <bobbin/access/users.h>
#include <bobbin/http/reply.h>
#include <bobbin/panel/routes.h>
#include <bobbin/panel/ui_thread.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace panel {

struct ApiRequest {
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
    std::map<std::string, std::string> query;
    // Who sent it, when people log in.
    std::optional<Person> person {};
};

struct ApiReply {
    int status { 200 };
    // JSON text, unless the content type says otherwise.
    std::string body;
    // The methods the path takes, for a 405.
    std::string allow {};
    std::string contentType { "application/json" };
    // The body when other answers share it (the published state); `body` is then empty.
    std::shared_ptr<const std::string> shared {};
    // Further headers, as the position of the next page.
    std::vector<std::pair<std::string, std::string>> headers {};
    // The body made as it is written (an export); `body` is then empty.
    std::shared_ptr<BodyPieces> pieces {};

    const std::string& text() const { return shared ? *shared : body; }
};

// A request once checked: refused or answered at once (`reply`), or posted to the UI thread
// as task number `posted`, whose answer is done() or queued(), or what `answer` gives once
// the task has run (`ran`) or has not within kWaitForTask.
struct ApiOutcome {
    std::optional<ApiReply> reply;
    uint64_t posted { 0 };
    std::function<ApiReply(bool ran)> answer {};
};

class JournalApi;

class Api {
public:
    // How long a request waits for its task before it answers 202 (queued).
    static constexpr std::chrono::milliseconds kWaitForTask { 1500 };

    explicit Api(UiThread& ui);

    // Checks the request and posts its task, without waiting for it: for a server that
    // must not block while a message box holds the UI thread.
    ApiOutcome check(const ApiRequest& request);
    // The answers to a posted task: it has run, or it has not within kWaitForTask.
    static ApiReply done(uint64_t posted);
    static ApiReply queued(uint64_t posted);

    // check(), then waits for the task up to kWaitForTask.
    ApiReply handle(const ApiRequest& request);
    // A person logged in or out (`action`): into the journal as the audit trail has it.
    void audited(const Person& person, const std::string& action);

private:
    ApiOutcome post(const ApiRequest& request, const Route& route, Change change);

    ApiOutcome checked(const ApiRequest& request);

    UiThread& m_ui;
    JournalApi* m_journal { nullptr };

public:
    // Answers the journal's routes from now on; set before the server runs.
    void setJournal(JournalApi* journal) { m_journal = journal; }
};

// The answers of the API's reads, as the route table names them.
ApiOutcome answerState(UiThread& ui, const ApiRequest& request);
ApiOutcome answerTrace(UiThread& ui, const ApiRequest& request);
ApiOutcome answerCatalog(UiThread& ui, const ApiRequest& request);
// A page of the recording as a scenario file, written on the UI thread between two tasks.
ApiOutcome answerRecording(UiThread& ui, const ApiRequest& request);

}
