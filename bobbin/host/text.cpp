/*
 * Compares, trims and joins text, and checks or converts UTF-8. The case functions change ASCII
 * letters alone, so multi-byte characters pass through them intact. isValidUtf8 is the one judge
 * of well-formedness: codePointAt asks it about a single character, and the repairing, converting
 * and cutting functions all step through the text by the length codePointAt returns. That length
 * is at least 1, so those loops always reach the end, even on malformed input.
 */
#include <bobbin/host/text.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace host {

namespace {

char lowerLetter(char c)
{
    // The range test does not depend on the C locale and leaves bytes from 0x80 up alone.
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
    // Given both ends, std::equal finds texts of different lengths unequal instead of reading past
    // the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return lowerLetter(x) == lowerLetter(y); });
}

// The result is a view into the caller's characters, so it must not outlive them. For "  ab " the
// first kept index is 2 and the last 3, giving a length of 2; text of blanks alone gives an empty
// view.
std::string_view trimmed(std::string_view text, std::string_view blanks)
{
    auto first = text.find_first_not_of(blanks);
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
        // The smallest code point that needs this many bytes; anything lower is an overlong form.
        // C0 80 decodes to 0, below 0x80, and is refused.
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
        // Checked before the continuation bytes are read, so a character cut off at the end is not
        // read past the text.
        if (text.size() - index < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[index + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        index += length;
    }
    return true;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point that starts at `index` and its length in bytes; U+FFFD and 1 for a byte
// that starts no well-formed character.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t index)
{
    auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80)
        return { lead, 1 };
    std::size_t length = (lead & 0xE0) == 0xC0 ? 2
        : (lead & 0xF0) == 0xE0                ? 3
        : (lead & 0xF8) == 0xF0                ? 4
                                               : 0;
    // Length 1 on failure makes the caller resume at the very next byte: E2 82 41 yields two
    // replacements and then "A", so the letter is not swallowed.
    if (length == 0 || !isValidUtf8(text.substr(index, length)) || text.size() - index < length)
        return { kReplacement, 1 };
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    char32_t codePoint = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[index + k]) & 0x3F);
    return { codePoint, length };
}

}

std::string wellFormedUtf8(std::string_view text)
{
    if (isValidUtf8(text))
        return std::string(text);
    std::string kept;
    // A replacement takes three bytes where one stood, so this is enough for a single bad byte;
    // more make the string grow.
    kept.reserve(text.size() + 2);
    for (std::size_t index = 0; index < text.size();) {
        auto [codePoint, length] = codePointAt(text, index);
        // A replacement of one byte stands for a byte that starts no character.
        if (codePoint == kReplacement && length == 1)
            kept += "\xEF\xBF\xBD";
        else
            kept.append(text.substr(index, length));
        index += length;
    }
    return kept;
}

std::u16string utf16Units(std::string_view text)
{
    std::u16string units;
    // No character has more units than bytes, so this is enough.
    units.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        auto [codePoint, length] = codePointAt(text, index);
        index += length;
        if (codePoint >= 0x10000) {
            // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, which
            // becomes D83D and DE00.
            units += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(codePoint);
        }
    }
    return units;
}

// A malformed byte counts as one unit but is copied as it is, not replaced. With "a" followed by
// U+1F600, a count of 1 gives "a", a count of 2 gives "a" and U+FFFD, and a count of 3 gives the
// whole text.
std::string firstUtf16Units(std::string_view text, std::size_t count)
{
    std::size_t units = 0;
    for (std::size_t index = 0; index < text.size();) {
        auto [codePoint, length] = codePointAt(text, index);
        const std::size_t width = codePoint >= 0x10000 ? 2 : 1;
        if (units + width > count) {
            std::string kept(text.substr(0, index));
            if (units < count)
                kept += "\xEF\xBF\xBD"; // the first half of a pair, which UTF-8 cannot hold
            return kept;
        }
        units += width;
        index += length;
    }
    return std::string(text);
}

std::string joinedWords(const std::vector<std::string_view>& words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The last word is joined by "or", so two words read "a or b" with no comma.
        if (i > 0)
            text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

}
