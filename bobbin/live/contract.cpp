#include <bobbin/live/contract.h>

#include <bobbin/host/text.h>
#include <bobbin/wire/event_json.h>
#include <bobbin/wire/object_reader.h>
#include <bobbin/wire/quoting.h>
#include <bobbin/wire/value_json.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace live {

using nlohmann::json;
using wire::shown;

namespace {

using wire::ObjectReader;
using wire::Unreadable;

// A text from the line is bounded by its payload alone.
constexpr std::size_t kTextCharacters = kMaxPayload;
constexpr std::string_view kPayload = "the payload";

// A Reading has three outcomes: an update, a refusal with its reason, or neither. Neither, written
// as {} below, means that the topic is not part of the layout and the message is to be passed
// over.
Reading refused(std::string reason)
{
    return { std::nullopt, std::move(reason) };
}

Reading accepted(Update update)
{
    return { std::move(update), std::nullopt };
}

json parsed(std::string_view payload)
{
    return wire::parsedJson(payload, kPayload, kMaxDepth);
}

ObjectReader object(std::string_view payload, std::span<const wire::Field> fields)
{
    return ObjectReader(parsed(payload), fields, kPayload, kTextCharacters);
}

// The typed form of a variable's value: its type is not left out.
constexpr std::array kTypedValueFields { wire::Field::of(wire::kValueType.name, wire::Field::Type::ValueType),
    wire::kValue };

constexpr wire::Field kPresent = wire::Field::of("present", wire::Field::Type::Boolean);
constexpr wire::Field kHighAlarm = wire::Field::of("highAlarm", wire::Field::Type::Value);
constexpr std::array kHeaderStateFields { kPresent, kHighAlarm };
constexpr std::array kHighAlarmFields { wire::kHighAlarmNumber, wire::kHighAlarmMachine };

HeaderState readHeaderState(std::string_view payload)
{
    auto fields = object(payload, kHeaderStateFields);
    HeaderState state { .present = fields.boolean(kPresent.name) };
    auto const& high = fields.field(kHighAlarm.name);
    if (high.is_null())
        return state;
    if (!high.is_object())
        fields.refuse(kHighAlarm.name, "must be {\"number\": N, \"machine\": N} or null, not " + shown(high));
    ObjectReader alarm(high, kHighAlarmFields, "field 'highAlarm'", kTextCharacters);
    state.highAlarm = true;
    state.number = static_cast<int16_t>(alarm.integer(wire::kHighAlarmNumber));
    state.machine = static_cast<int16_t>(alarm.integer(wire::kHighAlarmMachine));
    return state;
}

constexpr std::array<std::string_view, 2> kLineStates { "online", "offline" };
constexpr wire::Field kState = wire::Field::choice("state", kLineStates);
constexpr wire::Field kBirth = wire::Field::integer("birth", { 0, std::numeric_limits<int64_t>::max() });
constexpr wire::Field kSince
    = wire::Field::of("since", wire::Field::Type::Text, wire::Field::Presence::Optional);
constexpr std::array kLineStatusFields { kState, kBirth, kSince };

LineState readLineStatus(std::string_view payload)
{
    // Deleted: the broker holds no word of the line.
    if (payload.empty())
        return {};
    auto fields = object(payload, kLineStatusFields);
    auto state = fields.choice(kState);
    LineState read { .state = state == "online" ? LineState::State::Online : LineState::State::Offline,
        .birth = fields.integer(kBirth),
        .since = {} };
    if (read.state == LineState::State::Online)
        read.since = fields.text(kSince.name);
    else
        fields.onlyWith(kSince, "the state online");
    return read;
}

bool hasWildcard(std::string_view text)
{
    return text.find_first_of("+#") != std::string_view::npos;
}

}

// Accepts only the spelling that std::to_string would produce. "07" parses to 7, which prints as
// "7" and is refused; "-0" and "+5" are refused as well, and 2147483648 is out of range. Each
// number thus has a single topic, the one alarmTopic() builds.
std::optional<int32_t> decimal(std::string_view text)
{
    int32_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()
        || std::to_string(number) != text)
        return std::nullopt;
    return number;
}

// The prefix is taken as it is. prefixProblem() is the check, and it has to be called beforehand.
Contract::Contract(std::string prefix, std::vector<AlarmPair> alarmPairs)
    : m_prefix(std::move(prefix))
    , m_alarmPairs(std::move(alarmPairs))
{
}

