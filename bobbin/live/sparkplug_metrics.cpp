/*
 * Maps between Sparkplug metrics and what the panel works with, in both directions and without any
 * state. For incoming metrics, meaningOf() sorts a name at birth, dataTypeOf() gives the datatype
 * that meaning demands, and variableValue() turns a value that was read into an update. For
 * outgoing ones, variableMetric() and metricValue() supply the name, datatype and value of a
 * write.
 */
#include <bobbin/live/sparkplug_metrics.h>

#include <algorithm>
#include <limits>

namespace live::sparkplug {

std::string variableMetric(std::string_view variable)
{
    // The same prefix that meaningOf() cuts off, so a write goes out under the name the variable
    // was born with.
    return std::string(names::kVariable) + std::string(variable);
}

std::string alarmMetric(AlarmPair pair, std::string_view count)
{
    return std::string(names::kAlarm) + std::to_string(pair.screen) + "/" + std::to_string(pair.mode) + "/"
        + std::string(count);
}

// The result decides how strictly a metric is treated: OtherMetric is passed over in silence,
// while BadMetric carries a reason that later data for it is refused with. A name that is the
// variable prefix and nothing more is not a variable.
Meaning meaningOf(std::string_view name, const std::vector<AlarmPair>& alarmPairs)
{
    if (name.starts_with(names::kVariable) && name.size() > names::kVariable.size())
        return VariableMetric { std::string(name.substr(names::kVariable.size())) };
    if (name == names::kHeaderPresent)
        return HeaderMetric::Present;
    if (name == names::kHighAlarmNumber)
        return HeaderMetric::HighAlarmNumber;
    if (name == names::kHighAlarmMachine)
        return HeaderMetric::HighAlarmMachine;
    if (name == names::kEndTest)
        return AlarmInfoMetric::EndTest;
    if (name == names::kSymbol)
        return AlarmInfoMetric::Symbol;
    if (!name.starts_with(names::kAlarm))
        return OtherMetric {};
    // alarm/SCREEN/MODE/COUNT, each number written plainly, as no query has two names.
    auto rest = name.substr(names::kAlarm.size());
    auto first = rest.find('/');
    // A missing first slash is passed on as npos, so the one test below covers both.
    auto second = first == std::string_view::npos ? first : rest.find('/', first + 1);
    if (second == std::string_view::npos)
        return BadMetric { "not alarm/SCREEN/MODE/faults or alarm/SCREEN/MODE/warnings" };
    // For "12/1/faults" the slashes are at 2 and 4: screen "12", mode one character from position
    // 3, "1", and count "faults". A further level stays in the count and fails the comparison.
    auto screen = decimal(rest.substr(0, first));
    auto mode = decimal(rest.substr(first + 1, second - first - 1));
    auto count = rest.substr(second + 1);
    if (!screen || !mode || (count != names::kFaults && count != names::kWarnings))
        return BadMetric { "not alarm/SCREEN/MODE/faults or alarm/SCREEN/MODE/warnings" };
    AlarmPair pair { *screen, *mode };
    // A well-formed name still has to belong to a query the panel was set up with.
    if (std::find(alarmPairs.begin(), alarmPairs.end(), pair) == alarmPairs.end())
        return BadMetric { "the scan asks no query of screen " + std::to_string(*screen) + " in mode "
            + std::to_string(*mode) };
    return AlarmMetric { pair, count == names::kFaults };
}

// The match is exact, so a header number born as Int32 is refused although Int16 is signed too.
// Nothing means that no datatype is demanded; for a variable, variableValue() decides later.
std::optional<DataType> dataTypeOf(const Meaning& meaning)
{
    if (std::holds_alternative<AlarmMetric>(meaning))
        return DataType::Int32;
    if (auto const* header = std::get_if<HeaderMetric>(&meaning))
        return *header == HeaderMetric::Present ? DataType::Boolean : DataType::Int16;
    if (auto const* info = std::get_if<AlarmInfoMetric>(&meaning))
        return *info == AlarmInfoMetric::EndTest ? DataType::Boolean : DataType::String;
    return std::nullopt;
}

// `value` must have been read with this same `type`, since each std::get throws if the variant
// holds another alternative.
std::variant<SetVariable, std::string> variableValue(std::string name, DataType type, const Value& value)
{
    using wire::Typing;
    // Null has to be dealt with first: it may come with any datatype, and the std::get calls below
    // would throw on it.
    if (std::holds_alternative<std::monostate>(value))
        return SetVariable { std::move(name), host::Variant::null() };
    switch (type) {
    case DataType::Boolean:
        return SetVariable { std::move(name), std::get<bool>(value) };
    case DataType::Int8:
    case DataType::Int16:
        return SetVariable { std::move(name), static_cast<int16_t>(std::get<int64_t>(value)),
            Typing::AsVariable };
    case DataType::UInt8:
        // 0 to 255 fits in int16_t.
        return SetVariable { std::move(name), static_cast<int16_t>(std::get<uint64_t>(value)),
            Typing::AsVariable };
    case DataType::Int32:
        return SetVariable { std::move(name), static_cast<int32_t>(std::get<int64_t>(value)) };
    case DataType::UInt16:
        // Goes one size up, as 65535 would not fit in int16_t, which ends at 32767.
        return SetVariable { std::move(name), static_cast<int32_t>(std::get<uint64_t>(value)) };
    case DataType::Float:
        return SetVariable { std::move(name), std::get<float>(value) };
    case DataType::Double:
        return SetVariable { std::move(name), std::get<double>(value) };
    case DataType::String:
    case DataType::Text:
        return SetVariable { std::move(name), std::get<std::string>(value) };
    // Datatypes such as UInt32 and Int64 end here, with the reason as text instead of a shortened
    // value.
    default:
        return dataTypeName(type) + " is not a datatype an HMI variable takes";
    }
}

// Reading back need not give the same type: a uint8_t leaves as UInt8, and variableValue() turns
// that datatype into an int16_t.
std::pair<DataType, Value> metricValue(const host::Variant& value)
{
    return std::visit(
        [](auto const& held) -> std::pair<DataType, Value> {
            using Held = std::decay_t<decltype(held)>;
            // The branches must be constexpr, because the lambda is compiled for each held type
            // and uint64_t { held } does not compile for a string.
            if constexpr (std::is_same_v<Held, bool>)
                return { DataType::Boolean, held };
            else if constexpr (std::is_same_v<Held, uint8_t>)
                return { DataType::UInt8, uint64_t { held } };
            else if constexpr (std::is_same_v<Held, int16_t>)
                return { DataType::Int16, int64_t { held } };
            else if constexpr (std::is_same_v<Held, int32_t>)
                return { DataType::Int32, int64_t { held } };
            else if constexpr (std::is_same_v<Held, float>)
                return { DataType::Float, held };
            else if constexpr (std::is_same_v<Held, double>)
                return { DataType::Double, held };
            else if constexpr (std::is_same_v<Held, std::string>)
                return { DataType::String, held };
            else
                return { DataType::String, std::monostate {} };
        },
        value.storage());
}

}
