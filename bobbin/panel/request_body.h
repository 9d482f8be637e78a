#pragma once

// The JSON body of a request, read field by field. Every reader names the field and what
// it must hold when it does not, so the answer tells the caller exactly what was wrong;
// it quotes what it got only in part, and takes texts of a bounded length (wire/quoting.h).

#include <bobbin/host/value.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace panel {

// A request that is malformed or names something unknown: answered with 400.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A well-formed request that the panel cannot carry out as it stands: answered with 409.
class Conflict : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field a request takes, as the catalog shows it to the page: its name, what it holds and
// the bounds of that. The readers below take their bounds and choices from here, so that
// what the page is told and what the panel holds a request to are one.
struct RequestField {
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

    static constexpr RequestField integer(
        std::string_view name, int64_t min, int64_t max, Presence presence = Presence::Required)
    {
        return { name, Type::Integer, presence, min, max };
    }
    static constexpr RequestField choice(
        std::string_view name, std::span<const std::string_view> words, std::string_view otherwise = {})
    {
        return { name, Type::Choice, otherwise.empty() ? Presence::Required : Presence::Optional, 0, 0, words,
            otherwise };
    }
    static constexpr RequestField of(std::string_view name, Type type, Presence presence = Presence::Required)
    {
        return { name, type, presence };
    }
};

// The name of a field's type in the catalog.
std::string_view typeName(RequestField::Type type);

class RequestBody {
public:
    // A text that is empty or blank, nests too deep or is not a JSON object is refused, as
    // is a field not in `fields`.
    RequestBody(std::string_view text, std::span<const RequestField> fields);

    // The field by its description: its bounds or its words as the catalog gives them.
    int64_t integer(const RequestField& field) const;
    std::optional<int64_t> optionalInteger(const RequestField& field) const;
    std::string choice(const RequestField& field) const;

    bool has(std::string_view name) const;
    // Throws BadRequest: field 'NAME' REASON.
    [[noreturn]] void refuse(std::string_view name, std::string_view reason) const;

    int64_t integer(std::string_view name, int64_t min, int64_t max) const;
    std::optional<int64_t> optionalInteger(std::string_view name, int64_t min, int64_t max) const;
    double number(std::string_view name) const;
    std::string text(std::string_view name) const;
    std::optional<std::string> optionalText(std::string_view name) const;
    bool boolean(std::string_view name, bool otherwise) const;
    // One of `words`; `otherwise` when the field is absent and that is allowed.
    std::string choice(std::string_view name, const std::vector<std::string_view>& words,
        std::optional<std::string_view> otherwise = {}) const;

    // The runtime value in `valueField`, of the type named in `typeField` when given (a
    // name such as Integer or String, wire::valueTypeNames), else of the type its JSON
    // form suggests.
    host::Variant value(std::string_view valueField, std::string_view typeField) const;

private:
    const nlohmann::json& field(std::string_view name) const;
    // What `read` returns, or BadRequest naming the field `name` when it refuses.
    template<typename Read> auto checked(std::string_view name, Read read) const -> decltype(read());

    nlohmann::json m_body;
};

}
