/*
 * Counts and cuts UTF-8 text by the bytes that start a character, so that a quoted piece does not
 * end halfway through one.
 */
#include <bobbin/wire/quoting.h>

#include <nlohmann/json.hpp>

namespace wire {

namespace {

bool startsCharacter(char byte)
{
    // Continuation bytes have the form 10xxxxxx: "ä" is C3 A4, and only C3 counts.
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

}

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    for (char byte : text)
        count += startsCharacter(byte) ? 1 : 0;
    return count;
}

std::string excerpt(std::string_view text)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!startsCharacter(text[i]))
            continue;
        // The cut waits for a 65th character to begin, so a text of exactly 64 comes back whole
        // and unmarked.
        if (characters == kQuotedCharacters)
            return std::string(text.substr(0, i)) + "…";
        ++characters;
    }
    return std::string(text);
}

std::string shown(const nlohmann::json& value)
{
    // With `replace`, invalid UTF-8 inside the value becomes a replacement character; the default
    // handler would throw while the refusal is being worded.
    return excerpt(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}
