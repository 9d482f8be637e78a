#pragma once

// The JSON form of a runtime value, as the panel's requests and the line's messages both
// carry it: a bare JSON value takes the type its form suggests (true/false Boolean, a whole
// number Integer, or Long when it needs more, another number Double, a text String, null
// Null); with a type name the value must be of that kind and range (Empty and Null take
// none). A text is held to the length its caller takes, and refusals quote what they got
// in part (quoting.h).

#include <bobbin/host/value.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

// Why a value was refused, and which of its two parts was at fault.
class ValueRefused : public std::runtime_error {
public:
    enum class Part { MissingValue, Value, Type };

    ValueRefused(Part part, const std::string& reason)
        : std::runtime_error(reason)
        , m_part(part)
    {
    }
    Part part() const { return m_part; }

private:
    Part m_part;
};

// The runtime type names a value may be given.
const std::vector<std::string_view>& valueTypeNames();

// `value` and `type` may be null when absent; a text of more than `maxCharacters` characters
// is refused. The reason of a refusal reads after the name of the part: "must be an integer
// from 0 to 255, not 300"; a missing value is "is missing".
host::Variant valueFromJson(
    const nlohmann::json* value, const nlohmann::json* type, std::size_t maxCharacters);

// The readers valueFromJson is made of, for the other fields of a request or a message;
// each throws ValueRefused (Part::Value) with a reason as above.
int64_t integerFromJson(const nlohmann::json& value, int64_t min, int64_t max);
std::string textFromJson(const nlohmann::json& value, std::size_t maxCharacters);

// The value's bare JSON form: null for Empty, Null and numbers beyond a double.
nlohmann::json valueToJson(const host::Variant& value);
// {"type": T, "value": V}: the form that keeps the type.
nlohmann::json typedValueJson(const host::Variant& value);

// Whether arrays and objects nest deeper than `limit` anywhere in `text`, found before the
// text is parsed: the library builds, destroys and prints values recursively, so a deep
// enough value would overflow the stack.
bool nestsDeeper(std::string_view text, int limit);

}
