/*
 * Stores the arguments of an action by name and hands them back by exact type. A reader asks for a
 * name and gets the held value, or std::logic_error when the name or type does not match; the with
 * functions build the same structure for writing. Typed values stay as text on the way through and
 * become host values only in resolved, which reports a failed conversion as Refused.
 */
#include <bobbin/session/fields.h>

#include <algorithm>

namespace session {

namespace {

// Nothing is converted between types: an int64_t asked for as a double throws just as a missing
// name does. The reference points into fields.args and is good only while that entry lives.
template<typename T> const T& argument(const Fields& fields, std::string_view name)
{
    auto found = fields.args.find(name);
    if (found == fields.args.end())
        throw std::logic_error("the command has no argument '" + std::string(name) + "'");
    if (auto const* held = std::get_if<T>(&found->second))
        return *held;
    throw std::logic_error("the argument '" + std::string(name) + "' has another type");
}

}

host::Variant convertedTo(std::string_view type, const std::string& text)
{
    const host::Variant value { text };
    const auto& locale = kTypedValueForm;
    if (type == "Boolean")
        return host::toBoolean(value, locale);
    if (type == "Byte")
        return host::toByte(value, locale);
    if (type == "Integer")
        return host::toInteger(value, locale);
    if (type == "Long")
        return host::toLong(value, locale);
    if (type == "Single")
        return host::toSingle(value, locale);
    if (type == "Double")
        return host::toDouble(value, locale);
    // "String", and any type name not tested above, keeps the text as it is.
    return value;
}

host::Variant resolved(const Value& value)
{
    auto const* typed = std::get_if<TypedValue>(&value);
    // A known value is returned untouched; only a typed one can be refused.
    if (!typed)
        return std::get<host::Variant>(value);
    try {
        return convertedTo(typed->type, typed->text);
    } catch (const host::RuntimeError& error) {
        throw Refused(
            "the value " + typed->type + "(" + typed->text + ") does not convert: " + error.description());
    }
}

bool Fields::hasKeyword(std::string_view keyword) const
{
    return std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
}

const std::string& Fields::text(std::string_view name) const
{
    return argument<std::string>(*this, name);
}
int64_t Fields::integer(std::string_view name) const
{
    return argument<int64_t>(*this, name);
}
double Fields::number(std::string_view name) const
{
    return argument<double>(*this, name);
}
bool Fields::boolean(std::string_view name) const
{
    return argument<bool>(*this, name);
}
Value Fields::value(std::string_view name) const
{
    auto found = args.find(name);
    if (found != args.end()) {
        // Typed values are a separate alternative of Argument, so they are tried first; a missing
        // name or other type then throws from argument.
        if (auto const* typed = std::get_if<TypedValue>(&found->second))
            return *typed;
    }
    return argument<host::Variant>(*this, name);
}
const std::vector<int64_t>& Fields::integers(std::string_view name) const
{
    return argument<std::vector<int64_t>>(*this, name);
}
std::optional<std::string> Fields::optionalText(std::string_view name) const
{
    // Only absence gives nullopt; an argument that is present with another type still throws.
    if (!has(name))
        return std::nullopt;
    return text(name);
}
std::optional<int64_t> Fields::optionalInteger(std::string_view name) const
{
    if (!has(name))
        return std::nullopt;
    return integer(name);
}

Fields& Fields::with(std::string name, Argument argument)
{
    // A second call with the same name replaces the earlier argument.
    args.insert_or_assign(std::move(name), std::move(argument));
    return *this;
}

Fields& Fields::withValue(std::string name, const Value& value)
{
    // Unpacks the Value so that the Argument holds the TypedValue or the Variant directly, the two
    // forms that value looks for.
    if (auto const* typed = std::get_if<TypedValue>(&value))
        return with(std::move(name), Argument { *typed });
    return with(std::move(name), Argument { std::get<host::Variant>(value) });
}

Fields& Fields::keyword(std::string word)
{
    // Order and duplicates are kept, as the keywords follow the order of the form.
    keywords.push_back(std::move(word));
    return *this;
}

}
