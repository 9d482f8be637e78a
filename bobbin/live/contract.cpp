/*
 * Translates between broker messages and the typed updates of the panel, in both directions.
 * Inbound, read() picks a reader by topic; the readers parse the JSON and check it through Fields,
 * and whatever they cannot take is thrown as Unreadable, which read() turns into a refusal.
 * Outbound, topicOf(), payloadOf() and retainedOf() give the three parts of a message for an
 * update, and further methods build the topics and payloads a panel sends. The topic prefix and
 * the alarm pairs are set at construction, and no method here changes them.
 */
#include <bobbin/live/contract.h>

#include <bobbin/host/text.h>
#include <bobbin/wire/quoting.h>
#include <bobbin/wire/value_json.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace live {

using host::joinedWords;
using nlohmann::json;
using wire::shown;

namespace {

// Held as int64_t because Fields::integer() takes its bounds in that type; a number is checked at
// full width before it is narrowed.
constexpr int64_t kShortMin = std::numeric_limits<int16_t>::min();
constexpr int64_t kShortMax = std::numeric_limits<int16_t>::max();
constexpr int64_t kLongMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kLongMax = std::numeric_limits<int32_t>::max();
// A text from the line is bounded by its payload alone.
constexpr std::size_t kTextCharacters = kMaxPayload;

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

// A payload that cannot be read: the refusal says why.
class Unreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Turns a payload into JSON or throws Unreadable, so callers deal with one kind of failure. An
// empty payload is a syntax error here; topics where empty has a meaning must test for it first.
json parsed(std::string_view payload)
{
    // The parser would take a NUL as the end of the text and a byte-order mark as nothing;
    // a line that sends either sends something other than it means.
    if (auto nul = payload.find('\0'); nul != std::string_view::npos)
        throw Unreadable("not JSON: a NUL byte at byte " + std::to_string(nul + 1));
    if (payload.starts_with("\xEF\xBB\xBF"))
        throw Unreadable("not JSON: it starts with a byte-order mark");
    // The library builds, destroys and prints values recursively: a value nested deep
    // enough would overflow the stack, so parsing stops at the limit.
    auto shallow = [](int depth, json::parse_event_t, json&) {
        // Unreadable is no json::exception, so it passes through both handlers below with its own
        // text.
        if (depth > kMaxDepth)
            throw Unreadable("nested deeper than " + std::to_string(kMaxDepth));
        return true;
    };
    try {
        return json::parse(payload, shallow);
    } catch (const json::parse_error& error) {
        // parse_error derives from json::exception and has to be caught first. What remains for
        // the second handler is well-formed text such as 1e999, whose number no double can hold.
        throw Unreadable("not JSON: syntax error at byte " + std::to_string(error.byte));
    } catch (const json::exception&) {
        throw Unreadable("not JSON a panel can take: a number is out of range");
    }
}

// The fields of a JSON object payload, each checked as it is read.
class Fields {
public:
    // Refuses a payload that is no object or has a field outside the known ones, so a misspelt
    // name is reported and not silently ignored. Missing fields are found later, when they are
    // read.
    Fields(const json& object, std::vector<std::string_view> known)
        : m_object(object)
    {
        if (!object.is_object())
            throw Unreadable("must be a JSON object, not " + shown(object));
        for (auto const& [name, value] : object.items()) {
            if (std::find(known.begin(), known.end(), name) == known.end())
                throw Unreadable(
                    "unknown field '" + wire::excerpt(name) + "'; the fields are " + joinedWords(known));
        }
    }

    // A field given as null counts as present, so onlyWith() refuses it too.
    bool has(std::string_view name) const { return m_object.contains(name); }

    // The reference points into the JSON value given to the constructor and is good only as long
    // as that value lives.
    const json& field(std::string_view name) const
    {
        auto found = m_object.find(name);
        if (found == m_object.end())
            throw Unreadable("missing field '" + std::string(name) + "'");
        return *found;
    }

    int64_t integer(std::string_view name, int64_t min, int64_t max) const
    {
        return checked(name, [&] { return wire::integerFromJson(field(name), min, max); });
    }

    std::string text(std::string_view name) const
    {
        return checked(name, [&] { return wire::textFromJson(field(name), kTextCharacters); });
    }

    // The words are matched exactly, case included. The type is tested before get(), which would
    // otherwise throw a JSON library error that read() does not catch.
    std::string choice(std::string_view name, const std::vector<std::string_view>& words) const
    {
        auto const& value = field(name);
        if (value.is_string()
            && std::find(words.begin(), words.end(), value.get<std::string>()) != words.end())
            return value.get<std::string>();
        throw Unreadable(
            "field '" + std::string(name) + "' must be " + joinedWords(words) + ", not " + shown(value));
    }

