/*
 * Parses the text of a request body and hands out its fields as checked C++ values, throwing
 * BadRequest with a message for the client when something does not fit. The constructor settles
 * what concerns the body as a whole: not blank, not too deep, valid JSON, an object, no unknown
 * fields. The getters then look at one field at a time through field(), which refuses a missing
 * one, and the optional ones ask has() first. value() builds on the typed getters to make a
 * host::Variant.
 */
#include "panel/request_body.h"

#include "panel/limits.h"

#include "live/value_json.h"

#include <cmath>
#include <limits>

namespace panel {

namespace {

std::string joined(const std::vector<std::string_view>& words)
{
    return live::joinedWords(words);
}

// Whether arrays and objects nest deeper than `limit` anywhere in `text`, found before the
// text is parsed: the library builds, destroys and prints values recursively, so a deep
// enough value would overflow the stack.
bool nestsDeeper(std::string_view text, int limit)
{
    // Counts open brackets outside strings: with a limit of 1, [[1]] is refused at its second
    // bracket, while {"a":"[["} stays at depth 1. Whether brackets match is left to the parser.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so that an escaped quote does not end
            // the string.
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

// A value as a refusal quotes it.
std::string shown(const nlohmann::json& value)
{
    // With `replace`, bytes that are not UTF-8 are substituted; the default handler would throw in
    // the middle of composing a refusal.
    return excerpt(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}

RequestBody::RequestBody(std::string_view text, const std::vector<std::string_view>& fields)
{
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw BadRequest("the request has no body: send a JSON object, {} for a request without fields");
    if (nestsDeeper(text, limits::kJsonDepth))
        throw BadRequest("the body nests arrays and objects deeper than " + std::to_string(limits::kJsonDepth)
            + " levels");
    // parse_error derives from exception, so its handler has to come first to be reached.
    try {
        m_body = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // The library's message starts with its own error code; the position is what helps.
        throw BadRequest("the body is not JSON: syntax error at byte " + std::to_string(error.byte));
    } catch (const nlohmann::json::exception&) {
        // A number beyond what a double holds is not a syntax error to the library.
        throw BadRequest("the body is not JSON a server can take: a number is out of range");
    }
    if (!m_body.is_object())
        throw BadRequest("the body must be a JSON object");
    // A misspelt optional field would otherwise pass as absent and its default be used silently.
    for (auto const& [name, value] : m_body.items()) {
        bool known = false;
        for (auto field : fields)
            known = known || field == name;
        if (!known)
            throw BadRequest("unknown field '" + excerpt(name) + "'"
                + (fields.empty() ? std::string(": this request takes no fields")
                                  : "; the fields are " + joined(fields)));
    }
}

// A field given as null counts as present, so the optional getters pass it on to their type check,
// which refuses it, instead of using the default.
bool RequestBody::has(std::string_view name) const
{
    return m_body.contains(name);
}

// Always throws, so the checks that call it need no else, and a return placed right after it is
// not reached.
void RequestBody::refuse(std::string_view name, std::string_view reason) const
{
    throw BadRequest("field '" + std::string(name) + "' " + std::string(reason));
}

const nlohmann::json& RequestBody::field(std::string_view name) const
{
    auto found = m_body.find(name);
    if (found == m_body.end())
        throw BadRequest("missing field '" + std::string(name) + "'");
    return *found;
}

// Both bounds are allowed values. A number written with a fraction, even 5.0, is a floating-point
// value to the library and is refused.
int64_t RequestBody::integer(std::string_view name, int64_t min, int64_t max) const
{
    auto const& value = field(name);
    auto range = "must be an integer from " + std::to_string(min) + " to " + std::to_string(max);
    if (!value.is_number_integer())
        refuse(name, range + ", not " + shown(value));
    // Compared unsigned before the conversion: 18446744073709551615 would turn into -1 as int64_t
    // and then pass a range such as -32768 to 32767.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(max))
        refuse(name, range + ", not " + shown(value));
    auto number = value.get<int64_t>();
    if (number < min || number > max)
        refuse(name, range + ", not " + shown(value));
    return number;
}

std::optional<int64_t> RequestBody::optionalInteger(std::string_view name, int64_t min, int64_t max) const
{
    if (!has(name))
        return std::nullopt;
    return integer(name, min, max);
}

// Whole numbers are accepted too, so 3 comes back as 3.0.
double RequestBody::number(std::string_view name) const
{
    auto const& value = field(name);
    if (!value.is_number())
        refuse(name, "must be a number, not " + shown(value));
    return value.get<double>();
}

std::string RequestBody::text(std::string_view name) const
{
    auto const& value = field(name);
    if (!value.is_string())
        refuse(name, "must be a text, not " + shown(value));
    auto const& text = value.get_ref<const std::string&>();
    // The limit applies to characterCount(), not to size(), and the refusal gives the count
    // instead of quoting the long text.
    if (characterCount(text) > limits::kTextCharacters)
        refuse(name,
            "must be a text of at most " + std::to_string(limits::kTextCharacters) + " characters, not "
                + std::to_string(characterCount(text)));
    return text;
}

std::optional<std::string> RequestBody::optionalText(std::string_view name) const
{
    if (!has(name))
        return std::nullopt;
    return text(name);
}

bool RequestBody::boolean(std::string_view name, bool otherwise) const
{
    if (!has(name))
        return otherwise;
    auto const& value = field(name);
    if (!value.is_boolean())
        refuse(name, "must be true or false, not " + shown(value));
    return value.get<bool>();
}

// Words must match exactly, case included. Without `otherwise` an absent field is refused by
// field(); a present one that matches no word is refused even when there is a default.
std::string RequestBody::choice(std::string_view name, const std::vector<std::string_view>& words,
    std::optional<std::string_view> otherwise) const
{
    if (!has(name) && otherwise)
        return std::string(*otherwise);
    auto const& value = field(name);
    if (value.is_string()) {
        for (auto word : words) {
            if (value.get<std::string>() == word)
                return std::string(word);
        }
    }
    refuse(name, "must be " + joined(words) + ", not " + shown(value));
    return {};
}

// A name added here needs its own branch in value(), where a type that matches none of them is
// read as a text.
const std::vector<std::string_view>& RequestBody::typeNames()
{
    static const std::vector<std::string_view> names { "Empty", "Null", "Boolean", "Byte", "Integer", "Long",
        "Single", "Double", "String" };
    return names;
}

// With a type field, that type decides what the value must be; without one, the JSON value picks
// its own type.
host::Variant RequestBody::value(std::string_view valueField, std::string_view typeField) const
{
    if (has(typeField)) {
        auto type = choice(typeField, typeNames());
        if (type == "Empty" || type == "Null") {
            if (has(valueField) && !field(valueField).is_null())
                refuse(valueField, "must be left out or null for the type " + type);
            return type == "Empty" ? host::Variant() : host::Variant::null();
        }
        if (type == "Boolean") {
            // Called only for its refusal: boolean() would take a missing value as false.
            field(valueField);
            return boolean(valueField, false);
        }
        if (type == "Byte")
            return static_cast<uint8_t>(integer(valueField, 0, 255));
        if (type == "Integer")
            return static_cast<int16_t>(integer(valueField, -32768, 32767));
        if (type == "Long")
            return static_cast<int32_t>(integer(
                valueField, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        if (type == "Single") {
            auto number = this->number(valueField);
            // Checked before the cast, since converting a double beyond float's range is
            // undefined; 1e39 is refused here. Smaller values may still lose digits.
            if (std::fabs(number) > std::numeric_limits<float>::max())
                refuse(valueField, "does not fit the type Single");
            return static_cast<float>(number);
        }
        if (type == "Double")
            return number(valueField);
        return text(valueField);
    }

    auto const& value = field(valueField);
    if (value.is_null())
        return host::Variant::null();
    if (value.is_boolean())
        return value.get<bool>();
    // Integers are numbers too, so this test must precede is_number(). The smallest fitting type
    // wins: 300 becomes 16 bits wide and 40000 becomes 32, while 3000000000 is refused and not
    // widened to a double.
    if (value.is_number_integer()) {
        auto number
            = integer(valueField, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        if (number >= -32768 && number <= 32767)
            return static_cast<int16_t>(number);
        return static_cast<int32_t>(number);
    }
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return text(valueField);
    // Arrays and objects end up here.
    refuse(valueField, "must be a number, a text, true, false or null");
    return {};
}

}
