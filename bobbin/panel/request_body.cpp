#include <bobbin/panel/request_body.h>

#include <bobbin/http/limits.h>

#include <bobbin/host/text.h>
#include <bobbin/wire/quoting.h>
#include <bobbin/wire/value_json.h>

namespace panel {

std::string_view typeName(RequestField::Type type)
{
    switch (type) {
    case RequestField::Type::Integer:
        return "integer";
    case RequestField::Type::Number:
        return "number";
    case RequestField::Type::Text:
        return "text";
    case RequestField::Type::Boolean:
        return "boolean";
    case RequestField::Type::Choice:
        return "choice";
    case RequestField::Type::Value:
        return "value";
    case RequestField::Type::ValueType:
        return "type";
    }
    return "value";
}

RequestBody::RequestBody(std::string_view text, std::span<const RequestField> fields)
{
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw BadRequest("the request has no body: send a JSON object, {} for a request without fields");
    if (wire::nestsDeeper(text, limits::kJsonDepth))
        throw BadRequest("the body nests arrays and objects deeper than " + std::to_string(limits::kJsonDepth)
            + " levels");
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
    for (auto const& [name, value] : m_body.items()) {
        bool known = false;
        std::vector<std::string_view> names;
        for (auto const& field : fields) {
            known = known || field.name == name;
            names.push_back(field.name);
        }
        if (!known)
            throw BadRequest("unknown field '" + wire::excerpt(name) + "'"
                + (fields.empty() ? std::string(": this request takes no fields")
                                  : "; the fields are " + host::joinedWords(names)));
    }
}

bool RequestBody::has(std::string_view name) const
{
    return m_body.contains(name);
}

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

template<typename Read> auto RequestBody::checked(std::string_view name, Read read) const -> decltype(read())
{
    try {
        return read();
    } catch (const wire::ValueRefused& error) {
        refuse(name, error.what());
    }
}

int64_t RequestBody::integer(std::string_view name, int64_t min, int64_t max) const
{
    return checked(name, [&] { return wire::integerFromJson(field(name), min, max); });
}

std::optional<int64_t> RequestBody::optionalInteger(std::string_view name, int64_t min, int64_t max) const
{
    if (!has(name))
        return std::nullopt;
    return integer(name, min, max);
}

int64_t RequestBody::integer(const RequestField& described) const
{
    return integer(described.name, described.min, described.max);
}

std::optional<int64_t> RequestBody::optionalInteger(const RequestField& described) const
{
    return optionalInteger(described.name, described.min, described.max);
}

std::string RequestBody::choice(const RequestField& described) const
{
    std::vector<std::string_view> words(described.choices.begin(), described.choices.end());
    if (described.otherwise.empty())
        return choice(described.name, words);
    return choice(described.name, words, described.otherwise);
}

double RequestBody::number(std::string_view name) const
{
    auto const& value = field(name);
    if (!value.is_number())
        refuse(name, "must be a number, not " + wire::shown(value));
    return value.get<double>();
}

std::string RequestBody::text(std::string_view name) const
{
    return checked(name, [&] { return wire::textFromJson(field(name), limits::kTextCharacters); });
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
        refuse(name, "must be true or false, not " + wire::shown(value));
    return value.get<bool>();
}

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
    refuse(name, "must be " + host::joinedWords(words) + ", not " + wire::shown(value));
    return {};
}

host::Variant RequestBody::value(std::string_view valueField, std::string_view typeField) const
{
    auto present = [&](std::string_view name) { return has(name) ? &field(name) : nullptr; };
    try {
        return wire::valueFromJson(present(valueField), present(typeField), limits::kTextCharacters);
    } catch (const wire::ValueRefused& error) {
        switch (error.part()) {
        case wire::ValueRefused::Part::Type:
            refuse(typeField, error.what());
        case wire::ValueRefused::Part::MissingValue:
            field(valueField);
            break;
        case wire::ValueRefused::Part::Value:
            break;
        }
        refuse(valueField, error.what());
    }
}

}
