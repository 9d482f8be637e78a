/*
 * Keeps a table of the line's metrics and writes it out as birth and data payloads. apply() turns
 * an update into metric names and values, and hold() stores them and marks what differs.
 * birthPayload() sends the whole table by name and alias, dataPayload() only the marked entries by
 * alias, and both clear the marks they send. newLife() comes before the birth of a connection,
 * since that birth has to repeat the bdSeq its death already names. readCommand() stands apart and
 * touches none of this state.
 */
#include <bobbin/live/sparkplug_node.h>

#include <bobbin/live/sparkplug_metrics.h>

#include <bobbin/wire/quoting.h>

#include <sstream>

namespace live::sparkplug {

namespace {

// Both seq and bdSeq run from 0 to 255 and then start again at 0.
constexpr uint64_t kModulus = 256;

// Text is quoted, so that a string holding null or true reads differently from a real null or
// Boolean.
std::string shownValue(const Value& value)
{
    return std::visit(
        [](auto const& held) -> std::string {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>)
                return "null";
            else if constexpr (std::is_same_v<Held, bool>)
                return held ? "true" : "false";
            else if constexpr (std::is_same_v<Held, std::string>)
                return "\"" + wire::excerpt(held) + "\"";
            else {
                std::ostringstream text;
                text << held;
                return text.str();
            }
        },
        value);
}

Value wholeOrNull(bool given, int64_t number)
{
    Value value;
    if (given)
        value = number;
    return value;
}

}

// A firstBdSeq of 0 starts the counter at 255, and the first newLife() steps it to 0. A larger
// number is taken modulo 256: 300 starts it at 43, and the first life gets 44.
EdgeNode::EdgeNode(std::string group, std::string edgeNode, uint64_t firstBdSeq)
    : m_prefix(std::string(kNamespace) + "/" + group + "/")
    , m_edgeNode(std::move(edgeNode))
    // One less, so that the first try takes `firstBdSeq`.
    , m_bdSeq((firstBdSeq + kModulus - 1) % kModulus)
{
}

std::string EdgeNode::topic(std::string_view kind) const
{
    return m_prefix + std::string(kind) + "/" + m_edgeNode;
}

std::vector<std::string> EdgeNode::commandSubscriptions() const
{
    return { topic("NCMD"), m_prefix + "DCMD/" + m_edgeNode + "/+" };
}

std::string EdgeNode::newLife()
{
    // The step comes before the death is built, so the will and the birth of one try carry the
    // same number.
    m_bdSeq = (m_bdSeq + 1) % kModulus;
    return deathPayload();
}

std::string EdgeNode::deathPayload() const
{
    // The death has neither timestamp nor seq; bdSeq alone says which birth it ends.
    Payload death;
    death.metrics = { metric(
        std::string(names::kBdSeq), DataType::Int64, static_cast<int64_t>(m_bdSeq.load()), std::nullopt) };
    return encode(death);
}

// A metric gets its alias when it is first held and keeps it as long as this object lives, so
// later births give the same one.
void EdgeNode::hold(const std::string& name, DataType type, const Value& value)
{
    auto [where, added] = m_metrics.try_emplace(name);
    auto& held = where->second;
    if (added)
        held.alias = m_nextAlias++;
    // A repeated value returns without clearing the mark, so an entry still waiting to be sent
    // stays waiting.
    if (!added && held.type == type && held.value == value)
        return;
    held.type = type;
    held.value = value;
    held.changed = true;
}

