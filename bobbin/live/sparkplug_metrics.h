#pragma once

// The metric names of a bobbin line on Sparkplug B and what each means, for the panel
// (the host application) and the demo line (the edge node) alike:
//
//   var/NAME                    an HMI variable; its datatype gives the value's type
//   alarm/SCREEN/MODE/faults    Int32, with .../warnings the answer of that query of the scan
//   alarm/SCREEN/MODE/warnings  (null or absent: not answered)
//   header/present              Boolean: a change raises present or absent
//   header/highAlarm/number     Int16, with .../machine: a change raises the high alarm
//   header/highAlarm/machine
//   alarminfo/endtest           Boolean: a change to true raises the end of the test
//   alarminfo/symbol            String: each value raises the symbol request
//
// and in the panel's commands (NCMD, or DCMD for a device): var/NAME for each write of
// the screen, hmi/select (Int32) for each screen change, hmi/report (String, the report
// as JSON) for each error report.

#include <bobbin/live/contract.h>
#include <bobbin/live/sparkplug_payload.h>

#include <bobbin/host/value.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace live::sparkplug {

namespace names {
inline constexpr std::string_view kVariable = "var/";
inline constexpr std::string_view kAlarm = "alarm/";
inline constexpr std::string_view kFaults = "faults";
inline constexpr std::string_view kWarnings = "warnings";
inline constexpr std::string_view kHeaderPresent = "header/present";
inline constexpr std::string_view kHighAlarmNumber = "header/highAlarm/number";
inline constexpr std::string_view kHighAlarmMachine = "header/highAlarm/machine";
inline constexpr std::string_view kEndTest = "alarminfo/endtest";
inline constexpr std::string_view kSymbol = "alarminfo/symbol";
inline constexpr std::string_view kSelect = "hmi/select";
inline constexpr std::string_view kReport = "hmi/report";
// Sparkplug's own: the birth and death sequence number, and the host's rebirth request.
inline constexpr std::string_view kBdSeq = "bdSeq";
inline constexpr std::string_view kRebirth = "Node Control/Rebirth";
}

std::string variableMetric(std::string_view variable);
std::string alarmMetric(AlarmPair pair, std::string_view count);

// What a metric name means to the panel.
struct VariableMetric {
    std::string name;
};
struct AlarmMetric {
    AlarmPair pair;
    bool faults { true };
};
enum class HeaderMetric { Present, HighAlarmNumber, HighAlarmMachine };
enum class AlarmInfoMetric { EndTest, Symbol };
// None of ours: the node's own (bdSeq, Node Control/...) or another application's.
struct OtherMetric { };
// A name of ours that cannot serve, and why: an alarm of a query the scan does not ask.
struct BadMetric {
    std::string reason;
};
using Meaning
    = std::variant<OtherMetric, VariableMetric, AlarmMetric, HeaderMetric, AlarmInfoMetric, BadMetric>;

// `alarmPairs` are the queries the line may answer.
Meaning meaningOf(std::string_view name, const std::vector<AlarmPair>& alarmPairs);

// The datatype a meaning's metric must have, when it has one (a variable takes several).
std::optional<DataType> dataTypeOf(const Meaning& meaning);

// An HMI variable's value from a metric's: Boolean as Boolean; Int8, Int16 and UInt8 as
// Integer, which takes the variable's own type where it holds a Byte (wire::fitted);
// Int32 and UInt16 as Long; Float as Single; Double as Double; String and Text as String;
// null as Null. Any other datatype is refused, with the reason.
std::variant<SetVariable, std::string> variableValue(std::string name, DataType type, const Value& value);

// A variable's value as a metric carries it: the datatype and value that read back as the
// same variant (Byte as UInt8, Integer as Int16, Long as Int32, Empty and Null as a null
// String).
std::pair<DataType, Value> metricValue(const host::Variant& value);

}