// Gives the reason a prefix cannot be used, or nothing when it can. The test for empty must come
// first, because front() and back() need at least one character. "plant/a" passes; "/plant",
// "plant/" and "plant//a" do not.
std::optional<std::string> Contract::prefixProblem(std::string_view prefix)
{
    if (prefix.empty())
        return "the topic prefix is empty";
    if (hasWildcard(prefix))
        return "a topic prefix holds no wildcards (+ or #)";
    if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string_view::npos)
        return "a topic prefix has no empty levels (a / at either end, or //)";
    if (prefix.find('\0') != std::string_view::npos)
        return "a topic prefix holds no NUL";
    return std::nullopt;
}

// The id becomes a single level in statusTopic(). A slash would add levels, and MQTT does not
// allow wildcards in a topic that is published to.
std::optional<std::string> Contract::panelIdProblem(std::string_view id)
{
    if (id.empty())
        return "the panel id is empty";
    if (hasWildcard(id) || id.find('/') != std::string_view::npos || id.find('\0') != std::string_view::npos)
        return "a panel id is one topic level: no /, + or #";
    return std::nullopt;
}

// Shortens a topic for messages. With the prefix "plant/a", "plant/a/var/X" becomes "var/X", while
// "plant/ab/var/X" stays whole, because the character after the prefix is not a slash.
std::string Contract::quoted(std::string_view topic) const
{
    if (topic.size() > m_prefix.size() && topic.starts_with(m_prefix) && topic[m_prefix.size()] == '/')
        topic.remove_prefix(m_prefix.size() + 1);
    return wire::excerpt(topic);
}

Reading Contract::read(std::string_view topic, std::string_view payload) const
{
    if (!topic.starts_with(m_prefix) || topic.size() <= m_prefix.size() || topic[m_prefix.size()] != '/')
        return {};
    auto rest = topic.substr(m_prefix.size() + 1);
    bool inLayout = rest.starts_with("var/") || rest.starts_with("alarm/") || rest == "event/header"
        || rest == "event/alarminfo" || rest == "state/header" || rest == "line/status";
    if (!inLayout)
        return {};
    if (payload.size() > kMaxPayload)
        return refused("the payload of " + std::to_string(payload.size()) + " bytes exceeds the limit of "
            + std::to_string(kMaxPayload));
    try {
        if (rest.starts_with("var/"))
            return readVariable(rest.substr(4), payload);
        if (rest.starts_with("alarm/"))
            return readAlarm(rest.substr(6), payload);
        if (rest == "event/header")
            return accepted(wire::readHeaderEvent(object(payload, wire::kHeaderEventFields)));
        if (rest == "state/header")
            return payload.empty() ? accepted(HeaderState {}) : accepted(readHeaderState(payload));
        if (rest == "line/status")
            return accepted(readLineStatus(payload));
        return accepted(wire::readAlarmInfoEvent(object(payload, wire::kAlarmInfoEventFields)));
    } catch (const Unreadable& error) {
        return refused(error.what());
    }
}

Reading Contract::readVariable(std::string_view name, std::string_view payload) const
{
    if (name.empty())
        return {};
    if (payload.empty())
        return accepted(DeleteVariable { std::string(name) });
    auto value = parsed(payload);
    // The typed form is an object of exactly these two fields; no bare value is an object.
    if (value.is_object()) {
        ObjectReader typed(std::move(value), kTypedValueFields, kPayload, kTextCharacters);
        typed.field(wire::kValueType.name);
        return accepted(
            SetVariable { std::string(name), typed.value(wire::kValue.name, wire::kValueType.name) });
    }
    try {
        return accepted(
            SetVariable { std::string(name), wire::valueFromJson(&value, nullptr, kTextCharacters) });
    } catch (const wire::ValueRefused& error) {
        throw Unreadable(std::string("the value ") + error.what());
    }
}

