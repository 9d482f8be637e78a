/*
 * Turns a request into a finished reply, or into a task for the UI thread plus what is needed to
 * answer once it has run. check() finds the route, reads parameters or body and maps refusals to
 * error replies; handle() calls it and then waits a limited time for the posted task. State,
 * catalog and trace are answered at once, while changes and the recording go through
 * UiThread::post, since the Simulation is handed only to posted tasks. The journal is optional,
 * and each use of it tests for that first.
 */
#include <bobbin/panel/api.h>
#include <bobbin/panel/journal_api.h>

#include <bobbin/http/limits.h>
#include <bobbin/http/reply.h>
#include <bobbin/panel/alarm_queries.h>
#include <bobbin/panel/request_body.h>

#include <bobbin/access/roles.h>
#include <bobbin/host/hmi_variables.h>
#include <bobbin/host/panel_widths.h>
#include <bobbin/host/text.h>
#include <bobbin/sim/controls.h>
#include <bobbin/sim/faults.h>
#include <bobbin/sim/member.h>
#include <bobbin/sim/start_values.h>

#include <bobbin/wire/quoting.h>
#include <bobbin/wire/value_json.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <future>
#include <limits>

namespace panel {

using nlohmann::json;

namespace {

// The HMI variables the bench's own fields set, which the page takes from the catalog.
using host::hmi_variables::kCurrentMachine;
using host::hmi_variables::kLineBits;
using host::hmi_variables::kResolution;

// A query parameter that is a whole number, or `otherwise` when absent.
uint64_t position(const ApiRequest& request, const std::string& name, uint64_t otherwise)
{
    auto found = request.query.find(name);
    if (found == request.query.end())
        return otherwise;
    auto const& text = found->second;
    uint64_t value = 0;
    auto end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // All of the text must be digits: "12x" stops early, "-1" and "" do not parse, and a number
    // beyond 64 bits sets the error. Each ends as a 400 through checked().
    if (text.empty() || error != std::errc {} || stop != end)
        throw BadRequest(
            "the parameter '" + name + "' must be a whole number, not '" + wire::excerpt(text) + "'");
    return value;
}

// The pictures of the project, as the runtime names them (Symbols\\Alarm1.gif), for the
// bench to offer; a few hundred at most, so that a large project keeps the answer small.
json pictures(const std::filesystem::path& project)
{
    constexpr std::size_t kMostPictures = 500;
    json names = json::array();
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(project, error), end;
    // The error_code forms keep an unreadable folder from throwing. increment() sets the error
    // afresh, so an entry that cannot be examined is skipped, while a failed step ends the walk
    // with the names found so far.
    for (; !error && walk != end && names.size() < kMostPictures; walk.increment(error)) {
        auto extension = host::upperCase(walk->path().extension().string());
        if (!walk->is_regular_file(error)
            || (extension != ".BMP" && extension != ".GIF" && extension != ".PNG" && extension != ".JPG"))
            continue;
        // The name is relative to the project folder and takes the runtime's separator:
        // Symbols/Alarm1.gif under the project becomes Symbols\Alarm1.gif.
        auto name = walk->path().lexically_relative(project).string();
        std::replace(name.begin(), name.end(), '/', '\\');
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string catalog(const std::filesystem::path& project)
{
    json members = json::array();
    for (auto member : sim::Member::known())
        members.push_back(member);
    json queries = json::array();
    for (auto const& query : AlarmAnswers::queries()) {
        auto use = AlarmAnswers::use(query);
        queries.push_back({ { "screen", query.screen }, { "mode", query.mode }, { "keys", use.keys },
            { "sums", use.sums } });
    }
    json types = json::array();
    for (auto type : wire::valueTypeNames())
        types.push_back(type);
    json roles = json::array();
    for (auto role : { Role::Viewer, Role::Operator, Role::Engineer })
        roles.push_back(roleName(role));
    // What the bench's own fields show before the state says otherwise: the start values.
    json defaults = json::object();
    for (auto const& [name, value] : sim::startValues()) {
        if (name == kResolution)
            defaults["resolution"] = host::toInteger(value);
        else if (name == kCurrentMachine)
            defaults["machine"] = host::toInteger(value);
    }
    // The kinds of the journal's entries, for the page's filter.
    json kinds = json::array();
    for (auto kind : journal::kEntryKinds)
        kinds.push_back(journal::kindName(kind));
    // File names may hold bytes that are not UTF-8, on which dump() would throw by default; the
    // replace handler puts a substitute character there, so one odd name does not cost the whole
    // catalog.
    return json {
        { "members", members }, { "alarmQueries", queries }, { "journalKinds", kinds },
        { "resolutions", host::kPanelWidths }, { "keys", sim::SimFooter::kKeyCount }, { "roles", roles },
        { "routes", routesInCatalog() }, { "defaults", defaults }, { "types", types },
        { "pictures", pictures(project) },
        { "variables",
            { { "resolution", kResolution }, { "machine", kCurrentMachine }, { "lineBits", kLineBits } } }
    }.dump(-1, ' ', false, json::error_handler_t::replace);
}

}

Api::Api(UiThread& ui)
    : m_ui(ui)
{
}

// A change is journaled once it is accepted, not once it has run: an outcome without a reply is a
// posted task and counts, while a 400, 409 or 503 leaves no entry. Requests without a person are
// not audited.
ApiOutcome Api::check(const ApiRequest& request)
{
    auto outcome = checked(request);
    // A person's change goes into the journal as the audit trail has it: who, role, action.
    if (m_journal && request.method == "POST" && request.person
        && (!outcome.reply || outcome.reply->status < 400))
        m_journal->audited(request);
    return outcome;
}

void Api::audited(const Person& person, const std::string& action)
{
    if (m_journal)
        m_journal->audited(person, action, {});
}

ApiOutcome Api::checked(const ApiRequest& request)
{
    auto const* route = findRoute(request.method, request.path);
    // A path with no methods at all gets 404, and so does a route marked Served, which is not
    // answered here. A known path asked with the wrong method gets 405 and the methods it takes.
    if (!route || std::holds_alternative<Served>(route->handler)) {
        auto allow = methodsOf(request.path);
        if (allow.empty() || (route && route->path == request.path))
            return { ApiReply { 404, errorBody("no such endpoint: " + wire::excerpt(request.path)) } };
        return { ApiReply { 405, errorBody(wire::excerpt(request.path) + " takes " + allow), allow } };
    }
    // Handlers refuse by throwing, before they post anything: unreadable input becomes 400 and a
    // Conflict 409. Other exceptions pass on to the caller.
    try {
        // A page of another site cannot send this type without asking first, which this
        // server never allows.
        if (route->method == Method::Post && !isJsonType(request.contentType))
            throw BadRequest("send the body as JSON, with the header Content-Type: application/json");
        if (auto const* change = std::get_if<Change>(&route->handler))
            return post(request, *route, *change);
        if (auto const* reading = std::get_if<JournalAnswer>(&route->handler)) {
            if (!m_journal)
                return { ApiReply { 404,
                    errorBody("no such endpoint: " + wire::excerpt(request.path)
                        + ": this panel keeps no journal") } };
            return (*reading)(*m_journal, request);
        }
        // Served, Change and JournalAnswer are dealt with above, so Answer is what remains; a new
        // kind of handler needs its own branch before this line, or std::get throws.
        return std::get<Answer>(route->handler)(m_ui, request);
    } catch (const BadRequest& error) {
        return { ApiReply { 400, errorBody(error.what()) } };
    } catch (const wire::Unreadable& error) {
        return { ApiReply { 400, errorBody(error.what()) } };
    } catch (const Conflict& error) {
        return { ApiReply { 409, errorBody(error.what()) } };
    }
}

ApiReply Api::done(uint64_t posted)
{
    return { 200, json { { "done", posted } }.dump() };
}

ApiReply Api::queued(uint64_t posted)
{
    return { 202,
        json { { "queued", posted }, { "reason", "the panel is busy, or a message box holds it" } }.dump() };
}

// Waits only when check() gave no reply. An outcome with its own answer function decides what to
// say from whether the task ran; otherwise the reply is 200 when it did and 202 when the wait ran
// out.
ApiReply Api::handle(const ApiRequest& request)
{
    auto outcome = check(request);
    if (outcome.reply)
        return *outcome.reply;
    bool ran = m_ui.waitDone(outcome.posted, kWaitForTask);
    if (outcome.answer)
        return outcome.answer(ran);
    return ran ? done(outcome.posted) : queued(outcome.posted);
}

ApiOutcome answerState(UiThread& ui, const ApiRequest&)
{
    auto snapshot = ui.snapshot();
    // Before the first state the panel has nothing true to show; an empty one would read
    // as a screen without keys.
    if (snapshot.version == 0)
        return { ApiReply { 503, errorBody("the panel is starting: try again in a moment") } };
    ApiReply reply;
    reply.shared = snapshot.state;
    return { reply };
}

ApiOutcome answerCatalog(UiThread& ui, const ApiRequest&)
{
    return { ApiReply { 200, catalog(ui.projectDir()) } };
}

ApiOutcome answerTrace(UiThread& ui, const ApiRequest& request)
{
    auto from = position(request, "from", 0);
    auto limit = std::min<uint64_t>(position(request, "limit", limits::kTraceLines), limits::kTraceLines);
    auto slice = ui.trace(from, limits::kPageBytes);
    // The slice was already bounded by bytes; this bounds it by lines as well.
    if (slice.lines.size() > limit)
        slice.lines.resize(limit);
    // Counted from slice.from after the cut, so the page can pass it as the next `from`. A slice
    // from 100 with 80 lines and a limit of 50 gives end 150, and more is true while the trace
    // reaches past 150.
    auto end = slice.from + slice.lines.size();
    return { ApiReply { 200,
        json { { "from", slice.from }, { "lines", slice.lines }, { "end", end },
            { "more", end < ui.traceEnd() } }
            .dump(-1, ' ', false, json::error_handler_t::replace) } };
}

ApiOutcome Api::post(const ApiRequest& request, const Route& route, Change change)
{
    RequestBody body(request.body, route.fields);
    auto facts = m_ui.snapshot().facts;
    if (route.owner == Owner::Line && facts->lineOwnsBench)
        throw Conflict("the live line owns this: its variables, alarm answers and the header's and alarm "
                       "information's events come from the line; start the panel with --bench-drives-line "
                       "to set them from the bench");
    // The change only builds the task here, from the body and the facts, so that bad input is
    // refused to the sender before anything is queued.
    auto task = change(body, *facts);
    // Posted minus done is what still waits or runs: 40 posted and 37 done leave 3.
    if (m_ui.postedCount() - m_ui.doneCount() >= limits::kQueuedTasks)
        return { ApiReply { 503,
            errorBody(std::to_string(limits::kQueuedTasks)
                + " requests wait for the panel already: try again later") } };
    // Task and person are captured by value because the request may be gone when the UI thread
    // gets to them, for instance after a 202.
    return { std::nullopt,
        m_ui.post([task = std::move(task), person = request.person](Simulation& simulation) {
            // Nobody acts once the task is over, however it ends.
            struct Acting {
                Simulation& simulation;
                ~Acting() { simulation.actAs({}); }
            } acting { simulation };
            simulation.actAs(person);
            task(simulation);
        }) };
}

ApiOutcome answerRecording(UiThread& ui, const ApiRequest& request)
{
    auto from = position(request, "from", 0);
    // At least 1, so that limit=0 still moves the reader forward.
    auto limit = std::clamp<uint64_t>(position(request, "limit", limits::kPageBytes), 1, limits::kPageBytes);
    // The recording belongs to the UI thread: it is written there, between two tasks, and
    // only the page asked for comes back. A page ends with a whole line where one fits.
    struct Page {
        std::string text;
        uint64_t next { 0 };
        uint64_t size { 0 };
    };
    // Promise and future cannot be copied, so shared pointers keep both lambdas copyable. They
    // also keep the promise alive for a task that runs after the requester stopped waiting.
    auto written = std::make_shared<std::promise<Page>>();
    auto page = std::make_shared<std::future<Page>>(written->get_future());
    auto posted = ui.post([written, from, limit](Simulation& simulation) {
        try {
            auto text = simulation.recording();
            Page cut;
            cut.size = text.size();
            // A `from` past the end gives an empty page whose next is the recording's size.
            auto start = std::min<uint64_t>(from, text.size());
            auto length = std::min<uint64_t>(limit, text.size() - start);
            if (start + length < text.size()) {
                // For "ab\ncd\nef" with from 0 and limit 5, the last newline within reach is at 2,
                // so the page is "ab\n" and next is 3. A newline before start does not count: a
                // line longer than the limit is cut in the middle, so that the page is never empty
                // here.
                auto lineEnd = text.rfind('\n', start + length - 1);
                if (lineEnd != std::string::npos && lineEnd >= start)
                    length = lineEnd + 1 - start;
            }
            cut.text = text.substr(start, length);
            cut.next = start + length;
            written->set_value(std::move(cut));
        } catch (...) {
            // The failure goes two ways: to the waiting request, which answers 500, and by the
            // rethrow to whatever runs the task.
            written->set_exception(std::current_exception());
            throw;
        }
    });
    return { std::nullopt, posted,
        [page](bool) {
            // Asks the future itself instead of the flag passed in, without waiting. get() would
            // otherwise block until the UI thread is free; it also empties the future, so this
            // function can answer once.
            if (page->wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return ApiReply { 409,
                    errorBody("the panel is busy, or a message box holds it: answer it, then ask again") };
            Page cut;
            try {
                cut = page->get();
            } catch (const std::exception& error) {
                return ApiReply { 500,
                    errorBody(std::string("the recording could not be written: ") + error.what()) };
            }
            ApiReply reply { 200, std::move(cut.text), {}, "text/plain; charset=utf-8" };
            // The reader sends Next as the following `from` and has everything when Next equals
            // Size. Size is the length when this page was cut.
            reply.headers = { { "X-Recording-Next", std::to_string(cut.next) },
                { "X-Recording-Size", std::to_string(cut.size) } };
            return reply;
        } };
}

}
