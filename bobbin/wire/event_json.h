#pragma once

// The JSON shapes that the bench's requests and the line's messages share, each with its
// fields and their bounds, read in one way for both:
//
//   a header event        {"event": "present"|"absent"} or
//                         {"event": "highalarm", "number": INT16, "machine": INT16}
//   an alarm-information  {"event": "endtest"}, {"event": "symbol", "name": TEXT} or
//   event                 {"event": "parent", "handle"?: INT32}
//   an answered query     {"faults": INT32, "warnings": INT32}
//   a variable's value    "value" (any JSON value) and "type" (a runtime type name)
//
// A request or a message may carry more beside them (which query, which variable, what
// kind of answer): its own fields, which it names itself.

#include <bobbin/wire/alarm_answer.h>
#include <bobbin/wire/events.h>
#include <bobbin/wire/object_reader.h>

#include <array>
#include <string_view>

namespace wire {

inline constexpr std::array<std::string_view, 3> kHeaderEventNames { "present", "absent", "highalarm" };
inline constexpr Field kHeaderEventField = Field::choice("event", kHeaderEventNames);
// With highalarm only, and then both.
inline constexpr Field kHighAlarmNumber = Field::integer("number", kIntegerRange, Field::Presence::Optional);
inline constexpr Field kHighAlarmMachine
    = Field::integer("machine", kIntegerRange, Field::Presence::Optional);
inline constexpr std::array kHeaderEventFields { kHeaderEventField, kHighAlarmNumber, kHighAlarmMachine };

inline constexpr std::array<std::string_view, 3> kAlarmInfoEventNames { "endtest", "symbol", "parent" };
inline constexpr Field kAlarmInfoEventField = Field::choice("event", kAlarmInfoEventNames);
inline constexpr Field kSymbolName = Field::of("name", Field::Type::Text, Field::Presence::Optional);
inline constexpr Field kParentHandle = Field::integer("handle", kLongRange, Field::Presence::Optional);
inline constexpr std::array kAlarmInfoEventFields { kAlarmInfoEventField, kSymbolName, kParentHandle };

// Both, with an answered query.
inline constexpr Field kFaults = Field::integer("faults", kLongRange, Field::Presence::Optional);
inline constexpr Field kWarnings = Field::integer("warnings", kLongRange, Field::Presence::Optional);
inline constexpr std::array kAnswerFields { kFaults, kWarnings };

// The type is left out where the value's JSON form suggests it.
inline constexpr Field kValue = Field::of("value", Field::Type::Value);
inline constexpr Field kValueType = Field::of("type", Field::Type::ValueType, Field::Presence::Optional);

// Each reads an object that takes at least the shape's fields.
HeaderEvent readHeaderEvent(const ObjectReader& object);
AlarmInfoEvent readAlarmInfoEvent(const ObjectReader& object);
// An answered query's counts.
AlarmAnswer readAnswer(const ObjectReader& object);

}
