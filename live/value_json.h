#pragma once

// The JSON form of a runtime value, as the panel's requests and the line's messages both
// carry it: a bare JSON value takes the type its form suggests (true/false Boolean, a whole
// number Integer, or Long when it needs more, another number Double, a text String, null
// Null); with a type name the value must be of that kind and range (Empty and Null take
// none).

#include "host/value.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace live {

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

// `value` and `type` may be null when absent. The reason of a refusal reads after the name
// of the part: "must be an integer from 0 to 255, not 300".
host::Variant valueFromJson(const nlohmann::json* value, const nlohmann::json* type);

// The value's bare JSON form: null for Empty, Null and numbers beyond a double.
nlohmann::json valueToJson(const host::Variant& value);
// {"type": T, "value": V}: the form that keeps the type.
nlohmann::json typedValueJson(const host::Variant& value);

// "a, b or c".
std::string joinedWords(const std::vector<std::string_view>& words);

}
