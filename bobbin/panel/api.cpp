#include <bobbin/panel/api.h>
#include <bobbin/panel/journal_api.h>

#include <bobbin/http/limits.h>
#include <bobbin/http/reply.h>
#include <bobbin/panel/alarm_queries.h>
#include <bobbin/panel/request_body.h>

#include <bobbin/host/hmi_variables.h>
#include <bobbin/host/text.h>
#include <bobbin/sim/faults.h>
#include <bobbin/sim/member.h>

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

constexpr int64_t kShortMin = -32768;
constexpr int64_t kShortMax = 32767;
constexpr int64_t kLongMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kLongMax = std::numeric_limits<int32_t>::max();

using Make = std::function<UiThread::Task(const RequestBody&, const Facts&)>;

// Whose data an action sets: on a live line the line's own is the line's to set.
enum class Owner { Panel, Line };

struct Action {
    std::string_view path;
    std::vector<std::string_view> fields;
    Make make;
    Owner owner { Owner::Panel };
};

// The task that applies the bench's action.
UiThread::Task applying(session::Action action)
{
    return [action = std::move(action)](Simulation& simulation) { simulation.apply(action); };
}

void needInstance(const Facts& facts)
{
    if (!facts.hasInstance)
        throw Conflict("there is no screen instance yet");
}

// A field that only some forms of a request take.
void onlyWith(const RequestBody& body, std::string_view field, std::string_view form)
{
    if (body.has(field))
        body.refuse(field, "belongs to " + std::string(form) + " only");
}

UiThread::Task press(const RequestBody& body, const Facts& facts)
{
    auto key = static_cast<int16_t>(body.integer("key", 1, 11));
    needInstance(facts);
    if (!facts.keyEnabled[key - 1])
        throw Conflict("key " + std::to_string(key) + " is disabled");
    return applying(session::Press { key });
}

UiThread::Task header(const RequestBody& body, const Facts& facts)
{
    auto event = body.choice("event", { "present", "absent", "highalarm" });
    if (event != "highalarm") {
        onlyWith(body, "number", "the event highalarm");
        onlyWith(body, "machine", "the event highalarm");
    }
    needInstance(facts);
    if (event == "present")
        return applying(session::HeaderPresent {});
    if (event == "absent")
        return applying(session::HeaderAbsent {});
    auto number = static_cast<int16_t>(body.integer("number", kShortMin, kShortMax));
    auto machine = static_cast<int16_t>(body.integer("machine", kShortMin, kShortMax));
    return applying(session::HeaderHighAlarm { number, machine });
}

UiThread::Task alarmInfo(const RequestBody& body, const Facts& facts)
{
    auto event = body.choice("event", { "endtest", "symbol", "parent" });
    if (event != "symbol")
        onlyWith(body, "name", "the event symbol");
    if (event != "parent")
        onlyWith(body, "handle", "the event parent");
    needInstance(facts);
    if (event == "endtest")
        return applying(session::AlarmInfoEndTest {});
    if (event == "symbol") {
        auto name = body.text("name");
        return applying(session::AlarmInfoSymbol { name });
    }
    auto handle = static_cast<int32_t>(body.optionalInteger("handle", kLongMin, kLongMax).value_or(0));
    return applying(session::AlarmInfoParent { handle });
}

UiThread::Task curve(const RequestBody& body, const Facts& facts)
{
    auto value = body.value("value", "type");
    needInstance(facts);
    if (facts.curveVariable.empty())
        throw Conflict("no curve variable is bound: Cam1 selects none, or the start-up could not bind it");
    return applying(session::WriteCurve { value });
}

std::string knownVariable(const RequestBody& body, const Facts& facts)
{
    auto name = body.text("name");
    if (!facts.variables.count(name))
        body.refuse("name",
            "names no HMI variable the panel knows: '" + wire::excerpt(name)
                + "' (see bench.variables in the state)");
    return name;
}

UiThread::Task variable(const RequestBody& body, const Facts& facts)
{
    auto name = knownVariable(body, facts);
    auto value = body.value("value", "type");
    return applying(session::SetVariable { name, value });
}

UiThread::Task unsetVariable(const RequestBody& body, const Facts& facts)
{
    auto name = knownVariable(body, facts);
    return applying(session::UnsetVariable { name });
}

