#pragma once

#include <string>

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

}
