/*
 * Resolves a command's typed argument to a plain value and joins its words into one line for
 * messages.
 */
#include <bobbin/scenario/command.h>

namespace scenario {

host::Variant Command::value(std::string_view name) const
{
    return session::resolved(session::Fields::value(name));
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
