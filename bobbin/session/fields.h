#pragma once

// The arguments of an action as a scenario line names them: the keywords that chose its
// form, its arguments by name, and the body of a file. The parser fills them in from
// the words of a line; the writer writes an action's own back into a line.

#include <bobbin/host/locale.h>
#include <bobbin/host/value.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace session {

// An action that cannot run as it stands: no instance yet, a path outside the project,
// a value that does not convert. Nothing of it has happened.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value written TYPE(VALUE): the text VALUE, converted to TYPE by the runtime's rules, the
// same in every locale.
struct TypedValue {
    // "Boolean", "Byte", "Integer", "Long", "Single", "Double" or "String".
    std::string type;
    std::string text;
};

// A value as an action holds it: known, or typed and converted when the action runs.
using Value = std::variant<host::Variant, TypedValue>;

// The one form of the text of a typed value, whatever the locale in force: that of a bare
// number, with '.' before the decimals and no thousands separator or currency, so that a
// file means the same after a `locale` line. A text the locale reads is a quoted value.
inline constexpr host::Locale kTypedValueForm { "typed value", '.', '\0', "" };

// `text` converted to the value type named, as a typed value's text reads; the runtime's
// error when it does not convert.
host::Variant convertedTo(std::string_view type, const std::string& text);
// The value; Refused when a typed one does not convert.
host::Variant resolved(const Value& value);

// Texts (names, paths), integers, numbers, Booleans, values, and lists of integers.
using Argument
    = std::variant<std::string, int64_t, double, bool, host::Variant, std::vector<int64_t>, TypedValue>;

struct Fields {
    // The keywords after the first word that selected the form, in order ("key", "color").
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
    // A value as written: known or typed.
    Value value(std::string_view name) const;
    const std::vector<int64_t>& integers(std::string_view name) const;
    // Argument `name` when the form has it.
    std::optional<std::string> optionalText(std::string_view name) const;
    std::optional<int64_t> optionalInteger(std::string_view name) const;

    // For an action's words: an argument, a keyword.
    Fields& with(std::string name, Argument argument);
    Fields& withValue(std::string name, const Value& value);
    Fields& keyword(std::string word);
};

}
