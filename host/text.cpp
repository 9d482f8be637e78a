/*
 * Byte-wise text helpers that use no C or C++ locale, so results don't depend on the process's
 * settings. The case functions work on their own copy, while trimming returns a view that lives
 * only as long as the caller's text. UTF-8 validation walks the text one character at a time and
 * stops at the first bad one.
 */
#include "host/text.h"

#include <algorithm>
#include <cstddef>

namespace host {

namespace {

char lowerLetter(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}

std::string upperCase(std::string text)
{
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string lowerCase(std::string text)
{
    for (auto& c : text)
        c = lowerLetter(c);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Passing both ends makes texts of different length unequal instead of reading past the
    // shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return lowerLetter(x) == lowerLetter(y); });
}

std::string_view trimmed(std::string_view text, std::string_view blanks)
{
    auto first = text.find_first_not_of(blanks);
    // Empty or all-blank text ends here, so below a last kept character is sure to exist.
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool isValidUtf8(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        auto lead = static_cast<unsigned char>(text[index]);
        if (lead < 0x80) {
            ++index;
            continue;
        }
        std::size_t length = 0;
        char32_t codePoint = 0;
        // The least code point that needs this length; anything lower is an overlong form.
        char32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        // Tested before the loop so that text[index + k] stays in range: a lone E2 at the end
        // needs 3 bytes and has 1.
        if (text.size() - index < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[index + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // C0 80 decodes to 0, below 0x80, and ED A0 80 to D800, a surrogate; both fail.
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        index += length;
    }
    return true;
}

std::string joinedWords(const std::vector<std::string_view>& words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The last word takes " or ", so two words give "a or b" with no comma.
        if (i > 0)
            text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

}
