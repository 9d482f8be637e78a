#pragma once

// One entry of the journal: what happened on the panel or the line, when (UTC, in
// milliseconds), on which panel (its id and the line's prefix) and its place in that
// panel's journal (its sequence, from 1; the panel id and the sequence together name the
// entry wherever it is copied to).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace journal {

enum class EntryKind {
    // A change of an alarm query's answer.
    Alarm,
    // A change of a footer key's colour or enabled state.
    Key,
    // The line's life and the panel's own connection to it.
    Line,
    // An event of the header.
    Header,
    // An event of the alarm-information control.
    AlarmInfo,
    // An error report of the screen.
    Error,
    // A change by a person, as the audit trail has it.
    Audit,
    // A sample of a trended value.
    Sample,
    // An acknowledgement of an entry.
    Ack,
};

inline constexpr EntryKind kEntryKinds[] { EntryKind::Alarm, EntryKind::Key, EntryKind::Line,
    EntryKind::Header, EntryKind::AlarmInfo, EntryKind::Error, EntryKind::Audit, EntryKind::Sample,
    EntryKind::Ack };

std::string_view kindName(EntryKind kind);
// Nothing for a name that is no kind.
std::optional<EntryKind> kindNamed(std::string_view name);

struct Entry {
    int64_t timeMs { 0 };
    EntryKind kind { EntryKind::Line };
    std::string panel;
    std::string prefix;
    // Given by the journal that takes the entry.
    int64_t sequence { 0 };
    // The alarm query's screen and mode, the header's machine.
    std::optional<int32_t> screen;
    std::optional<int32_t> machine;
    // What the entry is about: "1/0" for a query, "key 4", a variable's name.
    std::string name;
    // What happened, as a person reads it.
    std::string text;
    // A sample's value, an alarm's number.
    std::optional<double> value;
    // An alarm that went into faults or warnings waits for an acknowledgement.
    bool needsAck { false };
    // An acknowledgement names the entry it acknowledges: its panel and sequence.
    std::string acknowledgesPanel;
    std::optional<int64_t> acknowledges;
    // A person's change and an acknowledgement: who and in which role.
    std::string who;
    std::string role;
    // Filled in by a query: whether an acknowledgement of this entry is in the journal.
    bool acknowledged { false };

    bool operator==(const Entry&) const = default;
};

// The time now, UTC, in milliseconds since 1970.
int64_t nowMs();
// 2027-01-04T02:50:00.123Z.
std::string isoTime(int64_t timeMs);
// An ISO 8601 time in UTC (2027-01-04T02:50:00Z, with or without milliseconds, "Z" or
// "+00:00") or milliseconds since 1970; nothing for anything else.
std::optional<int64_t> parseTime(std::string_view text);

}
