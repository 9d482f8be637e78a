#pragma once

// One parsed line of a scenario: what it does (its Op), the keywords it was written with
// and its arguments by name, already converted to their types.

#include <bobbin/scenario/lexer.h>

#include <bobbin/host/value.h>

#include <bobbin/session/action.h>
#include <bobbin/session/fields.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace scenario {

// What a command does to a session: sets up the simulated world, raises events into the
// current instance (or manages instances), or checks what happened.
enum class Group { World, Event, Expectation };

enum class Op {
    // A world or event command: its action says which.
    Action,
    // Where expectations of calls and screen changes count from.
    Mark,
    // Keeps a journal in memory from here on.
    JournalOn,
    // Expectations.
    ExpectKey,
    ExpectVar,
    ExpectSelected,
    ExpectMessage,
    ExpectMessages,
    ExpectReport,
    ExpectReports,
    ExpectCaption,
    ExpectSize,
    ExpectBackground,
    ExpectPicture,
    ExpectBound,
    ExpectChild,
    ExpectHeader,
    ExpectAlarmInfo,
    ExpectTimer,
    ExpectCalls,
    ExpectSymbol,
    ExpectParent,
    ExpectField,
    ExpectLayout,
    ExpectJournalCount,
    ExpectJournalLast,
};

using session::Argument;
using session::TypedValue;

// A command that cannot run as written: an error of the scenario, not of the screen.
using ScenarioFailure = session::Refused;

// The keywords and arguments (session::Fields) as the form read them.
struct Command : session::Fields {
    Op op { Op::Mark };
    Group group { Group::Event };
    int line { 0 };
    // The words as written, for messages.
    std::vector<Word> words;
    // What a world or event command does.
    std::optional<session::Action> action;

    using session::Fields::value;
    // A value, a typed one converted to its type (in the same way in every locale).
    host::Variant value(std::string_view name) const;

    // The command as written, words re-spelled.
    std::string written() const;
};

}
