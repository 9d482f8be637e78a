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
#include <optional>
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

// The bounds of a whole number of a runtime type, as every reader of a request or a
// message holds a field of that type to them.
struct IntegerRange {
    int64_t min;
    int64_t max;
};
inline constexpr IntegerRange kByteRange { 0, 255 };
inline constexpr IntegerRange kIntegerRange { -32768, 32767 };
inline constexpr IntegerRange kLongRange { -2147483648LL, 2147483647LL };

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
int64_t integerFromJson(const nlohmann::json& value, IntegerRange range);
std::string textFromJson(const nlohmann::json& value, std::size_t maxCharacters);

// How a whole number sent as an Integer takes the variable it sets: as it was sent, or as a
// Byte where the variable holds one. A line whose small whole numbers carry no runtime type
// of their own (Sparkplug's Int8, Int16 and UInt8, a Modbus Int16 register) sends AsVariable.
enum class Typing { AsSent, AsVariable };

// The value a variable that holds `held` (nothing yet: none) takes from `sent`, sent
// AsVariable. Refused (Part::Value) when a whole number taken as a Byte does not fit it:
// "300 does not fit its type, Byte".
host::Variant fittedTo(host::Variant sent, const std::optional<host::Variant>& held);

// The value a variable takes from `sent`; `held()` gives what it holds, and is asked only
// where the typing needs it.
template<typename Held> host::Variant fitted(host::Variant sent, Typing typing, Held&& held)
{
    if (typing == Typing::AsSent)
        return sent;
    return fittedTo(std::move(sent), held());
}

// The value's bare JSON form: null for Empty, Null and numbers beyond a double.
nlohmann::json valueToJson(const host::Variant& value);
// {"type": T, "value": V}: the form that keeps the type.
nlohmann::json typedValueJson(const host::Variant& value);

// Whether arrays and objects nest deeper than `limit` anywhere in `text`, found before the
// text is parsed: the library builds, destroys and prints values recursively, so a deep
// enough value would overflow the stack.
bool nestsDeeper(std::string_view text, int limit);

}