void EdgeNode::apply(const Update& update)
{
    if (auto const* set = std::get_if<SetVariable>(&update)) {
        auto [type, value] = metricValue(set->value);
        hold(variableMetric(set->name), type, value);
    } else if (auto const* alarm = std::get_if<SetAlarm>(&update)) {
        // Without an answer both counts turn null together, rather than keep numbers from an
        // earlier one.
        bool answered = alarm->answer.kind == wire::AlarmAnswer::Kind::Answered;
        hold(alarmMetric(alarm->pair, names::kFaults), DataType::Int32,
            wholeOrNull(answered, alarm->answer.faults));
        hold(alarmMetric(alarm->pair, names::kWarnings), DataType::Int32,
            wholeOrNull(answered, alarm->answer.warnings));
    } else if (auto const* event = std::get_if<HeaderEvent>(&update)) {
        if (event->kind == HeaderEvent::Kind::HighAlarm) {
            hold(std::string(names::kHighAlarmNumber), DataType::Int16, int64_t { event->number });
            hold(std::string(names::kHighAlarmMachine), DataType::Int16, int64_t { event->machine });
        } else {
            // With HighAlarm handled above, a kind other than Present is held as false.
            hold(std::string(names::kHeaderPresent), DataType::Boolean,
                event->kind == HeaderEvent::Kind::Present);
        }
    } else if (auto const* state = std::get_if<HeaderState>(&update)) {
        // A state sets all three header metrics, where an event sets only those of its kind.
        hold(std::string(names::kHeaderPresent), DataType::Boolean, state->present);
        // Null while there is no high alarm, so that the birth names the metrics already.
        hold(std::string(names::kHighAlarmNumber), DataType::Int16,
            wholeOrNull(state->highAlarm, state->number));
        hold(std::string(names::kHighAlarmMachine), DataType::Int16,
            wholeOrNull(state->highAlarm, state->machine));
    } else if (auto const* info = std::get_if<AlarmInfoEvent>(&update)) {
        if (info->kind == AlarmInfoEvent::Kind::EndTest)
            hold(std::string(names::kEndTest), DataType::Boolean, true);
        else if (info->kind == AlarmInfoEvent::Kind::Symbol)
            hold(std::string(names::kSymbol), DataType::String, info->name);
    }
}

std::string EdgeNode::birthPayload(uint64_t now)
{
    Payload birth;
    birth.timestamp = now;
    m_seq = 0;
    birth.seq = m_seq;
    // The two extra places are for bdSeq and the rebirth metric, which are not in the table and
    // get no alias.
    birth.metrics.reserve(m_metrics.size() + 2);
    birth.metrics.push_back(
        metric(std::string(names::kBdSeq), DataType::Int64, static_cast<int64_t>(m_bdSeq.load()), now));
    birth.metrics.push_back(metric(std::string(names::kRebirth), DataType::Boolean, false, now));
    for (auto& [name, held] : m_metrics) {
        auto out = metric(name, held.type, held.value, now);
        out.alias = held.alias;
        birth.metrics.push_back(std::move(out));
        // The birth has just given this value, so the next data need not repeat it, and born lets
        // that data use the alias alone.
        held.changed = false;
        held.born = true;
    }
    return encode(birth);
}

std::optional<std::string> EdgeNode::dataPayload(uint64_t now, bool& rebirth)
{
    rebirth = false;
    Payload data;
    data.timestamp = now;
    for (auto& [name, held] : m_metrics) {
        if (!held.changed)
            continue;
        if (!held.born) {
            // Entries before this one may have lost their mark already, with their values in no
            // payload. The birth that must follow carries them, since it sends the whole table.
            rebirth = true;
            return std::nullopt;
        }
        auto out = metric("", held.type, held.value, now);
        out.alias = held.alias;
        data.metrics.push_back(std::move(out));
        held.changed = false;
    }
    if (data.metrics.empty())
        return std::nullopt;
    // seq moves only when there is something to send, so a call without changes leaves no gap. The
    // first data after a birth has 1, and 255 is followed by 0.
    m_seq = (m_seq + 1) % kModulus;
    data.seq = m_seq;
    return encode(data);
}

EdgeNode::Command EdgeNode::readCommand(std::string_view payload)
{
    Command command;
    auto decoded = decode(payload);
    if (!decoded.payload) {
        command.refusal = decoded.refusal;
        return command;
    }
    for (auto const& metric : decoded.payload->metrics) {
        // Without a datatype a metric that is not null is listed with the reason valueOf() gives
        // for refusing it.
        auto type = metric.datatype.value_or(DataType::Unknown);
        auto read = valueOf(type, metric);
        auto const* value = std::get_if<Value>(&read);
        // Only a Boolean true asks for a rebirth; a false, a null or a whole number 1 is listed
        // but asks for nothing.
        if (metric.name == names::kRebirth && value && *value == Value { true })
            command.rebirth = true;
        command.said.push_back(wire::excerpt(metric.name) + " (" + dataTypeName(type)
            + ") = " + (value ? shownValue(*value) : std::get<std::string>(read)));
    }
    return command;
}

}