UiThread::Task alarm(const RequestBody& body, const Facts&)
{
    AlarmQuery query { static_cast<int32_t>(body.integer("screen", kLongMin, kLongMax)),
        static_cast<int32_t>(body.integer("mode", kLongMin, kLongMax)) };
    if (!AlarmAnswers::isQuery(query)) {
        bool knownScreen = std::any_of(AlarmAnswers::queries().begin(), AlarmAnswers::queries().end(),
            [&](const AlarmQuery& known) { return known.screen == query.screen; });
        if (!knownScreen)
            body.refuse("screen",
                "names a screen the scan does not ask for: " + std::to_string(query.screen) + " (it asks for "
                    + AlarmAnswers::screensInWords() + ")");
        body.refuse("mode",
            "must be " + AlarmAnswers::modesInWords(query.screen) + " for screen "
                + std::to_string(query.screen) + ", not " + std::to_string(query.mode));
    }
    auto kind = body.choice("answer", { "answered", "unanswered", "default" }, "answered");
    AlarmAnswer answer;
    if (kind == "answered") {
        answer.kind = AlarmAnswer::Kind::Answered;
        answer.faults = static_cast<int32_t>(body.integer("faults", kLongMin, kLongMax));
        answer.warnings = static_cast<int32_t>(body.integer("warnings", kLongMin, kLongMax));
    } else {
        onlyWith(body, "faults", "an answered query");
        onlyWith(body, "warnings", "an answered query");
        answer.kind = kind == "unanswered" ? AlarmAnswer::Kind::Unanswered : AlarmAnswer::Kind::Default;
    }
    return applying(session::SetAlarm { query, answer });
}

std::string knownMember(const RequestBody& body)
{
    auto member = body.text("member");
    if (!sim::Member::isKnown(member))
        body.refuse("member",
            "names no member of the simulated runtime: '" + wire::excerpt(member) + "' (see /api/catalog)");
    return member;
}

UiThread::Task fault(const RequestBody& body, const Facts& facts)
{
    session::Fail armed { knownMember(body), body.optionalText("arg"), body.boolean("once", false) };
    if (facts.armedFaults >= limits::kArmedFaults)
        throw Conflict(std::to_string(limits::kArmedFaults) + " faults are armed already: heal some first");
    return applying(std::move(armed));
}

UiThread::Task heal(const RequestBody& body, const Facts&)
{
    auto member = knownMember(body);
    auto arg = body.optionalText("arg");
    return applying(session::Heal { member, arg });
}

UiThread::Task clearFaults(const RequestBody&, const Facts&)
{
    return applying(session::HealAll {});
}

UiThread::Task panelSwitch(const RequestBody& body, const Facts&)
{
    std::optional<int16_t> resolution;
    if (body.has("resolution")) {
        auto value = body.integer("resolution", 0, 9999);
        if (value != 800 && value != 1024 && value != 1280)
            body.refuse("resolution", "must be 800, 1024 or 1280, not " + std::to_string(value));
        resolution = static_cast<int16_t>(value);
    }
    std::optional<int16_t> machine;
    if (auto value = body.optionalInteger("machine", 0, 255))
        machine = static_cast<int16_t>(*value);
    return applying(session::SwitchPanel { resolution, machine });
}

// A size of the control: a number that a Single holds.
float length(const RequestBody& body, std::string_view field)
{
    auto value = body.number(field);
    if (!(std::abs(value) <= std::numeric_limits<float>::max()))
        body.refuse(field,
            "must be a length the control can take (a Single), not " + wire::excerpt(std::to_string(value)));
    return static_cast<float>(value);
}

UiThread::Task container(const RequestBody& body, const Facts& facts)
{
    auto event = body.choice("event", { "show", "resize", "paint" });
    if (event != "resize") {
        onlyWith(body, "height", "the event resize");
        onlyWith(body, "width", "the event resize");
    }
    needInstance(facts);
    if (event == "show")
        return applying(session::Show {});
    if (event == "paint")
        return applying(session::Paint {});
    if (body.has("height") != body.has("width"))
        throw BadRequest("a resize gives both 'height' and 'width', or neither");
    std::optional<double> height;
    std::optional<double> width;
    if (body.has("height")) {
        height = length(body, "height");
        width = length(body, "width");
    }
    return applying(session::Resize { height, width });
}