Reading Contract::readAlarm(std::string_view where, std::string_view payload) const
{
    auto slash = where.find('/');
    if (slash == std::string_view::npos || where.find('/', slash + 1) != std::string_view::npos)
        return {};
    auto screen = decimal(where.substr(0, slash));
    auto mode = decimal(where.substr(slash + 1));
    bool knownScreen = screen && std::any_of(m_alarmPairs.begin(), m_alarmPairs.end(), [&](AlarmPair known) {
        return known.screen == *screen;
    });
    if (!knownScreen)
        return refused(
            "names a screen the scan does not ask for: '" + wire::excerpt(where.substr(0, slash)) + "'");
    if (!mode
        || std::find(m_alarmPairs.begin(), m_alarmPairs.end(), AlarmPair { *screen, *mode })
            == m_alarmPairs.end())
        return refused("names a mode the scan does not ask for on screen " + std::to_string(*screen) + ": '"
            + wire::excerpt(where.substr(slash + 1)) + "'");
    SetAlarm set { .pair = { *screen, *mode } };
    if (payload.empty())
        return accepted(set);
    auto value = parsed(payload);
    if (value.is_string()) {
        if (value.get<std::string>() != "unanswered")
            throw Unreadable("a text answer must be \"unanswered\", not " + shown(value));
        set.answer.kind = wire::AlarmAnswer::Kind::Unanswered;
        return accepted(set);
    }
    if (!value.is_object())
        throw Unreadable(
            "the payload must be {\"faults\": N, \"warnings\": N} or \"unanswered\", not " + shown(value));
    set.answer
        = wire::readAnswer(ObjectReader(std::move(value), wire::kAnswerFields, kPayload, kTextCharacters));
    return accepted(set);
}

// Covers the topics that read() understands and none of those a panel publishes. In MQTT, "/var/#"
// also matches the level "var" itself; read() passes such a message over, as it has no name.
std::vector<std::string> Contract::subscriptions() const
{
    return { lineStatusTopic(), m_prefix + "/var/#", m_prefix + "/alarm/#", headerStateTopic(), headerTopic(),
        alarmInfoTopic() };
}

// The name goes in unchecked and may contain slashes; read() gives it back whole.
std::string Contract::variableTopic(std::string_view name) const
{
    return m_prefix + "/var/" + std::string(name);
}

std::string Contract::alarmTopic(AlarmPair pair) const
{
    return m_prefix + "/alarm/" + std::to_string(pair.screen) + "/" + std::to_string(pair.mode);
}

std::string Contract::headerTopic() const
{
    return m_prefix + "/event/header";
}

std::string Contract::alarmInfoTopic() const
{
    return m_prefix + "/event/alarminfo";
}

std::string Contract::headerStateTopic() const
{
    return m_prefix + "/state/header";
}

std::string Contract::lineStatusTopic() const
{
    return m_prefix + "/line/status";
}

std::string Contract::writeTopic(std::string_view name) const
{
    return m_prefix + "/write/" + std::string(name);
}

std::string Contract::selectTopic() const
{
    return m_prefix + "/select";
}

std::string Contract::reportTopic() const
{
    return m_prefix + "/report";
}

std::string Contract::statusTopic(std::string_view panelId) const
{
    return m_prefix + "/panel/" + std::string(panelId) + "/status";
}

