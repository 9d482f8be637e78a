/*
 * Parses a text into JSON and reads one JSON object field by field, turning what does not fit into
 * an Unreadable that says what was wrong. parsedJson screens the raw text before the library sees
 * it, and the ObjectReader constructor then takes an object and refuses unknown fields. A missing
 * field is not noticed there but when a reader asks for it, through field(). The reader methods
 * are const and share only the stored object and the text limit, so fields can be read in any
 * order and more than once.
 */
#include <bobbin/wire/object_reader.h>

#include <bobbin/wire/quoting.h>

#include <bobbin/host/text.h>

#include <algorithm>

namespace wire {

using nlohmann::json;

std::string_view fieldTypeName(Field::Type type)
{
    switch (type) {
    case Field::Type::Integer:
        return "integer";
    case Field::Type::Number:
        return "number";
    case Field::Type::Text:
        return "text";
    case Field::Type::Boolean:
        return "boolean";
    case Field::Type::Choice:
        return "choice";
    case Field::Type::Value:
        return "value";
    case Field::Type::ValueType:
        return "type";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "value";
}

json parsedJson(std::string_view text, std::string_view subject, int depth)
{
    auto refuse = [&](const std::string& reason) { throw Unreadable(std::string(subject) + " " + reason); };
    // Positions in the refusal count from one: a NUL as the very first byte is reported at byte 1.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        refuse("is not JSON: a NUL byte at byte " + std::to_string(nul + 1));
    if (text.starts_with("\xEF\xBB\xBF"))
        refuse("is not JSON: it starts with a byte-order mark");
    if (nestsDeeper(text, depth))
        refuse("is nested deeper than " + std::to_string(depth) + " levels of arrays and objects");
    try {
        // parse_error derives from json::exception, so its handler has to stand first; otherwise
        // each syntax error would be reported as a number out of range.
        return json::parse(text);
    } catch (const json::parse_error& error) {
        // The library's message starts with its own error code; the position is what helps.
        refuse("is not JSON: syntax error at byte " + std::to_string(error.byte));
    } catch (const json::exception&) {
        // A number beyond what a double holds is not a syntax error to the library.
        refuse("is not JSON the panel can take: a number is out of range");
    }
    // Not reached, as each handler throws through refuse; the lambda just does not tell the
    // compiler so.
    return {};
}

ObjectReader::ObjectReader(
    json object, std::span<const Field> fields, std::string_view subject, std::size_t maxCharacters)
    : m_object(std::move(object))
    , m_maxCharacters(maxCharacters)
{
    // The checks use m_object because the parameter has already been moved from.
    if (!m_object.is_object())
        throw Unreadable(std::string(subject) + " must be a JSON object, not " + shown(m_object));
    for (auto const& item : m_object.items()) {
        auto const& name = item.key();
        auto known = std::any_of(
            fields.begin(), fields.end(), [&](const Field& field) { return field.name == name; });
        if (known)
            continue;
        // The list of names is built only for a refusal, which stops at the first unknown field.
        std::vector<std::string_view> names;
        for (auto const& field : fields)
            names.push_back(field.name);
        throw Unreadable(std::string(subject) + " has an unknown field '" + excerpt(name) + "'"
            + (fields.empty() ? std::string(": it takes none")
                              : "; the fields are " + host::joinedWords(names)));
    }
}

bool ObjectReader::has(std::string_view name) const
{
    return m_object.contains(name);
}

void ObjectReader::refuse(std::string_view name, std::string_view reason) const
{
    throw Unreadable("field '" + std::string(name) + "' " + std::string(reason));
}

void ObjectReader::onlyWith(const Field& field, std::string_view form) const
{
    if (has(field.name))
        refuse(field.name, "belongs to " + std::string(form) + " only");
}

const json& ObjectReader::field(std::string_view name) const
{
    // The reference points into m_object, so it must not outlive this reader.
    auto found = m_object.find(name);
    if (found == m_object.end())
        throw Unreadable("missing field '" + std::string(name) + "'");
    return *found;
}

// Adds the field's name to a ValueRefused, which carries only the reason. The Unreadable that
// field() throws for an absent field is not caught here and passes unchanged.
template<typename Read> auto ObjectReader::checked(std::string_view name, Read read) const -> decltype(read())
{
    try {
        return read();
    } catch (const ValueRefused& error) {
        refuse(name, error.what());
    }
}

int64_t ObjectReader::integer(std::string_view name, IntegerRange range) const
{
    return checked(name, [&] { return integerFromJson(field(name), range); });
}

int64_t ObjectReader::integer(const Field& described) const
{
    return integer(described.name, { described.min, described.max });
}

std::optional<int64_t> ObjectReader::optionalInteger(const Field& described) const
{
    // Only absence gives nothing; a field that is present, even as null, goes through the full
    // check.
    if (!has(described.name))
        return std::nullopt;
    return integer(described);
}

std::string ObjectReader::choice(const Field& described) const
{
    // An empty `otherwise` means that there is no fallback. Passed on as an argument it would
    // become an optional that holds a value, and an absent field would read as an empty word
    // instead of being refused.
    if (described.otherwise.empty())
        return choice(described.name, described.choices);
    return choice(described.name, described.choices, described.otherwise);
}

double ObjectReader::number(std::string_view name) const
{
    auto const& value = field(name);
    // Integers count as numbers too, so 3 is read as 3.0, while the string "3" is refused.
    if (!value.is_number())
        refuse(name, "must be a number, not " + shown(value));
    return value.get<double>();
}

std::string ObjectReader::text(std::string_view name) const
{
    return checked(name, [&] { return textFromJson(field(name), m_maxCharacters); });
}

std::optional<std::string> ObjectReader::optionalText(std::string_view name) const
{
    if (!has(name))
        return std::nullopt;
    return text(name);
}

bool ObjectReader::boolean(std::string_view name) const
{
    auto const& value = field(name);
    if (!value.is_boolean())
        refuse(name, "must be true or false, not " + shown(value));
    return value.get<bool>();
}

bool ObjectReader::boolean(std::string_view name, bool otherwise) const
{
    // The fallback stands in for an absent field only; a present one of another type is still
    // refused.
    return has(name) ? boolean(name) : otherwise;
}

std::string ObjectReader::choice(std::string_view name, std::span<const std::string_view> words,
    std::optional<std::string_view> otherwise) const
{
    if (!has(name) && otherwise)
        return std::string(*otherwise);
    auto const& value = field(name);
    // Words must match exactly, case included. A value that is no string falls through to the same
    // refusal as an unlisted word.
    if (value.is_string()) {
        for (auto word : words) {
            if (value.get_ref<const std::string&>() == word)
                return std::string(word);
        }
    }
    refuse(name, "must be " + host::joinedWords({ words.begin(), words.end() }) + ", not " + shown(value));
}

host::Variant ObjectReader::value(std::string_view valueField, std::string_view typeField) const
{
    // A null pointer tells valueFromJson that the field is absent, which differs from a field
    // holding JSON null.
    auto present = [&](std::string_view name) { return has(name) ? &field(name) : nullptr; };
    try {
        return valueFromJson(present(valueField), present(typeField), m_maxCharacters);
    } catch (const ValueRefused& error) {
        // The refusal must name the field at fault, so the part decides between type and value.
        // The Type case needs no break because refuse never returns.
        switch (error.part()) {
        case ValueRefused::Part::Type:
            refuse(typeField, error.what());
        case ValueRefused::Part::MissingValue:
            // Called for its throw: an absent value field is refused as missing, in the same words
            // as elsewhere. If the field is there, control goes on to the refusal below with the
            // converter's own reason.
            field(valueField);
            break;
        case ValueRefused::Part::Value:
            break;
        }
        refuse(valueField, error.what());
    }
}

}
