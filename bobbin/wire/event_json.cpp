/*
 * Turns the fields of an ObjectReader into the shared event and answer structs; a missing,
 * misplaced or out-of-bounds field leaves as the reader's Unreadable, so no half-filled struct
 * comes back.
 */
#include <bobbin/wire/event_json.h>

namespace wire {

HeaderEvent readHeaderEvent(const ObjectReader& object)
{
    auto event = object.choice(kHeaderEventField);
    // Both numbers are described as Optional, so the reader's constructor lets them pass with any
    // event; the pairing is enforced here.
    if (event != "highalarm") {
        object.onlyWith(kHighAlarmNumber, "the event highalarm");
        object.onlyWith(kHighAlarmMachine, "the event highalarm");
        return { .kind = event == "present" ? HeaderEvent::Kind::Present : HeaderEvent::Kind::Absent };
    }
    // integer() ignores the Optional mark and refuses an absent field, and it checks the bounds
    // before the narrowing cast.
    return { .kind = HeaderEvent::Kind::HighAlarm,
        .number = static_cast<int16_t>(object.integer(kHighAlarmNumber)),
        .machine = static_cast<int16_t>(object.integer(kHighAlarmMachine)) };
}

AlarmInfoEvent readAlarmInfoEvent(const ObjectReader& object)
{
    auto event = object.choice(kAlarmInfoEventField);
    if (event != "symbol")
        object.onlyWith(kSymbolName, "the event symbol");
    if (event != "parent")
        object.onlyWith(kParentHandle, "the event parent");
    AlarmInfoEvent read;
    if (event == "symbol") {
        read.kind = AlarmInfoEvent::Kind::Symbol;
        read.name = object.text(kSymbolName.name);
    } else if (event == "parent") {
        read.kind = AlarmInfoEvent::Kind::Parent;
        // An absent handle and an explicit 0 give the same event.
        read.handle = static_cast<int32_t>(object.optionalInteger(kParentHandle).value_or(0));
    }
    return read;
}

AlarmAnswer readAnswer(const ObjectReader& object)
{
    return { .kind = AlarmAnswer::Kind::Answered,
        .faults = static_cast<int32_t>(object.integer(kFaults)),
        .warnings = static_cast<int32_t>(object.integer(kWarnings)) };
}

}
