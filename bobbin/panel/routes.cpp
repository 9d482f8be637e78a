/*
 * Holds the table of the panel's routes, the handlers of its changes and the lookups on that
 * table. A change's handler reads and checks the body's fields, compares the request with the
 * `Facts` it is given, and returns a task; the simulation is touched when that task runs, not in
 * the handler. A fault in the body is refused as a bad request, a state that rules the change out
 * as a `Conflict`. The table is searched from top to bottom, so the order of its rows matters, and
 * the assertions below it check order, roles and methods while compiling.
 */
#include <bobbin/panel/routes.h>

#include <bobbin/access/roles.h>
#include <bobbin/http/limits.h>
#include <bobbin/http/reply.h>
#include <bobbin/panel/alarm_queries.h>
#include <bobbin/panel/api.h>
#include <bobbin/panel/journal_api.h>

#include <bobbin/host/panel_widths.h>
#include <bobbin/host/text.h>
#include <bobbin/sim/controls.h>
#include <bobbin/sim/member.h>

#include <bobbin/wire/event_json.h>
#include <bobbin/wire/quoting.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace panel {

namespace {

using wire::Field;
using Type = Field::Type;
using Presence = Field::Presence;
constexpr auto kOptional = Presence::Optional;
// An empty role means that nobody has to log in: `openToAnyone` tests for it, and the catalog
// shows it as null.
constexpr std::optional<Role> kAnyone {};

// The task that applies the bench's action.
UiThread::Task applying(session::Action action)
{
    // The closure owns the action, because the handler that built it has returned by the time the
    // task runs; a captured reference would dangle.
    return [action = std::move(action)](Simulation& simulation) { simulation.apply(action); };
}

void needInstance(const Facts& facts)
{
    // The handlers of press, curve, header and alarminfo call this after reading their fields, so
    // a faulty body is answered with 400 even while there is no instance.
    if (!facts.hasInstance)
        throw Conflict("there is no screen instance yet");
}

template<typename... Actions> constexpr std::array<std::string_view, sizeof...(Actions)> applied()
{
    // Lists the actions' names at compile time, for `rolesAgreeWithActions` to look up the role of
    // each. A handler that comes to apply another action needs it added to its list, or that role
    // goes unchecked.
    return { Actions::kName... };
}

// --- The footer's keys and the curve, an operator's -----------------------------------------

constexpr Field kKey = Field::integer("key", { 1, sim::SimFooter::kKeyCount });
constexpr std::array kPressFields { kKey };
constexpr auto kPressApplies = applied<session::Press>();

UiThread::Task press(const RequestBody& body, const Facts& facts)
{
    auto key = static_cast<int16_t>(body.integer(kKey));
    needInstance(facts);
    // Keys count from 1 in the request and from 0 in `keyEnabled`: key 1 is looked up at index 0.
    // The lower bound of `kKey` keeps the index from going negative.
    if (!facts.keyEnabled[key - 1])
        throw Conflict("key " + std::to_string(key) + " is disabled");
    return applying(session::Press { key });
}

using wire::kValue;
using wire::kValueType;
constexpr std::array kCurveFields { kValue, kValueType };
constexpr auto kCurveApplies = applied<session::WriteCurve>();

UiThread::Task curve(const RequestBody& body, const Facts& facts)
{
    auto value = body.value(kValue.name, kValueType.name);
    needInstance(facts);
    // The action carries the value but no variable name, so a curve variable has to be bound
    // already; an empty name stands for none.
    if (facts.curveVariable.empty())
        throw Conflict("no curve variable is bound: Cam1 selects none, or the start-up could not bind it");
    return applying(session::WriteCurve { value });
}

// --- The child controls' events ----------------------------------------------------------------

constexpr auto kHeaderApplies
    = applied<session::HeaderPresent, session::HeaderAbsent, session::HeaderHighAlarm>();

UiThread::Task header(const RequestBody& body, const Facts& facts)
{
    auto event = wire::readHeaderEvent(body);
    needInstance(facts);
    switch (event.kind) {
    case wire::HeaderEvent::Kind::Present:
        return applying(session::HeaderPresent {});
    case wire::HeaderEvent::Kind::Absent:
        return applying(session::HeaderAbsent {});
    // The last kind leaves the switch and is applied below, which gives every path a return. A
    // kind added without a case of its own would end up there too and be applied as a high alarm.
    case wire::HeaderEvent::Kind::HighAlarm:
        break;
    }
    return applying(session::HeaderHighAlarm { event.number, event.machine });
}

constexpr auto kAlarmInfoApplies
    = applied<session::AlarmInfoEndTest, session::AlarmInfoSymbol, session::AlarmInfoParent>();

UiThread::Task alarmInfo(const RequestBody& body, const Facts& facts)
{
    auto event = wire::readAlarmInfoEvent(body);
    needInstance(facts);
    switch (event.kind) {
    case wire::AlarmInfoEvent::Kind::EndTest:
        return applying(session::AlarmInfoEndTest {});
    case wire::AlarmInfoEvent::Kind::Symbol:
        return applying(session::AlarmInfoSymbol { std::move(event.name) });
    // As in `header`, whatever leaves the switch is applied as the last kind, here with the
    // event's handle.
    case wire::AlarmInfoEvent::Kind::Parent:
        break;
    }
    return applying(session::AlarmInfoParent { event.handle });
}

constexpr std::array<std::string_view, 3> kContainerEvents { "show", "resize", "paint" };
constexpr Field kContainerEvent = Field::choice("event", kContainerEvents);
constexpr Field kHeight = Field::of("height", Type::Number, kOptional);
constexpr Field kWidth = Field::of("width", Type::Number, kOptional);
constexpr std::array kContainerFields { kContainerEvent, kHeight, kWidth };
constexpr auto kContainerApplies = applied<session::Show, session::Resize, session::Paint>();

// A size of the control: a number that a Single holds.
float length(const RequestBody& body, const Field& field)
{
    auto value = body.number(field.name);
    // Written as a negated `<=` so that NaN, for which each such comparison is false, is refused
    // along with the infinities. A double of 1e39 lies beyond a float's limit of about 3.4e38 and
    // is refused as well. The test has to come before the cast, since converting a double outside
    // the float's range is undefined in C++.
    if (!(std::abs(value) <= std::numeric_limits<float>::max()))
        body.refuse(field.name,
            "must be a length the control can take (a Single), not " + wire::excerpt(std::to_string(value)));
    return static_cast<float>(value);
}

UiThread::Task container(const RequestBody& body, const Facts& facts)
{
    auto event = body.choice(kContainerEvent);
    // Show and paint carry no size, so a height or width sent with them is refused instead of
    // being dropped unnoticed.
    if (event != "resize") {
        body.onlyWith(kHeight, "the event resize");
        body.onlyWith(kWidth, "the event resize");
    }
    needInstance(facts);
    if (event == "show")
        return applying(session::Show {});
    if (event == "paint")
        return applying(session::Paint {});
    // The two tests differ exactly when one of the sizes is missing: a height alone is refused,
    // while both or neither pass.
    if (body.has(kHeight.name) != body.has(kWidth.name))
        throw BadRequest("a resize gives both 'height' and 'width', or neither");
    // Without sizes both stay empty and reach the action that way, which keeps a plain resize
    // distinct from one to 0 by 0.
    std::optional<double> height;
    std::optional<double> width;
    if (body.has(kHeight.name)) {
        // `length` returns a float that widens back to a double here, so the action gets the value
        // as a Single holds it: 0.1 arrives as about 0.1000000015.
        height = length(body, kHeight);
        width = length(body, kWidth);
    }
    return applying(session::Resize { height, width });
}

constexpr auto kTickApplies = applied<session::Tick>();

UiThread::Task tick(const RequestBody&, const Facts& facts)
{
    // A tick depends on the timer alone; the instance is not asked for here. The body goes unread,
    // but the parameter stays because the handlers of changes share one signature.
    if (!facts.timerEnabled)
        throw Conflict("the screen's timer is not running");
    return applying(session::Tick {});
}

// --- The simulated world ------------------------------------------------------------------------

constexpr Field kVariableName = Field::of("name", Type::Text);
constexpr std::array kVariableFields { kVariableName, kValue, kValueType };
constexpr std::array kUnsetFields { kVariableName };
constexpr auto kVariableApplies = applied<session::SetVariable>();
constexpr auto kUnsetApplies = applied<session::UnsetVariable>();

std::string knownVariable(const RequestBody& body, const Facts& facts)
{
    // Setting and unsetting both take their name through here, so they accept the same names and
    // refuse the others in the same words. The return below relies on `refuse` throwing.
    auto name = body.text(kVariableName.name);
    if (!facts.variables.count(name))
        body.refuse(kVariableName.name,
            "names no HMI variable the panel knows: '" + wire::excerpt(name)
                + "' (see bench.variables in the state)");
    return name;
}

UiThread::Task variable(const RequestBody& body, const Facts& facts)
{
    auto name = knownVariable(body, facts);
    auto value = body.value(kValue.name, kValueType.name);
    return applying(session::SetVariable { name, value });
}

UiThread::Task unsetVariable(const RequestBody& body, const Facts& facts)
{
    // The name has to be known, but whether the variable holds a value at the moment is not asked,
    // so unsetting one twice passes this handler both times.
    auto name = knownVariable(body, facts);
    return applying(session::UnsetVariable { name });
}

constexpr Field kScreen = Field::integer("screen", wire::kLongRange);
constexpr Field kMode = Field::integer("mode", wire::kLongRange);
constexpr std::array<std::string_view, 3> kAnswerKinds { "answered", "unanswered", "default" };
// The last argument is the choice taken when the field is missing: a request with just a screen, a
// mode and faults counts as answered.
constexpr Field kAnswerKind = Field::choice("answer", kAnswerKinds, "answered");
using wire::kFaults;
using wire::kWarnings;
constexpr std::array kAlarmFields { kScreen, kMode, kAnswerKind, kFaults, kWarnings };
constexpr auto kAlarmApplies = applied<session::SetAlarm>();

UiThread::Task alarm(const RequestBody& body, const Facts&)
{
    AlarmQuery query { static_cast<int32_t>(body.integer(kScreen)),
        static_cast<int32_t>(body.integer(kMode)) };
    // The refusal names the field at fault. If the scan asked for screen 5 with modes 1 and 2,
    // then screen 6 would be refused for its screen, and screen 5 with mode 3 for its mode. The
    // second refusal is reached with a known screen, because the first one throws; its words list
    // the modes of that screen.
    if (!AlarmAnswers::isQuery(query)) {
        bool knownScreen = std::any_of(AlarmAnswers::queries().begin(), AlarmAnswers::queries().end(),
            [&](const AlarmQuery& known) { return known.screen == query.screen; });
        if (!knownScreen)
            body.refuse(kScreen.name,
                "names a screen the scan does not ask for: " + std::to_string(query.screen) + " (it asks for "
                    + AlarmAnswers::screensInWords() + ")");
        body.refuse(kMode.name,
            "must be " + AlarmAnswers::modesInWords(query.screen) + " for screen "
                + std::to_string(query.screen) + ", not " + std::to_string(query.mode));
    }
    auto kind = body.choice(kAnswerKind);
    AlarmAnswer answer;
    if (kind == "answered") {
        answer = wire::readAnswer(body);
    } else {
        // Faults and warnings belong to an answer that is given; with the other two kinds they are
        // refused, as nothing would read them.
        body.onlyWith(kFaults, "an answered query");
        body.onlyWith(kWarnings, "an answered query");
        // `kAnswerKinds` leaves two words at this point, so whatever is not "unanswered" is
        // "default". A fourth word added to the list would be taken as the default unless it got a
        // branch here.
        answer.kind = kind == "unanswered" ? AlarmAnswer::Kind::Unanswered : AlarmAnswer::Kind::Default;
    }
    return applying(session::SetAlarm { query, answer });
}

constexpr Field kMember = Field::of("member", Type::Text);
constexpr Field kArg = Field::of("arg", Type::Text, kOptional);
constexpr Field kOnce = Field::of("once", Type::Boolean, kOptional);
constexpr std::array kFaultFields { kMember, kArg, kOnce };
constexpr std::array kHealFields { kMember, kArg };
constexpr auto kFaultApplies = applied<session::Fail>();
constexpr auto kHealApplies = applied<session::Heal>();
constexpr auto kClearApplies = applied<session::HealAll>();

std::string knownMember(const RequestBody& body)
{
    // Arming and healing share this check, so a misspelt member is refused in both cases instead
    // of standing for a fault that matches nothing.
    auto member = body.text(kMember.name);
    if (!sim::Member::isKnown(member))
        body.refuse(kMember.name,
            "names no member of the simulated runtime: '" + wire::excerpt(member) + "' (see /api/catalog)");
    return member;
}

UiThread::Task fault(const RequestBody& body, const Facts& facts)
{
    session::Fail armed { knownMember(body), body.optionalText(kArg.name), body.boolean(kOnce.name, false) };
    // The fields are read first, so a faulty body gets its 400 even at the limit. The test is
    // `>=`: with a limit of 10, the tenth fault is still accepted and the eleventh refused. It
    // goes by the count alone, so a fault like one already armed is refused then too.
    if (facts.armedFaults >= limits::kArmedFaults)
        throw Conflict(std::to_string(limits::kArmedFaults) + " faults are armed already: heal some first");
    return applying(std::move(armed));
}

UiThread::Task heal(const RequestBody& body, const Facts&)
{
    // The member has to exist, but whether a fault is armed on it is not asked here.
    auto member = knownMember(body);
    auto arg = body.optionalText(kArg.name);
    return applying(session::Heal { member, arg });
}

UiThread::Task clearFaults(const RequestBody&, const Facts&)
{
    return applying(session::HealAll {});
}

// The bounds are the first and last width, which are the smallest and largest as long as the list
// ascends. They serve the catalog as min and max; the widths in between are checked in
// `panelSwitch`.
constexpr Field kResolution
    = Field::integer("resolution", { host::kPanelWidths.front(), host::kPanelWidths.back() }, kOptional);
constexpr Field kMachine = Field::integer("machine", wire::kByteRange, kOptional);
constexpr std::array kPanelFields { kResolution, kMachine };
constexpr auto kPanelApplies = applied<session::SwitchPanel>();

UiThread::Task panelSwitch(const RequestBody& body, const Facts&)
{
    std::optional<int16_t> resolution;
    if (body.has(kResolution.name)) {
        // Read with a range of its own instead of the field's, so that a number that is no panel
        // width is answered with the list of widths rather than with two bounds. If the widths
        // were 640, 800 and 1024, then 700 would be refused with those three named.
        auto value = body.integer(kResolution.name, wire::kIntegerRange);
        if (!host::isPanelWidth(value)) {
            std::vector<std::string> widths;
            for (auto width : host::kPanelWidths)
                widths.push_back(std::to_string(width));
            body.refuse(kResolution.name,
                "must be " + host::joinedWords({ widths.begin(), widths.end() }) + ", not "
                    + std::to_string(value));
        }
        resolution = static_cast<int16_t>(value);
    }
    std::optional<int16_t> machine;
    // Both fields are optional and neither needs the other: a body of {} gives an action with both
    // empty.
    if (auto value = body.optionalInteger(kMachine))
        machine = static_cast<int16_t>(*value);
    return applying(session::SwitchPanel { resolution, machine });
}

// --- The recording ------------------------------------------------------------------------------

UiThread::Task checkRecording(const RequestBody&, const Facts&)
{
    // Calls the simulation directly instead of applying an action, so its row in the table lists
    // none, and `rolesAgreeWithActions` has nothing to compare its role with. The same holds for
    // the restart below.
    return [](Simulation& simulation) { simulation.checkRecording(); };
}

UiThread::Task restartRecording(const RequestBody&, const Facts& facts)
{
    // A new start brings a new runtime, which the line's wiring would not follow.
    if (facts.live)
        throw Conflict("a new recording cannot start while the panel follows a live line");
    return [](Simulation& simulation) { simulation.restartRecording(); };
}

// The lower bound of 1 keeps zero and negative numbers out, so the cast to the unsigned id in
// `answerMessageBox` cannot wrap.
constexpr Field kMessageId = Field::integer("id", { 1, std::numeric_limits<int64_t>::max() }, kOptional);
constexpr std::array kMessageFields { kMessageId };

// Unlike the changes, this one is an `Answer`: it builds its own body reader, calls the UI
// thread's object itself and writes the reply, as it must know whether a box was closed. Without
// an id it passes an empty one on, and the wording of the conflict follows from which of the two
// was asked.
ApiOutcome answerMessageBox(UiThread& ui, const ApiRequest& request)
{
    RequestBody body(request.body, kMessageFields);
    std::optional<uint64_t> id;
    if (auto given = body.optionalInteger(kMessageId))
        id = static_cast<uint64_t>(*given);
    if (!ui.answerMessageBox(id))
        throw Conflict(id ? "message box " + std::to_string(*id) + " is not open" : "no message box is open");
    return { ApiReply { 200, nlohmann::json { { "closed", true } }.dump() } };
}

// --- The table ----------------------------------------------------------------------------------

constexpr auto Get = Method::Get;
constexpr auto Post = Method::Post;
constexpr auto Heavy = Weight::Heavy;
constexpr auto Light = Weight::Light;
constexpr auto Line = Owner::Line;
constexpr auto Viewer = Role::Viewer;
constexpr auto Operator = Role::Operator;
constexpr auto Engineer = Role::Engineer;

constexpr std::array<Route, 35> kRoutes { {
    { Post, "/api/login", kAnyone, Served::Login },
    { Post, "/api/logout", kAnyone, Served::Logout },
    { Get, "/api/session", kAnyone, Served::Session },
    { Get, "/api/state", Viewer, Answer { answerState } },
    { Get, "/api/events", Viewer, Served::Events },
    { Get, "/api/trace", Viewer, Answer { answerTrace }, {}, Heavy },
    { Get, "/api/catalog", Viewer, Answer { answerCatalog }, {}, Heavy },
    { Get, "/api/journal", Viewer, JournalAnswer { answerJournal }, {}, Heavy },
    { Get, "/api/journal.csv", Viewer, JournalAnswer { answerJournalCsv }, {}, Heavy },
    { Get, "/api/trend", Viewer, JournalAnswer { answerTrend }, {}, Heavy },
    { Post, "/api/journal/ack", Operator, JournalAnswer { answerAcknowledgement }, kAckFields },
    { Post, "/api/press", Operator, Change { press }, kPressFields, Light, Owner::Panel, kPressApplies },
    { Post, "/api/message/ok", Operator, Answer { answerMessageBox }, kMessageFields },
    { Post, "/api/curve", Operator, Change { curve }, kCurveFields, Light, Line, kCurveApplies },
    { Post, "/api/header", Engineer, Change { header }, wire::kHeaderEventFields, Light, Line,
        kHeaderApplies },
    { Post, "/api/alarminfo", Engineer, Change { alarmInfo }, wire::kAlarmInfoEventFields, Light, Line,
        kAlarmInfoApplies },
    { Post, "/api/variable", Engineer, Change { variable }, kVariableFields, Light, Line, kVariableApplies },
    { Post, "/api/variable/unset", Engineer, Change { unsetVariable }, kUnsetFields, Light, Line,
        kUnsetApplies },
    { Post, "/api/alarm", Engineer, Change { alarm }, kAlarmFields, Light, Line, kAlarmApplies },
    { Post, "/api/fault", Engineer, Change { fault }, kFaultFields, Light, Owner::Panel, kFaultApplies },
    { Post, "/api/fault/heal", Engineer, Change { heal }, kHealFields, Light, Owner::Panel, kHealApplies },
    { Post, "/api/fault/clear", Engineer, Change { clearFaults }, {}, Light, Owner::Panel, kClearApplies },
    { Post, "/api/panel", Engineer, Change { panelSwitch }, kPanelFields, Light, Line, kPanelApplies },
    { Post, "/api/container", Engineer, Change { container }, kContainerFields, Light, Owner::Panel,
        kContainerApplies },
    { Post, "/api/tick", Engineer, Change { tick }, {}, Light, Owner::Panel, kTickApplies },
    { Get, "/api/recording", Engineer, Answer { answerRecording }, {}, Heavy },
    { Post, "/api/recording/check", Engineer, Change { checkRecording } },
    { Post, "/api/recording/reset", Engineer, Change { restartRecording } },
    { Get, "/api/audit", Engineer, Served::Audit },
    // What the panel does not have is an engineer's to learn.
    { Get, "/api/*", Engineer, Served::Nothing },
    { Post, "/api/*", Engineer, Served::Nothing },
    { Get, "/project/*", Viewer, Served::Picture },
    // The page itself, so that the login form comes up before anyone has logged in, and
    // the libraries it loads.
    { Get, "/javascript/*", kAnyone, Served::Library },
    { Get, "/*", kAnyone, Served::Page },
    { Post, "/*", Engineer, Served::Nothing },
} };

constexpr bool isPattern(std::string_view path)
{
    // A star counts as a wildcard at the end of a path; anywhere else it is an ordinary character.
    return path.ends_with('*');
}

constexpr bool fits(std::string_view pattern, std::string_view path)
{
    if (isPattern(pattern))
        return path.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == path;
}

// No two routes take the same request, and no route stands behind a pattern that takes
// all it would.
constexpr bool eachRouteReachable()
{
    for (std::size_t i = 0; i < kRoutes.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (kRoutes[j].method == kRoutes[i].method && fits(kRoutes[j].path, kRoutes[i].path))
                return false;
    return true;
}
static_assert(eachRouteReachable(), "a route is taken by an earlier one");

// A change needs the role of every action it applies, and no more: the route would admit
// what the session then refuses, or refuse what it would apply.
constexpr bool rolesAgreeWithActions()
{
    // The roles must be equal, so actions with different least roles cannot share a route. A route
    // that lists no actions passes untested, which is why a new change that applies actions should
    // name them in its row.
    for (auto const& route : kRoutes)
        for (auto action : route.applies)
            if (!route.least || *route.least != leastRoleOf(action))
                return false;
    return true;
}
static_assert(rolesAgreeWithActions(), "a change's least role is not that of the actions it applies");

constexpr bool changesArePosts()
{
    for (auto const& route : kRoutes) {
        // `findRoute` takes HEAD for GET, so a change entered as a GET would run on a HEAD request
        // as well.
        if (std::holds_alternative<Change>(route.handler) && route.method != Post)
            return false;
        if ((!route.fields.empty() || !route.applies.empty()) && route.method != Post)
            return false;
        // Compares each field with those before it, so every pair is met once: three fields give
        // the pairs (1,0), (2,0) and (2,1).
        for (std::size_t i = 0; i < route.fields.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (route.fields[i].name == route.fields[j].name)
                    return false;
    }
    return true;
}
static_assert(changesArePosts(), "a change is a POST, and only a POST takes fields, each once");

}

std::span<const Route> routes()
{
    // The span points into a constant with static storage, so it and the routes in it stay valid
    // for the whole run.
    return kRoutes;
}

const char* methodName(Method method)
{
    // Everything but `Get` is named "POST"; a third method would need its own case here, since
    // `findRoute` matches requests by this name.
    return method == Method::Get ? "GET" : "POST";
}

const Route* findRoute(std::string_view method, std::string_view path)
{
    // A HEAD request finds the route of the GET, and with it the same least role.
    if (method == "HEAD")
        method = "GET";
    // The first fit is returned, in the order that `eachRouteReachable` has checked. Names are
    // compared exactly, so "get" finds nothing.
    for (auto const& route : kRoutes)
        if (methodName(route.method) == method && fits(route.path, path))
            return &route;
    return nullptr;
}

std::string methodsOf(std::string_view path)
{
    std::string methods;
    for (auto const& route : kRoutes)
        if (route.path == path)
            methods += (methods.empty() ? "" : ", ") + std::string(methodName(route.method));
    return methods;
}

bool openToAnyone(std::string_view path)
{
    bool found = false;
    for (auto const& route : kRoutes) {
        // Again the exact text, not what a pattern would take: "/javascript/x.js" is not found and
        // so counts as closed.
        if (route.path != path)
            continue;
        if (route.least)
            return false;
        found = true;
    }
    return found;
}

std::optional<Role> leastRole(std::string_view method, std::string_view path)
{
    if (auto const* route = findRoute(method, path))
        return route->least;
    // Without a route the answer is a role and not an empty value, which would mean anyone. A
    // DELETE of "/api/state" therefore asks for an engineer.
    return Role::Engineer;
}

nlohmann::json routesInCatalog()
{
    using nlohmann::json;
    json all = json::array();
    for (auto const& route : kRoutes) {
        // Patterns are fallbacks or serve files and have no single path to call, so the catalog
        // leaves them out.
        if (isPattern(route.path))
            continue;
        json fields = json::array();
        for (auto const& field : route.fields) {
            // The JSON library makes an object of a braced list whose elements are all pairs that
            // start with a string.
            json described { { "name", field.name }, { "type", wire::fieldTypeName(field.type) },
                { "required", field.presence == Presence::Required } };
            if (field.type == Type::Integer) {
                described["min"] = field.min;
                described["max"] = field.max;
            }
            if (field.type == Type::Choice) {
                described["choices"]
                    = json(std::vector<std::string_view>(field.choices.begin(), field.choices.end()));
                // An empty `otherwise` means that the choice has no default, so the key is left
                // out.
                if (!field.otherwise.empty())
                    described["default"] = field.otherwise;
            }
            fields.push_back(std::move(described));
        }
        // A role of null marks a route that needs no login. `fields` may be moved from, as each
        // pass of the loop builds a new one.
        all.push_back({ { "method", methodName(route.method) }, { "path", route.path },
            { "role", route.least ? json(roleName(*route.least)) : json(nullptr) },
            { "heavy", route.weight == Weight::Heavy }, { "fields", std::move(fields) } });
    }
    return all;
}

}
