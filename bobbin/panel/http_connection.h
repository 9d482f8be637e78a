#pragma once

// The panel's server above its transport, all on the one network thread: what the
// connections share (ServerHub), and one client's connection as it routes each request
// by the route table to the access room, the API or the files (Connection).

#include <bobbin/access/gatekeeper.h>
#include <bobbin/http/connection.h>
#include <bobbin/panel/api.h>
#include <bobbin/panel/event_stream.h>
#include <bobbin/panel/http_server.h>
#include <bobbin/panel/static_files.h>
#include <bobbin/panel/ui_thread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace boost::asio {
class thread_pool;
}

namespace panel {

class Connection;
class EventStream;
class HashQueue;

struct ServerHub final : HttpHub {
    // `worker` and `hashes` may be built after the hub; they outlive every connection.
    ServerHub(asio::io_context& io, UiThread& ui, Api& api, ServerOptions options, asio::thread_pool& worker,
        HashQueue& hashes);

    // Something was published: answers the requests whose task has run, and lets each
    // event stream send what is new.
    void published();
    // Task `number` is awaited by `connection`.
    void await(uint64_t number, std::weak_ptr<Connection> connection);
    void addStream(std::weak_ptr<EventStream> stream);

    // The state as an event, built once for every stream.
    std::shared_ptr<const std::string> stateEvent(const UiThread::Snapshot& snapshot);

    // A note in the trace that a request failed inside the server.
    void failed(const std::string& what) override;

    UiThread& ui;
    Api& api;
    Gatekeeper gatekeeper;
    StaticFiles files;
    // Answers that take long to build are built here, off the network thread.
    asio::thread_pool& worker;

    std::map<std::string, std::size_t> heavyPerAddress;
    std::size_t streams { 0 };
    // The last journal entry on disk of each kind, in the order of journal::kEntryKinds, as
    // the journal's writer told it (HttpServer::journalWritten).
    JournalEnds journalEnds {};

private:
    std::multimap<uint64_t, std::weak_ptr<Connection>> m_awaiting;
    std::vector<std::weak_ptr<EventStream>> m_streams;
    uint64_t m_eventVersion { 0 };
    std::shared_ptr<const std::string> m_event;
};

class Connection final : public HttpConnection {
public:
    Connection(ServerHub& hub, Admitted admitted);

    // Task `number` has run and its state is published.
    void taskDone(uint64_t number);

private:
    std::optional<HttpReply> admitHeaders() override;
    void route() override;
    void answering(const HttpReply& reply) override;
    void finished() override;
    // On the worker, beside the heavy answers.
    void offload(std::function<void()> work) override;

    // The request as far as it was read, as the access room sees it.
    Caller caller() const;
    std::shared_ptr<Connection> self();
    std::weak_ptr<Connection> weakSelf();
    void login();
    void auditPage(const std::string& since);
    void routeApi(ApiRequest call, bool heavy);
    void onChecked(ApiOutcome outcome);
    void openEventStream();
    void taskQueued();

    ServerHub& m_hub;
    AddressSlot m_heavy;
    // The request as the access room sees it: who sent it, when people log in.
    Caller m_caller;
    // The change this request asks for, written to the audit trail with its answer.
    std::string m_auditAction;
    // Whether this request has its entry already.
    bool m_audited { false };
    uint64_t m_awaited { 0 };
    // How to answer the awaited task, when not with Api::done() or queued().
    std::function<ApiReply(bool ran)> m_answer;
};

}
