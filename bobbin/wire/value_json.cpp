/*
 * Turns JSON into runtime values and back. Reading starts in valueFromJson, which either lets a
 * given type name pick the check or infers the type from the JSON form; both routes share the
 * integer and text readers. Each reader tests the JSON kind before extracting, so a bad value ends
 * in ValueRefused rather than in the library's own exception. Writing goes through valueToJson,
 * which typedValueJson wraps with the type's name. No state is shared between calls beyond a
 * constant list of names.
 */
#include <bobbin/wire/value_json.h>

#include <bobbin/wire/quoting.h>

#include <bobbin/host/text.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace wire {

using nlohmann::json;

namespace {

// Blames the value itself; a missing value or a bad type name is thrown directly where it is
// found, with its own Part. Being noreturn, it can end a function that must return a value.
[[noreturn]] void refuse(std::string reason)
{
    throw ValueRefused(ValueRefused::Part::Value, reason);
}

double number(const json& value)
{
    if (!value.is_number())
        refuse("must be a number, not " + shown(value));
    return value.get<double>();
}

host::Variant typed(const std::string& type, const json* value, std::size_t maxCharacters)
{
    // These two come before the missing-value check because they are the types that may arrive
    // without a value.
    if (type == "Empty" || type == "Null") {
        if (value && !value->is_null())
            refuse("must be left out or null for the type " + type);
        return type == "Empty" ? host::Variant() : host::Variant::null();
    }
    if (!value)
        throw ValueRefused(ValueRefused::Part::MissingValue, "is missing");
    if (type == "Boolean") {
        if (!value->is_boolean())
            refuse("must be true or false, not " + shown(*value));
        return value->get<bool>();
    }
    if (type == "Byte")
        return static_cast<uint8_t>(integerFromJson(*value, kByteRange));
    if (type == "Integer")
        return static_cast<int16_t>(integerFromJson(*value, kIntegerRange));
    if (type == "Long")
        return static_cast<int32_t>(integerFromJson(*value, kLongRange));
    if (type == "Single") {
        auto single = number(*value);
        // Tested before the cast, since converting a double outside float's range is undefined:
        // 1e39 is refused here.
        if (std::fabs(single) > std::numeric_limits<float>::max())
            refuse("does not fit the type Single");
        return static_cast<float>(single);
    }
    if (type == "Double")
        return number(*value);
    // Reached for String, the one listed name without a branch above. A name added to
    // valueTypeNames without its own branch would be read as text too.
    return textFromJson(*value, maxCharacters);
}

}

int64_t integerFromJson(const json& value, int64_t min, int64_t max)
{
    // The unsigned test must come first: 18446744073709551615 read as int64_t would wrap to -1 and
    // pass a range that includes -1.
    bool fits = value.is_number_integer()
        && !(value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(max))
        && value.get<int64_t>() >= min && value.get<int64_t>() <= max;
    if (!fits)
        refuse("must be an integer from " + std::to_string(min) + " to " + std::to_string(max) + ", not "
            + shown(value));
    return value.get<int64_t>();
}

int64_t integerFromJson(const json& value, IntegerRange range)
{
    return integerFromJson(value, range.min, range.max);
}

std::string textFromJson(const json& value, std::size_t maxCharacters)
{
    if (!value.is_string())
        refuse("must be a text, not " + shown(value));
    auto const& text = value.get_ref<const std::string&>();
    // The limit is inclusive: a text of exactly maxCharacters passes.
    if (characterCount(text) > maxCharacters)
        refuse("must be a text of at most " + std::to_string(maxCharacters) + " characters, not "
            + std::to_string(characterCount(text)));
    return text;
}

const std::vector<std::string_view>& valueTypeNames()
{
    static const std::vector<std::string_view> names { "Empty", "Null", "Boolean", "Byte", "Integer", "Long",
        "Single", "Double", "String" };
    return names;
}

host::Variant valueFromJson(const json* value, const json* type, std::size_t maxCharacters)
{
    if (type) {
        for (auto name : valueTypeNames()) {
            // A type that is not a string matches no name, so it falls through to the Part::Type
            // refusal below.
            if (type->is_string() && type->get<std::string>() == name)
                return typed(std::string(name), value, maxCharacters);
        }
        throw ValueRefused(ValueRefused::Part::Type,
            "must be " + host::joinedWords(valueTypeNames()) + ", not " + shown(*type));
    }
    if (!value)
        throw ValueRefused(ValueRefused::Part::MissingValue, "is missing");
    if (value->is_null())
        return host::Variant::null();
    if (value->is_boolean())
        return value->get<bool>();
    // A whole number too large for a Long is still a number: the runtime holds it as a
    // Double, as it would have come from a real line.
    if (value->is_number_integer()
        && (value->is_number_unsigned()
                ? value->get<uint64_t>() > static_cast<uint64_t>(kLongRange.max)
                : value->get<int64_t>() < kLongRange.min || value->get<int64_t>() > kLongRange.max))
        return value->get<double>();
    if (value->is_number_integer()) {
        // Cannot refuse here, as whole numbers outside kLongRange have already left as doubles. So
        // 32767 becomes an int16_t, 32768 an int32_t and 3000000000 a double.
        auto whole = integerFromJson(*value, kLongRange);
        if (whole >= kIntegerRange.min && whole <= kIntegerRange.max)
            return static_cast<int16_t>(whole);
        return static_cast<int32_t>(whole);
    }
    if (value->is_number())
        return value->get<double>();
    if (value->is_string())
        return textFromJson(*value, maxCharacters);
    // Arrays and objects end up here.
    refuse("must be a number, a text, true, false or null");
}

host::Variant fittedTo(host::Variant sent, const std::optional<host::Variant>& held)
{
    auto const* whole = std::get_if<int16_t>(&sent.storage());
    // Converts just one pairing, an int16_t sent to a variable holding a uint8_t; otherwise the
    // value goes back as it was sent.
    if (!held || !whole || !std::holds_alternative<uint8_t>(held->storage()))
        return sent;
    if (*whole < kByteRange.min || *whole > kByteRange.max)
        refuse(std::to_string(*whole) + " does not fit its type, Byte");
    return static_cast<uint8_t>(*whole);
}

json valueToJson(const host::Variant& value)
{
    return std::visit(
        [](auto const& held) -> json {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, host::Empty> || std::is_same_v<Held, host::Null>)
                return nullptr;
            else if constexpr (std::is_floating_point_v<Held>)
                return std::isfinite(held) ? json(held) : json(nullptr);
            else
                return held;
        },
        value.storage());
}

json typedValueJson(const host::Variant& value)
{
    return { { "type", value.typeName() }, { "value", valueToJson(value) } };
}

bool nestsDeeper(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}
