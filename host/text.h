#pragma once

#include <string>
#include <string_view>

namespace host {

// The runtime's upper-casing of text, for the comparisons the screen makes: ASCII letters
// change, everything else stays.
inline std::string upperCase(std::string text)
{
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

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
