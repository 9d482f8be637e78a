#pragma once

// Text rules shared by the runtime's conversions, the INI files, the scenario language and
// the panel. Letters are ASCII letters: the bytes of other characters stay as they are.

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The runtime's upper-casing of text, for the comparisons the screen makes.
std::string upperCase(std::string text);
std::string lowerCase(std::string text);

// `text` without the characters of `blanks` at either end.
std::string_view trimmed(std::string_view text, std::string_view blanks = " \t");

// Whether `text` is well-formed UTF-8: overlong forms, surrogates and code points past
// U+10FFFF are not.
bool isValidUtf8(std::string_view text);

// Equal when letters are compared without regard to case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The words as a list reads in a message: "a, b or c".
std::string joinedWords(const std::vector<std::string_view>& words);

}
