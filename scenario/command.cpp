/*
 * Gives typed access to a command's named arguments. The plain accessors share one template that
 * looks the name up and insists on the exact stored type; value() first handles TypedValue, whose
 * conversion waits until it is asked for. References returned point into the command, which must
 * outlive them.
 */
#include "scenario/command.h"

#include "scenario/values.h"

#include <algorithm>
#include <stdexcept>

namespace scenario {

namespace {

template<typename T> const T& argument(const Command& command, std::string_view name)
{
    auto found = command.args.find(name);
    if (found == command.args.end())
        throw std::logic_error("the command has no argument '" + std::string(name) + "'");
    // No conversion takes place: number() on an argument held as int64_t ends in the throw below.
    if (auto const* held = std::get_if<T>(&found->second))
        return *held;
    throw std::logic_error("the argument '" + std::string(name) + "' has another type");
}

}

bool Command::hasKeyword(std::string_view keyword) const
{
    return std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
}

const std::string& Command::text(std::string_view name) const
{
    return argument<std::string>(*this, name);
}
int64_t Command::integer(std::string_view name) const
{
    return argument<int64_t>(*this, name);
}
double Command::number(std::string_view name) const
{
    return argument<double>(*this, name);
}
bool Command::boolean(std::string_view name) const
{
    return argument<bool>(*this, name);
}
host::Variant Command::value(std::string_view name) const
{
    auto found = args.find(name);
    if (found != args.end()) {
        // The parser has converted it once already.
        if (auto const* typed = std::get_if<TypedValue>(&found->second))
            return convertedTo(typed->type, typed->text);
    }
    // Reached for a plain Variant, and also for a missing name, which argument() then reports.
    return argument<host::Variant>(*this, name);
}

const std::vector<int64_t>& Command::integers(std::string_view name) const
{
    return argument<std::vector<int64_t>>(*this, name);
}

std::string Command::written() const
{
    std::string text;
    for (auto const& word : words) {
        if (!text.empty())
            text += ' ';
        text += spelled(word);
    }
    return text;
}

}
