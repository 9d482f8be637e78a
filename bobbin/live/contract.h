#pragma once

// The line's topics and payloads. Everything here is pure: a message from the line is read
// into one update or refused with a reason, and what the screen sends out is written as
// the line expects it. The line's side of the wire:
//
//   PREFIX/var/NAME             retained  an HMI variable: a bare JSON value or
//                                         {"type": T, "value": V}; empty deletes it
//   PREFIX/alarm/SCREEN/MODE    retained  {"faults": N, "warnings": N} or "unanswered";
//                                         empty restores the default answer
//   PREFIX/event/header                   {"event": "present"|"absent"} or
//                                         {"event": "highalarm", "number": N, "machine": N}
//   PREFIX/event/alarminfo                {"event": "endtest"}, {"event": "symbol", "name": T}
//                                         or {"event": "parent", "handle"?: N}
//   PREFIX/state/header         retained  {"present": B, "highAlarm": {"number": N, "machine": N} | null}
//   PREFIX/line/status          retained  {"state": "online", "birth": N, "since": UTC} or
//                                         {"state": "offline", "birth": N} (the line's last will)
//
// and the panel's:
//
//   PREFIX/write/NAME           every WriteVariable of the screen, {"type": T, "value": V}
//   PREFIX/select               every SelectScreen, the number: 1102
//   PREFIX/report               every error report {"number", "description", "source", "procedure"}
//   PREFIX/panel/ID/status      retained "online", "offline" as the last will

#include <bobbin/host/value.h>
#include <bobbin/wire/alarm_answer.h>
#include <bobbin/wire/events.h>
#include <bobbin/wire/value_json.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace live {

// The largest payload taken from the line, and how deep its arrays and objects may nest.
inline constexpr std::size_t kMaxPayload = 64 * 1024;
inline constexpr int kMaxDepth = 32;
// The largest MQTT packet the panel takes: the largest payload with room for its topic
// and the packet's own fields. The broker is told, and sends nothing larger.
inline constexpr uint32_t kMaxPacket = kMaxPayload + 4 * 1024;

// One question of GetScreenAlarmState the line may answer.
using AlarmPair = wire::AlarmQuery;

struct SetVariable {
    std::string name;
    host::Variant value;
    // How a whole number takes the variable's type (wire::fitted).
    wire::Typing typing { wire::Typing::AsSent };
};
struct DeleteVariable {
    std::string name;
};
struct SetAlarm {
    AlarmPair pair;
    wire::AlarmAnswer answer {};
};
// The events, as the bench raises them too.
using HeaderEvent = wire::HeaderEvent;
using AlarmInfoEvent = wire::AlarmInfoEvent;

// The header as it stands, retained beside its events, so that a panel that comes later
// brings its screen to it.
struct HeaderState {
    bool present { false };
    bool highAlarm { false };
    int16_t number { 0 };
    int16_t machine { 0 };
};
// The line's own word on whether it is there; `birth` tells one life of the line from the
// next. Unknown while the broker holds no word of it.
struct LineState {
    enum class State { Unknown, Online, Offline };
    State state { State::Unknown };
    int64_t birth { 0 };
    std::string since;
};

using Update = std::variant<SetVariable, DeleteVariable, SetAlarm, HeaderEvent, AlarmInfoEvent, HeaderState,
    LineState>;

// What one message from the line comes to: an update, a refusal with its reason, or
// nothing, for a topic outside the layout.
struct Reading {
    std::optional<Update> update;
    std::optional<std::string> refusal;
};

// What the screen said through an error report. Error numbers are whole; the runtime
// hands them over as a Double.
struct ErrorReport {
    double number { 0 };
    std::string description;
    std::string source;
    std::string procedure;
};

// A number as a topic level or a metric name gives it, in one way only: no leading zeros,
// no -0, no +.
std::optional<int32_t> decimal(std::string_view text);

class Contract {
public:
    // `prefix` must be valid (see prefixProblem); `alarmPairs` are the questions the line may
    // answer, any other is refused.
    Contract(std::string prefix, std::vector<AlarmPair> alarmPairs);

    // Why a prefix or panel id cannot serve, or nothing when it can: each must be one or
    // more topic levels without wildcards.
    static std::optional<std::string> prefixProblem(std::string_view prefix);
    static std::optional<std::string> panelIdProblem(std::string_view id);

    const std::string& prefix() const { return m_prefix; }
    // A topic as the panel quotes it: below the prefix, which the state gives, at most
    // wire::kQuotedCharacters characters.
    std::string quoted(std::string_view topic) const;

    Reading read(std::string_view topic, std::string_view payload) const;

    // The subscriptions that take the line's side, the line's status first, so that its
    // retained word comes before the rest.
    std::vector<std::string> subscriptions() const;

    std::string variableTopic(std::string_view name) const;
    std::string alarmTopic(AlarmPair pair) const;
    std::string headerTopic() const;
    std::string alarmInfoTopic() const;
    std::string headerStateTopic() const;
    std::string lineStatusTopic() const;
    std::string writeTopic(std::string_view name) const;
    std::string selectTopic() const;
    std::string reportTopic() const;
    std::string statusTopic(std::string_view panelId) const;

    // The payloads; an empty payload on a retained topic deletes or restores the default.
    static std::string valuePayload(const host::Variant& value);
    static std::string alarmPayload(const wire::AlarmAnswer& answer);
    static std::string headerPayload(const HeaderEvent& event);
    static std::string alarmInfoPayload(const AlarmInfoEvent& event);
    static std::string headerStatePayload(const HeaderState& state);
    static std::string lineStatusPayload(const LineState& state);
    // The payload of any update, as the line publishes it; its topic and whether the
    // topic is retained.
    static std::string payloadOf(const Update& update);
    std::string topicOf(const Update& update) const;
    static bool retainedOf(const Update& update);
    static std::string selectPayload(int32_t screen);
    static std::string reportPayload(const ErrorReport& report);

private:
    Reading readVariable(std::string_view name, std::string_view payload) const;
    Reading readAlarm(std::string_view where, std::string_view payload) const;

    std::string m_prefix;
    std::vector<AlarmPair> m_alarmPairs;
};

}