    // Refuses a field that is known to the payload but has no meaning in the form it was sent in,
    // for instance a number beside the event present.
    void onlyWith(std::string_view name, std::string_view form) const
    {
        if (has(name))
            throw Unreadable("field '" + std::string(name) + "' belongs to " + std::string(form) + " only");
    }

private:
    // Runs one conversion and puts the field's name in front of its complaint. A missing field is
    // thrown as Unreadable from inside the read and passes through unchanged, since it already
    // names the field.
    template<typename Read> auto checked(std::string_view name, Read read) const -> decltype(read())
    {
        try {
            return read();
        } catch (const wire::ValueRefused& error) {
            throw Unreadable("field '" + std::string(name) + "' " + error.what());
        }
    }

    // Not owned: the JSON value must outlive this object. The readers keep it in a local variable,
    // or get it as an argument that lives until they return.
    const json& m_object;
};

// Only highalarm carries number and machine, and it needs both. With the other two events either
// field is refused.
HeaderEvent readHeader(const json& payload)
{
    Fields fields(payload, { "event", "number", "machine" });
    auto event = fields.choice("event", { "present", "absent", "highalarm" });
    if (event != "highalarm") {
        fields.onlyWith("number", "the event highalarm");
        fields.onlyWith("machine", "the event highalarm");
        return { .kind = event == "present" ? HeaderEvent::Kind::Present : HeaderEvent::Kind::Absent };
    }
    // The bounds are those of int16_t, so the casts lose nothing: 32768 is refused rather than
    // wrapped to -32768.
    return { .kind = HeaderEvent::Kind::HighAlarm,
        .number = static_cast<int16_t>(fields.integer("number", kShortMin, kShortMax)),
        .machine = static_cast<int16_t>(fields.integer("machine", kShortMin, kShortMax)) };
}

// The event symbol must have a name, parent may have a handle, and endtest takes neither and
// returns the event as constructed.
AlarmInfoEvent readAlarmInfo(const json& payload)
{
    Fields fields(payload, { "event", "name", "handle" });
    auto event = fields.choice("event", { "endtest", "symbol", "parent" });
    if (event != "symbol")
        fields.onlyWith("name", "the event symbol");
    if (event != "parent")
        fields.onlyWith("handle", "the event parent");
    AlarmInfoEvent read;
    if (event == "symbol") {
        read.kind = AlarmInfoEvent::Kind::Symbol;
        read.name = fields.text("name");
    } else if (event == "parent") {
        read.kind = AlarmInfoEvent::Kind::Parent;
        // A parent event without a handle reads as handle 0. One with a handle must fit 32 bits.
        read.handle
            = static_cast<int32_t>(fields.has("handle") ? fields.integer("handle", kLongMin, kLongMax) : 0);
    }
    return read;
}

// Both fields must be there, and null is how a sender says that no high alarm stands. The two are
// not checked against each other: a high alarm is accepted with present false as well.
HeaderState readHeaderState(const json& payload)
{
    Fields fields(payload, { "present", "highAlarm" });
    auto const& present = fields.field("present");
    if (!present.is_boolean())
        throw Unreadable("field 'present' must be true or false, not " + shown(present));
    HeaderState state { .present = present.get<bool>() };
    auto const& high = fields.field("highAlarm");
    if (high.is_null())
        return state;
    if (!high.is_object())
        throw Unreadable(
            "field 'highAlarm' must be {\"number\": N, \"machine\": N} or null, not " + shown(high));
    // The inner object gets its own Fields, so unknown or missing names inside highAlarm are
    // refused as strictly as those outside. The messages then name the inner field alone.
    Fields alarm(high, { "number", "machine" });
    state.highAlarm = true;
    state.number = static_cast<int16_t>(alarm.integer("number", kShortMin, kShortMax));
    state.machine = static_cast<int16_t>(alarm.integer("machine", kShortMin, kShortMax));
    return state;
}

// Online must say since when, and offline must not. The birth number is needed in both states and
// cannot be negative.
LineState readLineStatus(std::string_view payload)
{
    // Deleted: the broker holds no word of the line.
    if (payload.empty())
        return {};
    auto object = parsed(payload);
    Fields fields(object, { "state", "birth", "since" });
    auto state = fields.choice("state", { "online", "offline" });
    LineState read { .state = state == "online" ? LineState::State::Online : LineState::State::Offline,
        .birth = fields.integer("birth", 0, std::numeric_limits<int64_t>::max()),
        .since = {} };
    if (read.state == LineState::State::Online)
        read.since = fields.text("since");
    else
        fields.onlyWith("since", "the state online");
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

// The prefix must be followed by a slash, so a neighbour whose name merely begins alike is passed
// over. A refusal comes back as a value: Unreadable does not leave this method.
Reading Contract::read(std::string_view topic, std::string_view payload) const
{
    if (!topic.starts_with(m_prefix) || topic.size() <= m_prefix.size() || topic[m_prefix.size()] != '/')
        return {};
    auto rest = topic.substr(m_prefix.size() + 1);
    bool inLayout = rest.starts_with("var/") || rest.starts_with("alarm/") || rest == "event/header"
        || rest == "event/alarminfo" || rest == "state/header" || rest == "line/status";
    if (!inLayout)
        return {};
    // Checked after the topic and before any parsing: a large payload on a foreign topic is passed
    // over, while one on a topic of the layout is refused without being parsed.
    if (payload.size() > kMaxPayload)
        return refused("the payload of " + std::to_string(payload.size()) + " bytes exceeds the limit of "
            + std::to_string(kMaxPayload));
    try {
        if (rest.starts_with("var/"))
            return readVariable(rest.substr(4), payload);
        if (rest.starts_with("alarm/"))
            return readAlarm(rest.substr(6), payload);
        if (rest == "event/header")
            return accepted(readHeader(parsed(payload)));
        // An empty payload is what a deleted retained message looks like, and it resets the header
        // state. The event topics have no such meaning, so there an empty payload is refused as a
        // syntax error.
        if (rest == "state/header")
            return payload.empty() ? accepted(HeaderState {}) : accepted(readHeaderState(parsed(payload)));
        if (rest == "line/status")
            return accepted(readLineStatus(payload));
        // Only event/alarminfo is left here. A topic added to the test above needs its own branch
        // before this line, or it would be read as an alarm info event.
        return accepted(readAlarmInfo(parsed(payload)));
    } catch (const Unreadable& error) {
        return refused(error.what());
    }
}

// The name is everything after "var/", further slashes included. An empty payload deletes the
// variable; otherwise the payload is a bare JSON value or an object with type and value.
Reading Contract::readVariable(std::string_view name, std::string_view payload) const
{
    if (name.empty())
        return {};
    if (payload.empty())
        return accepted(DeleteVariable { std::string(name) });
    auto value = parsed(payload);
    const json* given = &value;
    const json* type = nullptr;
    // The typed form is an object of exactly these two fields; no bare value is an object.
    if (value.is_object()) {
        // Fields goes out of scope after this block, but the two pointers stay good because they
        // point into the parsed value. An absent value is handed on as a null pointer, since
        // valueFromJson decides whether the type can do without it.
        Fields fields(value, { "type", "value" });
        type = &fields.field("type");
        given = fields.has("value") ? &fields.field("value") : nullptr;
    }
    try {
        return accepted(SetVariable { std::string(name), wire::valueFromJson(given, type, kTextCharacters) });
    } catch (const wire::ValueRefused& error) {
        // The refusal says which part was at fault, so the message can name the field the sender
        // wrote. A bare value has no field, hence the two wordings at the end.
        switch (error.part()) {
        case wire::ValueRefused::Part::Type:
            throw Unreadable(std::string("field 'type' ") + error.what());
        case wire::ValueRefused::Part::MissingValue:
            throw Unreadable("missing field 'value'");
        case wire::ValueRefused::Part::Value:
            break;
        }
        throw Unreadable(std::string(type ? "field 'value' " : "the value ") + error.what());
    }
}

// Takes SCREEN/MODE and accepts only pairs given at construction. With the single pair 3 and 1,
// "4/1" and "03/1" are refused for the screen and "3/2" for the mode, while "3" and "3/1/x" do not
// fit the layout and are passed over.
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
    // The screen is known to hold a number from here on, because an unreadable one has already
    // been refused above.
    if (!mode
        || std::find(m_alarmPairs.begin(), m_alarmPairs.end(), AlarmPair { *screen, *mode })
            == m_alarmPairs.end())
        return refused("names a mode the scan does not ask for on screen " + std::to_string(*screen) + ": '"
            + wire::excerpt(where.substr(slash + 1)) + "'");
    SetAlarm set { .pair = { *screen, *mode } };
    // Empty leaves the answer as constructed. In the other direction, alarmPayload() writes the
    // kind Default as an empty payload.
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
        throw Unreadable("must be {\"faults\": N, \"warnings\": N} or \"unanswered\", not " + shown(value));
    Fields fields(value, { "faults", "warnings" });
    set.answer.kind = wire::AlarmAnswer::Kind::Answered;
    set.answer.faults = static_cast<int32_t>(fields.integer("faults", kLongMin, kLongMax));
    set.answer.warnings = static_cast<int32_t>(fields.integer("warnings", kLongMin, kLongMax));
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
