/*
 * Takes each request through the access checks and the route table to the login, the audit trail,
 * the files, an event stream or the API. Answers that need the UI thread are parked in the hub
 * under their task's number: published() hands them to taskDone(), unless the deadline reaches
 * taskQueued() first. Long work runs on the worker pool, which holds the connection weakly and
 * posts its result back to the network thread. The state of the hub and its connections is
 * therefore touched on that thread alone and has no lock, apart from the atomic journal ends.
 */
#include <bobbin/panel/http_connection.h>

#include <bobbin/access/hash_queue.h>
#include <bobbin/http/limits.h>
#include <bobbin/http/request_target.h>
#include <bobbin/panel/event_stream.h>
#include <bobbin/panel/routes.h>

#include <bobbin/wire/quoting.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace panel {

namespace {

// Moves the body in whichever of its three forms the API chose: text, shared text or pieces. The
// headers must be moved before Allow and Retry-After are added, or the assignment would wipe those
// out.
HttpReply fromApi(ApiReply reply)
{
    HttpReply converted { reply.status, std::move(reply.contentType), std::move(reply.body) };
    converted.shared = std::move(reply.shared);
    converted.pieces = std::move(reply.pieces);
    converted.headers = std::move(reply.headers);
    if (!reply.allow.empty())
        converted.headers.emplace_back("Allow", reply.allow);
    if (reply.status == 503)
        converted.headers.emplace_back("Retry-After", std::to_string(limits::kRetryAfter.count()));
    return converted;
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

GatekeeperOptions accessOf(const ServerOptions& options)
{
    return { options.anyHost, options.users, options.sessionIdle, options.audit, options.insecureRemote,
        options.tls ? certificateWarning(*options.tls) : std::nullopt };
}

}

// The pool and the hash queue may not be built yet at this point, so the constructor may pass them
// on but not use them.
ServerHub::ServerHub(asio::io_context& context, UiThread& uiThread, Api& requests, ServerOptions options,
    asio::thread_pool& workerPool, HashQueue& hashes)
    : HttpHub(context, options.times, options.tls ? serverContext(*options.tls) : nullptr,
        options.connections.value_or(connectionCapacity()))
    , ui(uiThread)
    , api(requests)
    , gatekeeper(accessOf(options), context, &hashes)
    , files(options.webDir, options.projectDir, options.javascriptDir)
    , worker(workerPool)
{
    gatekeeper.failed = [this](const std::string& what) { failed(what); };
}

void ServerHub::published()
{
    auto done = ui.doneCount();
    // The map is sorted by task number, so the loop stops at the first task that has not run. With
    // 4, 5 and 7 awaited and 5 done, the requests for 4 and 5 are answered and 7 stays.
    while (!m_awaiting.empty() && m_awaiting.begin()->first <= done) {
        // Copied out and erased before the connection is called, since answering may lead to a new
        // entry in this map. The loop takes begin() afresh each time for the same reason.
        auto [number, waiting] = *m_awaiting.begin();
        m_awaiting.erase(m_awaiting.begin());
        if (auto connection = waiting.lock())
            connection->taskDone(number);
    }
    std::erase_if(m_streams, [](const std::weak_ptr<EventStream>& stream) { return stream.expired(); });
    for (auto const& stream : m_streams) {
        // The strong pointer keeps the stream alive while its published() may close it.
        if (auto open = stream.lock())
            open->published();
    }
}

void ServerHub::await(uint64_t number, std::weak_ptr<Connection> connection)
{
    // The entry stays until its task has run, even if the request was answered as queued or the
    // client has gone.
    m_awaiting.emplace(number, std::move(connection));
}

void ServerHub::addStream(std::weak_ptr<EventStream> stream)
{
    // Pruned here too: nothing is published while a message box holds the UI thread.
    std::erase_if(m_streams, [](const std::weak_ptr<EventStream>& open) { return open.expired(); });
    m_streams.push_back(std::move(stream));
}

std::shared_ptr<const std::string> ServerHub::stateEvent(const UiThread::Snapshot& snapshot)
{
    // Every stream gets the same string for a version. One still writing an older version keeps
    // that string through its own pointer, so replacing m_event does not disturb it.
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

Connection::Connection(ServerHub& hub, Admitted admitted)
    : HttpConnection(hub, std::move(admitted))
    , m_hub(hub)
{
}

std::shared_ptr<Connection> Connection::self()
{
    return std::static_pointer_cast<Connection>(shared_from_this());
}

std::weak_ptr<Connection> Connection::weakSelf()
{
    return self();
}

Caller Connection::caller() const
{
    // Before the header is complete only the address and the kind of transport are known, and the
    // request's fields must not be read.
    if (!headerDone())
        return Caller { address(), secure() };
    return Caller { address(), secure(), std::string(request().method_string()),
        std::string(request().target()), header(http::field::host), header(http::field::origin),
        header(http::field::cookie), header("X-CSRF-Token") };
}

std::optional<HttpReply> Connection::admitHeaders()
{
    m_caller = caller();
    auto refused = m_hub.gatekeeper.admit(m_caller);
    // A refused request that has a body ends the connection, because an unread body would be taken
    // for the start of the next request.
    if (refused && !refused->close)
        refused->close = hasBody();
    return refused;
}

void Connection::answering(const HttpReply& reply)
{
    // Writes at most one entry for a request: login and logout set m_audited themselves when
    // theirs is already made.
    if (!m_audited) {
        // Refused by the transport before the access room saw it.
        if (m_caller.address.empty())
            m_caller = caller();
        m_hub.gatekeeper.auditAnswer(
            m_caller, m_auditAction, headerDone() ? request().body() : std::string(), reply);
    }
    m_audited = true;
    m_auditAction.clear();
}

void Connection::finished()
{
    // The connection may carry another request, so nothing of this one may remain. A leftover
    // m_audited would keep the next change out of the audit trail, and an unreleased m_heavy would
    // count against the address.
    m_heavy.release();
    m_caller = Caller {};
    m_auditAction.clear();
    m_audited = false;
}

void Connection::route()
{
    auto const& request = this->request();
    std::string targetError;
    auto target = RequestTarget::parse(
        std::string_view(request.target().data(), request.target().size()), targetError);
    if (!target)
        return answer(HttpReply::error(400, targetError));
    auto const& path = target->path;
    bool reads = this->reads();
    // HEAD is GET without the body, wherever GET is answered.
    auto method
        = request.method() == http::verb::head ? std::string("GET") : std::string(request.method_string());
    auto const* row = findRoute(method, path);
    // Null both for a path without a row and for a row that the API handles; the two are told
    // apart further down.
    auto served = row ? std::get_if<Served>(&row->handler) : nullptr;

    auto& gatekeeper = m_hub.gatekeeper;
    m_auditAction.clear();
    // A logout is written down by itself, and only of someone.
    if (gatekeeper.audits() && !reads && !(served && *served == Served::Logout))
        m_auditAction = path.starts_with("/api/") ? path.substr(5) : path;
    // A path that anyone may use tells anyone which methods it takes.
    if ((!row || row->path != path) && openToAnyone(path))
        return answer(wrongMethod(path, methodsOf(path).c_str()));
    // The second check, now with the method, the path and the least role they need; admitHeaders()
    // had only the caller. Everything below relies on it having passed.
    if (auto refused = gatekeeper.admit(m_caller, method, path, leastRole(method, path)))
        return answer(std::move(*refused));
    // An unknown path under /api/ goes to the API as well, so that it words the refusal. Without a
    // row there is no weight, and the request counts as light.
    if (!served) {
        if (!row && !path.starts_with("/api/"))
            return answer(wrongMethod(path, "GET, HEAD"));
        ApiRequest call { method, path, header(http::field::content_type), request.body(), target->query };
        if (m_caller.who)
            call.person = m_caller.who->person;
        return routeApi(std::move(call), row && row->weight == Weight::Heavy);
    }
    switch (*served) {
    case Served::Login:
        // A panel without logins leaves the switch here and ends at the bottom, as if the path had
        // no handler of its own.
        if (gatekeeper.logins())
            return login();
        break;
    case Served::Logout:
        if (gatekeeper.logins()) {
            // Set before answer(), so that answering() adds no second entry. The person is written
            // down before logout() is called, while m_caller still names them.
            m_audited = true;
            if (m_caller.who)
                m_hub.api.audited(m_caller.who->person, "logout");
            return answer(gatekeeper.logout(m_caller));
        }
        break;
    case Served::Session:
        return answer(gatekeeper.session(m_caller));
    case Served::Audit:
        return auditPage(target->query.count("since") ? target->query.at("since") : "");
    case Served::Events:
        // A HEAD request gets the content type alone: opening a stream for it would use up one of
        // the limited places.
        if (request.method() == http::verb::head)
            return answer(HttpReply { 200, "text/event-stream", {} });
        return openEventStream();
    case Served::Picture:
        return answer(m_hub.files.picture(path.substr(9)));
    case Served::Library:
        return answer(m_hub.files.library(path.substr(12)));
    case Served::Page: {
        // Only names directly below the root are pages: "/app.js" asks for "app.js", while
        // "/a/b.js" gets a 404.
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

void Connection::offload(std::function<void()> work)
{
    asio::post(m_hub.worker, std::move(work));
}

void Connection::login()
{
    // Called when the login could not be settled at once. It touches the connection without a
    // lock, so it must run on the network thread, and only after the login() call below has
    // returned. The weak pointer lets a client that left meanwhile go; settle() is then not
    // called.
    auto later = [weak = weakSelf()](Gatekeeper::Settle settle) {
        auto self = weak.lock();
        if (!self)
            return;
        self->guarded([&] {
            // Ends the deadline that awaitAnswer() set, so that it cannot fire on a request that
            // is being answered.
            self->cancelDeadline();
            auto answer = settle();
            self->m_audited = self->m_audited || answer.audited;
            if (answer.who) {
                self->m_caller.who = answer.who;
                self->m_hub.api.audited(answer.who->person, "login");
            }
            // A wait is spent on a timer and not by blocking, so other clients are served
            // meanwhile. The timer's handler owns the connection until the reply has gone out.
            if (answer.wait.count() == 0)
                return self->answer(std::move(answer.reply));
            // Waits with the connection's deadline, as a slow answer would.
            self->deadline(answer.wait,
                [self, reply = std::move(answer.reply)]() mutable { self->answer(std::move(reply)); });
        });
    };
    // Either the answer comes back here, or nothing does and `later` brings it.
    auto now = m_hub.gatekeeper.login(m_caller, header(http::field::content_type), request().body(), later);
    if (!now)
        return awaitAnswer();
    m_audited = m_audited || now->audited;
    if (now->who)
        m_hub.api.audited(now->who->person, "login");
    answer(std::move(now->reply));
}

void Connection::auditPage(const std::string& since)
{
    auto trail = m_hub.gatekeeper.trail();
    if (!trail)
        return answer(HttpReply::error(404, "this panel keeps no audit trail: start it with --audit FILE"));
    // Read off the network thread: the rotated files may be long.
    awaitAnswer();
    // The parameter is copied into the task, as the string it refers to ends with the call of
    // route(). The inner post returns to the network thread, the only one that may touch the
    // connection.
    asio::post(m_hub.worker, [weak = weakSelf(), trail, &io = m_hub.io, since] {
        auto page = trail->since(since, limits::kPageBytes);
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
    // A light request is checked right here: check() posts its task without waiting for it, so the
    // network thread is not held.
    if (!heavy)
        return onChecked(m_hub.api.check(call));
    auto const& address = this->address();
    // The count is per address and not per connection, so opening more connections gains a client
    // nothing. If the limit were 2, a third heavy request would get a 429 until one of the others
    // had finished.
    if (auto found = m_hub.heavyPerAddress.find(address);
        found != m_hub.heavyPerAddress.end() && found->second >= limits::kHeavyRepliesPerAddress)
        return answer(withRetry(HttpReply::error(429,
            "at most " + std::to_string(limits::kHeavyRepliesPerAddress)
                + " answers of the trace, the recording or the catalog at once from " + address)));
    // Held as a member, so that the place is kept while the answer is built and written, until
    // finished() releases it.
    m_heavy = AddressSlot(m_hub.heavyPerAddress, address);
    // Built on the worker, so that a large answer holds up no other client. The deadline
    // keeps this connection while the worker holds it only weakly: it must not end there.
    awaitAnswer();
    asio::post(m_hub.worker,
        [weak = weakSelf(), &api = m_hub.api, &io = m_hub.io, call = std::move(call)]() mutable {
            ApiOutcome outcome;
            // Caught here because an exception that leaves a task on a pool thread ends the whole
            // process. The client gets a 500 instead.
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

// Takes the result of a check to one of three ends: an answer at once, an answer for a task that
// has already run, or a wait for the task.
void Connection::onChecked(ApiOutcome outcome)
{
    if (outcome.reply)
        return answer(fromApi(std::move(*outcome.reply)));
    m_awaited = outcome.posted;
    m_answer = std::move(outcome.answer);
    // The task may have run since it was posted, and its publication may already be over. Without
    // this test the request would then sit until the next publication or the deadline. The
    // comparison relies on tasks being numbered in the order they run.
    if (m_hub.ui.doneCount() >= m_awaited)
        return taskDone(m_awaited);
    m_hub.await(m_awaited, weakSelf());
    deadline(
        std::chrono::duration_cast<std::chrono::milliseconds>(Api::kWaitForTask), [this] { taskQueued(); });
}

void Connection::taskDone(uint64_t number)
{
    // An entry in the hub can outlive its request. If task 7 was answered as queued and the
    // connection now awaits 9, the late call for 7 must not answer the request for 9.
    if (number != m_awaited)
        return;
    guarded([&] {
        m_awaited = 0;
        cancelDeadline();
        // A task that failed counts as done too, so its failure is looked up before any success is
        // reported.
        if (auto why = m_hub.ui.failure(number)) {
            m_answer = {};
            return answer(
                HttpReply::error(500, "the panel could not carry out the request: " + wire::excerpt(*why)));
        }
        // The exchange empties m_answer before it is called, so it cannot run twice or be left
        // over for the next request.
        answer(fromApi(m_answer ? std::exchange(m_answer, {})(true) : Api::done(number)));
    });
}

void Connection::taskQueued()
{
    // Zeroed first, so that the late taskDone() for this number is ignored. The task is not
    // withdrawn: it still runs, and the 202 says only that it had not done so within kWaitForTask.
    auto number = std::exchange(m_awaited, 0);
    answer(fromApi(m_answer ? std::exchange(m_answer, {})(false) : Api::queued(number)));
}

void Connection::openEventStream()
{
    // Counts stream objects that still exist, including closed ones whose handlers are not yet
    // through.
    if (m_hub.streams >= limits::kEventStreams) {
        auto reply = HttpReply::error(503,
            "the panel has " + std::to_string(limits::kEventStreams)
                + " event streams open: try again later");
        return answer(withRetry(std::move(reply)));
    }
    // The token and the version are read before handOver() gives the transport away. Inside the
    // argument list below, their order against it would not be fixed.
    auto session = m_hub.gatekeeper.sessionToken(m_caller);
    auto version = request().version();
    auto stream = std::make_shared<EventStream>(m_hub, handOver(), version, std::move(session));
    // The hub keeps only a weak pointer. It is the handlers begun by start() that keep the stream
    // alive once this method returns, and start() needs the stream to be in a shared pointer
    // already.
    m_hub.addStream(stream);
    stream->start();
}

}