UiThread::Task tick(const RequestBody&, const Facts& facts)
{
    if (!facts.timerEnabled)
        throw Conflict("the screen's timer is not running");
    return applying(session::Tick {});
}

UiThread::Task checkRecording(const RequestBody&, const Facts&)
{
    return [](Simulation& simulation) { simulation.checkRecording(); };
}

UiThread::Task restartRecording(const RequestBody&, const Facts& facts)
{
    // A new start brings a new runtime, which the line's wiring would not follow.
    if (facts.live)
        throw Conflict("a new recording cannot start while the panel follows a live line");
    return [](Simulation& simulation) { simulation.restartRecording(); };
}

const std::vector<Action>& actions()
{
    static const std::vector<Action> all {
        { "/api/press", { "key" }, press },
        { "/api/header", { "event", "number", "machine" }, header, Owner::Line },
        { "/api/alarminfo", { "event", "name", "handle" }, alarmInfo, Owner::Line },
        { "/api/curve", { "value", "type" }, curve, Owner::Line },
        { "/api/variable", { "name", "value", "type" }, variable, Owner::Line },
        { "/api/variable/unset", { "name" }, unsetVariable, Owner::Line },
        { "/api/alarm", { "screen", "mode", "answer", "faults", "warnings" }, alarm, Owner::Line },
        { "/api/fault", { "member", "arg", "once" }, fault },
        { "/api/fault/heal", { "member", "arg" }, heal },
        { "/api/fault/clear", {}, clearFaults },
        { "/api/panel", { "resolution", "machine" }, panelSwitch, Owner::Line },
        { "/api/container", { "event", "height", "width" }, container },
        { "/api/tick", {}, tick },
        { "/api/recording/check", {}, checkRecording },
        { "/api/recording/reset", {}, restartRecording },
    };
    return all;
}

const std::vector<std::string_view>& getPaths()
{
    static const std::vector<std::string_view> paths { "/api/state", "/api/trace", "/api/catalog",
        "/api/recording" };
    return paths;
}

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
    if (text.empty() || error != std::errc {} || stop != end)
        throw BadRequest(
            "the parameter '" + name + "' must be a whole number, not '" + wire::excerpt(text) + "'");
    return value;
}

std::string catalog()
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
    return json {
        { "members", members }, { "alarmQueries", queries }, { "resolutions", { 800, 1024, 1280 } },
        { "types", types },
        { "variables",
            { { "resolution", kResolution }, { "machine", kCurrentMachine }, { "lineBits", kLineBits } } }
    }.dump(-1, ' ', false, json::error_handler_t::replace);
}

}

bool isJsonType(std::string_view contentType)
{
    auto mediaType = host::trimmed(contentType.substr(0, contentType.find(';')));
    return host::equalsIgnoringCase(mediaType, "application/json");
}

Api::Api(UiThread& ui)
    : m_ui(ui)
{
}

ApiOutcome Api::check(const ApiRequest& request)
{
    auto outcome = checked(request);
    // A person's change goes into the journal as the audit trail has it: who, role, action.
    if (m_journal && request.method == "POST" && request.person
        && (!outcome.reply || outcome.reply->status < 400))
        m_journal->audited(request);
    return outcome;
}

