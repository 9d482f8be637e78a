/*
 * Splits a scenario line into words and spells a word so that splitting it again gives the same
 * text. An error ends the splitting at once and leaves the words found so far in the result, so
 * the error has to be looked at first.
 */
#include <bobbin/scenario/lexer.h>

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
                // Only a quote or a second backslash is escaped this way; any other backslash
                // stays as it is, so "a\b" keeps all three characters.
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
            // Refuses "a"b, which would otherwise split into two words without a blank, but lets a
            // comment follow directly.
            if (pos < line.size() && !isBlank(line[pos]) && line[pos] != '#') {
                result.error = "a blank must follow the closing quote of \"" + word.text + "\"";
                return result;
            }
        } else {
            while (pos < line.size() && !isBlank(line[pos]) && line[pos] != '#') {
                if (line[pos] == '"') {
                    result.error = "a quote inside the word '" + word.text + "\"': quote the whole word";
                    return result;
                }
                word.text += line[pos++];
            }
        }
        result.words.push_back(std::move(word));
    }
    return result;
}

std::string spelled(const Word& word)
{
    // An empty word needs its quotes, or it would vanish when the line is split again.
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