// Writes the typed form that readVariable() takes. With the replace handler, bytes that are not
// valid UTF-8 become U+FFFD; the default handler would throw on them.
std::string Contract::valuePayload(const host::Variant& value)
{
    return wire::typedValueJson(value).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The counterpart of readAlarm(). Only numbers and fixed names are written, so dump() needs no
// handler for bad text.
std::string Contract::alarmPayload(const wire::AlarmAnswer& answer)
{
    switch (answer.kind) {
    case wire::AlarmAnswer::Kind::Default:
        return {};
    case wire::AlarmAnswer::Kind::Unanswered:
        return "\"unanswered\"";
    case wire::AlarmAnswer::Kind::Answered:
        break;
    }
    return json { { "faults", answer.faults }, { "warnings", answer.warnings } }.dump();
}

// The library sorts the fields of an object by name, so number 17 on machine 2 gives
// {"event":"highalarm","machine":2,"number":17}. The readers look fields up by name, and the order
// does not matter to them.
std::string Contract::headerPayload(const HeaderEvent& event)
{
    switch (event.kind) {
    case HeaderEvent::Kind::Present:
        return R"({"event":"present"})";
    case HeaderEvent::Kind::Absent:
        return R"({"event":"absent"})";
    case HeaderEvent::Kind::HighAlarm:
        break;
    }
    return json { { "event", "highalarm" }, { "number", event.number }, { "machine", event.machine } }.dump();
}

// The symbol name is free text and needs the replace handler; the other two forms hold none.
std::string Contract::alarmInfoPayload(const AlarmInfoEvent& event)
{
    switch (event.kind) {
    case AlarmInfoEvent::Kind::EndTest:
        return R"({"event":"endtest"})";
    case AlarmInfoEvent::Kind::Symbol:
        return json { { "event", "symbol" }, { "name", event.name } }.dump(
            -1, ' ', false, json::error_handler_t::replace);
    case AlarmInfoEvent::Kind::Parent:
        break;
    }
    return json { { "event", "parent" }, { "handle", event.handle } }.dump();
}

// Without a high alarm the field is written as null and not left out, because readHeaderState()
// insists on finding it.
std::string Contract::headerStatePayload(const HeaderState& state)
{
    json high = nullptr;
    if (state.highAlarm)
        high = { { "number", state.number }, { "machine", state.machine } };
    return json { { "present", state.present }, { "highAlarm", high } }.dump();
}

// Unknown is the empty payload, which on a retained topic deletes the message. Offline leaves out
// since, which readLineStatus() would refuse there.
std::string Contract::lineStatusPayload(const LineState& state)
{
    switch (state.state) {
    case LineState::State::Unknown:
        return {};
    case LineState::State::Offline:
        return json { { "state", "offline" }, { "birth", state.birth } }.dump();
    case LineState::State::Online:
        break;
    }
    return json { { "state", "online" }, { "birth", state.birth }, { "since", state.since } }.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

// Picks the payload by the type held in the update. A deletion is an empty payload, the same sign
// readVariable() looks for. The last branch stands for LineState, so a new kind of update needs a
// branch of its own ahead of it, here and in topicOf().
std::string Contract::payloadOf(const Update& update)
{
    return std::visit(
        [](auto const& change) -> std::string {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, SetVariable>)
                return valuePayload(change.value);
            else if constexpr (std::is_same_v<Change, DeleteVariable>)
                return {};
            else if constexpr (std::is_same_v<Change, SetAlarm>)
                return alarmPayload(change.answer);
            else if constexpr (std::is_same_v<Change, HeaderEvent>)
                return headerPayload(change);
            else if constexpr (std::is_same_v<Change, AlarmInfoEvent>)
                return alarmInfoPayload(change);
            else if constexpr (std::is_same_v<Change, HeaderState>)
                return headerStatePayload(change);
            else
                return lineStatusPayload(change);
        },
        update);
}

// Setting and deleting a variable share a topic; only the payload tells them apart.
std::string Contract::topicOf(const Update& update) const
{
    return std::visit(
        [this](auto const& change) -> std::string {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, SetVariable> || std::is_same_v<Change, DeleteVariable>)
                return variableTopic(change.name);
            else if constexpr (std::is_same_v<Change, SetAlarm>)
                return alarmTopic(change.pair);
            else if constexpr (std::is_same_v<Change, HeaderEvent>)
                return headerTopic();
            else if constexpr (std::is_same_v<Change, AlarmInfoEvent>)
                return alarmInfoTopic();
            else if constexpr (std::is_same_v<Change, HeaderState>)
                return headerStateTopic();
            else
                return lineStatusTopic();
        },
        update);
}

// Events are not retained: the broker would hand a retained one to each new subscriber as if it
// had just happened. The other updates describe a state, which a late subscriber needs to get.
bool Contract::retainedOf(const Update& update)
{
    return !std::holds_alternative<HeaderEvent>(update) && !std::holds_alternative<AlarmInfoEvent>(update);
}

std::string Contract::selectPayload(int32_t screen)
{
    return std::to_string(screen);
}

std::string Contract::reportPayload(const ErrorReport& report)
{
    // A whole number as a whole number: -2147467259, not -2147467259.0.
    json number = report.number;
    // Below 9.0e15, which is under 2 to the power 53, a double holds whole numbers exactly and the
    // cast stays well within int64_t. Larger, fractional and non-finite numbers stay as they are;
    // the library writes the non-finite ones as null.
    if (std::isfinite(report.number) && std::trunc(report.number) == report.number
        && std::abs(report.number) < 9.0e15)
        number = static_cast<int64_t>(report.number);
    return json {
        { "number", number }, { "description", report.description }, { "source", report.source },
        { "procedure", report.procedure }
    }.dump(-1, ' ', false, json::error_handler_t::replace);
}

}