ApiOutcome Api::checked(const ApiRequest& request)
{
    if (m_journal)
        if (auto reply = m_journal->handle(request))
            return { std::move(*reply) };
    bool isAction = request.path == "/api/message/ok"
        || std::any_of(
            actions().begin(), actions().end(), [&](const Action& a) { return a.path == request.path; });
    bool isGet = std::find(getPaths().begin(), getPaths().end(), request.path) != getPaths().end();
    if (!isAction && !isGet)
        return { ApiReply { 404, errorBody("no such endpoint: " + wire::excerpt(request.path)) } };
    if (isAction && request.method != "POST")
        return { ApiReply { 405, errorBody(request.path + " takes POST"), "POST" } };
    if (isGet && request.method != "GET")
        return { ApiReply { 405, errorBody(request.path + " takes GET"), "GET" } };
    try {
        if (request.path == "/api/recording")
            return recording(request);
        return isAction ? post(request) : ApiOutcome { get(request) };
    } catch (const BadRequest& error) {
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

ApiReply Api::get(const ApiRequest& request)
{
    if (request.path == "/api/state") {
        auto snapshot = m_ui.snapshot();
        // Before the first state the panel has nothing true to show; an empty one would read
        // as a screen without keys.
        if (snapshot.version == 0)
            return { 503, errorBody("the panel is starting: try again in a moment") };
        ApiReply reply;
        reply.shared = snapshot.state;
        return reply;
    }
    if (request.path == "/api/catalog")
        return { 200, catalog() };

    auto from = position(request, "from", 0);
    auto limit = std::min<uint64_t>(position(request, "limit", limits::kTraceLines), limits::kTraceLines);
    auto slice = m_ui.trace(from, limits::kPageBytes);
    if (slice.lines.size() > limit)
        slice.lines.resize(limit);
    auto end = slice.from + slice.lines.size();
    return { 200,
        json { { "from", slice.from }, { "lines", slice.lines }, { "end", end },
            { "more", end < m_ui.traceEnd() } }
            .dump(-1, ' ', false, json::error_handler_t::replace) };
}

ApiOutcome Api::post(const ApiRequest& request)
{
    // A page of another site cannot send this type without asking first, which this
    // server never allows.
    if (!isJsonType(request.contentType))
        throw BadRequest("send the body as JSON, with the header Content-Type: application/json");
    if (request.path == "/api/message/ok")
        return { answerMessageBox(request) };
    auto const& action = *std::find_if(
        actions().begin(), actions().end(), [&](const Action& a) { return a.path == request.path; });
    RequestBody body(request.body, action.fields);
    auto facts = m_ui.snapshot().facts;
    if (action.owner == Owner::Line && facts->lineOwnsBench)
        throw Conflict("the live line owns this: its variables, alarm answers and the header's and alarm "
                       "information's events come from the line; start the panel with --bench-drives-line "
                       "to set them from the bench");
    auto task = action.make(body, *facts);
    if (m_ui.postedCount() - m_ui.doneCount() >= limits::kQueuedTasks)
        return { ApiReply { 503,
            errorBody(std::to_string(limits::kQueuedTasks)
                + " requests wait for the panel already: try again later") } };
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

ApiOutcome Api::recording(const ApiRequest& request)
{
    auto from = position(request, "from", 0);
    auto limit = std::clamp<uint64_t>(position(request, "limit", limits::kPageBytes), 1, limits::kPageBytes);
    // The recording belongs to the UI thread: it is written there, between two tasks, and
    // only the page asked for comes back. A page ends with a whole line where one fits.
    struct Page {
        std::string text;
        uint64_t next { 0 };
        uint64_t size { 0 };
    };
    auto written = std::make_shared<std::promise<Page>>();
    auto page = std::make_shared<std::future<Page>>(written->get_future());
    auto posted = m_ui.post([written, from, limit](Simulation& simulation) {
        try {
            auto text = simulation.recording();
            Page cut;
            cut.size = text.size();
            auto start = std::min<uint64_t>(from, text.size());
            auto length = std::min<uint64_t>(limit, text.size() - start);
            if (start + length < text.size()) {
                auto lineEnd = text.rfind('\n', start + length - 1);
                if (lineEnd != std::string::npos && lineEnd >= start)
                    length = lineEnd + 1 - start;
            }
            cut.text = text.substr(start, length);
            cut.next = start + length;
            written->set_value(std::move(cut));
        } catch (...) {
            written->set_exception(std::current_exception());
            throw;
        }
    });
    return { std::nullopt, posted,
        [page](bool) {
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
            reply.headers = { { "X-Recording-Next", std::to_string(cut.next) },
                { "X-Recording-Size", std::to_string(cut.size) } };
            return reply;
        } };
}

ApiReply Api::answerMessageBox(const ApiRequest& request)
{
    RequestBody body(request.body, { "id" });
    std::optional<uint64_t> id;
    if (auto given = body.optionalInteger("id", 1, std::numeric_limits<int64_t>::max()))
        id = static_cast<uint64_t>(*given);
    if (!m_ui.answerMessageBox(id))
        throw Conflict(id ? "message box " + std::to_string(*id) + " is not open" : "no message box is open");
    return { 200, json { { "closed", true } }.dump() };
}

}
