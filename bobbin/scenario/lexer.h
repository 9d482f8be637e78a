#pragma once

// Splits one line of a scenario file into words. Words are separated by blanks (space,
// tab); text from '#' outside quotes is a comment. A word in double quotes may hold
// blanks and '#', with \" and \\ as its only escapes: a backslash before any other
// character stands for itself, so "Standard\Pic4.gif" needs no doubling. Any other word
// stands as it is.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {

struct Word {
    std::string text;
    // Written in quotes: a quoted word is always text and never a keyword.
    bool quoted { false };

    bool operator==(const Word&) const = default;
};

struct LexResult {
    std::vector<Word> words;
    // Why the line could not be split; the words are then incomplete.
    std::optional<std::string> error;
};

LexResult splitWords(std::string_view line);

// A word as it would be written back into a scenario: quoted (with escapes) when it is
// quoted or when it could not be read back unquoted.
std::string spelled(const Word& word);

}
