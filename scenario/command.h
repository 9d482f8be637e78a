#pragma once

// One parsed line of a scenario: what it does (its Op), the keywords it was written with
// and its arguments by name, already converted to their types.

#include "scenario/lexer.h"

#include "host/value.h"

#include <cstdint>
#include <map>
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
    // World commands.
    Var,
    Unset,
    Alarm,
    File,
    Picture,
    Remove,
    Component,
    Twips,
    Footer,
    Child,
    Fail,
    Heal,
    Locale,
    // Event commands.
    Create,
    Use,
    Show,
    Tick,
    Scan,
    Press,
    HeaderPresent,
    HeaderAbsent,
    HeaderHighAlarm,
    AlarmInfoEndTest,
    AlarmInfoSymbol,
    AlarmInfoParent,
    Curve,
    Resize,
    Paint,
    Terminate,
    Mark,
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
};

// A value written TYPE(VALUE): the text VALUE, converted to TYPE by the runtime's rules when
// the command runs, in the user's locale then in force.
struct TypedValue {
    // "Boolean", "Byte", "Integer", "Long", "Single", "Double" or "String".
    std::string type;
    std::string text;
};

// A command that cannot run as written: an error of the scenario, not of the screen.
class ScenarioFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Texts (names, paths), integers, numbers, Booleans, values, and lists of integers.
using Argument
    = std::variant<std::string, int64_t, double, bool, host::Variant, std::vector<int64_t>, TypedValue>;

struct Command {
    Op op { Op::Mark };
    Group group { Group::Event };
    int line { 0 };
    // The words as written, for messages.
    std::vector<Word> words;
    // The keywords that selected this form, in order ("expect", "key", "color").
    std::vector<std::string> keywords;
    std::map<std::string, Argument, std::less<>> args;
    // The lines of a `file` command, each ended by '\n'.
    std::string body;

    bool has(std::string_view name) const { return args.find(name) != args.end(); }
    bool hasKeyword(std::string_view keyword) const;

    // The argument `name` of the type its slot gave it; std::logic_error otherwise.
    const std::string& text(std::string_view name) const;
    int64_t integer(std::string_view name) const;
    double number(std::string_view name) const;
    bool boolean(std::string_view name) const;
    // A value, a typed one converted to its type (in the same way in every locale).
    host::Variant value(std::string_view name) const;
    const std::vector<int64_t>& integers(std::string_view name) const;

    // The command as written, words re-spelled.
    std::string written() const;
};

}
