#pragma once

// Text rules shared by the runtime's conversions, the INI files, the scenario language and
// the panel. Letters are ASCII letters: the bytes of other characters stay as they are.

#include <string>
#include <string_view>

namespace host {

// The runtime's upper-casing of text, for the comparisons the screen makes.
std::string upperCase(std::string text);
std::string lowerCase(std::string text);

// `text` without the characters of `blanks` at either end.
std::string_view trimmed(std::string_view text, std::string_view blanks = " \t");

// Whether `text` is well-formed UTF-8: overlong forms, surrogates and code points past
// U+10FFFF are not.
bool isValidUtf8(std::string_view text);

// Equal when ASCII letters are compared without regard to case; other bytes as they are.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}
