#pragma once

// Text rules shared by the runtime's conversions, the INI files, the scenario language and
// the panel. Letters are ASCII letters: the bytes of other characters stay as they are.

#include <bobbin/host/language_standard.h>

#include <cstddef>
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

// `text` with each byte that is no part of a well-formed UTF-8 character as U+FFFD.
std::string wellFormedUtf8(std::string_view text);

// The runtime counts the characters of a text in UTF-16 units: a character beyond U+FFFF
// is two. `text` as those units; a byte that is no part of a well-formed UTF-8 character
// becomes U+FFFD.
std::u16string utf16Units(std::string_view text);

// The first `count` UTF-16 units of `text`, as UTF-8; a character whose second unit falls
// beyond the cut becomes U+FFFD.
std::string firstUtf16Units(std::string_view text, std::size_t count);

// Equal when letters are compared without regard to case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The words as a list reads in a message: "a, b or c".
std::string joinedWords(const std::vector<std::string_view>& words);

}
