/*
 * Splits one scenario line into words, checks bytes for UTF-8 and spells a word back so that
 * splitWords() would read the same text again. Splitting and spelling must agree: what ends a word
 * or needs escaping in one has to be quoted or escaped in the other. The functions keep no state
 * between calls.
 */
#include "scenario/lexer.h"

namespace scenario {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

}

LexResult splitWords(std::string_view line)
{
    LexResult result;
    std::size_t pos = 0;
    while (pos < line.size()) {
        if (isBlank(line[pos])) {
            ++pos;
            continue;
        }
        if (line[pos] == '#')
            break;

        Word word;
        if (line[pos] == '"') {
            word.quoted = true;
            ++pos;
            bool closed = false;
            while (pos < line.size()) {
                char c = line[pos];
                if (c == '"') {
                    closed = true;
                    ++pos;
                    break;
                }
                if (c == '\\' && pos + 1 < line.size() && (line[pos + 1] == '"' || line[pos + 1] == '\\')) {
                    word.text += line[pos + 1];
                    pos += 2;
                    continue;
                }
                word.text += c;
                ++pos;
            }
            if (!closed) {
                result.error = "missing closing quote after \"" + word.text;
                return result;
            }
            // Without this check "a"b would fall apart into two words unnoticed.
            if (pos < line.size() && !isBlank(line[pos]) && line[pos] != '#') {
                result.error = "a blank must follow the closing quote of \"" + word.text + "\"";
                return result;
            }
        } else {
            // A '#' ends a bare word too, so a#b gives the word a and a comment.
            while (pos < line.size() && !isBlank(line[pos]) && line[pos] != '#') {
                if (line[pos] == '"') {
                    result.error = "a quote inside the word '" + word.text + "\"': quote the whole word";
                    return result;
                }
                word.text += line[pos++];
            }
        }
        // Also reached for "", which counts as an empty word.
        result.words.push_back(std::move(word));
    }
    return result;
}

bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            value = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC starts with 2, grows to 0x82 and ends as
            // 0x20AC.
            value = (value << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are not UTF-8.
        static constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        // The minimum is indexed by length: C0 80 decodes to 0, below the 0x80 that two bytes must
        // reach.
        if (value < smallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

std::string spelled(const Word& word)
{
    // An empty word needs quotes, or it would vanish when read again.
    bool plain = !word.quoted && !word.text.empty();
    for (char c : word.text) {
        if (isBlank(c) || c == '#' || c == '"')
            plain = false;
    }
    if (plain)
        return word.text;
    std::string text = "\"";
    for (char c : word.text) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + "\"";
}

}
