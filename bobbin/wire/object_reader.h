#pragma once

// A JSON object as a request's body or a line's message carries it, read field by field.
// Every reader names the field and what it must hold when it does not, so that a refusal
// tells the sender exactly what was wrong; it quotes what it got only in part, and takes
// texts of a bounded length (quoting.h). The fields an object takes are described once
// (Field), with their bounds and choices, so that what a reader holds an object to and
// what a catalog publishes are one.

#include <bobbin/host/value.h>
#include <bobbin/wire/value_json.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

// A text that is not the JSON it should be, or an object whose field is wrong; the reason
// names what was wrong: "the payload is not JSON: syntax error at byte 3", "field 'number'
// must be an integer from -32768 to 32767, not 40000".
class Unreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field an object takes: its name, what it holds and the bounds of that.
struct Field {
    enum class Type { Integer, Number, Text, Boolean, Choice, Value, ValueType };
    enum class Presence { Required, Optional };

    std::string_view name;
    Type type;
    Presence presence { Presence::Required };
    // An Integer's bounds.
    int64_t min { 0 };
    int64_t max { 0 };
    // A Choice's words.
    std::span<const std::string_view> choices {};
    // What an Optional Choice is when absent.
    std::string_view otherwise {};

    static constexpr Field integer(
        std::string_view name, IntegerRange range, Presence presence = Presence::Required)
    {
        return { name, Type::Integer, presence, range.min, range.max };
    }
    static constexpr Field choice(
        std::string_view name, std::span<const std::string_view> words, std::string_view otherwise = {})
    {
        return { name, Type::Choice, otherwise.empty() ? Presence::Required : Presence::Optional, 0, 0, words,
            otherwise };
    }
    static constexpr Field of(std::string_view name, Type type, Presence presence = Presence::Required)
    {
        return { name, type, presence };
    }
};

// The name of a field's type, as a catalog gives it.
std::string_view fieldTypeName(Field::Type type);

// `text` as one JSON value. `subject` names it in a refusal ("the body", "the payload"): a
// NUL byte (which the parser would take for the end), a byte-order mark (which it would
// skip), arrays and objects nested deeper than `depth` (which it would build and destroy
// recursively, to the end of the stack), a number beyond a double, or anything not JSON.
nlohmann::json parsedJson(std::string_view text, std::string_view subject, int depth);

class ObjectReader {
public:
    // `object` must be a JSON object whose fields are all in `fields`; `subject` names it in
    // a refusal of the whole ("the body", "field 'highAlarm'"). A text of more than
    // `maxCharacters` characters is refused.
    ObjectReader(nlohmann::json object, std::span<const Field> fields, std::string_view subject,
        std::size_t maxCharacters);

    bool has(std::string_view name) const;
    // The field as it stands; refused as "missing field 'NAME'" when absent.
    const nlohmann::json& field(std::string_view name) const;
    // Throws Unreadable: field 'NAME' REASON.
    [[noreturn]] void refuse(std::string_view name, std::string_view reason) const;
    // Refuses `field` when it is present: it belongs to `form` only.
    void onlyWith(const Field& field, std::string_view form) const;

    // The field by its description: its bounds or its words as the catalog gives them.
    int64_t integer(const Field& field) const;
    std::optional<int64_t> optionalInteger(const Field& field) const;
    std::string choice(const Field& field) const;

    int64_t integer(std::string_view name, IntegerRange range) const;
    double number(std::string_view name) const;
    std::string text(std::string_view name) const;
    std::optional<std::string> optionalText(std::string_view name) const;
    bool boolean(std::string_view name) const;
    bool boolean(std::string_view name, bool otherwise) const;
    // One of `words`; `otherwise` when the field is absent and that is allowed.
    std::string choice(std::string_view name, std::span<const std::string_view> words,
        std::optional<std::string_view> otherwise = {}) const;

    // The runtime value in `valueField`, of the type named in `typeField` when given (a
    // name such as Integer or String, valueTypeNames), else of the type its JSON form
    // suggests.
    host::Variant value(std::string_view valueField, std::string_view typeField) const;

private:
    // What `read` returns, or Unreadable naming the field `name` when it refuses.
    template<typename Read> auto checked(std::string_view name, Read read) const -> decltype(read());

    nlohmann::json m_object;
    std::size_t m_maxCharacters;
};

}
